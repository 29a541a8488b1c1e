// Starts one expansion of agent_message_kind_list.h with every entry
// expanding to nothing; the includer then redefines the entries it uses
// (#undef first) and ends with agent_kind_list_end.h. No include guard.
#define TANDREL_AGENT_BASE(Class, Base)
#define TANDREL_AGENT_KIND(Class, typeText, Base, finality)
#define TANDREL_AGENT_FIELD(...)
#define TANDREL_AGENT_KEY(...)
#define TANDREL_AGENT_DROP(key)
#define TANDREL_AGENT_READ(key, when)
#define TANDREL_AGENT_REDACT(key, how)
#define TANDREL_AGENT_END(Class)
