#pragma once

// "Table Versions": a right-side sheet listing one table's versions on one
// branch and namespace, newest first, each to look at ("View Snapshot") or
// to restore the table to ("Restore", asked first). The sheet opens no
// views: it tells its opener the chosen version (none: the latest) and,
// after a restore, that the table changed; both close it. A failed restore
// is a destructive toast and leaves the sheet as it was.

#include "async/future.h"
#include "components/ui/dialog.h"
#include "core/subscription.h"
#include "session/resource.h"
#include "tandrel/datasets/datasets_client.h"

#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class QPushButton;
class QVBoxLayout;

namespace tandrel {
class RoomClient;
}

namespace tandrel::studio {

class ShadMenuButton;

class TableVersions final : public QWidget {
public:
  using VersionsResource = Resource<std::vector<TableVersion>>;
  using OnSelected = std::function<void(std::optional<std::int64_t> version)>;

  TableVersions(RoomClient& room, std::string table, DatasetBranchRef at, std::optional<std::int64_t> viewing,
                OnSelected onSelected, std::function<void()> onChanged, QWidget* parent = nullptr);
  ~TableVersions() override;

  // The sheet this body closes when it is done.
  void setSheet(Dialog* sheet) { sheet_ = sheet; }
  [[nodiscard]] VersionsResource& versionsResource() { return *versions_; }
  [[nodiscard]] QPushButton* latestButton() const { return latest_; }
  [[nodiscard]] QWidget* listView() const { return list_; }
  // A ready list's row menu of `version`, or null.
  [[nodiscard]] ShadMenuButton* rowMenuOf(std::int64_t version) const;

  void viewSnapshot(std::optional<std::int64_t> version);
  void restore(std::int64_t version);

private:
  void showVersions();
  void close();

  RoomClient& room_;
  std::string table_;
  DatasetBranchRef at_;
  std::optional<std::int64_t> viewing_;
  OnSelected onSelected_;
  std::function<void()> onChanged_;
  std::unique_ptr<VersionsResource> versions_;
  Subscription versionsChanged_;
  QPointer<Dialog> sheet_;
  QPushButton* latest_;
  QVBoxLayout* column_;
  QPointer<QWidget> list_;
  std::vector<std::pair<std::int64_t, QPointer<ShadMenuButton>>> menus_;
};

// Shows the sheet over `context`'s window; completes when it closes.
async::Future<void> showTableVersionsSheet(QWidget* context, RoomClient& room, std::string table, DatasetBranchRef at,
                                           std::optional<std::int64_t> viewing, TableVersions::OnSelected onSelected,
                                           std::function<void()> onChanged);

// Asks "Restore <table> to v<version>?"; true only for "Restore".
async::Future<bool> confirmRestoreTable(QWidget* context, const std::string& table, std::int64_t version);

}  // namespace tandrel::studio
