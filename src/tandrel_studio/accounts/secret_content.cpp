/*
 * Converts between stored secret contents and the values an editor works on. decodeSecretContent
 * turns stored text into a JSON object; keyRowsOf and registryKindOf read the editing state from
 * such an object, and keysContent and dockerContent build the new object from the edited state.
 * The functions keep no state, apart from the constant table of registry kinds.
 */
#include "tandrel_studio/accounts/secret_content.h"

#include "core/errors.h"
#include "core/text_codec.h"
#include "session/utils/service_name.h"

namespace tandrel::studio {

QString secretNameRuleText() {
  return QStringLiteral("Lower-case letters, digits and inner dashes, up to 36 characters.");
}

std::optional<QString> secretNameError(const QString& name) {
  // The length is checked apart from the character rule: 36 characters may pass, 37 never do.
  if (name.size() <= kSecretNameMaxLength && isValidServiceName(name)) return std::nullopt;
  return secretNameRuleText();
}

std::vector<SecretKeyRow> keyRowsOf(const Json& data) {
  std::vector<SecretKeyRow> rows;
  if (data.is_object()) {
    for (const auto& [key, value] : data.items()) {
      if (value.is_string()) {
        rows.push_back({QString::fromStdString(key), QString::fromStdString(value.get<std::string>())});
      }
    }
  }
  rows.push_back({});
  return rows;
}

void cleanupKeyRows(std::vector<SecretKeyRow>& rows) {
  // A row with only a name or only a value is half typed, so it stays here, although keysContent
  // leaves it out.
  std::erase_if(rows, [](const SecretKeyRow& row) { return row.name.isEmpty() && row.value.isEmpty(); });
  rows.push_back({});
}

Json keysContent(const std::vector<SecretKeyRow>& rows, const Json& stored) {
  Json content = Json::object();
  if (stored.is_object()) {
    for (const auto& [key, value] : stored.items()) {
      // Stored text members are not copied, because they come back only through the rows. That is
      // how deleting or renaming a row removes the old key.
      if (!value.is_string()) content[key] = value;
    }
  }
  for (const auto& row : rows) {
    if (!row.name.isEmpty() && !row.value.isEmpty()) content[row.name.toStdString()] = row.value.toStdString();
  }
  return content;
}

// The order here is also the order of the editor's tabs, which are matched to kinds by index.
const std::vector<RegistryKindInfo>& registryKinds() {
  static const std::vector<RegistryKindInfo> kinds = {
      {RegistryKind::gcp, "docker-gcp", QStringLiteral("GCP Artifact Registry")},
      {RegistryKind::acr, "docker-acr", QStringLiteral("Azure Container Registry")},
      {RegistryKind::other, "docker-other", QStringLiteral("Other")},
  };
  return kinds;
}

RegistryKind registryKindOf(const Json& data) {
  if (!data.is_object() || data.empty()) return RegistryKind::gcp;
  const auto email = data.find("email");
  if (email != data.end() && email->is_string()) {
    if (*email == kGcpRegistryEmail) return RegistryKind::gcp;
    if (*email == kAcrRegistryEmail) return RegistryKind::acr;
  }
  // An absent, non-text or unknown e-mail in a non-empty content ends here.
  return RegistryKind::other;
}

Json dockerContent(RegistryKind kind, Json form) {
  if (!form.is_object()) form = Json::object();
  switch (kind) {
    case RegistryKind::gcp:
      // Overwrites whatever the form held, since this kind offers no field for the user name or
      // e-mail.
      form["username"] = "_json_key";
      form["email"] = kGcpRegistryEmail;
      break;
    case RegistryKind::acr:
      form["email"] = kAcrRegistryEmail;
      break;
    case RegistryKind::other:
      break;
  }
  return form;
}

// Each stage catches its own FormatError and throws one naming that stage, so the caller can tell
// bad Base64 from bad UTF-8 or bad JSON.
Json decodeSecretContent(const std::string& dataBase64) {
  QByteArray bytes;
  try {
    bytes = base64Decode(dataBase64);
  } catch (const FormatError&) {
    throw FormatError("the content is not Base64");
  }
  std::string text;
  try {
    text = decodeUtf8ToStd(bytes);
  } catch (const FormatError&) {
    throw FormatError("the content is not UTF-8 text");
  }
  Json data;
  try {
    data = json::parse(text);
  } catch (const FormatError&) {
    throw FormatError("the content is not JSON");
  }
  if (!data.is_object()) throw FormatError("the content is not a JSON object");
  return data;
}

}  // namespace tandrel::studio
