#pragma once

// The table schema sheet: one table's schema (latest or a given version) in
// the read-only schema grid, with "Add Columns" (the schema editor in a
// dialog), "Drop Columns" for the selected columns, "Edit Metadata" for one
// selected column and "Copy to Clipboard" (the schema as type text). A
// historical version is read only: only the copy is offered, and the row
// ends with "Historical view". Every change reloads the schema and calls
// `onChanged`.
//
// The confirming button of each dialog is disabled while its request runs,
// so a second press sends nothing; a failure brings it back with the error,
// the dialog open with everything entered.

#include "async/future.h"
#include "core/subscription.h"
#include "session/resource.h"
#include "tandrel/datasets/datasets_client.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QVBoxLayout;

namespace tandrel {
class RoomClient;
}

namespace tandrel::studio {

class ArrowSchemaReadOnlyEditor;
class Dialog;

class TableSchema final : public QWidget {
public:
  using SchemaResource = Resource<ArrowSchema>;

  TableSchema(RoomClient& room, std::string table, DatasetVersionRef at, std::function<void()> onChanged,
              QWidget* parent = nullptr);
  ~TableSchema() override;

  [[nodiscard]] bool isEditable() const { return !at_.version; }
  [[nodiscard]] SchemaResource& schemaResource() { return *schema_; }
  [[nodiscard]] const std::vector<std::string>& selectedColumns() const { return selected_; }
  // The selected names that are columns of the loaded schema, in selection order.
  [[nodiscard]] std::vector<std::string> selectedColumnsInEffect() const;
  void setSelectedColumns(std::vector<std::string> names);

  void showAddColumnsDialog();
  void showDropColumnsDialog();
  void showEditColumnMetadataDialog(const std::string& column);
  void copyToClipboard();

  // The views a user presses, for tests and the gallery; null while the
  // schema is not shown.
  [[nodiscard]] QPushButton* addColumnsButton() const { return addColumns_; }
  [[nodiscard]] QPushButton* dropColumnsButton() const { return dropColumns_; }
  [[nodiscard]] QPushButton* editMetadataButton() const { return editMetadata_; }
  [[nodiscard]] QPushButton* copyButton() const { return copy_; }
  [[nodiscard]] QLabel* historicalLabel() const { return historical_; }
  [[nodiscard]] ArrowSchemaReadOnlyEditor* schemaView() const { return view_; }
  [[nodiscard]] QWidget* contentView() const { return content_; }

  // Reloads the schema and tells the opener; after every successful change.
  void changed();

private:
  void showSchema();
  void syncActions();

  RoomClient& room_;
  std::string table_;
  DatasetVersionRef at_;
  std::function<void()> onChanged_;
  std::unique_ptr<SchemaResource> schema_;
  Subscription schemaChanged_;
  std::vector<std::string> selected_;
  QVBoxLayout* column_;
  QPointer<QWidget> content_;
  QPointer<QPushButton> addColumns_;
  QPointer<QPushButton> dropColumns_;
  QPointer<QPushButton> editMetadata_;
  QPointer<QPushButton> copy_;
  QPointer<QLabel> historical_;
  QPointer<ArrowSchemaReadOnlyEditor> view_;
};

// Opens the sheet on the right of `context`'s window; completes when it closes.
async::Future<void> showTableSchemaSheet(QWidget* context, RoomClient& room, std::string table, DatasetVersionRef at,
                                         std::function<void()> onChanged = {});

}  // namespace tandrel::studio
