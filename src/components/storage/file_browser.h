#pragma once

// The folder-by-folder picker over a room's storage that screens embed when
// the user chooses storage files (to attach or import them) or a storage
// folder (to save or export into it).
//
// It lists one folder at a time without dot files, folders first, then by
// lower-cased name; walks down into folders and back up through a "Path:"
// breadcrumb ("Home", then one item per segment); keeps the selection as
// storage paths in the order they were added; and reports it and the
// current folder through the two callbacks only (both also after the first
// frame: the starting selection in `folders` mode, then the folder).
//
// In `files` mode folder rows are disabled while a file of the folder is
// selected, and entering a folder clears the selection. In `folders` mode
// entering a folder selects it (or deselects it when it was selected), and
// the breadcrumb selects the folder it opens.
//
// Chat thread files (".thread") show the name the folder's thread list
// ("index.threadl", opened through document sync and followed while the
// folder is shown) gives them, else one derived from the file name. A failed
// listing replaces the whole browser by a destructive alert.

#include "async/future.h"
#include "components/ui/page_views.h"
#include "core/subscription.h"
#include "tandrel/services/storage_records.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

class QHBoxLayout;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class QStackedLayout;

namespace tandrel {
class RoomClient;
class VornDocument;
}  // namespace tandrel

namespace tandrel::studio {

enum class FileBrowserSelectionMode { files, folders };

struct FileBrowserOptions {
  // The folder shown first; "" is the storage root.
  std::string initialPath;
  // Pressing a file toggles it in the selection instead of replacing it.
  bool multiple = false;
  std::function<void(const std::vector<std::string>& selection)> onSelectionChanged;
  FileBrowserSelectionMode selectionMode = FileBrowserSelectionMode::files;
  // In `folders` mode, list (and let the user select) files as well.
  bool showFiles = false;
  // The file extensions listed ("csv" or ".CSV"); none or empty lists all.
  std::optional<std::set<std::string>> allowedExtensions;
  std::function<void(const std::string& path)> onPathChanged;
};

// `room` must outlive the browser: its teardown closes the thread list.
class FileBrowser final : public QWidget {
public:
  enum class State { loading, failed, listed };

  FileBrowser(RoomClient& room, FileBrowserOptions options, QWidget* parent = nullptr);
  ~FileBrowser() override;

  [[nodiscard]] State state() const;
  [[nodiscard]] const std::string& currentPath() const { return currentPath_; }
  [[nodiscard]] const std::vector<std::string>& selection() const { return selection_; }
  // The listed entries, in display order (none while loading).
  [[nodiscard]] const std::optional<std::vector<StorageEntry>>& entries() const { return entries_; }
  // The entries with a row, in order.
  [[nodiscard]] std::vector<StorageEntry> visibleEntries() const;
  [[nodiscard]] QString displayNameFor(const StorageEntry& entry) const;
  // The failed listing's text.
  [[nodiscard]] const std::optional<QString>& error() const { return error_; }
  // The thread list followed now, or "".
  [[nodiscard]] const std::string& boundThreadIndexPath() const { return boundIndexPath_; }

  // The rows and the breadcrumb's items ("Home" first).
  [[nodiscard]] QListWidget* list() const { return list_; }
  [[nodiscard]] QListWidgetItem* rowOf(const std::string& name) const;
  [[nodiscard]] std::vector<QPushButton*> breadcrumb() const;
  [[nodiscard]] Alert* failureAlert() const { return alert_; }

  // Orders entries as the browser lists them: folders first, then by
  // lower-cased name.
  [[nodiscard]] static bool compare(const StorageEntry& a, const StorageEntry& b);

private:
  struct Liveness {
    bool alive = true;
  };

  void load();
  void rebuild();
  void rebuildHeader();
  void rebuildRows();
  void onEntryPressed(const StorageEntry& entry);
  void openRoot();
  void openSegment(std::size_t index);
  void enterFolder(std::string folder);
  void reportSelection();
  void reportPath();
  [[nodiscard]] std::string pathOf(const std::string& name) const;
  [[nodiscard]] bool isSelected(const std::string& path) const;
  void toggle(const std::string& path);
  [[nodiscard]] bool isVisible(const StorageEntry& entry) const;

  async::Task<void> rebindThreadIndexDocument();
  async::Future<void> closeThreadIndexDocument(bool refreshUi);
  void refreshThreadDisplayNames();

  RoomClient& room_;
  FileBrowserOptions options_;
  std::shared_ptr<Liveness> liveness_ = std::make_shared<Liveness>();
  std::string currentPath_;
  std::optional<std::vector<StorageEntry>> entries_;
  std::optional<QString> error_;
  int loadGeneration_ = 0;
  std::vector<std::string> selection_;
  std::shared_ptr<VornDocument> boundDocument_;
  std::string boundIndexPath_;
  Subscription boundListener_;
  std::map<std::string, std::string> threadNames_;

  QStackedLayout* stack_;
  QWidget* progress_;
  QWidget* failurePage_;
  QPointer<Alert> alert_;
  QWidget* listedPage_;
  QHBoxLayout* breadcrumbRow_;
  std::vector<QPushButton*> breadcrumb_;
  QListWidget* list_;
};

}  // namespace tandrel::studio
