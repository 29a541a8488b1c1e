#pragma once

// The pieces every grant list shares: a row's "Edit" / "Delete" menu and the
// sheet that edits one grant's permissions. The sheet names the grantee in a
// read-only field, sends only the permissions, keeps its save button off
// while the editor's text is not a valid scope, and shows a failure in the
// red line under its form; after a success it reloads its list and closes
// with true.

#include "async/future.h"
#include "tandrel/specs/api_scope.h"
#include "tandrel_studio/accounts/delete_confirmation.h"

#include <QString>
#include <QVariant>

#include <functional>

class QPushButton;
class QWidget;

namespace tandrel::studio {

// The loader glyph on a busy button.
void setGrantButtonBusy(QPushButton* button, bool busy);

struct GrantEditSheetTexts {
  QString objectName;
  QString title;
  QString caption;
  QString grantee;
  QString granteeObjectName;
};

async::Future<QVariant> showGrantEditSheet(QWidget* context, const GrantEditSheetTexts& texts,
                                           const ApiScope& permissions,
                                           std::function<async::Future<void>(const ApiScope&)> save,
                                           std::function<void()> reload);

// `edit` opens the editor over the menu's cell; "Delete" asks `question`
// and runs `remove` from the confirm button, then `reload` after a success.
[[nodiscard]] QWidget* grantRowActions(std::function<void(QWidget* context)> edit, DeleteQuestion question,
                                       std::function<async::Future<void>()> remove, std::function<void()> reload);

}  // namespace tandrel::studio
