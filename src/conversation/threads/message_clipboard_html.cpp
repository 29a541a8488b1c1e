#include "conversation/threads/message_clipboard_html.h"

#include <QByteArray>
#include <QRegularExpression>
#include <QUrl>

#include <md4c-html.h>

namespace tandrel::chat {

namespace {

void appendOutput(const MD_CHAR* text, MD_SIZE size, void* userData) {
  static_cast<QByteArray*>(userData)->append(text, qsizetype(size));
}

// The renderer escapes attribute values, so a quote ends an address.
bool allowedAddress(const QString& escaped) {
  const QString scheme = QUrl(escaped).scheme().toLower();
  return scheme == u"http" || scheme == u"https" || scheme == u"mailto";
}

// With raw HTML off every tag in the output is the renderer's own, and
// links cannot nest, so each opening tag pairs with the next "</a>".
QString dropDisallowedLinks(QString html) {
  static const QRegularExpression link(QStringLiteral(R"re(<a href="([^"]*)"[^>]*>)re"));
  qsizetype from = 0;
  while (true) {
    const auto match = link.match(html, from);
    if (!match.hasMatch()) break;
    if (allowedAddress(match.captured(1))) {
      from = match.capturedEnd();
      continue;
    }
    const auto close = html.indexOf(QStringLiteral("</a>"), match.capturedEnd());
    if (close >= 0) html.remove(close, 4);
    html.remove(match.capturedStart(), match.capturedLength());
    from = match.capturedStart();
  }
  static const QRegularExpression image(QStringLiteral(R"re(<img src="([^"]*)" alt="([^"]*)"[^>]*>)re"));
  from = 0;
  while (true) {
    const auto match = image.match(html, from);
    if (!match.hasMatch()) break;
    if (allowedAddress(match.captured(1))) {
      from = match.capturedEnd();
      continue;
    }
    const QString alt = match.captured(2);
    html.replace(match.capturedStart(), match.capturedLength(), alt);
    from = match.capturedStart() + alt.size();
  }
  return html;
}

}  // namespace

QString markdownClipboardHtml(const QString& markdown) {
  const QByteArray input = markdown.toUtf8();
  QByteArray output;
  const unsigned parserFlags = MD_DIALECT_GITHUB | MD_FLAG_NOHTML;
  if (md_html(input.constData(), MD_SIZE(input.size()), appendOutput, &output, parserFlags, 0) != 0) {
    return markdown.toHtmlEscaped();
  }
  return dropDisallowedLinks(QString::fromUtf8(output));
}

}  // namespace tandrel::chat
