/*
 * Converts the project settings JSON to the texts of a form and back, and checks the addresses
 * typed there. One table of fields drives both directions: providerFieldText looks a value up by a
 * row's group and key, and applyProviderSettings walks the rows to rebuild those groups. A save
 * runs readProjectSettings, applyProviderSettings and projectSettingsBytes in that order, each
 * taking the result of the one before. The two address checks only return a message and the edit
 * does not call them, so a caller has to run them first.
 */
#include "tandrel_studio/accounts/project_settings_file.h"

#include "core/errors.h"

#include <QRegularExpression>
#include <QStringDecoder>
#include <QUrl>

namespace tandrel::studio {
namespace {

const QString kSettingsHttps = QStringLiteral("https://");

QString settingsWithoutHttps(QString text) {
  if (text.startsWith(kSettingsHttps, Qt::CaseInsensitive)) text.remove(0, kSettingsHttps.size());
  return text;
}

}  // namespace

const std::vector<ProviderSettingsField>& providerSettingsFields() {
  // The three trailing flags are address, masked and admission. Built once on the first call, so
  // the returned reference stays valid between calls. admission_url leaves address false: its text
  // is shown and stored whole, scheme included.
  static const std::vector<ProviderSettingsField> fields = {
      {"openai_api_key", "openai", "api_key", "OpenAI API Key", "Replaces the API Key used by the LLM router in your rooms",
       "optional", false, true},
      {"openai_base_url", "openai", "base_url", "OpenAI Base URL",
       "Replaces the destination URL used by the LLM router in your rooms", "api.openai.com/v1", true},
      {"anthropic_api_key", "anthropic", "api_key", "Anthropic API Key",
       "Replaces the API Key used by Anthropic clients in your rooms", "optional", false, true},
      {"anthropic_base_url", "anthropic", "base_url", "Anthropic Base URL",
       "Replaces the destination URL used by Anthropic clients in your rooms", "api.anthropic.com", true},
      {"otel_export_base_url", "otel", "export_base_url", "Export OTEL",
       "To export OpenTelemetry data to your own provider, enter a URL for your OTEL receiver and the room's build in "
       "otel proxy will forward to it.",
       "otel-receiver.example.com", true},
      {"otel_export_bearer_token", "otel", "export_bearer_token", "OTEL Token",
       "If your provider requires bearer token authentication, enter your token here.", "optional", false, true},
      {"otel_filter_base_url", "otel", "otel_filter_base_url", "OTEL Filter",
       "Send raw OTEL requests to this middleware endpoint before Tandrel processes and forwards them.",
       "otel-filter.example.com", true},
      {"otel_filter_bearer_token", "otel", "filter_bearer_token", "OTEL Filter Token",
       "If your filter requires bearer token authentication, enter your token here.", "optional", false, true},
      {"admission_url", "admission", "url", "Room Admission Controller",
       "Use an external room admission controller to intecept room connection attempts and customize permissions.",
       "optional", false, false, true},
      {"admission_authorization", "admission", "authorization", "Room Admission Controller Authorization",
       "Add an authorization header to secure your requests.", "optional", false, true, true},
  };
  return fields;
}

Json readProjectSettings(const QByteArray& bytes) {
  // Stateless makes a multi-byte sequence cut off at the end of the bytes count as an error
  // instead of being held back for a next call. hasError means something only after the conversion
  // to QString has run.
  QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  const QString text = decoder.decode(bytes);
  if (decoder.hasError()) throw FormatError("The project settings file is not UTF-8 text");
  Json settings;
  try {
    settings = json::parse(text.toStdString());
  } catch (const FormatError& e) {
    throw FormatError(std::string("The project settings file is not JSON: ") + e.what());
  }
  if (!settings.is_object()) throw FormatError("The project settings file does not hold a JSON object");
  return settings;
}

QByteArray projectSettingsBytes(const Json& settings) { return QByteArray::fromStdString(json::dump(settings)); }

bool supportsAdmissionController(const Json& settings) {
  const auto it = settings.find("supports_admission_controller");
  // A missing key or another type, such as the string "true", counts as not supported.
  return it != settings.end() && it->is_boolean() && it->get<bool>();
}

QString providerFieldText(const Json& settings, const ProviderSettingsField& field) {
  const auto group = settings.find(field.group);
  // The type checks come before each access, so a group or value of an unexpected type reads as an
  // empty field instead of failing.
  if (group == settings.end() || !group->is_object()) return {};
  const auto value = group->find(field.key);
  if (value == group->end() || !value->is_string()) return {};
  QString text = QString::fromStdString(value->get<std::string>());
  if (field.address) {
    const auto at = text.indexOf(kSettingsHttps);
    if (at >= 0) text.remove(at, kSettingsHttps.size());
  }
  return text;
}

std::optional<QString> providerAddressError(const QString& typed) {
  const QString rest = settingsWithoutHttps(typed.trimmed());
  // Empty means the field is unset, which is allowed; applyProviderSettings then leaves its key
  // out.
  if (rest.isEmpty()) return std::nullopt;
  if (rest.contains(QLatin1String("://")) || rest.contains(QRegularExpression(QStringLiteral("\\s")))) {
    return QStringLiteral("Enter a host and path; only https:// addresses are accepted.");
  }
  const QUrl url(kSettingsHttps + rest, QUrl::StrictMode);
  if (!url.isValid() || url.host().isEmpty()) return QStringLiteral("Enter a host and path; only https:// addresses are accepted.");
  return std::nullopt;
}

std::optional<QString> admissionAddressError(const QString& typed) {
  const QString text = typed.trimmed();
  if (text.isEmpty()) return std::nullopt;
  const QUrl url(text, QUrl::StrictMode);
  if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty()) {
    return QStringLiteral("The admission controller address must start with https://.");
  }
  return std::nullopt;
}

Json applyProviderSettings(Json settings, const std::map<QString, QString>& values, bool admissionShown) {
  if (!settings.is_object()) settings = Json::object();
  // The groups start empty instead of from `settings`, so clearing a field removes its key, and a
  // key in these objects that no field names is dropped as well.
  std::map<std::string, Json> groups;
  for (const char* group : {"openai", "anthropic", "otel", "admission"}) groups[group] = Json::object();
  for (const auto& field : providerSettingsFields()) {
    const auto it = values.find(field.id);
    // An id absent from `values` acts like an empty text and clears the key. Keys and tokens are
    // stored exactly as typed; only the addresses are trimmed.
    QString text = it == values.end() ? QString() : it->second;
    if (field.address || field.id == QLatin1String("admission_url")) text = text.trimmed();
    if (field.address && !text.isEmpty()) text = kSettingsHttps + settingsWithoutHttps(text);
    if (!text.isEmpty()) groups[field.group][field.key] = text.toStdString();
  }
  for (const char* group : {"openai", "anthropic", "otel"}) settings[group] = groups[group];
  if (admissionShown) settings["admission"] = groups["admission"];
  return settings;
}

}  // namespace tandrel::studio
