#pragma once

// What the credential pages' tests share: a capture of every log line
// written while it lives, so a test can show that no secret went there,
// and the texts of a list's cells.

#include "tandrel_studio/shell/elided_label.h"
#include "tandrel_studio/shell/studio_list.h"
#include "tandrel_studio/shell/studio_list_table.h"

#include <QMessageLogContext>
#include <QString>
#include <QStringList>

#include <string>
#include <vector>

namespace tandrel::studio::accounts_test {

class LogCapture final {
public:
  LogCapture() {
    instance() = this;
    previous_ = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& message) {
      if (instance()) instance()->lines_.push_back(message);
    });
  }
  ~LogCapture() {
    qInstallMessageHandler(previous_);
    instance() = nullptr;
  }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  [[nodiscard]] const std::vector<QString>& lines() const { return lines_; }
  // The first line that holds `secret`, or an empty text.
  [[nodiscard]] QString lineHolding(const QString& secret) const {
    for (const auto& line : lines_) {
      if (line.contains(secret)) return line;
    }
    return {};
  }

private:
  static LogCapture*& instance() {
    static LogCapture* current = nullptr;
    return current;
  }
  QtMessageHandler previous_ = nullptr;
  std::vector<QString> lines_;
};

template <class Row>
QStringList columnTexts(StudioList<Row>* list, int column) {
  QStringList out;
  for (int row = 0; row < int(list->items().size()); ++row) {
    auto* label = dynamic_cast<ElidedLabel*>(list->table()->cellView(row, column));
    out << (label ? label->fullText() : QStringLiteral("?"));
  }
  return out;
}

}  // namespace tandrel::studio::accounts_test

#include "components/ui/popover_controller.h"
#include "components/ui/searchable_select.h"
#include "support/test_support.h"
#include "support/window_input.h"

#include <QListWidget>

namespace tandrel::studio::accounts_test {

// Opens the select and clicks the option of that label in its list.
inline bool chooseOption(SearchableSelect* select, const QString& label) {
  testing::click(select->button());
  if (!testing::pumpUntil([&] { return select->popoverController().isOpen() && select->list()->isVisible(); })) {
    return false;
  }
  auto* list = select->list();
  for (int i = 0; i < list->count(); ++i) {
    if (list->item(i)->text() != label) continue;
    testing::click(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(i)).center());
    return testing::pumpUntil([&] { return !select->popoverController().isOpen(); });
  }
  return false;
}

}  // namespace tandrel::studio::accounts_test
