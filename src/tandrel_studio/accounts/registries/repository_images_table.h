#pragma once

// The images table of the repository details sheet: a QTableView over a
// model with one row per image (no widget per row), so thousands of
// manifests open at once. Columns: a check box (the header's selects all
// listed images), "Image" (the digest; tooltip the image reference), "Tags"
// ("Untagged" muted), "Updated" (relative, the exact local time as tooltip;
// "—" muted without a time), "Size" and the row menu, whose button turns
// into a spinner and stays shut while its row is busy. Widths follow the
// table's width (repository_rules.h). The selection is kept here, by digest,
// and survives a new list for the images still in it.

#include "components/ui/context_menu.h"
#include "tandrel/account/tandrel_client.h"

#include <QAbstractTableModel>
#include <QHeaderView>
#include <QTableView>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace tandrel::studio {

class RepositoryImagesModel final : public QAbstractTableModel {
public:
  enum Column { kSelectColumn, kImageColumn, kTagsColumn, kUpdatedColumn, kSizeColumn, kMenuColumn, kColumnCount };

  explicit RepositoryImagesModel(QString repositoryReference, QObject* parent = nullptr);

  using Images = std::shared_ptr<const std::vector<ProjectRepositoryImage>>;
  // A new list: the selection keeps the digests still listed. Shared with
  // its loader rather than copied (a repository may hold thousands).
  void setImages(Images images);
  [[nodiscard]] const std::vector<ProjectRepositoryImage>& images() const { return *images_; }
  [[nodiscard]] const ProjectRepositoryImage* imageAt(int row) const;

  [[nodiscard]] bool isSelected(const std::string& digest) const { return selected_.contains(digest); }
  void setSelected(const std::string& digest, bool selected);
  // Every listed image, or none.
  void setAllSelected(bool selected);
  void deselect(const std::set<std::string>& digests);
  // The listed images that are selected, in list order.
  [[nodiscard]] std::vector<ProjectRepositoryImage> selectedImages() const;
  [[nodiscard]] int selectedCount() const;
  [[nodiscard]] bool allSelected() const;

  // Digests and tags being deleted: their rows are busy.
  void setBusy(std::set<std::string> digests, std::set<std::string> tags);
  [[nodiscard]] bool isBusy(int row) const;
  [[nodiscard]] bool hasBusyRows() const;
  [[nodiscard]] const std::set<std::string>& busyTags() const { return busyTags_; }
  // Off while a bulk deletion runs: no check box reacts.
  void setChecksEnabled(bool enabled);
  [[nodiscard]] bool checksEnabled() const { return checksEnabled_; }

  // After every change of the selection.
  void setOnSelectionChanged(std::function<void()> onChanged) { onSelectionChanged_ = std::move(onChanged); }

  [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
  [[nodiscard]] int columnCount(const QModelIndex& parent = {}) const override;
  [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
  [[nodiscard]] QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  [[nodiscard]] Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
  void selectionChanged();

  QString reference_;
  Images images_ = std::make_shared<const std::vector<ProjectRepositoryImage>>();
  // Listed digests only.
  std::unordered_set<std::string> selected_;
  std::set<std::string> busyDigests_;
  std::set<std::string> busyTags_;
  bool checksEnabled_ = true;
  std::function<void()> onSelectionChanged_;
};

class RepositoryImagesTable final : public QTableView {
public:
  static constexpr int kRowHeight = 44;
  using MenuFor = std::function<MenuItems(const ProjectRepositoryImage& image)>;

  RepositoryImagesTable(RepositoryImagesModel* model, MenuFor menuFor, QWidget* parent = nullptr);

  [[nodiscard]] RepositoryImagesModel* images() const { return model_; }
  // The menu region the row menus open in.
  [[nodiscard]] ContextMenuRegion* menuRegion() const { return region_; }
  // Where row `row`'s cell of `column` lies in the window's coordinates
  // of the viewport (for tests and the menu's place).
  [[nodiscard]] QRect cellRect(int row, int column) const;
  [[nodiscard]] int hoveredRow() const { return hovered_; }
  [[nodiscard]] int spinnerAngle() const { return angle_; }
  // Opens row `row`'s menu below its button; nothing for a busy row.
  void openMenu(int row);
  // The widget to place in a layout: the table inside its menu region.
  [[nodiscard]] QWidget* container() const { return region_; }

protected:
  bool viewportEvent(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

private:
  void layOutColumns();
  void cellClicked(const QModelIndex& index);
  void updateSpinner();

  RepositoryImagesModel* model_;
  MenuFor menuFor_;
  ContextMenuRegion* region_;
  int hovered_ = -1;
  int angle_ = 0;
  QTimer spin_;
};

}  // namespace tandrel::studio
