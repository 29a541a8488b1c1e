/*
 * Lists the stores of one namespace and keeps that list in step with the room. The resource loads
 * the names and notifies showMemories(), which replaces the whole list widget with rows, a
 * progress view, an empty text or an alert. The loader reads the current namespace on each load,
 * so switching means setting the member and refreshing. Creating and dropping refresh after
 * success, and failed actions show a toast and leave the list as it was.
 */
#include "tandrel_studio/rooms/memory/views/memory_viewer.h"

#include "components/ui/context_menu.h"
#include "components/ui/list_rows.h"
#include "components/ui/studio_fonts.h"
#include "components/ui/menu_button.h"
#include "components/ui/page_views.h"
#include "components/ui/studio_theme.h"
#include "tandrel_studio/accounts/failure_display.h"
#include "tandrel_studio/rooms/documents/open_document.h"
#include "tandrel_studio/rooms/memory/memory_operations.h"
#include "tandrel_studio/rooms/memory/views/memory_documents.h"
#include "tandrel_studio/rooms/memory/views/memory_viewer_dialogs.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace tandrel::studio {
namespace {

constexpr int kMemoryRowHeight = 48;
constexpr int kMemoryMenuColumn = 80;




// Converts to the form the document functions take, one QString per segment. The default namespace
// stays nullopt and does not become an empty list.
std::optional<QStringList> segmentsOf(const MemoryNamespace& namespacePath) {
  if (!namespacePath) return std::nullopt;
  QStringList segments;
  for (const auto& segment : *namespacePath) segments << QString::fromStdString(segment);
  return segments;
}

}  // namespace

// An empty namespace is stored as nullopt, so later code has a single test for the default one.
// The room and the controller are kept by reference and must outlive the view.
MemoryViewer::MemoryViewer(RoomClient& room, DocumentsController& documents, MemoryNamespace namespacePath,
                           QWidget* parent)
    : QWidget(parent),
      room_(room),
      documents_(documents),
      namespace_(namespacePath && namespacePath->empty() ? std::nullopt : std::move(namespacePath)),
      toolbar_(new RuledStrip),
      new_(listToolbarButton(QStringLiteral("New Memory Bank"))),
      refresh_(listToolbarButton(QStringLiteral("Refresh"))),
      namespaceLabel_(new QLabel),
      change_(listToolbarButton(QStringLiteral("Change"))),
      column_(new QVBoxLayout(this)) {
  setObjectName(QStringLiteral("MemoryViewer"));
  column_->setContentsMargins(0, 0, 0, 0);
  column_->setSpacing(0);
  toolbar_->setObjectName(QStringLiteral("MemoryToolbar"));
  auto* row = new QHBoxLayout(toolbar_);
  row->setContentsMargins(12, 8, 12, 9);
  row->setSpacing(8);
  row->addWidget(new_);
  row->addWidget(refresh_);
  row->addStretch(1);
  setTextStyle(namespaceLabel_, "muted");
  row->addWidget(namespaceLabel_);
  row->addWidget(change_);
  column_->addWidget(toolbar_);
  connect(new_, &QPushButton::clicked, this, [this] { createMemory(); });
  // memories_ is created further down; the handler looks it up at the click, which can come only
  // after the constructor has finished.
  connect(refresh_, &QPushButton::clicked, this, [this] { memories_->refresh().ignore(); });
  connect(change_, &QPushButton::clicked, this, [this] { changeNamespace(); });
  showNamespace();

  // Captures this and not a copy of the namespace, so a refresh after changeNamespace() loads the
  // new one.
  memories_ = std::make_unique<MemoriesResource>([this] { return memoryList(room_, namespace_); });
  memoriesChanged_ = memories_->addListener([this] { showMemories(); });
  // Called once by hand, so the view has a list widget without waiting for the first notification.
  showMemories();
}

MemoryViewer::~MemoryViewer() = default;

void MemoryViewer::openMemory(const std::string& name) {
  // Finds the store's open tab or adds one, without activating it; the next call does that.
  // Opening the same store twice therefore returns to one tab.
  auto document = ensureMemoryDocument(documents_, &room_, QString::fromStdString(name), segmentsOf(namespace_));
  documents_.setActiveDocument(std::move(document));
}

// Returns null when no row of that name is on screen, which includes loading and failure, as
// showMemories() empties rows_ before each redraw.
QAbstractButton* MemoryViewer::rowOf(const std::string& name) const {
  for (const auto& [shown, row] : rows_) {
    if (shown == name) return row;
  }
  return nullptr;
}

ShadMenuButton* MemoryViewer::rowMenuOf(const std::string& name) const {
  for (const auto& [shown, menu] : menus_) {
    if (shown == name) return menu;
  }
  return nullptr;
}

void MemoryViewer::showNamespace() {
  namespaceLabel_->setText(namespace_ ? "namespace: " + joinedMemoryNamespace(namespace_)
                                      : QStringLiteral("default namespace"));
}

// The two lookup lists point into the widget about to be replaced, so they are cleared first and
// refilled only by buildRows(). Failure is tested before readiness, and it also hides the toolbar.
// Whatever is neither failed nor ready counts as loading.
void MemoryViewer::showMemories() {
  rows_.clear();
  menus_.clear();
  QWidget* next = nullptr;
  toolbar_->setVisible(!memories_->hasFailed());
  if (memories_->hasFailed()) {
    auto* alert = new Alert(Alert::Variant::destructive, failureText(memories_->error()));
    alert->setTitle(QStringLiteral("Unable to load memories"));
    next = alert;
  } else if (memories_->isReady() && (!memories_->value() || memories_->value()->empty())) {
    // A finished load without a value is treated like an empty list, which keeps the dereference
    // in the next branch valid.
    auto* empty = new CenteredText(QStringLiteral("No memories"));
    empty->setTextStyle("muted");
    next = empty;
  } else if (memories_->isReady()) {
    next = buildRows(*memories_->value());
  } else {
    next = new CenteredProgress;
  }
  next->setObjectName(QStringLiteral("MemoryStores"));
  swapChild(column_, list_, next);
  // The toolbar has no stretch, so the list takes all the height that is left.
  column_->setStretchFactor(list_, 1);
}

// Each row is a name button that takes the spare width and a fixed 80-pixel column with the
// centred menu. The handlers copy the name because they run long after the loop, when the list
// passed in may have been replaced by a refresh.
QWidget* MemoryViewer::buildRows(const std::vector<std::string>& names) {
  auto* content = new QWidget;
  auto* rows = new QVBoxLayout(content);
  rows->setContentsMargins(0, 0, 0, 0);
  rows->setSpacing(0);
  for (const auto& name : names) {
    auto* row = new RuledStrip;
    row->setFixedHeight(kMemoryRowHeight);
    auto* cells = new QHBoxLayout(row);
    cells->setContentsMargins(0, 0, 0, 1);
    cells->setSpacing(0);
    auto* cell = new RowNameButton(QString::fromStdString(name), kMemoryRowHeight);
    connect(cell, &QAbstractButton::clicked, this, [this, name] { openMemory(name); });
    cells->addWidget(cell, 1);
    // Menu actions check this pointer before calling back, so one that fires after the view is
    // gone does nothing.
    const QPointer<MemoryViewer> self(this);
    MenuItems items;
    items.push_back(MenuItem::action(QStringLiteral("Inspect"), icons::kInfo, [self, name] {
      if (self) self->inspect(name);
    }));
    items.push_back(MenuItem::action(QStringLiteral("Optimize"), icons::kSettings, [self, name] {
      if (self) self->optimize(name);
    }));
    auto dropItem = MenuItem::action(QStringLiteral("Drop"), icons::kTrash, [self, name] {
      if (self) self->drop(name);
    });
    dropItem.destructive = true;
    items.push_back(std::move(dropItem));
    auto* menu = new ShadMenuButton(ShadMenuButton::standardTrigger(), std::move(items));
    auto* menuCell = new QWidget;
    menuCell->setFixedWidth(kMemoryMenuColumn);
    auto* menuLayout = new QHBoxLayout(menuCell);
    menuLayout->setContentsMargins(0, 0, 0, 0);
    menuLayout->addWidget(menu, 0, Qt::AlignCenter);
    cells->addWidget(menuCell);
    rows->addWidget(row);
    rows_.emplace_back(name, cell);
    menus_.emplace_back(name, menu);
  }
  // Takes up the spare height, so a few rows stay at the top at their fixed height instead of
  // spreading out.
  rows->addStretch(1);
  auto* scroll = new QScrollArea;
  scroll->setWidget(content);
  // The content follows the viewport's width, so rows fit without the horizontal bar that is
  // switched off below.
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  return scroll;
}

void MemoryViewer::createMemory() {
  showNewMemoryDialog(this).then(this, [this](const std::optional<NewMemoryAnswer>& answer) {
    if (!answer) return;
    memoryCreate(room_, answer->name, namespace_, answer->overwrite)
        .then(
            this, [this] { memories_->refresh().ignore(); },
            [this](std::exception_ptr error) {
              showFailureToast(this, "Create memory failed: " + failureText(error), {});
            });
  });
}

void MemoryViewer::changeNamespace() {
  showSwitchMemoryNamespaceDialog(this, namespace_)
      .then(this, [this](const std::optional<std::vector<std::string>>& chosen) {
        if (!chosen) return;
        // An answer of no segments selects the default namespace, {"a"} selects "a", and no answer
        // has already returned above with nothing changed. The label changes at once, while the
        // rows follow when the refresh reports.
        namespace_ = chosen->empty() ? std::nullopt : MemoryNamespace(*chosen);
        showNamespace();
        memories_->refresh().ignore();
      });
}

void MemoryViewer::inspect(const std::string& name) {
  memoryInspect(room_, name, namespace_)
      .then(
          this,
          [this, name](const Json& details) {
            // The reply arrives later, and the list may have been reloaded since. The details open
            // only if a row of that name is still shown; otherwise the reply is dropped.
            if (rowOf(name)) showMemoryDetailsDialog(this, details).ignore();
          },
          [this](std::exception_ptr error) {
            showFailureToast(this, "Inspect memory failed: " + failureText(error), {});
          });
}

// Success is silent and needs no refresh, since the list holds only names. A failure is the one
// outcome the user sees here.
void MemoryViewer::optimize(const std::string& name) {
  memoryOptimize(room_, name, namespace_)
      .then(
          this, [](const Json&) {},
          [this](std::exception_ptr error) {
            showFailureToast(this, "Optimize memory failed: " + failureText(error), {});
          });
}

// Nothing is sent until the user confirms. The row is not removed by hand: it goes when the
// refresh after a successful drop returns a list without it, so a failed drop leaves it in place.
void MemoryViewer::drop(const std::string& name) {
  confirmDropMemory(this, name).then(this, [this, name](bool confirmed) {
    if (!confirmed) return;
    memoryDrop(room_, name, namespace_)
        .then(
            this, [this] { memories_->refresh().ignore(); },
            [this](std::exception_ptr error) {
              showFailureToast(this, "Drop memory failed: " + failureText(error), {});
            });
  });
}

}  // namespace tandrel::studio
