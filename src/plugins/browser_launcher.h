#pragma once

// Opens web addresses the way the desktop's own tools do. When the
// environment names browsers in "BROWSER" (the desktop convention: commands
// separated by ":", each with "%s" where the address goes — "%%" is a plain
// "%" — or the address appended as the last argument), the first of them that
// starts gets the address. Otherwise, and for every scheme other than http
// and https, the address goes to the desktop's URL handlers.
//
// A command is split into its program and arguments at blanks (double quotes
// group words), and no shell runs it: the address is always exactly one
// argument, whatever characters it holds.

#include <QString>
#include <QStringList>
#include <QUrl>

#include <vector>

namespace tandrel::plugins {

struct BrowserCommand {
  QString program;
  QStringList arguments;

  friend bool operator==(const BrowserCommand&, const BrowserCommand&) = default;
};

// The commands of a "BROWSER" value for `url`, in order; empty entries are
// skipped.
[[nodiscard]] std::vector<BrowserCommand> browserCommands(const QString& browserVariable, const QUrl& url);

// Whether a browser or URL handler was started for `url`.
[[nodiscard]] bool openInBrowser(const QUrl& url);

}  // namespace tandrel::plugins
