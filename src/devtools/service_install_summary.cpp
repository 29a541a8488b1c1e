/*
 * Walks a parsed template and turns it into display text and form defaults, without keeping state
 * between calls. The summary is built first, because the install and permission lines take it as
 * input, and it should come from the same template. Grants are collected from the endpoints and
 * then from the container's environment tokens, which fixes the order in which they are shown. The
 * variable helpers share one title function, so label and error message name a field alike. The
 * two e-mail functions are counterparts: one strips the domain for display, the other puts it back
 * for storage.
 */
#include "devtools/service_install_summary.h"

#include <algorithm>
#include <array>

namespace tandrel::devtools {
namespace {

// The scope's written key order.
constexpr std::array<const char*, 15> kInstallGrantOrder = {
    "livekit", "queues", "messaging", "dataset", "memory", "sync",    "storage", "containers",
    "developer", "agents", "llm",     "admin",   "secrets", "tunnels", "services"};

// A linear search instead of a set, because the order of first insertion is what the viewer sees.
void addInstallKey(std::vector<std::string>& keys, const std::string& key) {
  if (std::find(keys.begin(), keys.end(), key) == keys.end()) keys.push_back(key);
}

// Reads the grants from the scope's JSON form, so a grant counts when its key is written there,
// whatever its value. Within one scope the fixed order applies; across scopes the first one seen
// leads. A scope with storage and livekit gives livekit, storage, and a later one with livekit and
// queues only adds queues at the end. A key outside the fixed list is not reported.
void addScopeKeys(std::vector<std::string>& keys, const ApiScope& scope) {
  const Json written = scope.toJson();
  for (const char* key : kInstallGrantOrder) {
    if (written.contains(key)) addInstallKey(keys, key);
  }
}

// A key that is present but null counts as not set. The presence test has to come first, since
// indexing a const JSON object with a missing key is undefined.
bool installAnnotationSet(const Json& annotations, const char* key) {
  return annotations.is_object() && annotations.contains(key) && !annotations[key].is_null();
}

}  // namespace

ServiceInstallSummary summarizeServiceTemplate(const ServiceTemplateSpec& spec) {
  ServiceInstallSummary summary;
  for (const auto& port : spec.ports) {
    for (const auto& endpoint : port.endpoints) {
      // An endpoint that states no scope of its own is counted with the agent default, so its
      // permissions are listed too.
      if (endpoint.tandrel) addScopeKeys(summary.permissions, endpoint.tandrel->api.value_or(ApiScope::agentDefault()));
      if (endpoint.mcp) summary.hasMcp = true;
    }
  }
  if (spec.container && spec.container->environment) {
    for (const auto& variable : *spec.container->environment) {
      if (!variable.token) continue;
      addInstallKey(summary.tokenIdentities, variable.token->identity);
      // Unlike an endpoint, a token without a scope gets no default here: it adds its identity and
      // no grants.
      if (variable.token->api) addScopeKeys(summary.permissions, *variable.token->api);
    }
  }
  return summary;
}

QString permissionHelp(const std::string& grantKey) {
  static const std::map<std::string, QString> help = {
      {"agents", QStringLiteral("Use tools in the room or talk to other agents")},
      {"containers", QStringLiteral("Run custom code in sandboxed containers")},
      {"dataset", QStringLiteral("Interact with dataset tables")},
      {"developer", QStringLiteral("Watch logs in the room")},
      {"livekit", QStringLiteral("Join meetings")},
      {"messaging", QStringLiteral("Communicate with users and agents")},
      {"sync", QStringLiteral("Interact with threads and synchronized documents")},
      {"storage", QStringLiteral("Interact with files in the room")},
      {"secrets", QStringLiteral("Interact with secrets in the room")},
      {"queues", QStringLiteral("Interact with job queues")},
  };
  // A key without a sentence, such as "llm" or "tunnels", is shown as it is, so a new grant still
  // gets a line.
  const auto found = help.find(grantKey);
  return found == help.end() ? QString::fromStdString(grantKey) : found->second;
}

std::vector<QString> serviceInstallLines(const ServiceTemplateSpec& spec, const ServiceInstallSummary& summary) {
  std::vector<QString> lines;
  for (const auto& agent : spec.agents) {
    const Json& annotations = agent.annotations;
    if (annotations.is_object() && annotations.contains("tandrel.agent.type")) {
      const Json& type = annotations["tandrel.agent.type"];
      // JSON equality also covers a value that is not a string: it matches none of these, and like
      // an unknown type it adds no line.
      if (type == "ChatBot") lines.push_back(QStringLiteral("• A chatbot"));
      if (type == "Mailbot") lines.push_back(QStringLiteral("• A mailbot"));
      if (type == "VoiceBot") lines.push_back(QStringLiteral("• A voicebot"));
      if (type == "Shell") lines.push_back(QStringLiteral("• A terminal based agent"));
    }
    if (installAnnotationSet(annotations, "tandrel.agent.widget")) lines.push_back(QStringLiteral("• A custom interface"));
    if (installAnnotationSet(annotations, "tandrel.agent.dataset.schema")) {
      lines.push_back(QStringLiteral("• A custom dataset"));
    }
    if (installAnnotationSet(annotations, "tandrel.agent.database.schema")) {
      lines.push_back(QStringLiteral("• A custom database"));
    }
    if (installAnnotationSet(annotations, "tandrel.agent.schedule")) lines.push_back(QStringLiteral("• Scheduled tasks"));
  }
  if (summary.hasMcp) {
    lines.push_back(QStringLiteral("• An MCP connector"));
    // The filter line appears only along with a connector, and a filter that is missing or blank
    // after trimming leaves it out.
    const std::string* filter = spec.metadata.annotations.find("tandrel.service.filter.agent");
    const QString agent = filter ? QString::fromStdString(*filter).trimmed() : QString();
    if (!agent.isEmpty()) {
      lines.push_back(QStringLiteral("• This MCP connector will only be installed for agent '") + agent +
                      QStringLiteral("'"));
    }
  }
  return lines;
}

std::vector<QString> servicePermissionLines(const ServiceInstallSummary& summary) {
  std::vector<QString> lines;
  for (const auto& key : summary.permissions) lines.push_back(permissionHelp(key));
  // The identities themselves are not shown, so two of them give two identical lines.
  for (std::size_t i = 0; i < summary.tokenIdentities.size(); ++i) {
    lines.push_back(QStringLiteral("Create environment token"));
  }
  return lines;
}

QString capitalizeFirstWord(const QString& text) {
  qsizetype start = 0;
  while (start < text.size() && text[start].isSpace()) ++start;
  if (start == text.size()) return text;
  QString out = text;
  // Upper-cases a one-character string rather than a character, because the result can be longer:
  // "ß" becomes "SS". The rest of the text is untouched, so "  mail box" becomes "  Mail box".
  out.replace(start, 1, text.mid(start, 1).toUpper());
  return out;
}

QString templateVariableTitle(const ServiceTemplateVariable& variable) {
  const QString title = QString::fromStdString(variable.title.value_or("")).trimmed();
  return capitalizeFirstWord(title.isEmpty() ? QString::fromStdString(variable.name) : title);
}

QString templateVariableLabel(const ServiceTemplateVariable& variable) {
  return templateVariableTitle(variable) +
         (variable.optional ? QStringLiteral(" (optional)") : QStringLiteral(" (required)"));
}

// The type is tested before the enum list, so an "email" or "route" variable stays that kind even
// when it has enum values.
TemplateFieldKind templateFieldKind(const ServiceTemplateVariable& variable) {
  if (variable.type == "email") return TemplateFieldKind::email;
  if (variable.type == "route") return TemplateFieldKind::route;
  if (variable.enum_ && !variable.enum_->empty()) return TemplateFieldKind::choice;
  return TemplateFieldKind::text;
}

TemplateValues initialTemplateValues(const ServiceTemplateSpec& spec) {
  TemplateValues values;
  if (!spec.variables) return values;
  for (const auto& variable : *spec.variables) {
    // Every variable gets an entry, if only an empty one. The enum's first value is taken whatever
    // the field kind, so an "email" variable with an enum list also starts with it.
    values[variable.name] = variable.enum_ && !variable.enum_->empty() ? variable.enum_->front() : std::string();
  }
  return values;
}

QString templateMailDomain(const QString& mailDomain) { return mailDomain.trimmed(); }

QString emailLocalPart(const QString& stored, const QString& mailDomain) {
  const QString domain = templateMailDomain(mailDomain);
  // Without a domain there is no suffix to strip, and the stored text is shown whole.
  if (domain.isEmpty()) return stored;
  QString shown = stored;
  shown.remove(QStringLiteral("@") + domain, Qt::CaseInsensitive);
  return shown;
}

QString emailValueOf(const QString& typed, const QString& mailDomain) {
  const QString domain = templateMailDomain(mailDomain);
  QString local = typed.trimmed();
  if (domain.isEmpty()) return local;
  local.remove(QStringLiteral("@") + domain, Qt::CaseInsensitive);
  // Trimmed a second time because removing the domain can leave white space at the end. If only
  // the domain suffix was typed, nothing remains and the value counts as blank, so a required
  // field still reports it.
  local = local.trimmed();
  return local.isEmpty() ? QString() : local + QStringLiteral("@") + domain;
}

std::optional<QString> templateValueError(const ServiceTemplateVariable& variable, const QString& value) {
  if (variable.optional || !value.trimmed().isEmpty()) return std::nullopt;
  return templateVariableTitle(variable) + QStringLiteral(" is required");
}

std::vector<std::pair<QString, QString>> roomMountNotes(const ServiceTemplateSpec& spec) {
  std::vector<std::pair<QString, QString>> notes;
  if (!spec.container || !spec.container->storage || !spec.container->storage->room) return notes;
  for (const auto& mount : *spec.container->storage->room) {
    // The note ends in "to" because the path follows it: subpath "docs" mounted at "/data" gives
    // "Mounts only docs to" and "/data".
    const QString note = mount.subpath ? QStringLiteral("Mounts only ") + QString::fromStdString(*mount.subpath) +
                                             QStringLiteral(" to")
                                       : QStringLiteral("Mounts entire room's storage to");
    notes.emplace_back(note, QString::fromStdString(mount.path));
  }
  return notes;
}

}  // namespace tandrel::devtools
