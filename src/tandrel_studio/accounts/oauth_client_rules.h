#pragma once

// The OAuth client page's rules, headless: the redirect URI field to a
// list, the redirect rule (https, http only to this machine, or an app's
// own scheme; no wildcards), the cell texts and the shell snippet of a new
// client's credentials.

#include "core/json.h"
#include "tandrel/account/records/account_oauth_records.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace tandrel::studio {

// Split at every run of CR and LF, each piece trimmed, empty pieces dropped.
[[nodiscard]] QStringList splitMultiline(const QString& text);

// The message for a redirect URI that breaks the rule, else none.
[[nodiscard]] std::optional<QString> redirectUriError(const QString& uri);

// The metadata's trimmed "name"; else a "client_id" with a non-blank
// character, as it is; else "—".
[[nodiscard]] QString clientDisplayName(const Json& client);
// A list's items' texts joined by ", "; any other value's text form.
[[nodiscard]] QString fmtList(const Json& value);

// The export lines of a new client's id and secret ("<redacted>" without
// one), with a final line break.
[[nodiscard]] QString clientSecretSnippet(const QString& clientId, const std::optional<QString>& secret);

// A listed client as the JSON map the page and its dialogs read.
[[nodiscard]] Json oauthClientMap(const OAuthClient& client);

}  // namespace tandrel::studio
