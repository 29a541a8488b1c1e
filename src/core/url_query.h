#pragma once

// The decoded value of a URL's query item, or none when the query lacks it.

#include <QString>
#include <QUrl>

#include <optional>

namespace tandrel {

[[nodiscard]] std::optional<QString> queryValue(const QUrl& uri, const QString& name);

}  // namespace tandrel
