#pragma once

// What a service template installs and what the installer must fill in,
// read from the template alone: the summary of grants, MCP and environment
// tokens with their permission lines, the install lines of its agents, the
// room-mount notes, and each variable's title, label, field kind, initial
// value and check.

#include "tandrel/specs/service_template_spec.h"

#include <QString>

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tandrel::devtools {

struct ServiceInstallSummary {
  // Grant keys, distinct, in first-seen order.
  std::vector<std::string> permissions;
  bool hasMcp = false;
  // Identities of environment tokens, distinct, in first-seen order.
  std::vector<std::string> tokenIdentities;
};

[[nodiscard]] ServiceInstallSummary summarizeServiceTemplate(const ServiceTemplateSpec& spec);

// The sentence of a grant key, or the key itself.
[[nodiscard]] QString permissionHelp(const std::string& grantKey);
// "• …" lines of "This package will install:"; empty when nothing is listed.
[[nodiscard]] std::vector<QString> serviceInstallLines(const ServiceTemplateSpec& spec,
                                                       const ServiceInstallSummary& summary);
// The permission texts (without bullets): one per grant, then one
// "Create environment token" per token identity.
[[nodiscard]] std::vector<QString> servicePermissionLines(const ServiceInstallSummary& summary);

// The leading white space kept, the first letter after it upper-cased.
[[nodiscard]] QString capitalizeFirstWord(const QString& text);
// The trimmed title, else the name, first word capitalized.
[[nodiscard]] QString templateVariableTitle(const ServiceTemplateVariable& variable);
// The title, " (required)" or " (optional)".
[[nodiscard]] QString templateVariableLabel(const ServiceTemplateVariable& variable);

enum class TemplateFieldKind { email, route, text, choice };
// A choice needs values: an enum list that is empty is typed in as text.
[[nodiscard]] TemplateFieldKind templateFieldKind(const ServiceTemplateVariable& variable);

using TemplateValues = std::map<std::string, std::string>;
// The first enum value, else "".
[[nodiscard]] TemplateValues initialTemplateValues(const ServiceTemplateSpec& spec);

// The mail domain, trimmed (an address part is never blank-padded).
[[nodiscard]] QString templateMailDomain(const QString& mailDomain);
// The text an e-mail field shows for a stored address: the address without
// every "@" + domain.
[[nodiscard]] QString emailLocalPart(const QString& stored, const QString& mailDomain);
// The address stored for typed text: "" when blank; with a domain, the
// trimmed text (any "@" + domain typed in dropped) + "@" + domain.
[[nodiscard]] QString emailValueOf(const QString& typed, const QString& mailDomain);

// "<title> is required" for a required variable whose value is blank.
[[nodiscard]] std::optional<QString> templateValueError(const ServiceTemplateVariable& variable,
                                                        const QString& value);

// Per room mount of the container's storage: the note and the mount path.
[[nodiscard]] std::vector<std::pair<QString, QString>> roomMountNotes(const ServiceTemplateSpec& spec);

}  // namespace tandrel::devtools
