// Ends one expansion of agent_message_kind_list.h: its macros are undefined
// so the next includer defines its own. No include guard.
#undef TANDREL_AGENT_BASE
#undef TANDREL_AGENT_KIND
#undef TANDREL_AGENT_FIELD
#undef TANDREL_AGENT_KEY
#undef TANDREL_AGENT_DROP
#undef TANDREL_AGENT_READ
#undef TANDREL_AGENT_REDACT
#undef TANDREL_AGENT_END
