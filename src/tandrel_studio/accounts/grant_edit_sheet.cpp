/*
 * Builds the permission editing sheet and the row menu that grant lists use, without knowing what
 * kind of grant it handles: the callers supply the texts, the save and remove calls and the
 * reload. showGrantEditSheet() assembles the form and returns the future of the opened sheet,
 * while its save button starts the coroutine saveGrant(). That coroutine locks the buttons, awaits
 * the caller's request and then either closes the sheet or gives the form back with the failure
 * shown. Widgets may vanish while a request or question is pending, so they are held in QPointer
 * and checked again afterwards.
 */
#include "tandrel_studio/accounts/grant_edit_sheet.h"

#include "components/ui/dialog.h"
#include "components/ui/glyph_icon.h"
#include "components/ui/studio_fonts.h"
#include "components/ui/studio_theme.h"
#include "core/errors.h"
#include "tandrel_studio/accounts/admin_row_menu.h"
#include "tandrel_studio/accounts/failure_display.h"
#include "tandrel_studio/accounts/services/permissions_editor.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace tandrel::studio {
namespace {

async::Task<void> saveGrant(QPointer<Dialog> sheet, QPointer<QPushButton> close, QPointer<QPushButton> save,
                            QPointer<FormFailureLine> failure, QPointer<PermissionsEditor> editor,
                            std::function<async::Future<void>(const ApiScope&)> send, std::function<void()> reload) {
  // Nothing is sent while the editor's text does not form a scope.
  if (!editor || !editor->scope()) co_return;
  // Copied before the await: the coroutine keeps this value alive for the whole request, whatever
  // is typed into the editor meanwhile.
  const ApiScope permissions = *editor->scope();
  failure->clear();
  close->setEnabled(false);
  save->setEnabled(false);
  setGrantButtonBusy(save, true);
  try {
    co_await send(permissions);
    // The list is told to reload even if the sheet has gone in the meantime, since the change has
    // been made by then.
    if (reload) reload();
    if (sheet) sheet->finish(true);
    co_return;
  } catch (const std::exception&) {
    if (failure) failure->showFailure(failureText(std::current_exception()));
  }
  // Only a failed save gets here. Both buttons belong to the sheet, so without it there is nothing
  // to restore.
  if (!sheet) co_return;
  close->setEnabled(true);
  // The editor stays usable during the request, so its current text decides: if it stopped being a
  // valid scope meanwhile, the save button stays off.
  save->setEnabled(editor && editor->scope().has_value());
  setGrantButtonBusy(save, false);
}

}  // namespace

void setGrantButtonBusy(QPushButton* button, bool busy) {
  // Accepts null, so saveGrant() can pass its QPointer straight in.
  if (!button) return;
  button->setIconSize(QSize(14, 14));
  button->setIcon(busy ? glyphIcon(icons::kLoaderCircle) : QIcon());
}

async::Future<QVariant> showGrantEditSheet(QWidget* context, const GrantEditSheetTexts& texts,
                                           const ApiScope& permissions,
                                           std::function<async::Future<void>(const ApiScope&)> save,
                                           std::function<void()> reload) {
  auto* sheet = new Dialog(context, DialogPlacement::sheetRight);
  sheet->setObjectName(texts.objectName);
  sheet->setTitle(texts.title);
  sheet->setExtent(1000);
  auto* body = new QWidget;
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(8);
  auto* label = new QLabel(texts.caption);
  setTextStyle(label, "label");
  column->addWidget(label);
  // The grant's own grantee: saving changes its permissions and nothing else.
  auto* grantee = new QLineEdit(texts.grantee);
  grantee->setObjectName(texts.granteeObjectName);
  grantee->setReadOnly(true);
  label->setBuddy(grantee);
  column->addWidget(grantee);
  auto* editor = new PermissionsEditor({permissions, {}, true, 320});
  // The stretch factor gives spare height to the editor; the caption, grantee field and failure
  // line keep their own.
  column->addWidget(editor, 1);
  auto* failure = new FormFailureLine;
  column->addWidget(failure);
  sheet->setBody(body);
  auto* close = sheet->addAction(QStringLiteral("Close"), "secondary", [sheet] { sheet->dismiss(); });
  // Takes no callback here because the click handler below needs the button itself.
  auto* saveButton = sheet->addAction(QStringLiteral("Save Changes"), "primary", {});
  editor->setOnChanged([button = QPointer<QPushButton>(saveButton)](const std::optional<ApiScope>& scope) {
    if (button) button->setEnabled(scope.has_value());
  });
  // The sheet is the connection's context, so the handler goes away with it. The plain pointers
  // captured here become QPointers on the call to saveGrant(), which can then notice widgets
  // destroyed during its await.
  QObject::connect(saveButton, &QPushButton::clicked, sheet,
                   [sheet, close, button = QPointer<QPushButton>(saveButton), failure, editor, save, reload] {
                     if (!button->isEnabled()) return;
                     saveGrant(sheet, close, button, failure, editor, save, reload).ignore();
                   });
  return sheet->open();
}

QWidget* grantRowActions(std::function<void(QWidget* context)> edit, DeleteQuestion question,
                         std::function<async::Future<void>()> remove, std::function<void()> reload) {
  auto* menu = new QWidget;
  // The cell widget serves as context for both actions. A reload may replace the row while a menu
  // or question is open, so each action checks that the cell still exists.
  QPointer<QWidget> context(menu);
  auto* button = adminRowMenu(
      {MenuItem::action(QStringLiteral("Edit"), icons::kPencil,
                        [context, edit] {
                          if (context) edit(context);
                        }),
       removalMenuItem(QStringLiteral("Delete"), [context, question, remove, reload] {
         if (!context) return;
         confirmAndDelete(context, question, remove).then(context, [reload](bool removed) {
           // Reloads only after an actual deletion; a declined question leaves the list as it is.
           if (removed && reload) reload();
         });
       })},
      menu);
  auto* layout = new QHBoxLayout(menu);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addStretch();
  layout->addWidget(button);
  return menu;
}

}  // namespace tandrel::studio
