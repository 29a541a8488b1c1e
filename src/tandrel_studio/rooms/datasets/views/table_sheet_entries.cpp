/*
 * Adds a row entry that opens a table's versions and a toolbar button that opens the branch
 * manager. Both report back through callbacks: a chosen version opens a table tab, another
 * callback reloads the table list, and a chosen branch is selected in the viewer.
 */
#include "tandrel_studio/rooms/datasets/views/table_sheet_entries.h"

#include "components/ui/studio_fonts.h"
#include "tandrel_studio/rooms/datasets/views/datasets_branches_sheet.h"
#include "tandrel_studio/rooms/datasets/views/datasets_viewer.h"
#include "tandrel_studio/rooms/datasets/views/table_versions_sheet.h"

#include <QPointer>

namespace tandrel::studio {

void registerDatasetsSheetEntries() {
  static const bool registered = [] {
    DatasetsViewer::addRowMenuEntry(
        {30, QStringLiteral("Versions..."), icons::kRefresh, false,
         [](DatasetsViewer& viewer, const std::string& table) {
           // The sheet's callbacks can run after the viewer is gone, so both copies of this
           // pointer are tested before use. The table name is copied as well, because the
           // reference may not outlast this call.
           QPointer<DatasetsViewer> self(&viewer);
           showTableVersionsSheet(
               &viewer, viewer.room(), table, viewer.branchRef(), std::nullopt,
               [self, table](std::optional<std::int64_t> version) {
                 if (self) self->openTableTab(table, version);
               },
               [self] {
                 if (self) self->reloadTables().ignore();
               })
               .ignore();
         }});
    DatasetsViewer::addToolbarButton(
        {DatasetsViewer::ToolbarPlace::besideBranch, 10, QStringLiteral("Branches"), [](DatasetsViewer& viewer) {
           QPointer<DatasetsViewer> self(&viewer);
           openBranchManager(&viewer, viewer.room(), viewer.namespacePath(), viewer.branch(),
                                              [self](const std::optional<std::string>& branch) {
                                                if (self) self->selectBranch(branch);
                                              })
               .ignore();
         }});
    return true;
  }();
  static_cast<void>(registered);
}

}  // namespace tandrel::studio
