#pragma once

// The rules of the managed agent's chat page that need no window: the name
// the user talks under, the reading of an agent's OAuth request, the strict
// schema check of a test tool, the debug table's texts and filter, the
// contents of the model, output and voice selects, and a client toolkit's
// chip text. The widgets (managed_agent_chat_page.h and its neighbours) only
// show what these give.

#include "arrow/values.h"
#include "conversation/dataset_threads/dataset_thread_debug_rows.h"
#include "core/json.h"
#include "tandrel/room/toolkit.h"

#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace tandrel::chat {
class DatasetChatModelController;
}

namespace tandrel::studio {

// ---- The page

// The thread path and composer key while no thread is selected.
inline constexpr const char* kManagedAgentNewThreadPath = "tmp://managed-agent-new-thread";
inline constexpr const char* kManagedAgentNewThreadKey = "new-managed-agent-thread";
inline constexpr const char* kManagedAgentThreadListPath = "agent://threads";

// From the signed-in user's profile: the first of "email", "name" and
// "full_name" that is a text not blank once trimmed (trimmed); else the
// texts of "first_name" and "last_name", trimmed, blank ones dropped,
// joined with one blank; none when nothing is left.
[[nodiscard]] std::optional<std::string> managedAgentParticipantName(const std::optional<Json>& profile);

// The rows' signatures joined with line feeds: equal texts are the same rows.
[[nodiscard]] std::string managedAgentDebugRowsSignature(const std::vector<chat::DatasetChatDebugRowPtr>& rows);

// ---- An agent's OAuth request

inline constexpr const char* kManagedAgentOAuthMissingConfiguration =
    "OAuth agent secret request is missing client configuration.";
inline constexpr const char* kManagedAgentOAuthRedirectRefused = "OAuth redirect address is not allowed.";
inline constexpr const char* kManagedAgentOAuthNoCode = "OAuth authorization did not return a code.";
inline constexpr const char* kManagedAgentSecretCancelled = "Secret request was cancelled.";

struct ManagedAgentOAuthSettings final {
  std::string clientId;
  std::string authorizationEndpoint;
  std::string tokenEndpoint;
  // Always the configured callback: the agent does not choose where the
  // user's code goes.
  QUrl redirectUri;
  // The text elements of "scopes", in their order.
  std::vector<std::string> scopes;
};

// The settings of an agent's "oauth" map, or the error to answer with: the
// three client settings must be texts; a "redirect_uri" other than the
// configured callback is refused. The endpoint's own checks (https, or http
// to a loopback host) are the authorization flow's.
[[nodiscard]] std::variant<ManagedAgentOAuthSettings, std::string> readManagedAgentOAuthSettings(
    const Json& oauth, const QUrl& configuredCallback);

// The members of the state the agent's flow sends ("project_id",
// "agent_name", "request_id", in this order); the flow adds its nonce.
[[nodiscard]] Json managedAgentOAuthStateMembers(const std::string& projectId, const std::string& agentName,
                                                 const std::string& requestId);

// ---- The strict schema of a test tool

// The starting schema of the "Add Test Tool" dialog, with two-space indents.
[[nodiscard]] std::string defaultClientToolkitSchemaText();
// An error text, or none for a valid strict schema; FormatError when the
// text is not JSON.
[[nodiscard]] std::optional<std::string> validateClientToolkitSchemaText(const std::string& text);
[[nodiscard]] std::optional<std::string> validateStrictJsonSchema(const Json& node, const std::string& path);
[[nodiscard]] std::optional<std::string> validateStrictJsonSchemaType(const Json* type, const std::string& path);

// ---- The debug table

// The type without a leading "tandrel.".
[[nodiscard]] QString managedAgentShortTypeLabel(const QString& type);
// A JSON-safe copy: times as ISO-8601 texts, map keys as texts.
[[nodiscard]] Json managedAgentDebugJsonValue(const ArrowValue& value);
// Its JSON text without indentation; the value's text form when that fails.
[[nodiscard]] std::string managedAgentCompactJson(const ArrowValue& value);
// The trimmed types, each once, in first-seen order; blank ones skipped.
[[nodiscard]] std::vector<std::string> managedAgentDebugTypes(const std::vector<chat::DatasetChatDebugRowPtr>& rows);
// The filter kept across new inputs: cleared for another thread, or when it
// is no longer among the types.
[[nodiscard]] std::optional<std::string> managedAgentKeptDebugFilter(const std::optional<std::string>& filter,
                                                                     const std::string& previousPath,
                                                                     const std::string& path,
                                                                     const std::vector<std::string>& types);

inline const QStringList kManagedAgentDebugColumns = {"sequence", "timestamp", "item_id", "turn_id", "type", "data"};

// The six texts of one row.
[[nodiscard]] QStringList managedAgentDebugTableRow(const chat::DatasetChatDebugRow& row);
// Whether the row shows under the filter: its type equals the trimmed filter
// (every row for no filter or a blank one).
[[nodiscard]] bool managedAgentDebugRowShown(const chat::DatasetChatDebugRow& row,
                                             const std::optional<std::string>& filter);
// The six texts of each row whose type equals the trimmed filter (all rows
// for no filter or a blank one).
[[nodiscard]] QList<QStringList> managedAgentDebugTableRows(const std::vector<chat::DatasetChatDebugRowPtr>& rows,
                                                            const std::optional<std::string>& filter);

// ---- The selects over the model controller

struct ManagedAgentSelectOption final {
  QString value;
  QString text;
};

// What one select shows; nothing when `shown` is false.
struct ManagedAgentSelectContent final {
  bool shown = false;
  // Another key means another select.
  QString key;
  std::vector<ManagedAgentSelectOption> options;
  QString value;
  // What the closed select shows.
  QString closedText;
};

[[nodiscard]] ManagedAgentSelectContent managedAgentModelSelect(const chat::DatasetChatModelController& models);
[[nodiscard]] ManagedAgentSelectContent managedAgentOutputSelect(const chat::DatasetChatModelController& models);
[[nodiscard]] ManagedAgentSelectContent managedAgentVoiceSelect(const chat::DatasetChatModelController& models);
// The selects are inert while a turn runs or a change is under way.
[[nodiscard]] bool managedAgentSelectsInert(const chat::DatasetChatModelController& models);

// ---- Client toolkits

// The first present of the toolkit's title, its first tool's title, its
// first tool's name, the toolkit's name; the name when that is blank,
// else trimmed.
[[nodiscard]] QString managedAgentToolkitDisplayText(const Toolkit& toolkit);

}  // namespace tandrel::studio
