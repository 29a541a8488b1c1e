#pragma once

// The room's toolkit browser: every tool of the toolkits joined to the room
// as a card, narrowed by toolkit and by a fuzzy search, with each tool's
// developer information and the way to invoke it.

#include "tandrel/client/room_client.h"
#include "tandrel/room/toolkit_description.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <set>
#include <utility>
#include <vector>

class QLineEdit;
class QVBoxLayout;

namespace tandrel::studio {

class ToolCardGrid;

// A tool by where it stands: the toolkit's index and the tool's index in it.
using ToolRef = std::pair<std::size_t, std::size_t>;

// The picker's body and state.
class PickToolsDialog final : public QWidget {
public:
  // `context`: the room page, over which the invocation dialog opens.
  PickToolsDialog(QWidget* context, RoomClient& client, std::vector<ToolkitDescription> toolkits,
                  QWidget* parent = nullptr);

  // Runs the search for the text as typed.
  void search(const QString& text);
  void toggleToolkit(std::size_t toolkit);
  // The cards shown, in order.
  [[nodiscard]] std::vector<ToolRef> shownTools() const;
  [[nodiscard]] const std::vector<ToolkitDescription>& toolkits() const { return toolkits_; }
  [[nodiscard]] QLineEdit* searchField() const { return searchField_; }

private:
  void rebuildCards();
  [[nodiscard]] const ToolDescription& toolAt(const ToolRef& ref) const {
    return toolkits_[ref.first].tools()[ref.second];
  }

  QPointer<QWidget> context_;
  RoomClient& client_;
  std::vector<ToolkitDescription> toolkits_;
  QString query_;
  std::set<std::size_t> tickedToolkits_;
  std::vector<ToolRef> allTools_;
  std::set<ToolRef> matchedTools_;
  QLineEdit* searchField_;
  ToolCardGrid* grid_;
};

// "Tool Developer Info" for one tool; completes when it closed.
async::Future<void> showToolInfoDialog(QWidget* context, const ToolkitDescription& toolkit, const ToolDescription& tool);

}  // namespace tandrel::studio
