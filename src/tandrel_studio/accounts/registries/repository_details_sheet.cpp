/*
 * Shows one repository's images and runs the copying, tag editing and deletions started from them.
 * The images come from a Resource whose listener feeds the model and picks the page on show;
 * rebuild() then derives the caption, buttons and progress row from the model's selection and
 * bulk_. Deletions are static coroutines that hold the sheet through a QPointer and test it again
 * after waiting, because the sheet can be destroyed while a question or request is open. They mark
 * digests or tags as being deleted, send the request, reload, show a toast and unmark.
 */
#include "tandrel_studio/accounts/registries/repository_details_sheet.h"

#include "components/ui/badge.h"
#include "components/ui/dialog.h"
#include "components/ui/glyph_icon.h"
#include "components/ui/page_views.h"
#include "components/ui/studio_fonts.h"
#include "components/ui/studio_theme.h"
#include "components/ui/toast.h"
#include "tandrel_studio/accounts/administration_texts.h"
#include "tandrel_studio/accounts/failure_display.h"
#include "tandrel_studio/accounts/registries/repository_image_dialogs.h"
#include "tandrel_studio/accounts/registries/repository_images_table.h"
#include "tandrel_studio/accounts/registries/repository_rules.h"

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedLayout>
#include <QVBoxLayout>

#include <algorithm>

namespace tandrel::studio {
namespace {

// The widest the sheet gets, and its width when there is no window to measure.
constexpr int kDetailsSheetMaxWidth = 900;
constexpr char32_t kDetailsSheetTagIcon = 57727;  // tag

}  // namespace

// reference_ is built from the members projectKey_ and repository_, not from the parameters, which
// are already moved from by then. This relies on both being declared before reference_ in the
// class.
RepositoryDetailsSheet::RepositoryDetailsSheet(Tandrel client, QString projectId, QString projectKey,
                                               ProjectRepository repository, QWidget* parent)
    : QWidget(parent),
      client_(std::move(client)),
      projectId_(std::move(projectId)),
      projectKey_(std::move(projectKey)),
      repository_(std::move(repository)),
      reference_(QString::fromStdString(repositoryRef(projectKey_.toStdString(), repository_.name))) {
  setObjectName(QStringLiteral("RepositoryDetailsSheet"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(12);

  auto* reference = new QLabel(reference_);
  reference->setObjectName(QStringLiteral("RepositoryReference"));
  reference->setProperty("role", "code");
  reference->setTextInteractionFlags(Qt::TextSelectableByMouse);
  reference->setWordWrap(true);
  column->addWidget(reference);

  auto* header = new QHBoxLayout;
  header->setSpacing(8);
  caption_ = new QLabel(imageSelectionCaption(0));
  caption_->setProperty("role", "title");
  header->addWidget(caption_, 1);
  refresh_ = new QPushButton(glyphIcon(icons::kRefresh), QStringLiteral("Refresh"));
  setButtonVariant(refresh_, "outline");
  setButtonSize(refresh_, "sm");
  connect(refresh_, &QPushButton::clicked, this, [this] { reload().ignore(); });
  header->addWidget(refresh_);
  deleteImages_ = new QPushButton(glyphIcon(icons::kTrash), QStringLiteral("Delete Images"));
  setButtonVariant(deleteImages_, "destructive");
  setButtonSize(deleteImages_, "sm");
  connect(deleteImages_, &QPushButton::clicked, this, [this] { deleteSelectedImages(); });
  header->addWidget(deleteImages_);
  column->addLayout(header);

  // The progress row, the failure and the empty text are made when first
  // shown: most openings show none of them.
  progressColumn_ = column;
  // A repository without annotations gets no card, so the images area follows the header directly.
  if (!repository_.annotations.empty()) {
    auto* card = new Card(QStringLiteral("Annotations"));
    card->setObjectName(QStringLiteral("RepositoryAnnotations"));
    auto* text = new QLabel(QString::fromStdString(prettyAnnotations(repository_.annotations.toJson())));
    text->setProperty("role", "code");
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    card->addContent(text);
    column->addWidget(card);
  }

  auto* area = new QWidget;
  area_ = new QStackedLayout(area);
  // The loading page must be added first: showImagesState() finds it again as widget 0 of the
  // stack.
  area_->addWidget(new CenteredProgress);
  model_ = new RepositoryImagesModel(reference_);
  // rebuild() reads images_, which is created further down, so the selection must not change
  // before that.
  model_->setOnSelectionChanged([this] { rebuild(); });
  table_ = new RepositoryImagesTable(model_, [this](const ProjectRepositoryImage& image) { return menuFor(image); });
  area_->addWidget(table_->container());
  column->addWidget(area, 1);

  // The loader captures copies of the client and both ids, so a request under way does not depend
  // on the sheet's members.
  images_ = std::make_unique<Resource<Images>>([client = client_, project = projectId_.toStdString(),
                                                id = repository_.id] {
    // The list is wrapped as a shared pointer to const: holders share one vector and none can
    // change it under the others.
    return client.listRepositoryImages(project, id).then([](std::vector<ProjectRepositoryImage> images) {
      return std::make_shared<const std::vector<ProjectRepositoryImage>>(std::move(images));
    });
  });
  listening_ = images_->addListener([this] { imagesChanged(); });
  // Run once by hand so that the page, caption and buttons match the resource from the start,
  // without waiting for a first notification.
  imagesChanged();
}

RepositoryDetailsSheet::~RepositoryDetailsSheet() = default;

int RepositoryDetailsSheet::imagesState() const { return state_; }

// Makes the failure and empty pages on first use, then switches to the page for the state. The
// caller fills the failure page afterwards; the empty page has fixed content.
void RepositoryDetailsSheet::showImagesState(int state) {
  state_ = state;
  if (state == 1 && !failure_) {
    failure_ = new QWidget;
    auto* failureColumn = new QVBoxLayout(failure_);
    failureColumn->setContentsMargins(0, 0, 0, 0);
    area_->addWidget(failure_);
  }
  if (state == 2 && !none_) {
    none_ = new QWidget;
    auto* noneColumn = new QVBoxLayout(none_);
    noneColumn->setContentsMargins(0, 0, 0, 0);
    noneColumn->addWidget(new InlineAlert(InlineAlert::Variant::primary,
                                          QStringLiteral("No pushed images yet. Build or push an image to this "
                                                         "repository to see it here."),
                                          {}, icons::kInfo));
    noneColumn->addStretch(1);
    area_->addWidget(none_);
  }
  // The array is indexed by state, not by position in the stack: the table is state 3 but was
  // added second, and the two late pages land in whichever order they were first needed. Entries
  // for pages not made yet are null, which is harmless because the page for the requested state
  // was made just above.
  QWidget* pages[] = {area_->widget(0), failure_, none_, table_->container()};
  area_->setCurrentWidget(pages[state]);
}

// Index 2 in the column comes after the reference (0) and the header layout (1). Putting another
// item above the annotations in the constructor would shift the row and need a new index here.
void RepositoryDetailsSheet::ensureProgressRow() {
  if (progressRow_) return;
  progressRow_ = new QWidget;
  auto* progress = new QVBoxLayout(progressRow_);
  progress->setContentsMargins(0, 0, 0, 0);
  progress->setSpacing(6);
  progress_ = new QProgressBar;
  progress_->setTextVisible(false);
  progress->addWidget(progress_);
  progressLine_ = new QLabel;
  progressLine_->setProperty("role", "muted");
  progressLine_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  progress->addWidget(progressLine_);
  // Under the header, above the annotations and the images.
  progressColumn_->insertWidget(2, progressRow_);
}

async::Future<void> RepositoryDetailsSheet::reload() { return images_->refresh(); }

// Listener of the images resource. The model gets its rows before the page is chosen, because an
// empty list and a filled one are told apart by the model's row count.
void RepositoryDetailsSheet::imagesChanged() {
  if (images_->isReady() && images_->value()) model_->setImages(*images_->value());
  if (images_->isLoading()) {
    showImagesState(0);
  } else if (images_->hasFailed()) {
    showImagesState(1);
    auto* alert = new Alert(Alert::Variant::destructive, failureText(images_->error()));
    alert->setTitle(QStringLiteral("Unable to load images"));
    alert->fillWidth();
    auto* layout = static_cast<QVBoxLayout*>(failure_->layout());
    // Clears the alert of an earlier failure, so repeated failures do not pile up. Deleting a
    // layout item leaves its widget alive, hence the separate deleteLater(); the stretch item has
    // no widget.
    while (auto* item = layout->takeAt(0)) {
      if (item->widget()) item->widget()->deleteLater();
      delete item;
    }
    layout->addWidget(alert);
    layout->addStretch(1);
  } else {
    showImagesState(model_->rowCount() == 0 ? 2 : 3);
  }
  rebuild();
}

// Derives the header, progress row and checkboxes from the current state, so it can be called at
// any time and must be called after each change to bulk_. It also runs on selection changes and
// whenever the resource notifies.
void RepositoryDetailsSheet::rebuild() {
  const int selected = model_->selectedCount();
  caption_->setText(imageSelectionCaption(selected));
  refresh_->setEnabled(!images_->isLoading());
  deleteImages_->setVisible(selected > 0);
  deleteImages_->setEnabled(!bulk_.running);
  deleteImages_->setText(bulk_.running ? QStringLiteral("Deleting...") : QStringLiteral("Delete Images"));
  deleteImages_->setIcon(glyphIcon(bulk_.running ? icons::kLoaderCircle : icons::kTrash));
  // The row is created by the first bulk run and merely hidden afterwards, so the pointers to the
  // bar and its line stay valid between runs.
  if (bulk_.running) ensureProgressRow();
  if (progressRow_) progressRow_->setVisible(bulk_.running);
  if (bulk_.running) {
    // Qt draws a bar with the range 0 to 0 as a busy indicator without a measured value.
    if (bulk_.count == 0) {
      progress_->setRange(0, 0);
    } else {
      // Failed deletions count as finished too: with 4 images, one deleted and one failed, the bar
      // stands at 2 of 4.
      progress_->setRange(0, bulk_.count);
      progress_->setValue(bulk_.finished);
    }
    progressLine_->setText(bulkDeleteProgressLine(bulk_.current, bulk_.finished, bulk_.count));
  }
  model_->setChecksEnabled(!bulk_.running);
}

// Hands both sets to the model. Call it after changing either one, or the rows keep their former
// busy marks.
void RepositoryDetailsSheet::showBusy() { model_->setBusy(deletingDigests_, deletingTags_); }

// Without a toast host for this widget the message is dropped.
void RepositoryDetailsSheet::toast(bool destructive, const QString& title, const QString& text) {
  if (auto* host = ToastHost::of(this)) {
    host->showToast({destructive ? ToastVariant::destructive : ToastVariant::primary, title, text});
  }
}

// Builds the menu afresh for one image: three fixed entries, one per tag, then the deletion, so an
// image tagged 1.0 and latest gets six. The actions own copies of the image and a guarded pointer,
// because a reload can replace the list, or the sheet can go, while the menu is open.
MenuItems RepositoryDetailsSheet::menuFor(const ProjectRepositoryImage& image) {
  QPointer<RepositoryDetailsSheet> self(this);
  // Turns a member function taking an image into a menu callback that does nothing once the sheet
  // is gone.
  auto act = [self, image](void (RepositoryDetailsSheet::*action)(const ProjectRepositoryImage&)) {
    return [self, image, action] {
      if (self) (self.data()->*action)(image);
    };
  };
  MenuItems items{
      MenuItem::action(QStringLiteral("Copy Reference"), icons::kCopy, act(&RepositoryDetailsSheet::copyReference)),
      MenuItem::action(QStringLiteral("Copy Digest"), icons::kCopy, act(&RepositoryDetailsSheet::copyDigest)),
      MenuItem::action(QStringLiteral("Edit Tags"), icons::kPencil, act(&RepositoryDetailsSheet::editTags))};
  for (const auto& tag : image.tags) {
    auto item = MenuItem::action("Delete Tag " + QString::fromStdString(tag), kDetailsSheetTagIcon, [self, image, tag] {
      if (self) self->deleteTag(image, tag);
    });
    // Keeps a tag from being deleted a second time while its first deletion is still running. This
    // is read when the menu is built.
    item.enabled = !deletingTags_.contains(tag);
    items.push_back(std::move(item));
  }
  auto remove = MenuItem::action(QStringLiteral("Delete Image"), icons::kTrash, act(&RepositoryDetailsSheet::deleteImage));
  remove.destructive = true;
  items.push_back(std::move(remove));
  return items;
}

void RepositoryDetailsSheet::copyReference(const ProjectRepositoryImage& image) {
  const QString reference = imageReference(reference_, image.digest);
  QApplication::clipboard()->setText(reference);
  toast(false, QStringLiteral("Image reference copied"), reference);
}

void RepositoryDetailsSheet::copyDigest(const ProjectRepositoryImage& image) {
  const QString digest = QString::fromStdString(image.digest);
  QApplication::clipboard()->setText(digest);
  toast(false, QStringLiteral("Digest copied"), digest);
}

// The toast waits for the reload, so the table has its answer before the message appears.
// Cancelling skips both. The digest is copied because the image reference need not outlive this
// call.
void RepositoryDetailsSheet::editTags(const ProjectRepositoryImage& image) {
  QPointer<RepositoryDetailsSheet> self(this);
  showEditRepositoryImageTagsDialog(this, client_, projectId_, repository_.id, reference_, image)
      .then(this, [self, digest = QString::fromStdString(image.digest)](bool saved) {
        if (!saved || !self) return;
        self->reload().then(self.data(), [self, digest] {
          if (self) self->toast(false, QStringLiteral("Image tags updated"), digest);
        });
      });
}

void RepositoryDetailsSheet::deleteImage(const ProjectRepositoryImage& image) {
  runSingleDelete(this, image, std::nullopt).ignore();
}

void RepositoryDetailsSheet::deleteTag(const ProjectRepositoryImage& image, const std::string& tag) {
  runSingleDelete(this, image, tag).ignore();
}

// Deletes a tag when one is given, otherwise the whole image by digest. The image and tag are
// taken by value, since the coroutine outlives the caller's references.
async::Task<void> RepositoryDetailsSheet::runSingleDelete(QPointer<RepositoryDetailsSheet> sheet,
                                                          ProjectRepositoryImage image, std::optional<std::string> tag) {
  const QString reference = sheet->reference_;
  async::Future<bool> asked = tag ? askDeleteRepositoryTag(sheet, reference, QString::fromStdString(*tag), image.digest)
                                  : askDeleteRepositoryImage(sheet, reference, image);
  const bool confirmed = co_await asked;
  if (!confirmed || !sheet) co_return;
  // Copied before the request so that nothing after the wait has to read them from a sheet that
  // may be gone.
  const Tandrel client = sheet->client_;
  const std::string project = sheet->projectId_.toStdString();
  const std::string repositoryId = sheet->repository_.id;
  const QString repositoryName = QString::fromStdString(sheet->repository_.name);
  // Marked only after the confirmation, so a declined question leaves no busy row behind.
  if (tag) {
    sheet->deletingTags_.insert(*tag);
  } else {
    sheet->deletingDigests_.insert(image.digest);
  }
  sheet->showBusy();
  try {
    if (tag) {
      co_await client.deleteRepositoryTag(project, repositoryId, *tag);
    } else {
      co_await client.deleteRepositoryManifest(project, repositoryId, image.digest);
    }
    if (sheet) {
      // Reloading takes time as well, so the sheet is tested once more before the toast.
      co_await sheet->reload();
      if (sheet) {
        if (tag) {
          sheet->toast(false, QStringLiteral("Tag deleted"), repositoryName + ":" + QString::fromStdString(*tag));
        } else {
          sheet->toast(false, QStringLiteral("Image deleted"), QString::fromStdString(image.digest));
        }
      }
    }
  } catch (const std::exception&) {
    const QString text = failureText(std::current_exception());
    if (sheet) sheet->toast(true, tag ? QStringLiteral("Unable to delete tag") : QStringLiteral("Unable to delete image"), text);
  }
  if (!sheet) co_return;
  // Reached after success and failure alike. On success this comes after the reload, so the row
  // stays busy until then instead of becoming usable for a moment while its image is already
  // deleted.
  if (tag) {
    sheet->deletingTags_.erase(*tag);
  } else {
    sheet->deletingDigests_.erase(image.digest);
  }
  sheet->showBusy();
}

// Takes the selection as it is now; changes made while the question is open do not alter what gets
// deleted.
void RepositoryDetailsSheet::deleteSelectedImages() {
  std::vector<ProjectRepositoryImage> chosen = model_->selectedImages();
  if (chosen.empty() || bulk_.running) return;
  runBulkDelete(this, std::move(chosen)).ignore();
}

async::Task<void> RepositoryDetailsSheet::runBulkDelete(QPointer<RepositoryDetailsSheet> sheet,
                                                        std::vector<ProjectRepositoryImage> images) {
  async::Future<bool> asked = askDeleteRepositoryImages(sheet, sheet->reference_, images);
  const bool confirmed = co_await asked;
  // running is set only after the confirmation, so two questions could be open at once. Testing it
  // again lets just the first confirmed one start a run.
  if (!confirmed || !sheet || sheet->bulk_.running) co_return;
  const Tandrel client = sheet->client_;
  const std::string project = sheet->projectId_.toStdString();
  const std::string repositoryId = sheet->repository_.id;
  // Fields in order: running, count, finished, current. Three images start as 0 of 3 with no
  // current digest.
  sheet->bulk_ = {true, int(images.size()), 0, std::nullopt};
  // All chosen rows become busy at once, including those still waiting for their turn.
  for (const auto& image : images) sheet->deletingDigests_.insert(image.digest);
  sheet->showBusy();
  sheet->rebuild();
  std::set<std::string> deleted;
  int failed = 0;
  QString firstFailure;
  // Awaiting each request before the next keeps the deletions strictly one after another. If the
  // sheet is destroyed during the second of five requests, the run ends when that request is
  // answered and the last three are never sent.
  for (const auto& image : images) {
    if (!sheet) co_return;
    sheet->bulk_.current = image.digest;
    sheet->rebuild();
    try {
      co_await client.deleteRepositoryManifest(project, repositoryId, image.digest);
      deleted.insert(image.digest);
    } catch (const std::exception&) {
      // The old value of failed is compared, so only the first failure's text is kept while the
      // later ones are just counted.
      if (failed++ == 0) firstFailure = failureText(std::current_exception());
    }
    if (!sheet) co_return;
    ++sheet->bulk_.finished;
    sheet->rebuild();
  }
  if (!sheet) co_return;
  // Only successful digests leave the selection, which lets the user retry the failed ones
  // directly. With five chosen and two failures, three are deselected and two stay checked.
  sheet->model_->deselect(deleted);
  co_await sheet->reload();
  if (!sheet) co_return;
  if (failed > 0) {
    sheet->toast(true, QStringLiteral("Unable to delete all images"),
                 bulkDeleteOutcomeText(int(deleted.size()), failed, firstFailure));
  } else {
    sheet->toast(false, QStringLiteral("Images deleted"), bulkDeleteOutcomeText(int(deleted.size()), 0, {}));
  }
  // Reset after the reload, so the checkboxes and the delete button stay disabled until the list
  // has been refreshed. The digests are unmarked for failed images too, making their rows usable
  // again.
  sheet->bulk_ = {};
  for (const auto& image : images) sheet->deletingDigests_.erase(image.digest);
  sheet->showBusy();
  sheet->rebuild();
  // The run disabled the focused button: back into the sheet, so Escape closes it.
  sheet->refresh_->setFocus();
}

Dialog* openRepositoryDetailsSheet(QWidget* context, Tandrel client, QString projectId, QString projectKey,
                                   ProjectRepository repository) {
  auto* dialog = new Dialog(context, DialogPlacement::sheetRight);
  dialog->setObjectName(QStringLiteral("RepositoryDetails"));
  // The name and description are read here because the repository is moved into the sheet below.
  dialog->setTitle(QString::fromStdString(repository.name));
  if (!repository.description.empty()) dialog->setDescription(QString::fromStdString(repository.description));
  dialog->setBody(new RepositoryDetailsSheet(std::move(client), std::move(projectId), std::move(projectKey),
                                             std::move(repository)));
  // Fits the sheet to a narrow window: 640 wide gives 640, while 1400 gives 900.
  const int windowWidth = context && context->window() ? context->window()->width() : kDetailsSheetMaxWidth;
  dialog->setExtent(std::min(kDetailsSheetMaxWidth, windowWidth));
  dialog->open().ignore();
  return dialog;
}

}  // namespace tandrel::studio
