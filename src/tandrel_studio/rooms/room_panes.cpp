#include "tandrel_studio/rooms/room_panes.h"

#include "tandrel_studio/rooms/controller/room_controller.h"
#include "tandrel_studio/rooms/developer_console_panel.h"
#include "tandrel_studio/rooms/documents/open_document.h"
#include "tandrel_studio/rooms/documents_pane.h"

#include <QSplitter>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace tandrel::studio {
namespace {

constexpr int kLeadingBlankBesideFiles = 10;
constexpr int kLeadingBlankAlone = 60;
// Low enough for the strip, high enough that its button stays in reach.
constexpr int kConsoleLeast = 64;

QList<int> pixels(const std::vector<double>& shares, int length) {
  QList<int> sizes;
  for (double share : shares) sizes << static_cast<int>(std::lround(share * length));
  return sizes;
}

// What the handles between a splitter's panes take of its length.
int handlesLength(const QSplitter* splitter) {
  return splitter->count() > 1 ? splitter->handleWidth() * (splitter->count() - 1) : 0;
}

}  // namespace

RoomPanes::RoomPanes(RoomController& controller, DocumentsController& documents, RoomLayout& layout,
                     QWidget* filesPane, DocumentsPane* documentsPane, DeveloperConsolePanel* console,
                     QWidget* parent)
    : QWidget(parent),
      controller_(controller),
      documents_(documents),
      layout_(layout),
      filesPane_(filesPane),
      documentsPane_(documentsPane),
      console_(console) {
  auto* box = new QVBoxLayout(this);
  box->setContentsMargins(0, 0, 0, 0);
  for (QWidget* pane : {filesPane, static_cast<QWidget*>(documentsPane), static_cast<QWidget*>(console)}) {
    pane->setParent(this);
    pane->hide();
  }
  console->setMinimumHeight(kConsoleLeast);
  controllerChanges_ = controller_.addListener([this] { recompute(); });
  documentsChanges_ = documents_.addListener([this] { recompute(); });
  recompute();
}

RoomPanes::~RoomPanes() = default;

QSplitter* RoomPanes::outer() const { return outer_; }
QSplitter* RoomPanes::inner() const { return inner_; }

void RoomPanes::recompute() {
  layout_.computeSizes(RoomPanels::of(controller_, documents_.activeDocument() != nullptr));
  resetLayout();
}

void RoomPanes::resetLayout() {
  ++resets_;
  const RoomPanels next = RoomPanels::of(controller_, documents_.activeDocument() != nullptr);
  // The same panels (a tab switch, say) only go back to their computed
  // sizes: moving the panes into new splitters would restyle all of them.
  if (outer_ && next == panels_) {
    sizesPending_ = true;
    userSized_ = false;
    applySizes();
    return;
  }
  panels_ = next;
  // The panes step out of the old splitters before those go.
  for (QWidget* pane : {filesPane_.data(), static_cast<QWidget*>(documentsPane_.data()),
                        static_cast<QWidget*>(console_.data())}) {
    if (!pane) continue;
    pane->hide();
    pane->setParent(this);
  }
  delete outer_.data();
  outer_ = new QSplitter(Qt::Vertical, this);
  outer_->setObjectName("roomPanels");
  outer_->setChildrenCollapsible(false);
  outer_->setHandleWidth(4);
  layout()->addWidget(outer_);
  inner_ = nullptr;
  if (panels_.mainArea()) {
    inner_ = new QSplitter(Qt::Horizontal);
    inner_->setObjectName("roomMainPanels");
    inner_->setChildrenCollapsible(false);
    inner_->setHandleWidth(4);
    if (panels_.leftColumn) inner_->addWidget(filesPane_);
    if (panels_.documents) {
      documentsPane_->setLeadingBlank(panels_.leftColumn ? kLeadingBlankBesideFiles : kLeadingBlankAlone);
      inner_->addWidget(documentsPane_);
    }
    for (int i = 0; i < inner_->count(); ++i) inner_->widget(i)->show();
    outer_->addWidget(inner_);
    connect(inner_, &QSplitter::splitterMoved, this, [this] {
      userSized_ = true;
      keepMinimumShares(inner_, std::vector<double>(inner_->count(), RoomLayout::kMinShare));
    });
  }
  if (panels_.console) {
    outer_->addWidget(console_);
    console_->show();
  }
  connect(outer_, &QSplitter::splitterMoved, this, [this] {
    userSized_ = true;
    if (panels_.mainArea() && panels_.console) keepMinimumShares(outer_, {RoomLayout::kMinShare, 0});
  });
  sizesPending_ = true;
  userSized_ = false;
  applySizes();
}

void RoomPanes::expandConsole() {
  layout_.consoleHeight = RoomLayout::kConsoleExpandedHeight;
  resetLayout();
}

void RoomPanes::applySizes() {
  if (!outer_ || height() <= 0 || width() <= 0 || !sizesPending_) return;
  sizesPending_ = false;
  // The shares are of the room the panes have between the handles, so the
  // console is as high as asked.
  const int panesHeight = std::max(1, height() - handlesLength(outer_));
  const double consoleShare = panels_.console ? layout_.consoleDefaultSize(panels_.mainArea(), panesHeight) : 0;
  const double mainShare = panels_.console && panels_.mainArea() ? 1 - consoleShare : layout_.mainFraction;
  std::vector<double> vertical;
  if (panels_.mainArea()) vertical.push_back(mainShare);
  if (panels_.console) vertical.push_back(consoleShare);
  // The splitters take their final size first: sizes given to one not laid
  // out yet are spread by its children's hints instead.
  outer_->setGeometry(rect());
  const QList<int> heights = pixels(vertical, panesHeight);
  outer_->setSizes(heights);
  if (inner_) {
    std::vector<double> horizontal;
    if (panels_.leftColumn) horizontal.push_back(layout_.filesFraction);
    if (panels_.documents) horizontal.push_back(layout_.documentsFraction);
    inner_->resize(width(), heights.front());
    inner_->setSizes(pixels(horizontal, std::max(1, width() - handlesLength(inner_))));
  }
}

void RoomPanes::keepMinimumShares(QSplitter* splitter, const std::vector<double>& minimums) {
  QList<int> sizes = splitter->sizes();
  if (sizes.size() != static_cast<qsizetype>(minimums.size()) || sizes.size() < 2) return;
  int total = 0;
  for (int size : sizes) total += size;
  bool changed = false;
  for (qsizetype i = 0; i < sizes.size(); ++i) {
    const int least = static_cast<int>(std::ceil(minimums[static_cast<std::size_t>(i)] * total));
    if (sizes[i] >= least) continue;
    const int missing = least - sizes[i];
    sizes[i] = least;
    // Taken from the neighbour that grew.
    const qsizetype other = i + 1 < sizes.size() ? i + 1 : i - 1;
    sizes[other] -= missing;
    changed = true;
  }
  if (changed) splitter->setSizes(sizes);
}

void RoomPanes::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // Until the user drags a handle the shares follow the size: the first
  // sizes often come while the page is still being laid out, and a splitter
  // would stretch the console's 80 pixels with it.
  if (!userSized_) sizesPending_ = true;
  applySizes();
}

void RoomPanes::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  applySizes();
}

}  // namespace tandrel::studio
