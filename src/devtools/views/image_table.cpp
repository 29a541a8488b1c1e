/*
 * Shows the room's container images as a table with selection and carries out what its buttons ask
 * for. A list comes from a full load, which shows the spinner while it runs, or from a timed read,
 * which swaps the list in quietly. Both paths end in rebuild(), which picks the page from the
 * state of imagesFuture_ and derives the rows from images_, selection_ and deleting_. The
 * asynchronous answers hold a weak pointer to alive_ and do nothing once the table is gone.
 * generation_ tells a load's answer whether something newer has taken its place.
 */
#include "devtools/views/image_table.h"

#include "components/ui/dialog.h"
#include "components/ui/glyph_icon.h"
#include "components/ui/spinner.h"
#include "components/ui/studio_fonts.h"
#include "components/ui/studio_theme.h"
#include "core/errors.h"
#include "devtools/image_rows.h"
#include "devtools/views/developer_table.h"
#include "devtools/views/image_details_sheet.h"
#include "devtools/views/terminal_launch_dialog.h"
#include "tandrel/client/room_client.h"
#include "tandrel/room/participant.h"
#include "tandrel/services/containers_client.h"
#include "tandrel/services/exec_session.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStackedLayout>
#include <QVBoxLayout>

#include <algorithm>

namespace tandrel::devtools {

// One deletion run: the images still to go and what happened so far.
struct ImageDeleteRun {
  ImageTable::Images images;
  // Index of the image to ask for next; the run is over when it reaches images.size().
  std::size_t next = 0;
  std::vector<std::string> deletedIds;
  // Written again on each success, so it names the deleted image only when exactly one was
  // deleted.
  QString onlyDeletedRef;
  int failed = 0;
  // Kept from the first failure alone; later ones just raise the count.
  QString firstError;
};

namespace {

QString imageErrorText(const std::exception_ptr& error) { return QString::fromStdString(failureTextForm(error)); }

}  // namespace

ImageTable::ImageTable(RoomClient& room, OnRun onRun, QWidget* parent)
    : QWidget(parent),
      room_(room),
      onRun_(std::move(onRun)),
      stack_(new QStackedLayout),
      loading_(new QWidget),
      message_(new QLabel),
      ready_(new QWidget),
      readyColumn_(new QVBoxLayout(ready_)),
      selectionLine_(new QWidget),
      selectionLabel_(new QLabel),
      deleteSelected_(new QPushButton(tr("Delete selected"))) {
  setObjectName(QStringLiteral("ImageTable"));
  auto* spin = new QVBoxLayout(loading_);
  spin->addStretch(1);
  spin->addWidget(new studio::Spinner(24), 0, Qt::AlignCenter);
  spin->addStretch(1);
  message_->setObjectName(QStringLiteral("ImageTableMessage"));
  message_->setAlignment(Qt::AlignCenter);
  message_->setWordWrap(true);
  // Error text is shown as it comes, so markup inside it is not interpreted.
  message_->setTextFormat(Qt::PlainText);
  readyColumn_->setContentsMargins(0, 0, 0, 0);
  auto* line = new QHBoxLayout(selectionLine_);
  line->setContentsMargins(8, 4, 8, 4);
  selectionLabel_->setObjectName(QStringLiteral("ImageSelectionCount"));
  line->addWidget(selectionLabel_);
  line->addStretch(1);
  deleteSelected_->setObjectName(QStringLiteral("DeleteSelectedImages"));
  studio::setButtonVariant(deleteSelected_, "destructive");
  deleteSelected_->setIcon(studio::glyphIcon(studio::icons::kTrash, studio::color(studio::colors::kForeground)));
  // The selection is read at the press, not when the button is made.
  connect(deleteSelected_, &QPushButton::clicked, this, [this] { deleteImages(selectedImages()); });
  line->addWidget(deleteSelected_);
  // The line keeps its room while hidden, so the first selection does not
  // move the rows under the pointer.
  QSizePolicy keep = selectionLine_->sizePolicy();
  keep.setRetainSizeWhenHidden(true);
  selectionLine_->setSizePolicy(keep);
  selectionLine_->hide();
  readyColumn_->addWidget(selectionLine_);
  stack_->addWidget(loading_);
  stack_->addWidget(message_);
  stack_->addWidget(ready_);
  setLayout(stack_);

  // The callback holds a bare this, so the destructor has to cancel the timer.
  timer_ = async::Timer::periodic(async::seconds(1), [this] { onTick(); });
  reload();
}

// Letting go of alive_ first makes every weak copy held by a pending answer expire, so none of
// them touches the members being destroyed.
ImageTable::~ImageTable() {
  alive_.reset();
  timer_.cancel();
}

// Goes by images_, so an id that is still in selection_ after its image left the list adds nothing
// here.
ImageTable::Images ImageTable::selectedImages() const {
  Images out;
  for (const auto& image : images_) {
    if (selection_.contains(image.id)) out.push_back(image);
  }
  return out;
}

// detailsSheet_ is a QPointer: it turns null when the sheet is destroyed, and the cast then gives
// null too.
studio::Dialog* ImageTable::detailsSheet() const { return dynamic_cast<studio::Dialog*>(detailsSheet_.data()); }

// The pointer leads into images_ and holds only until that list is replaced, so look the image up
// again rather than keep it.
const ContainerImage* ImageTable::listed(const std::string& id) const {
  for (const auto& image : images_) {
    if (image.id == id) return &image;
  }
  return nullptr;
}

async::Future<ImageTable::Images> ImageTable::loadImages() {
  return room_.containers().listImages().then([](Images images) {
    sortImages(images);
    return images;
  });
}

// The pending future is stored before rebuild(), which is what brings up the spinner. The number
// taken here is compared when the answer comes: if two loads start as 4 and 5, the answer to 4
// finds generation_ at 5 and is ignored.
void ImageTable::reload() {
  auto load = loadImages();
  imagesFuture_ = load;
  const auto generation = ++generation_;
  rebuild();
  load.listen([this, alive = std::weak_ptr<bool>(alive_), generation](const async::Future<Images>& done) {
    // Only the latest load counts.
    if (alive.expired() || generation != generation_) return;
    // After a failure images_ keeps the old list, but rebuild() shows the message because
    // imagesFuture_ holds the error.
    if (done.hasValue()) images_ = done.get();
    rebuild();
  });
}

void ImageTable::onTick() {
  // A failed load counts as done, so ticks go on after it and the next good one replaces the error
  // with the table.
  if (listing_ || !imagesFuture_.isDone()) return;
  // Set before the call and cleared in its answer on success and failure alike; left set, it would
  // stop all later ticks.
  listing_ = true;
  room_.containers().listImages().listen([this, alive = std::weak_ptr<bool>(alive_)](const async::Future<Images>& done) {
    if (alive.expired()) return;
    listing_ = false;
    // A failed tick keeps the last list; a load started meanwhile wins.
    if (done.hasError()) {
      (void)done.error();
      return;
    }
    // A pending future here means reload() ran after this read began, and its answer will bring
    // the list.
    if (!imagesFuture_.isDone()) return;
    auto images = done.get();
    sortImages(images);
    setImages(std::move(images));
  });
}

// Wraps the list in an already completed future, so rebuild() takes the table page without passing
// through the spinner, even when the last load had failed.
void ImageTable::setImages(Images images) {
  images_ = std::move(images);
  async::Completer<Images> ready;
  ready.complete(images_);
  imagesFuture_ = ready.future();
  ++generation_;
  rebuild();
}

void ImageTable::setSelected(const std::string& imageId, bool selected) {
  // The selection stands still during a deletion run, which takes the deleted ids out of it at the
  // end.
  if (deleting_) return;
  if (selected) {
    selection_.insert(imageId);
  } else {
    selection_.erase(imageId);
  }
  rebuild();
}

// Touches the listed images only; ids in selection_ that are not in the list stay as they are.
void ImageTable::setAllSelected(bool selected) {
  if (deleting_) return;
  for (const auto& image : images_) {
    if (selected) {
      selection_.insert(image.id);
    } else {
      selection_.erase(image.id);
    }
  }
  rebuild();
}

// Brings the widgets in line with the current state and can be called at any time. While a load is
// pending or has failed it only switches the page, so the table beneath keeps its old rows until a
// list is there again.
void ImageTable::rebuild() {
  if (!imagesFuture_.isDone()) {
    stack_->setCurrentWidget(loading_);
    return;
  }
  if (imagesFuture_.hasError()) {
    message_->setText(tr("Error: %1").arg(imageErrorText(imagesFuture_.error())));
    stack_->setCurrentWidget(message_);
    return;
  }
  stack_->setCurrentWidget(ready_);
  const std::optional<std::string> localId =
      room_.localParticipant() ? std::optional<std::string>(room_.localParticipant()->id()) : std::nullopt;
  std::vector<Row> rows;
  rows.reserve(images_.size());
  // Counts listed rows rather than taking selection_.size(), which may include ids of images that
  // have gone.
  std::size_t selected = 0;
  for (const auto& image : images_) {
    Row row{image.id, displayImageRef(image), formatImageTimeAgo(image.updatedAt), selection_.contains(image.id),
            imageRunOffered(image, localId), deleting_};
    selected += row.selected ? 1 : 0;
    rows.push_back(std::move(row));
  }
  selectionLine_->setVisible(!rows.empty() && selected > 0);
  selectionLabel_->setText(selected == 1 ? tr("1 image selected") : tr("%1 images selected").arg(selected));
  deleteSelected_->setText(deleting_ ? tr("Deleting...") : tr("Delete selected"));
  deleteSelected_->setEnabled(!deleting_);

  if (rows.empty()) {
    // No table but a body means the "No images found" label is already up, so it stays instead of
    // being made anew on each tick.
    if (table_ || !body_) {
      if (body_) {
        // deleteLater() acts only once control is back in the event loop, so the old body is
        // hidden now to keep it from sharing the column with the new one.
        body_->hide();
        body_->deleteLater();
      }
      // The select-all box sits in the table's header, so both pointers are dropped together; a
      // null table_ makes the next list with rows build a new table.
      table_ = nullptr;
      selectAll_ = nullptr;
      auto* empty = new QLabel(tr("No images found"));
      empty->setObjectName(QStringLiteral("NoImagesFound"));
      empty->setAlignment(Qt::AlignCenter);
      studio::setTextStyle(empty, "muted");
      body_ = empty;
      readyColumn_->addWidget(body_, 1);
    }
    rows_.clear();
    return;
  }
  if (!table_) {
    if (body_) {
      body_->hide();
      body_->deleteLater();
    }
    rows_.clear();
    selectAll_ = new QCheckBox;
    selectAll_->setObjectName(QStringLiteral("SelectAllImages"));
    connect(selectAll_, &QCheckBox::toggled, this, [this](bool on) { setAllSelected(on); });
    // The box at its own size in the middle of the column, where a press finds it.
    auto* header = new QWidget;
    auto* centred = new QHBoxLayout(header);
    centred->setContentsMargins(0, 0, 0, 0);
    centred->addWidget(selectAll_, 0, Qt::AlignCenter);
    // The columns follow the order of the k…Column constants, and tableRow() gives its five cells
    // in the same order; change all three together.
    table_ = new DeveloperDataTable({checkboxColumn(header), fixedTextColumn({}, 54), flexTextColumn(tr("Reference")),
                                     fixedTextColumn(tr("Updated"), 130), DeveloperTableColumn{{}, -1, nullptr}});
    body_ = table_;
    readyColumn_->addWidget(body_, 1);
  }
  {
    // Without the blocker setChecked() would emit toggled and run setAllSelected(). With three
    // rows selected and one then cleared, 2 == 3 is false, the box goes off, and its signal would
    // clear the other two as well.
    const QSignalBlocker quiet(selectAll_);
    selectAll_->setChecked(selected == rows.size());
    selectAll_->setEnabled(!deleting_);
  }
  std::vector<DeveloperTableRow> tableRows;
  tableRows.reserve(rows.size());
  for (const auto& row : rows) tableRows.push_back(tableRow(row));
  rows_ = std::move(rows);
  table_->setRows(std::move(tableRows));
}

// Turns a row into painted cells plus a recipe for its live controls. The recipe captures values,
// not the Row, because it may be called after rebuild()'s rows are gone.
DeveloperTableRow ImageTable::tableRow(const Row& row) {
  DeveloperTableRow out;
  out.key = row.id;
  out.cells = {controlCell(), controlCell(), textCell(row.reference), textCell(row.updated), controlCell()};
  // One bit for each thing the controls depend on: a selected row that offers "Run" gives 1 + 2 =
  // 3, and 7 during a deletion. A new condition in makeControls needs a bit of its own here, or
  // controls already in view would not follow it.
  out.controlState = (row.selected ? 1u : 0u) | (row.runOffered ? 2u : 0u) | (row.deleting ? 4u : 0u);
  out.makeControls = [this, id = row.id, selected = row.selected, runOffered = row.runOffered,
                      idle = !row.deleting]() -> std::vector<DeveloperTableControl> {
    std::function<void(bool)> onToggle;
    // The callbacks stay empty while a deletion runs; the deleting bit then changes the state at
    // its end, so controls with working callbacks can be made.
    if (idle) onToggle = [this, id](bool on) { setSelected(id, on); };
    auto* box = tableCheckbox(std::move(onToggle), selected);
    box->setObjectName(QStringLiteral("SelectImage"));
    auto* checkCell = new QWidget;
    auto* centred = new QHBoxLayout(checkCell);
    centred->setContentsMargins(0, 0, 0, 0);
    centred->addWidget(box, 0, Qt::AlignCenter);
    std::vector<DeveloperTableControl> controls{{kCheckboxColumn, checkCell, 0}};

    if (runOffered) {
      std::function<void()> onRun;
      if (idle) {
        onRun = [this, id] {
          // The image is looked up at the press, since the list may have changed since the button
          // was made; if it is gone, nothing happens.
          if (const auto* image = listed(id)) run(*image);
        };
      }
      controls.push_back({kRunColumn, tableIconButton(studio::icons::kPlay, std::move(onRun), tr("Run")), 0});
    }
    std::function<void()> onInspect;
    std::function<void()> onDelete;
    if (idle) {
      onInspect = [this, id] {
        if (const auto* image = listed(id)) inspect(*image);
      };
      onDelete = [this, id] {
        if (const auto* image = listed(id)) deleteImages({*image});
      };
    }
    auto* actions = new QWidget;
    auto* line = new QHBoxLayout(actions);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(0);
    line->addWidget(tableIconButton(studio::icons::kInfo, std::move(onInspect), tr("Inspect")));
    line->addWidget(tableIconButton(studio::icons::kTrash, std::move(onDelete), tr("Delete")));
    controls.push_back({kActionsColumn, actions, 0});
    return controls;
  };
  return out;
}

// The images are fixed when the question is asked, so later changes to the list or the selection
// do not alter what the answer applies to.
void ImageTable::deleteImages(Images images) {
  if (images.empty() || deleting_) return;
  const auto question = imageDeleteQuestion(images);
  confirmDeveloperAction(this, question.title, question.description, question.confirm)
      .listen([this, alive = std::weak_ptr<bool>(alive_), images = std::move(images)](const async::Future<bool>& answer) {
        // deleting_ is checked a second time because another run may have been confirmed while
        // this question was open.
        if (alive.expired() || answer.hasError() || !answer.get() || deleting_) return;
        deleting_ = true;
        // Rebuilds before the first request, so the rows and the delete button show the deletion
        // at once.
        rebuild();
        auto run = std::make_shared<ImageDeleteRun>();
        run->images = images;
        deleteNext(std::move(run));
      });
}

// Takes one step of the run: asks for one image and calls itself from the answer, so the next
// request starts only after the last has ended. A failure is noted and the run goes on. When no
// image is left, the part below settles the result.
void ImageTable::deleteNext(std::shared_ptr<ImageDeleteRun> run) {
  if (run->next < run->images.size()) {
    const ContainerImage& image = run->images[run->next++];
    // By id: a reference may have moved to another image, or name one of
    // several that share this image.
    room_.containers().deleteImage(image.id).listen(
        [this, alive = std::weak_ptr<bool>(alive_), run, id = image.id, ref = displayImageRef(image)](
            const async::Future<void>& done) {
          if (alive.expired()) return;
          if (done.hasError()) {
            if (run->failed++ == 0) run->firstError = imageErrorText(done.error());
          } else {
            run->deletedIds.push_back(id);
            run->onlyDeletedRef = ref;
          }
          deleteNext(run);
        });
    return;
  }
  // Only deleted ids leave the selection, so images that failed stay selected for another try.
  for (const auto& id : run->deletedIds) selection_.erase(id);
  if (!run->deletedIds.empty()) {
    Images remaining;
    // Filters the present list, not the run's own images, since ticks may have replaced it while
    // the run was going.
    for (auto& image : images_) {
      if (std::find(run->deletedIds.begin(), run->deletedIds.end(), image.id) == run->deletedIds.end()) {
        remaining.push_back(image);
      }
    }
    images_ = std::move(remaining);
    async::Completer<Images> ready;
    ready.complete(images_);
    imagesFuture_ = ready.future();
    // Makes the answer of a load begun earlier stale, so it cannot put the deleted images back.
    ++generation_;
  }
  developerToast(this, imageDeleteSummary(int(run->deletedIds.size()), run->failed, run->firstError, run->onlyDeletedRef),
                 run->failed > 0);
  // Cleared before rebuild(), which reads it to enable the controls again.
  deleting_ = false;
  rebuild();
}

// Works in three steps: ask for the launch options, start a container, then open a session in it.
// Closing the prompt without a choice ends it quietly; a failure to start the container or open
// the session is shown as a toast.
void ImageTable::run(const ContainerImage& image) {
  promptForImageTerminal(this).listen([this, alive = std::weak_ptr<bool>(alive_), reference = imageRunRef(image)](
                                          const async::Future<std::optional<TerminalLaunchOptions>>& chosen) {
    if (alive.expired() || chosen.hasError() || !chosen.get()) return;
    const TerminalLaunchOptions options = *chosen.get();
    ContainerRunRequest request;
    request.image = reference;
    // The container's own command just keeps it running; the command chosen in the prompt is run
    // by exec() afterwards.
    request.command = "sleep infinity";
    request.mounts = options.mounts;
    request.writableRootFs = true;
    room_.containers().run(std::move(request)).listen(
        [this, alive, command = options.command.toStdString()](const async::Future<std::string>& started) {
          if (alive.expired()) return;
          if (started.hasError()) {
            developerToast(this, tr("Unable to start container: %1").arg(imageErrorText(started.error())), true);
            return;
          }
          const std::string containerId = started.get();
          // exec() and onRun_ may throw inside this callback; the exception ends here as the same
          // toast a failed start gives.
          try {
            auto session = room_.containers().exec(command, containerId, true);
            if (onRun_) onRun_(session, containerId);
            developerToast(this, tr("Starting container"), false);
            reload();
          } catch (...) {
            developerToast(this, tr("Unable to start container: %1").arg(imageErrorText(std::current_exception())), true);
          }
        });
  });
}

void ImageTable::inspect(const ContainerImage& image) {
  auto* sheet = new studio::Dialog(this, studio::DialogPlacement::sheetRight);
  sheet->setObjectName(QStringLiteral("ImageDetailsSheet"));
  sheet->setTitle(displayImageRef(image));
  // The sheet takes 94% of the window's width, 940 for a window of 1000, and at least 1 should the
  // product round down to 0.
  sheet->setExtent(std::max(1, int(window()->width() * 0.94)));
  sheet->setBody(new ImageDetailsSheet(room_, image.id));
  detailsSheet_ = sheet;
  sheet->open().ignore();
}

}  // namespace tandrel::devtools
