#pragma once

// The project settings file ".tandrel/project-settings.json", headless: its
// reading (strict UTF-8 of one JSON object), the provider fields it holds,
// the address rules, and the edit a save applies to a freshly read copy.
// The rooms read this file: its format is theirs and stays as it is.

#include "core/json.h"

#include <QByteArray>
#include <QString>

#include <map>
#include <optional>
#include <vector>

namespace tandrel::studio {

struct ProviderSettingsField {
  QString id;        // the form's field id ("openai_api_key")
  const char* group; // the file's object ("openai")
  const char* key;   // the key inside it ("api_key")
  QString label;
  QString description;
  QString placeholder;
  bool address = false;  // shown after a fixed "https://"
  bool masked = false;
  bool admission = false;  // offered only where the project supports it
};

// The ten fields, in the form's order.
[[nodiscard]] const std::vector<ProviderSettingsField>& providerSettingsFields();

// The file's bytes as its JSON object; anything else throws FormatError.
[[nodiscard]] Json readProjectSettings(const QByteArray& bytes);
// Compact UTF-8 JSON text.
[[nodiscard]] QByteArray projectSettingsBytes(const Json& settings);

[[nodiscard]] bool supportsAdmissionController(const Json& settings);
// The field's initial text: the stored value, an address without its first
// "https://".
[[nodiscard]] QString providerFieldText(const Json& settings, const ProviderSettingsField& field);

// The message for an address field's text that breaks the rule (another
// scheme than one leading "https://"), else none.
[[nodiscard]] std::optional<QString> providerAddressError(const QString& typed);
// The admission controller's address must be https: it receives an
// Authorization header.
[[nodiscard]] std::optional<QString> admissionAddressError(const QString& typed);

// `settings` with the four objects replaced from `values` (field id to
// text; a key only when its value is not empty; addresses trimmed and
// stored after "https://"), every other top-level key kept. Without the
// admission fields shown, "admission" stays as it is.
[[nodiscard]] Json applyProviderSettings(Json settings, const std::map<QString, QString>& values, bool admissionShown);

}  // namespace tandrel::studio
