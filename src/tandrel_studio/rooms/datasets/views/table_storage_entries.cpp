/*
 * Hooks import and index actions into the datasets viewer and the table viewer by handing them
 * callbacks that run when a user picks an entry. Each callback takes its room and branch from the
 * viewer it is given, so nothing about a viewer is stored at registration. The import callbacks
 * wait for the dialog's answer and then refresh the viewer, while the index callbacks open a sheet
 * and ignore its result.
 */
#include "tandrel_studio/rooms/datasets/views/table_storage_entries.h"

#include "components/ui/studio_fonts.h"
#include "tandrel_studio/rooms/datasets/views/datasets_viewer.h"
#include "tandrel_studio/rooms/datasets/views/table_indexes_sheet.h"
#include "tandrel_studio/rooms/datasets/views/table_storage_dialogs.h"
#include "tandrel_studio/rooms/datasets/views/table_viewer.h"

#include <QPointer>

namespace tandrel::studio {

void registerDatasetsStorageEntries() {
  // The initializer of a function-local static runs once, even with concurrent first calls, so
  // later calls add no duplicate entries.
  static const bool registered = [] {
    DatasetsViewer::addToolbarButton(
        {DatasetsViewer::ToolbarPlace::start, 20, QStringLiteral("Import"), [](DatasetsViewer& viewer) {
           QPointer<DatasetsViewer> self(&viewer);
           showDatasetImportDialog(&viewer, viewer.room(), std::nullopt, viewer.branchRef())
               .then(&viewer, [self](std::optional<bool> imported) {
                 // The answer is optional: both false (cancelled) and none (dismissed) compare
                 // unequal to true, so only a finished import reloads the tables.
                 if (self && imported == true) self->reloadTables().ignore();
               });
         }});
    DatasetsViewer::addRowMenuEntry({20, QStringLiteral("Indexes..."), icons::kSearch, false,
                                     [](DatasetsViewer& viewer, const std::string& table) {
                                       inspectAndShowTableIndexesSheet(
                                           &viewer, viewer.room(), table,
                                           DatasetVersionRef{viewer.namespacePath(), viewer.branch(), std::nullopt})
                                           .ignore();
                                     }});
    TableViewer::addMenuEntry({35, QStringLiteral("Indexes..."), icons::kSearch, {}, [](TableViewer& viewer) {
                                 const DatasetVersionRef at{viewer.namespacePath(), viewer.branch(),
                                                            viewer.selectedVersion()};
                                 // A schema that is already loaded goes straight to the sheet;
                                 // without one, the inspecting variant is used instead.
                                 if (const auto schema = viewer.loadedSchema()) {
                                   showTableIndexesSheet(&viewer, viewer.room(), viewer.table(), at, *schema).ignore();
                                 } else {
                                   inspectAndShowTableIndexesSheet(&viewer, viewer.room(), viewer.table(), at).ignore();
                                 }
                               }});
    TableViewer::addMenuEntry({80, QStringLiteral("Import..."), icons::kDownload,
                               [](const TableViewer& viewer) { return viewer.isWritable(); },
                               [](TableViewer& viewer) {
                                 QPointer<TableViewer> self(&viewer);
                                 // Passing the table fixes the import's target, whereas the
                                 // toolbar's "Import" passes none and so makes a new table.
                                 showDatasetImportDialog(&viewer, viewer.room(), viewer.table(),
                                                         DatasetBranchRef{viewer.namespacePath(), viewer.branch()})
                                     .then(&viewer, [self](std::optional<bool> imported) {
                                       if (self && imported == true) self->refreshTable();
                                     });
                               }});
    return true;
  }();
  static_cast<void>(registered);
}

}  // namespace tandrel::studio
