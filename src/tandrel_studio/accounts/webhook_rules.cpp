/*
 * Converts loosely typed JSON into event lists and display text, and decides which addresses a
 * webhook may use. The functions keep no state: both event functions share one item-to-text
 * conversion, and the address check relies on the loopback test.
 */
#include "tandrel_studio/accounts/webhook_rules.h"

#include <QHostAddress>
#include <QStringList>
#include <QUrl>

namespace tandrel::studio {
namespace {

QString webhookItemText(const Json& item) {
  return item.is_string() ? QString::fromStdString(item.get<std::string>()) : QString::fromStdString(json::dump(item));
}

}  // namespace

std::optional<TextList> webhookEventsFromValue(const Json& value) {
  TextList events;
  if (value.is_array()) {
    for (const auto& item : value) {
      const QString text = webhookItemText(item);
      if (!text.isEmpty()) events.push_back(text.toStdString());
    }
    return events;
  }
  if (value.is_string()) {
    // For example, "a, ,b" yields a and b; array items, by contrast, are not trimmed.
    for (const QString& part : QString::fromStdString(value.get<std::string>()).split(',')) {
      const QString trimmed = part.trimmed();
      if (!trimmed.isEmpty()) events.push_back(trimmed.toStdString());
    }
    return events;
  }
  return std::nullopt;
}

QString webhookTriggersText(const Json& events) {
  QStringList items;
  if (events.is_array()) {
    for (const auto& item : events) items << webhookItemText(item);
  } else if (!events.is_null()) {
    // A lone value becomes a single item, so the text "a,b" is not split here and gives "[a,b]".
    items << webhookItemText(events);
  }
  return "[" + items.join(", ") + "]";
}

bool isLoopbackHost(const QString& host) {
  if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0) return true;
  QHostAddress address;
  // setAddress accepts only literal addresses and looks up no names, so another name for this
  // machine does not count.
  return address.setAddress(host) && address.isLoopback();
}

std::optional<QString> webhookUrlError(const QString& url) {
  const QUrl parsed(url.trimmed(), QUrl::StrictMode);
  const QString scheme = parsed.scheme().toLower();
  const bool https = scheme == QLatin1String("https");
  // host() returns an IPv6 address without its brackets, the form that isLoopbackHost can parse.
  const bool localHttp = scheme == QLatin1String("http") && isLoopbackHost(parsed.host());
  if (parsed.isValid() && !parsed.host().isEmpty() && (https || localHttp)) return std::nullopt;
  return QStringLiteral("Use an https:// address (http:// only to localhost).");
}

}  // namespace tandrel::studio
