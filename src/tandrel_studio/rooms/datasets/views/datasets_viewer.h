#pragma once

// DatasetsViewer: the namespace tab of the room page. A toolbar (the
// selected branch, the namespace and "Change") over the tables of one
// namespace on one branch, each row opening its table's tab and carrying a
// menu of the table's actions ("Stats...", "Rename...", "Optimize...",
// "Drop Table"). The namespace is fixed for the view's life; another one
// opens in a tab of its own.
//
// The workbench's other screens add their own row entries and toolbar
// buttons through `addRowMenuEntry` and `addToolbarButton`, placed by
// position among the viewer's own: row entries at 10, 20, 30 before the
// built-in 40 to 70, toolbar buttons at the start or beside the branch.

#include "core/subscription.h"
#include "session/resource.h"
#include "tandrel/datasets/datasets_client.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QAbstractButton;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace tandrel {
class RoomClient;
}

namespace tandrel::studio {

class DocumentsController;
class ShadMenuButton;

class DatasetsViewer final : public QWidget {
public:
  using TablesResource = Resource<std::vector<std::string>>;

  struct RowMenuEntry {
    int position = 0;
    QString label;
    char32_t icon = 0;
    bool destructive = false;
    std::function<void(DatasetsViewer& viewer, const std::string& table)> action;
  };
  enum class ToolbarPlace { start, besideBranch };
  struct ToolbarButton {
    ToolbarPlace place = ToolbarPlace::start;
    int position = 0;
    QString text;
    std::function<void(DatasetsViewer& viewer)> action;
  };

  // Entries and buttons every viewer made from now on shows.
  static void addRowMenuEntry(RowMenuEntry entry);
  static void addToolbarButton(ToolbarButton button);

  DatasetsViewer(RoomClient& room, DocumentsController& documents, DatasetNamespace namespacePath,
                 QWidget* parent = nullptr);
  ~DatasetsViewer() override;

  [[nodiscard]] RoomClient& room() const { return room_; }
  [[nodiscard]] DocumentsController& documents() const { return documents_; }
  // Normalized: none for the default namespace.
  [[nodiscard]] const DatasetNamespace& namespacePath() const { return namespacePath_; }
  // None for "main".
  [[nodiscard]] const std::optional<std::string>& branch() const { return branch_; }
  [[nodiscard]] DatasetBranchRef branchRef() const { return {namespacePath_, branch_}; }
  // Selects a branch ("main" stores none); the toolbar shows it and the
  // list reloads.
  void selectBranch(std::optional<std::string> branch);

  [[nodiscard]] TablesResource& tablesResource() { return *tables_; }
  async::Future<void> reloadTables();

  // Opens (or reuses) the table's tab at `initialVersion` (none: the latest)
  // and makes it active; a rename made there reloads this list.
  void openTableTab(const std::string& table, std::optional<std::int64_t> initialVersion = std::nullopt);
  void openNamespaceTab(const DatasetNamespace& namespacePath);

  // The views a user presses, for tests and the gallery.
  [[nodiscard]] QPushButton* changeButton() const { return change_; }
  [[nodiscard]] QLabel* branchLabel() const { return branchLabel_; }
  [[nodiscard]] QLabel* namespaceLabel() const { return namespaceLabel_; }
  [[nodiscard]] QWidget* listView() const { return list_; }
  // A ready list's row of `table` (its name cell) and its menu; null when
  // not shown.
  [[nodiscard]] QAbstractButton* rowOf(const std::string& table) const;
  [[nodiscard]] ShadMenuButton* rowMenuOf(const std::string& table) const;

private:
  void showBranch();
  void showTables();
  [[nodiscard]] QWidget* buildRows(const std::vector<std::string>& tables);
  [[nodiscard]] std::vector<RowMenuEntry> rowEntries() const;
  void stats(const std::string& table);
  void rename(const std::string& table);
  void optimize(const std::string& table);
  void drop(const std::string& table);
  void changeNamespace();

  RoomClient& room_;
  DocumentsController& documents_;
  DatasetNamespace namespacePath_;
  std::optional<std::string> branch_;
  std::unique_ptr<TablesResource> tables_;
  Subscription tablesChanged_;
  QLabel* branchLabel_;
  QLabel* namespaceLabel_;
  QPushButton* change_;
  QVBoxLayout* column_;
  QPointer<QWidget> list_;
  std::vector<std::pair<std::string, QPointer<QAbstractButton>>> rows_;
  std::vector<std::pair<std::string, QPointer<ShadMenuButton>>> menus_;
};

}  // namespace tandrel::studio
