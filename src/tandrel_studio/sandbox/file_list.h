#pragma once

// FileList: one folder of the room's storage as rows, folders first, with
// every open sub-folder as a nested list under its row (indented 15 px), so
// that the files pane gets a tree. Dataset tables, the dataset catalog (the
// green "datasets" entry) and memory stores open like files.
//
// The list reads its folder at start, when `refreshCount` changes and on the
// room's file events (which name no folder, so every open list reads). Reads
// go one at a time and at most one per 200 ms (on the async clock); events
// meanwhile make one more read after it, and only the newest read's result
// is applied, so a burst of file events gives few reads and an older listing
// never replaces a newer one. A failed read keeps what the list had.
//
// Rows dim to 0.45 with a spinner, and take no presses or menu actions,
// while a deletion covering them is under way anywhere in the room
// (PendingStorageDeletes). Row menus: a folder's "New folder", "New text
// file", "Upload", "Rename", "Delete"; a file's "Rename", "Delete",
// "Download" and the agents' file prompts. "Delete" asks first and a failure
// shows a toast; "Download" opens only http and https addresses.

#include "async/clock.h"
#include "async/future.h"
#include "components/storage/pending_storage_deletes.h"
#include "components/ui/context_menu.h"
#include "conversation/new_thread/chat_file_prompt_action.h"
#include "core/subscription.h"
#include "session/resource.h"
#include "tandrel/specs/service_spec.h"
#include "tandrel_studio/sandbox/file_list_entries.h"

#include <QPointer>
#include <QPushButton>
#include <QString>
#include <QWidget>

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <vector>

class QLabel;
class QVBoxLayout;

namespace tandrel {
class RoomClient;
}

namespace tandrel::studio {

class FileListRow;
class GlyphView;
class ServiceBackedContextMenuRegion;
class Spinner;

using ServicesResource = Resource<std::vector<ServiceSpec>>;

struct FileListParams {
  int refreshCount = 0;
  QString projectId;
  QString roomName;
  // "" is the room's root.
  QString folder;
  // The active tab's path; the matching file row is highlighted.
  std::optional<QString> selectedPath;
  // Required; must outlive the list.
  RoomClient* room = nullptr;
  std::function<void(const QString& path)> onFileOpen;
  // After this list deleted something, with the entry's name.
  std::function<void(const QString& name)> onChanged;
  std::function<void(const QString& folder)> onFolderSelected;
  // The room's services, for the file prompts; may be null.
  ServicesResource* services = nullptr;
  bool showHiddenFiles = false;
};

// `folder` + "/" + `name`, or the name alone in the root.
[[nodiscard]] QString fileListJoinPath(const QString& folder, const QString& name);

class FileList final : public QWidget {
public:
  static constexpr std::chrono::milliseconds kReadInterval{200};
  static constexpr int kNestedIndent = 15;
  static constexpr int kLabelInset = 70;

  explicit FileList(FileListParams params, QWidget* parent = nullptr);
  ~FileList() override;

  void setParams(FileListParams params);
  [[nodiscard]] const FileListParams& params() const { return params_; }

  // What was read (none before the first successful read).
  [[nodiscard]] const std::optional<std::vector<StorageEntry>>& entries() const { return entries_; }
  [[nodiscard]] bool namespaceHasTables() const { return hasTables_; }
  [[nodiscard]] std::vector<FileListEntry> visibleEntries() const;
  // Reads started so far.
  [[nodiscard]] int reads() const { return reads_; }
  [[nodiscard]] bool isExpanded(const QString& name) const { return expanded_.contains(name); }
  [[nodiscard]] FileListRow* rowOf(const QString& name) const;
  [[nodiscard]] ServiceBackedContextMenuRegion* menuRegionOf(const QString& name) const;
  [[nodiscard]] FileList* nestedListOf(const QString& name) const;
  // The row menu of an entry as it is now.
  [[nodiscard]] MenuItems menuItemsFor(const FileListEntry& row) const;

  // Reads the folder now (the result applies when no newer read started).
  async::Task<void> getFiles();
  async::Task<void> deletePath(QString path, bool isFolder);
  async::Task<void> renamePath(QString path, bool isFolder);
  async::Task<void> downloadPath(QString path);
  async::Task<void> startFilePrompt(chat::ChatFilePromptAction action, QString path);
  async::Task<void> uploadToFolder(QString folder);
  [[nodiscard]] bool isDeletePending(const QString& path, bool isFolder) const;

private:
  struct RowViews {
    QPointer<ServiceBackedContextMenuRegion> region;
    QPointer<FileListRow> row;
    QPointer<QWidget> nestedBox;
    QPointer<FileList> nested;
    // What the row's menu was last made from.
    QString menuKey;
  };

  void requestRead();
  void pumpReads();
  void rebuild();
  void press(const FileListEntry& row);
  void listenToServices();
  void listenToPendingDeletes();
  [[nodiscard]] FileListParams nestedParams(const QString& folder) const;
  [[nodiscard]] PendingStorageDeleteScope scope() const;
  [[nodiscard]] QString pathOf(const FileListEntry& row) const;
  async::Task<void> createFolderIn(QString folder);
  void newTextFileIn(const QString& name, const QString& folder);

  FileListParams params_;
  std::set<QString> expanded_;
  std::optional<std::vector<StorageEntry>> entries_;
  bool hasTables_ = false;
  int reads_ = 0;
  // Counts the changes of the services the menus were made with.
  int servicesGeneration_ = 0;
  int readGeneration_ = 0;
  bool readPending_ = false;
  bool readInFlight_ = false;
  async::Timer readSpacing_;
  Subscription roomEvents_;
  Subscription servicesListener_;
  Subscription pendingListener_;
  QVBoxLayout* layout_;
  std::map<QString, RowViews> rows_;
  // The rows and nested lists in the layout, in order.
  std::vector<QWidget*> order_;
};

// A row: the kind's glyph (a spinner while a deletion covers it) and the
// name cut with an ellipsis at the row's width less 70 pixels.
class FileListRow final : public QPushButton {
public:
  explicit FileListRow(QWidget* parent = nullptr);

  void setContent(const QString& label, char32_t icon, const std::optional<QColor>& color, bool pending,
                  bool highlighted, double opacity);
  [[nodiscard]] const QString& fullLabel() const { return label_; }
  [[nodiscard]] QString shownLabel() const;
  [[nodiscard]] bool isPending() const { return pending_; }
  [[nodiscard]] double rowOpacity() const { return opacity_; }
  [[nodiscard]] char32_t icon() const { return icon_; }

protected:
  void resizeEvent(QResizeEvent* event) override;

private:
  void elide();

  QString label_;
  char32_t icon_ = 0;
  std::optional<QColor> color_;
  bool pending_ = false;
  bool highlighted_ = false;
  double opacity_ = 1;
  bool set_ = false;
  GlyphView* glyph_;
  Spinner* spinner_;
  QLabel* text_;
};

}  // namespace tandrel::studio
