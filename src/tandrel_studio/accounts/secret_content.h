#pragma once

// What the secret editor reads and writes, headless: the name rule, the
// key rows of a "keys" secret and their cleanup, the registry kinds of a
// "docker" secret with the values each kind fixes, and the reading of a
// stored content (Base64 of UTF-8 JSON text of an object).

#include "core/json.h"

#include <QString>

#include <optional>
#include <string>
#include <vector>

namespace tandrel::studio {

// Lower-case letters, digits and inner dashes, at most 36 characters; the
// message when a name breaks the rule, else none.
inline constexpr int kSecretNameMaxLength = 36;
[[nodiscard]] std::optional<QString> secretNameError(const QString& name);
[[nodiscard]] QString secretNameRuleText();

// One key row of a "keys" secret.
struct SecretKeyRow {
  QString name;
  QString value;
  bool operator==(const SecretKeyRow&) const = default;
};

// The rows a content opens with: its text members in order (other members
// are no rows), then one empty row.
[[nodiscard]] std::vector<SecretKeyRow> keyRowsOf(const Json& data);
// Drops every row whose name and value are both empty and appends one
// empty row, so exactly one empty row stands last.
void cleanupKeyRows(std::vector<SecretKeyRow>& rows);
// The content of the rows whose name and value are both set, in row order,
// a later row winning over an earlier one of the same name. The members of
// `stored` that are no text (and so no rows) are kept unchanged, first.
[[nodiscard]] Json keysContent(const std::vector<SecretKeyRow>& rows, const Json& stored = Json::object());

enum class RegistryKind { gcp, acr, other };

struct RegistryKindInfo {
  RegistryKind kind;
  const char* id;     // "docker-gcp"
  QString label;      // "GCP Artifact Registry"
};
[[nodiscard]] const std::vector<RegistryKindInfo>& registryKinds();

// The marker e-mails the GCP and Azure kinds store (the kind is read back
// from them).
inline constexpr const char* kGcpRegistryEmail = "artifact-registry@gcp.invalid";
inline constexpr const char* kAcrRegistryEmail = "service-principal@azurecr.invalid";

// The kind a stored docker content opens on: by its "email"; a content
// without data is GCP.
[[nodiscard]] RegistryKind registryKindOf(const Json& data);
// `form` (the form's values by field id) with the kind's fixed values
// written over it.
[[nodiscard]] Json dockerContent(RegistryKind kind, Json form);

// A stored content: strict Base64, strict UTF-8, then a JSON object; any
// other content throws FormatError naming what it is not.
[[nodiscard]] Json decodeSecretContent(const std::string& dataBase64);

}  // namespace tandrel::studio
