#pragma once

// TableViewer: the view inside a room's "table" tab. One dataset table (on
// one branch, in one namespace, at its latest version or an earlier one)
// shown as the result of an SQL query: a header (scope, the historical
// view's notice and "Latest", the table's menu) over an SQL editor and the
// result grid. The viewer reads the table's schema, writes a default query
// for it into the editor and runs it; the user edits and runs any query
// (the selection when there is one), cancels it, and switches versions. At
// an earlier version the writing actions are not offered.
//
// The query the user typed is sent as typed; the default query is built
// from quoted names only. The grid (SQL mode) runs, streams and cancels; the
// viewer drives it through the executed query and two counters.

#include "components/data_grid/dataset/table_status.h"
#include "core/subscription.h"
#include "session/resource.h"
#include "tandrel/datasets/datasets_client.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class QLabel;
class QPushButton;
class QSplitter;
class QVBoxLayout;

namespace tandrel {
class RoomClient;
}
namespace tandrel::data_grid {
class VuduriTableView;
}

namespace tandrel::studio {

class CodeEditor;
class CodeLineEditingController;
class DocumentsController;
class ShadMenuButton;

struct TableViewerParams {
  std::string table;
  DatasetNamespace namespacePath;
  std::optional<std::string> branch;  // none: main
  std::optional<std::int64_t> initialVersion;
  // Called after the viewer renamed its table.
  std::function<void()> onRenamed;
  // Opens a file address a grid cell offers (a "data:" address).
  std::function<void(const QString& address)> openFile;
};

class TableViewer final : public QWidget {
public:
  using SchemaResource = Resource<ArrowSchema>;

  // An entry of the header menu that another screen adds, placed by
  // position among the viewer's own ("Versions..." 40, "Stats..." 50,
  // "Rename..." 60, "Optimize..." 70); `shown` decides per state.
  struct MenuEntry {
    int position = 0;
    QString label;
    char32_t icon = 0;
    std::function<bool(const TableViewer& viewer)> shown;
    std::function<void(TableViewer& viewer)> action;
  };
  static void addMenuEntry(MenuEntry entry);

  TableViewer(RoomClient& room, DocumentsController& documents, TableViewerParams params, QWidget* parent = nullptr);
  ~TableViewer() override;

  [[nodiscard]] RoomClient& room() const { return room_; }
  [[nodiscard]] DocumentsController& documents() const { return documents_; }
  [[nodiscard]] const std::string& table() const { return params_.table; }
  [[nodiscard]] const DatasetNamespace& namespacePath() const { return params_.namespacePath; }
  [[nodiscard]] const std::optional<std::string>& branch() const { return params_.branch; }
  [[nodiscard]] std::optional<std::int64_t> selectedVersion() const { return selectedVersion_; }
  [[nodiscard]] bool isWritable() const { return !selectedVersion_; }
  [[nodiscard]] SchemaResource& schemaResource() { return *schema_; }
  // The schema once read, or null.
  [[nodiscard]] std::shared_ptr<const ArrowSchema> loadedSchema() const { return displaySchema_; }
  [[nodiscard]] const QString& executedQuery() const { return executedQuery_; }
  [[nodiscard]] bool isGenerated() const { return generated_; }
  [[nodiscard]] std::int64_t refreshCount() const { return refreshCount_; }
  [[nodiscard]] std::int64_t cancelCount() const { return cancelCount_; }
  [[nodiscard]] const std::optional<data_grid::VuduriTableStatus>& lastStatus() const { return lastStatus_; }
  // The reference the query's alias stands for.
  [[nodiscard]] TableRef tableRef() const;

  void runSql();
  void cancelSql();
  void refreshTable();
  void reloadRows();
  void setSelectedVersion(std::optional<std::int64_t> version);
  void renameTable();
  void openGridFile(const QString& address);

  // The views a user presses, for tests and the gallery.
  [[nodiscard]] CodeEditor* editor() const { return editor_; }
  [[nodiscard]] CodeLineEditingController& sqlController() const { return *sql_; }
  [[nodiscard]] QPushButton* executeButton() const { return execute_; }
  [[nodiscard]] QPushButton* exportButton() const { return export_; }
  [[nodiscard]] QPushButton* latestButton() const { return latest_; }
  [[nodiscard]] ShadMenuButton* menuButton() const { return menu_; }
  [[nodiscard]] QLabel* scopeLabel() const { return scope_; }
  [[nodiscard]] QLabel* historicalLabel() const { return historical_; }
  [[nodiscard]] QLabel* statusLabel() const { return status_; }
  [[nodiscard]] QLabel* schemaErrorLabel() const { return schemaError_; }
  [[nodiscard]] QSplitter* splitter() const { return splitter_; }
  // The grid while a query is shown, else null (progress stands there).
  [[nodiscard]] data_grid::VuduriTableView* grid() const;
  [[nodiscard]] QWidget* resultArea() const { return result_; }

protected:
  void showEvent(QShowEvent* event) override;

private:
  void applyGeneratedDefaultQuery();
  void setSqlControllerText(const QString& text);
  void handleSqlControllerChanged();
  void handleSchemaChanged();
  void handleStatus(const data_grid::VuduriTableStatus& status);
  void showExportDialog();
  void syncHeader();
  void syncMenu();
  void syncToolbar();
  void syncGrid();
  void placeSplit();

  RoomClient& room_;
  DocumentsController& documents_;
  TableViewerParams params_;
  std::optional<std::int64_t> selectedVersion_;
  QString executedQuery_;
  bool generated_ = true;
  bool applying_ = false;
  bool applyPending_ = false;
  QString lastEditorText_;
  std::int64_t refreshCount_ = 0;
  std::int64_t cancelCount_ = 0;
  std::optional<data_grid::VuduriTableStatus> lastStatus_;
  std::unique_ptr<SchemaResource> schema_;
  std::shared_ptr<const ArrowSchema> displaySchema_;
  Subscription schemaChanged_;
  std::unique_ptr<CodeLineEditingController> sql_;
  Subscription sqlChanged_;
  QLabel* scope_;
  QLabel* historical_;
  QPushButton* latest_;
  ShadMenuButton* menu_;
  QSplitter* splitter_;
  CodeEditor* editor_;
  QPushButton* execute_;
  QPushButton* export_;
  QLabel* status_;
  QLabel* schemaError_;
  QVBoxLayout* resultColumn_;
  QWidget* result_;
  QPointer<QWidget> gridArea_;
  QPointer<data_grid::VuduriTableView> grid_;
  bool splitPlaced_ = false;
};

}  // namespace tandrel::studio
