/*
 * Puts one memory view into a shown window, connected to a test server, and offers helpers that
 * work it like a user. SetUp() shows the window and starts the client; a test then calls show(),
 * acts by click or key, and pumps events until the expected dialog, toast or call count is there.
 * A failed ASSERT inside a helper leaves only that helper, so the test itself goes on.
 */
#pragma once

// The memory views against the test room server's memory toolkit over real
// sockets, in a shown window; every press and key goes through the window.

#include "components/ui/dialog.h"
#include "components/ui/menu_button.h"
#include "components/ui/nearest_ancestor.h"
#include "components/ui/toast.h"
#include "support/peers/test_memory_toolkit.h"
#include "support/room_client_fixture.h"
#include "support/window_input.h"
#include "tandrel_studio/rooms/documents/open_document.h"
#include "tandrel_studio/shell/shell_test_support.h"

#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include <algorithm>
#include <string>
#include <vector>

namespace tandrel::studio {

class MemoryViewsFixture : public testing::RoomClientFixture {
protected:
  void SetUp() override {
    window.resize(1000, 760);
    new QVBoxLayout(&window);
    window.show();
    startClient();
  }
  void TearDown() override {
    // The view goes first, while the window and the documents it uses still exist; running the
    // queue then finishes what its deletion left behind.
    delete view_;
    testing::runQueued();
  }

  template <class View>
  View& show(View* view) {
    // Null on the first call, and null again if the view was deleted elsewhere, since QPointer
    // follows the widget. Deleting is fine in each case.
    delete view_;
    view_ = view;
    window.layout()->addWidget(view);
    return *view;
  }
  [[nodiscard]] std::size_t callsOf(const char* tool) const { return host.callsOf("memory", tool).size(); }
  [[nodiscard]] Dialog* dialogNamed(const QString& name) {
    Dialog* shown = nullptr;
    testing::pumpUntil([&] {
      shown = shell_test::openDialog(&window);
      return shown && shown->objectName() == name;
    });
    // Checked again because the wait also ends when time runs out, perhaps with another dialog
    // open.
    return shown && shown->objectName() == name ? shown : nullptr;
  }
  [[nodiscard]] bool dialogClosed() {
    return testing::pumpUntil([&] { return shell_test::openDialog(&window) == nullptr; });
  }
  void pressIn(QWidget* root, const QString& text) {
    auto* button = shell_test::buttonWithText(root, text);
    ASSERT_TRUE(button) << text.toStdString();
    testing::click(button);
  }
  // Opens the menu and chooses `entry`, by pointer.
  void choose(ShadMenuButton* menu, const QString& entry) {
    ASSERT_TRUE(menu);
    testing::click(menu->trigger());
    ASSERT_TRUE(testing::pumpUntil([&] { return shell_test::buttonWithText(&window, entry) != nullptr; }))
        << entry.toStdString();
    testing::click(shell_test::buttonWithText(&window, entry));
  }
  [[nodiscard]] std::vector<std::string> toasts() {
    std::vector<std::string> texts;
    for (auto* toast : ToastHost::of(&window)->toasts()) {
      QStringList lines;
      for (auto* label : toast->findChildren<QLabel*>()) {
        // A toast's labels become one string, a line for each label that has text.
        if (!label->text().isEmpty()) lines << label->text();
      }
      texts.push_back(lines.join('\n').toStdString());
    }
    return texts;
  }
  [[nodiscard]] bool toastShown(const std::string& text) {
    return testing::pumpUntil([&] {
      const auto shown = toasts();
      return std::find(shown.begin(), shown.end(), text) != shown.end();
    });
  }
  [[nodiscard]] static bool shows(const QWidget* root, const QString& text) {
    for (auto* label : root->findChildren<QLabel*>()) {
      // Hidden labels do not count, and the text must match in full.
      if (label->text() == text && label->isVisible()) return true;
    }
    return false;
  }
  void replaceText(QLineEdit* edit, const QString& text) {
    testing::pressKey(edit, Qt::Key_A, Qt::ControlModifier);
    testing::pressKey(edit, Qt::Key_Backspace);
    testing::type(edit, text);
  }

  // Built on the base class's host, which exists before this member does.
  testing::TestMemoryToolkit memory{host};
  DocumentsController documents;
  QWidget window;
  QPointer<QWidget> view_;
};

}  // namespace tandrel::studio
