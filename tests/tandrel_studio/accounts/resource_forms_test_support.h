#pragma once

// What the tests of the resource pages' forms share (routes, feeds and
// their subscriptions): a signed-in window whose configuration offers two
// route suffixes, the user's room grants, and reading a dialog's form, room
// field, failure alert and row menus.

#include "tandrel_studio/accounts/accounts_test_support.h"
#include "tandrel_studio/accounts/credentials_test_support.h"

#include "components/ui/form.h"
#include "components/ui/menu_button.h"
#include "components/ui/searchable_select.h"
#include "tandrel_studio/accounts/failure_display.h"
#include "tandrel_studio/shell/room_selector.h"
#include "tandrel_studio/shell/studio_list_table.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollArea>

#include <string>
#include <vector>

namespace tandrel::studio::accounts_test {

inline const QByteArray kUserGrantsPath = "/accounts/projects/p1/room-grants/by-user/me";

inline Json roomGrantsOn(const std::vector<std::string>& rooms) {
  Json grants = Json::array();
  for (const auto& room : rooms) {
    grants.push_back({{"room", {{"id", "id-" + room}, {"name", room}}}, {"user_id", "u1"}, {"permissions", Json::object()}});
  }
  return {{"room_grants", grants}, {"total", grants.size()}};
}

class ResourceFormsFixture : public AccountsFixture {
protected:
  ResourceFormsFixture()
      : suffixes_(TandrelConfig::fromEnvironment()
                      .withApiUrlOverride(server.baseUrl().toStdString())
                      .copyWith(server.baseUrl().toStdString(), websocketUrlForApiUrl(server.baseUrl().toStdString()),
                                {.domains = std::vector<std::string>{"pages.x.io", "apps.x.io"}})) {}

  Form* openForm(Dialog* dialog) {
    Form* form = nullptr;
    testing::pumpUntil([&] { return (form = findDescendant<Form>(dialog)) != nullptr; });
    return form;
  }
  static QLineEdit* input(Form* form, const QString& id) {
    auto* field = dynamic_cast<TextFormField*>(form->field(id));
    return field ? field->lineEdit() : nullptr;
  }
  static QPlainTextEdit* textArea(Form* form, const QString& id) {
    auto* field = dynamic_cast<TextFormField*>(form->field(id));
    return field ? field->textEdit() : nullptr;
  }
  // Scrolls the form that holds `widget` until it is in view, as a user
  // scrolls before a click.
  static QWidget* reveal(QWidget* widget) {
    QApplication::processEvents();  // a row just added is laid out first
    for (QWidget* above = widget ? widget->parentWidget() : nullptr; above; above = above->parentWidget()) {
      if (auto* scroll = qobject_cast<QScrollArea*>(above)) {
        scroll->ensureWidgetVisible(widget, 0, 24);
        QApplication::processEvents();
        break;
      }
    }
    return widget;
  }
  static bool choose(FormField* field, const QString& label) {
    auto* select = dynamic_cast<SelectFormField*>(field);
    return select && reveal(select) && chooseOption(select->select(), label);
  }
  // Replaces an editor's text as a user does: select all, then type.
  static void retype(QWidget* editor, const QString& text) {
    testing::pressKey(editor, Qt::Key_A, Qt::ControlModifier);
    if (text.isEmpty()) {
      testing::pressKey(editor, Qt::Key_Delete);
    } else {
      testing::type(editor, text);
    }
  }
  // The room field once its rooms are read.
  RoomSelectFormField* roomField(Dialog* dialog) {
    RoomSelectFormField* field = nullptr;
    testing::pumpUntil([&] {
      field = findDescendant<RoomSelectFormField>(dialog);
      if (!field || field->phase() == RoomSelectFormField::Phase::loading) return false;
      for (auto* child : field->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (child->isVisible()) return true;
      }
      return false;
    });
    return field;
  }
  QString alertText(QWidget* dialog) {
    auto* alert = findDescendant<FormFailureAlert>(dialog);
    testing::pumpUntil([&] { return alert && !alert->text().isEmpty(); });
    return alert ? alert->text() : QString();
  }
  // Opens the row menu in `column` of row `row` and presses `entry`.
  template <class Row>
  bool pressRowMenu(StudioList<Row>* list, int row, int column, const QString& entry) {
    ShadMenuButton* menu = nullptr;
    if (!testing::pumpUntil([&] { return (menu = dynamic_cast<ShadMenuButton*>(list->table()->cellView(row, column))); })) {
      return false;
    }
    testing::click(menu->trigger());
    return press(window(), entry);
  }

  LogCapture log;

private:
  ScopedAppConfig suffixes_;
};

}  // namespace tandrel::studio::accounts_test
