/*
 * Looks up one query item, keeping "?a=" (an empty value) apart from a missing item.
 */
#include "core/url_query.h"

#include <QUrlQuery>

namespace tandrel {

std::optional<QString> queryValue(const QUrl& uri, const QString& name) {
  const QUrlQuery query(uri);
  if (!query.hasQueryItem(name)) return std::nullopt;
  return query.queryItemValue(name, QUrl::FullyDecoded);
}

}  // namespace tandrel
