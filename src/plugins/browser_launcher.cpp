/*
 * Turns a browser list into ready-to-run commands and starts them in order until one launches.
 * openInBrowser takes that path for http and https when the variable isn't blank, with
 * browserCommands filling the address into each word through substituted; otherwise the URL goes
 * to QDesktopServices.
 */
#include "plugins/browser_launcher.h"

#include <QDesktopServices>
#include <QProcess>

namespace tandrel::plugins {

namespace {

// "%s" becomes the address and "%%" a "%"; any other "%" stays.
QString substituted(const QString& word, const QString& address, bool& used) {
  QString out;
  out.reserve(word.size());
  for (qsizetype i = 0; i < word.size(); ++i) {
    // A "%" at the very end has no partner and is kept. Pairs are consumed whole, so "%%s" gives
    // the text "%s" and not the address.
    if (word[i] == u'%' && i + 1 < word.size()) {
      if (word[i + 1] == u's') {
        out += address;
        used = true;
        ++i;
        continue;
      }
      if (word[i + 1] == u'%') {
        out += u'%';
        ++i;
        continue;
      }
    }
    out += word[i];
  }
  return out;
}

}  // namespace

std::vector<BrowserCommand> browserCommands(const QString& browserVariable, const QUrl& url) {
  const QString address = url.toString(QUrl::FullyEncoded);
  std::vector<BrowserCommand> commands;
  for (const QString& entry : browserVariable.split(u':', Qt::SkipEmptyParts)) {
    QStringList words = QProcess::splitCommand(entry);
    if (words.isEmpty()) continue;
    bool used = false;
    for (QString& word : words) word = substituted(word, address, used);
    if (!used) words.append(address);
    // Braces evaluate left to right, so takeFirst has removed the program before the remaining
    // words are copied.
    BrowserCommand command{words.takeFirst(), words};
    if (!command.program.isEmpty()) commands.push_back(std::move(command));
  }
  return commands;
}

bool openInBrowser(const QUrl& url) {
  const QString scheme = url.scheme().toLower();
  const QString variable = qEnvironmentVariable("BROWSER");
  if ((scheme == u"http" || scheme == u"https") && !variable.trimmed().isEmpty()) {
    for (const BrowserCommand& command : browserCommands(variable, url)) {
      if (QProcess::startDetached(command.program, command.arguments)) return true;
    }
    // Once commands were tried, there is no falling back to the desktop handlers.
    return false;
  }
  return QDesktopServices::openUrl(url);
}

}  // namespace tandrel::plugins
