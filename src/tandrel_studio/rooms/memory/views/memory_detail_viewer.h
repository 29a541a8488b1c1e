#pragma once

// MemoryDetailViewer: the "memory" tab of one store. A toolbar (the ask
// input, "Ask", "Ingest", "Query", "Optimize", "Refresh" and a menu with
// "Memory Stats"), a thin busy bar, the status line with the Ask Details
// button, the "Memory action failed" alert, and the main area: the
// knowledge graph of the last ask, or the last query's rows beside the
// selected row's details. Every action runs through the state's one busy
// routine; the store's details are read once when the tab opens.

#include "core/subscription.h"
#include "tandrel_studio/rooms/memory/memory_detail_state.h"

#include <QPointer>
#include <QWidget>

#include <memory>
#include <string>
#include <vector>

class QLabel;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QPushButton;
class QStackedWidget;

namespace tandrel {
class RoomClient;
}

namespace tandrel::studio {

class Alert;
class CenteredText;
class KnowledgeGraphView;
class ShadMenuButton;

class MemoryDetailViewer final : public QWidget {
public:
  MemoryDetailViewer(RoomClient& room, std::string memoryName, MemoryNamespace namespacePath,
                     QWidget* parent = nullptr);
  ~MemoryDetailViewer() override;

  [[nodiscard]] MemoryDetailState& state() const { return *state_; }

  // The views a user presses, for tests and the gallery.
  [[nodiscard]] QLineEdit* askInput() const { return askInput_; }
  [[nodiscard]] QPushButton* askButton() const { return ask_; }
  [[nodiscard]] QPushButton* ingestButton() const { return ingest_; }
  [[nodiscard]] QPushButton* queryButton() const { return query_; }
  [[nodiscard]] QPushButton* optimizeButton() const { return optimize_; }
  [[nodiscard]] QPushButton* refreshButton() const { return refresh_; }
  [[nodiscard]] ShadMenuButton* statsMenu() const { return statsMenu_; }
  [[nodiscard]] QProgressBar* busyBar() const { return busyBar_; }
  [[nodiscard]] QLabel* statusLine() const { return status_; }
  [[nodiscard]] QPushButton* askDetailsButton() const { return askDetails_; }
  // The "Memory action failed" alert; null when there is no error.
  [[nodiscard]] Alert* errorAlert() const;
  [[nodiscard]] KnowledgeGraphView* graphView() const { return graph_; }
  [[nodiscard]] QLabel* queryHeading() const { return queryHeading_; }
  [[nodiscard]] QLabel* queryStatement() const { return queryStatement_; }
  [[nodiscard]] QListWidget* queryRowList() const { return rowList_; }
  [[nodiscard]] CenteredText* noRowsText() const { return noRows_; }
  [[nodiscard]] QLabel* queryDetailsText() const { return details_; }
  // Whether the main area shows the query panels (else the graph).
  [[nodiscard]] bool showsQuery() const;

  void openQueryDialog();
  void openIngestDialog();
  void openAskDetails();
  void openMemoryStats();

private:
  void runAsk();
  void showState();
  void showQueryRows();
  [[nodiscard]] QWidget* buildQueryPanels();

  std::unique_ptr<MemoryDetailState> state_;
  Subscription stateChanged_;
  QLineEdit* askInput_;
  QPushButton* ask_;
  QPushButton* ingest_;
  QPushButton* query_;
  QPushButton* optimize_;
  QPushButton* refresh_;
  ShadMenuButton* statsMenu_ = nullptr;
  QProgressBar* busyBar_;
  QLabel* status_;
  QPushButton* askDetails_;
  QWidget* alertSlot_;
  QPointer<Alert> alert_;
  QStackedWidget* main_;
  KnowledgeGraphView* graph_;
  QWidget* queryPanels_ = nullptr;
  QLabel* queryHeading_ = nullptr;
  QLabel* queryStatement_ = nullptr;
  QListWidget* rowList_ = nullptr;
  CenteredText* noRows_ = nullptr;
  QLabel* details_ = nullptr;
  // The rows the list shows, so a selection alone does not rebuild it.
  std::shared_ptr<const std::vector<Json>> shownRows_;
  QString statusFull_;
};

}  // namespace tandrel::studio
