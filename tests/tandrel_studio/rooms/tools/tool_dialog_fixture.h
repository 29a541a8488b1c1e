#pragma once

// A started room client against the test room server and a shown window
// over which the tool dialogs open, with the means to find and press what
// they show through the window.

#include "components/ui/dialog.h"
#include "components/ui/nearest_ancestor.h"
#include "support/room_client_fixture.h"
#include "support/window_input.h"

#include <QLabel>
#include <QPushButton>
#include <QWidget>

#include <gtest/gtest.h>

#include <ostream>

// Texts in failure messages as text.
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

namespace tandrel::studio {

class ToolDialogFixture : public testing::RoomClientFixture {
protected:
  explicit ToolDialogFixture(RoomClient::Options options = {}) {
    window.resize(1000, 800);
    window.show();
    makeClient(std::move(options));
    startClient();
  }
  ~ToolDialogFixture() override {
    for (auto* dialog : findDescendants<Dialog>(&window)) delete dialog;
    async::drainMicrotasks();
  }

  [[nodiscard]] std::vector<Dialog*> openDialogs() const {
    std::vector<Dialog*> open;
    for (auto* dialog : findDescendants<Dialog>(&window)) {
      if (dialog->isOpen()) open.push_back(dialog);
    }
    return open;
  }
  [[nodiscard]] Dialog* topDialog() const {
    auto open = openDialogs();
    return open.empty() ? nullptr : open.back();
  }
  [[nodiscard]] static QPushButton* buttonIn(const QWidget* root, const QString& text) {
    for (auto* button : findDescendants<QPushButton>(root)) {
      if (button->text() == text && button->isVisible()) return button;
    }
    return nullptr;
  }
  // Clicks the shown button `text` of `root` through the window.
  // Waits for it to be shown first (a layout shows new children a turn later).
  static void press(const QWidget* root, const QString& text) {
    QPushButton* button = nullptr;
    testing::pumpUntil([&] { return (button = buttonIn(root, text)) != nullptr; }, std::chrono::seconds(2));
    ASSERT_TRUE(button) << "no button " << text.toStdString();
    testing::click(button);
  }
  [[nodiscard]] static bool showsText(const QWidget* root, const QString& text) {
    for (auto* label : findDescendants<QLabel>(root)) {
      if (label->isVisible() && label->text().contains(text)) return true;
    }
    return false;
  }

  QWidget window;
};

}  // namespace tandrel::studio
