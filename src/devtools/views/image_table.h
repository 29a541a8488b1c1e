#pragma once

// The room's container images, read every second: a spinner while a load
// runs, "Error: …" when it failed, "No images found", else the selection
// line ("n images selected", "Delete selected") above the table. A tick is
// skipped while a read still runs, and a failed tick keeps the last list.
// Rows are painted and found again by image id; a row in view keeps its
// controls while they show the same. Rows are selected,
// deleted (asking first; one image at a time, by image id), run into a
// terminal (a container started from the image's digest) or inspected in a
// side sheet. Private images are offered "Run" only when this participant
// (by id) started them; the containers service makes the real check.

#include "async/clock.h"
#include "async/future.h"
#include "tandrel/services/containers_records.h"

#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

class QCheckBox;
class QLabel;
class QPushButton;
class QStackedLayout;
class QVBoxLayout;

namespace tandrel {
class ExecSession;
class RoomClient;
}  // namespace tandrel

namespace tandrel::studio {
class Dialog;
}

namespace tandrel::devtools {

class DeveloperDataTable;
struct DeveloperTableRow;
struct ImageDeleteRun;

class ImageTable final : public QWidget {
public:
  // The session, and the container started for it (which the console stops
  // once its terminals close).
  using OnRun = std::function<void(std::shared_ptr<ExecSession> session, const std::string& containerId)>;
  using Images = std::vector<ContainerImage>;

  // The table's columns, in order.
  static constexpr int kCheckboxColumn = 0;
  static constexpr int kRunColumn = 1;
  static constexpr int kReferenceColumn = 2;
  static constexpr int kUpdatedColumn = 3;
  static constexpr int kActionsColumn = 4;

  ImageTable(RoomClient& room, OnRun onRun, QWidget* parent = nullptr);
  ~ImageTable() override;

  [[nodiscard]] const async::Future<Images>& imagesFuture() const { return imagesFuture_; }
  // The current list, sorted.
  [[nodiscard]] const Images& images() const { return images_; }
  [[nodiscard]] const std::set<std::string>& selection() const { return selection_; }
  // The listed images whose id is selected, in list order.
  [[nodiscard]] Images selectedImages() const;
  [[nodiscard]] bool isDeleting() const { return deleting_; }
  // A load or a tick's read is under way.
  [[nodiscard]] bool isRefreshing() const { return listing_ || !imagesFuture_.isDone(); }
  [[nodiscard]] DeveloperDataTable* table() const { return table_; }
  [[nodiscard]] QCheckBox* selectAllBox() const { return selectAll_; }
  [[nodiscard]] QLabel* selectionLabel() const { return selectionLabel_; }
  [[nodiscard]] QPushButton* deleteSelectedButton() const { return deleteSelected_; }
  [[nodiscard]] QLabel* messageLabel() const { return message_; }
  // The last "Inspect" sheet, while open.
  [[nodiscard]] studio::Dialog* detailsSheet() const;

  void onTick();
  // Loads again, showing the spinner until the load ends.
  void reload();
  void setSelected(const std::string& imageId, bool selected);
  void setAllSelected(bool selected);
  void deleteImages(Images images);
  void run(const ContainerImage& image);
  void inspect(const ContainerImage& image);

private:
  struct Row {
    std::string id;
    QString reference;
    QString updated;
    bool selected = false;
    bool runOffered = false;
    bool deleting = false;
    bool operator==(const Row&) const = default;
  };

  [[nodiscard]] async::Future<Images> loadImages();
  void setImages(Images images);
  void rebuild();
  [[nodiscard]] DeveloperTableRow tableRow(const Row& row);
  [[nodiscard]] const ContainerImage* listed(const std::string& id) const;
  void deleteNext(std::shared_ptr<ImageDeleteRun> run);

  RoomClient& room_;
  OnRun onRun_;
  async::Future<Images> imagesFuture_;
  Images images_;
  std::set<std::string> selection_;
  bool deleting_ = false;
  bool listing_ = false;
  std::uint64_t generation_ = 0;
  async::Timer timer_;
  QStackedLayout* stack_;
  QWidget* loading_;
  QLabel* message_;
  QWidget* ready_;
  QVBoxLayout* readyColumn_;
  QWidget* selectionLine_;
  QLabel* selectionLabel_;
  QPushButton* deleteSelected_;
  QWidget* body_ = nullptr;
  DeveloperDataTable* table_ = nullptr;
  QCheckBox* selectAll_ = nullptr;
  std::vector<Row> rows_;
  QPointer<QWidget> detailsSheet_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace tandrel::devtools
