/*
 * Hooks the new table dialog and the table schema sheet into the datasets and table viewers. One
 * call hands three entries to static registration functions; an entry's callback later receives
 * the viewer it was pressed in and reads its room, namespace and branch at that moment. Callbacks
 * that outlast the press hold the viewer through a QPointer, since it may be gone when a dialog
 * closes.
 */
#include "tandrel_studio/rooms/datasets/views/table_schema_entries.h"

#include "components/ui/studio_fonts.h"
#include "tandrel_studio/rooms/datasets/views/datasets_viewer.h"
#include "tandrel_studio/rooms/datasets/views/new_table_dialog.h"
#include "tandrel_studio/rooms/datasets/views/table_schema_sheet.h"
#include "tandrel_studio/rooms/datasets/views/table_viewer.h"

#include <QPointer>

namespace tandrel::studio {

void registerTableSchemaEntries() {
  // The initializer of a function-local static runs once, even with concurrent callers, so a
  // repeated call can't add the entries twice.
  static const bool registered = [] {
    DatasetsViewer::addToolbarButton(
        {DatasetsViewer::ToolbarPlace::start, 10, QStringLiteral("New Table"), [](DatasetsViewer& viewer) {
           // The list reloads however the dialog closes.
           showNewTableDialog(&viewer, viewer.room(), viewer.branchRef())
               .then([self = QPointer<DatasetsViewer>(&viewer)] {
                 if (self) self->reloadTables().ignore();
               })
               .ignore();
         }});
    DatasetsViewer::addRowMenuEntry(
        {10, QStringLiteral("Schema..."), icons::kFileText, false,
         [](DatasetsViewer& viewer, const std::string& table) {
           // The empty version stands for the latest one, which leaves the schema editable.
           showTableSchemaSheet(&viewer, viewer.room(), table,
                                DatasetVersionRef{viewer.namespacePath(), viewer.branch(), std::nullopt})
               .ignore();
         }});
    TableViewer::addMenuEntry({20, QStringLiteral("Schema..."), icons::kFileText, {}, [](TableViewer& viewer) {
                                 // A selected version goes along and makes the sheet read-only.
                                 showTableSchemaSheet(&viewer, viewer.room(), viewer.table(),
                                                      DatasetVersionRef{viewer.namespacePath(), viewer.branch(),
                                                                        viewer.selectedVersion()},
                                                      [self = QPointer<TableViewer>(&viewer)] {
                                                        if (self) self->refreshTable();
                                                      })
                                     .ignore();
                               }});
    return true;
  }();
  static_cast<void>(registered);
}

}  // namespace tandrel::studio
