#pragma once

// RepositoryDetailsSheet: the images pushed to one repository, opened from
// the right side of the window. Its reference (selectable), a header with
// the selection's caption, "Refresh" and, with a selection, "Delete Images";
// during a bulk deletion a progress bar and a line naming the digest being
// deleted; the annotations card; then the images in one of four states
// (loading, "Unable to load images", no images yet, the table).
//
// Every change reloads the list (a reload replaces the pending one) and
// then shows its toast. A bulk deletion asks once, then deletes the
// selected images one after another, never two at a time, and attempts
// every one: the deleted leave the selection, the failed stay selected, and
// the toast counts both and gives the first failure. Rows being deleted are
// busy. Once the sheet has closed, answers change nothing and show nothing.

#include "components/ui/context_menu.h"
#include "session/resource.h"
#include "tandrel/account/tandrel_client.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

class QLabel;
class QProgressBar;
class QPushButton;
class QStackedLayout;
class QVBoxLayout;

namespace tandrel::studio {

class Dialog;
class RepositoryImagesModel;
class RepositoryImagesTable;

class RepositoryDetailsSheet final : public QWidget {
public:
  // The listed images, shared with the table's model.
  using Images = std::shared_ptr<const std::vector<ProjectRepositoryImage>>;

  RepositoryDetailsSheet(Tandrel client, QString projectId, QString projectKey, ProjectRepository repository,
                         QWidget* parent = nullptr);
  ~RepositoryDetailsSheet() override;

  [[nodiscard]] const ProjectRepository& repository() const { return repository_; }
  [[nodiscard]] const QString& reference() const { return reference_; }
  [[nodiscard]] Resource<Images>& images() { return *images_; }
  [[nodiscard]] RepositoryImagesModel* model() const { return model_; }
  [[nodiscard]] RepositoryImagesTable* table() const { return table_; }
  [[nodiscard]] QLabel* caption() const { return caption_; }
  [[nodiscard]] QPushButton* refreshButton() const { return refresh_; }
  [[nodiscard]] QPushButton* deleteImagesButton() const { return deleteImages_; }
  // The bulk deletion's progress; none before the first one.
  [[nodiscard]] QProgressBar* progressBar() const { return progress_; }
  [[nodiscard]] QLabel* progressLine() const { return progressLine_; }
  // The images area now: 0 loading, 1 failed, 2 no images, 3 the table.
  [[nodiscard]] int imagesState() const;
  [[nodiscard]] bool isBulkDeleting() const { return bulk_.running; }

  // Loads the images again; completes once the answer was applied or dropped.
  async::Future<void> reload();
  void deleteSelectedImages();
  void deleteImage(const ProjectRepositoryImage& image);
  void deleteTag(const ProjectRepositoryImage& image, const std::string& tag);
  void editTags(const ProjectRepositoryImage& image);
  void copyReference(const ProjectRepositoryImage& image);
  void copyDigest(const ProjectRepositoryImage& image);

private:
  struct BulkDelete {
    bool running = false;
    int count = 0;
    int finished = 0;
    std::optional<std::string> current;
  };
  static async::Task<void> runBulkDelete(QPointer<RepositoryDetailsSheet> sheet,
                                        std::vector<ProjectRepositoryImage> images);
  // One image, or (with `tag`) one of its tags.
  static async::Task<void> runSingleDelete(QPointer<RepositoryDetailsSheet> sheet, ProjectRepositoryImage image,
                                           std::optional<std::string> tag);

  void imagesChanged();
  void showImagesState(int state);
  void ensureProgressRow();
  void rebuild();
  void showBusy();
  [[nodiscard]] MenuItems menuFor(const ProjectRepositoryImage& image);
  void toast(bool destructive, const QString& title, const QString& text);

  Tandrel client_;
  QString projectId_;
  QString projectKey_;
  ProjectRepository repository_;
  QString reference_;
  std::unique_ptr<Resource<Images>> images_;
  Subscription listening_;
  RepositoryImagesModel* model_;
  RepositoryImagesTable* table_;
  QLabel* caption_;
  QPushButton* refresh_;
  QPushButton* deleteImages_;
  QVBoxLayout* progressColumn_;
  QWidget* progressRow_ = nullptr;
  QProgressBar* progress_ = nullptr;
  QLabel* progressLine_ = nullptr;
  QStackedLayout* area_;
  int state_ = 0;
  QWidget* failure_ = nullptr;
  QWidget* none_ = nullptr;
  std::set<std::string> deletingDigests_;
  std::set<std::string> deletingTags_;
  BulkDelete bulk_;
};

// Opens the sheet from the right side of `context`'s window.
Dialog* openRepositoryDetailsSheet(QWidget* context, Tandrel client, QString projectId, QString projectKey,
                                   ProjectRepository repository);

}  // namespace tandrel::studio
