/*
 * Keeps a tab strip and a stack of content widgets in step with the shared documents controller. A
 * change there runs rebuild(), which drops the views of documents that have left the list, builds
 * views for new ones when it first meets them, and hands the strip a fresh tab list. Presses on a
 * tab or its close button change the controller first and then write the room address from the
 * document that is active. A document without a builder of its own gets a viewer picked by the
 * form of its path.
 */
#include "tandrel_studio/rooms/documents_pane.h"

#include "components/ui/glyph_icon.h"
#include "components/ui/studio_fonts.h"
#include "components/ui/studio_theme.h"
#include "components/ui/tooltip.h"
#include "tandrel/client/room_client.h"
#include "tandrel_studio/path_router/path_router.h"
#include "tandrel_studio/rooms/agent_query.h"
#include "tandrel_studio/rooms/documents/dataset_document_paths.h"
#include "tandrel_studio/rooms/documents/memory_document_paths.h"
#include "tandrel_studio/shell/neighbour_views.h"
#include "tandrel_studio/tabs/tabs.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace tandrel::studio {
namespace {

constexpr int kTopGap = 10;
constexpr int kStripHeight = 50;
constexpr std::chrono::milliseconds kLabelTooltipDelay{1000};

// A button that acts when the pointer goes down on it, not on release.
class PressButton final : public QPushButton {
public:
  PressButton(std::function<void()> onPress, QWidget* parent = nullptr)
      : QPushButton(parent), onPress_(std::move(onPress)) {}

protected:
  // The base class handles the press first, so the button is already down when the callback runs.
  // The callback comes last because it can take this button's own tab out of the strip.
  void mousePressEvent(QMouseEvent* event) override {
    QPushButton::mousePressEvent(event);
    if (onPress_) onPress_();
  }

private:
  std::function<void()> onPress_;
};

// A tab's label: one line cut with an ellipsis, in the foreground colour,
// faded on tabs that are not selected.
class DocumentsTabLabel final : public QWidget {
public:
  // The Ignored policy lets the layout squeeze the label below the full text width that sizeHint()
  // reports, down to 10 pixels; paintEvent() then cuts the text to fit.
  explicit DocumentsTabLabel(QString text) : text_(std::move(text)) {
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    setMinimumWidth(10);
  }
  [[nodiscard]] const QString& text() const { return text_; }
  // rebuild() calls this for each open tab on every notification, so an unchanged state returns
  // before it costs a repaint.
  void setSelected(bool selected) {
    if (selected_ == selected) return;
    selected_ = selected;
    update();
  }
  [[nodiscard]] bool isSelected() const { return selected_; }
  [[nodiscard]] QSize sizeHint() const override { return {fontMetrics().horizontalAdvance(text_), fontMetrics().height()}; }

protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    QColor text = color(colors::kForeground);
    // 120 of 255 is about 47 percent opacity.
    if (!selected_) text.setAlpha(120);
    painter.setPen(text);
    const QRect box = contentsRect();
    // The text is cut at paint time from the current width, so a resized tab shows more or less of
    // it with no stored state to refresh.
    painter.drawText(box, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
                     fontMetrics().elidedText(text_, Qt::ElideRight, box.width()));
  }

private:
  QString text_;
  bool selected_ = false;
};

// Segments "a" and "b" give "a/b"; an absent namespace gives an empty string.
QString namespaceText(const DatasetNamespace& namespacePath) {
  if (!namespacePath) return {};
  QStringList segments;
  for (const auto& segment : *namespacePath) segments << QString::fromStdString(segment);
  return segments.join('/');
}

}  // namespace

DocumentsPane::DocumentsPane(RoomClient* room, DocumentsController& documents, QString projectId, QString roomName,
                             int leadingBlank, QWidget* parent)
    : QWidget(parent),
      room_(room),
      documents_(documents),
      projectId_(std::move(projectId)),
      roomName_(std::move(roomName)),
      leading_(new QWidget),
      strip_(nullptr),
      contents_(new QStackedWidget),
      empty_(new QWidget) {
  leading_->setFixedWidth(leadingBlank);
  TabsParams params;
  // The blank is passed to the strip once, but leading_ is kept so that setLeadingBlank() can
  // change its width without new strip params.
  params.leading = {leading_};
  strip_ = new Tabs(std::move(params));
  strip_->setFixedHeight(kStripHeight);
  contents_->addWidget(empty_);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, kTopGap, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(strip_);
  layout->addWidget(contents_, 1);
  // The listener hears later changes only, so the documents already open need the direct rebuild()
  // below it.
  changes_ = documents_.addListener([this] { rebuild(); });
  rebuild();
}

void DocumentsPane::setLeadingBlank(int pixels) { leading_->setFixedWidth(pixels); }

// This lookup and the two after it go by the document's address and add no entry, unlike
// viewsOf(). They also give null when the widget has been destroyed elsewhere, since the views are
// held in QPointers.
QWidget* DocumentsPane::contentOf(const OpenDocumentPtr& document) const {
  const auto it = views_.find(document.get());
  return it == views_.end() ? nullptr : it->second.second.content.data();
}

QWidget* DocumentsPane::tabOf(const OpenDocumentPtr& document) const {
  const auto it = views_.find(document.get());
  return it == views_.end() ? nullptr : it->second.second.tab.data();
}

QWidget* DocumentsPane::closeButtonOf(const OpenDocumentPtr& document) const {
  const auto it = views_.find(document.get());
  return it == views_.end() ? nullptr : it->second.second.close.data();
}

// Gives the document's views, building them on the first call. The map's key is a bare address, so
// the entry also holds the shared pointer: while it stands, the document lives and no other
// document can take that address.
DocumentsPane::TabViews& DocumentsPane::viewsOf(const OpenDocumentPtr& document) {
  auto& entry = views_[document.get()];
  entry.first = document;
  auto& views = entry.second;
  if (views.tab) return views;
  // The callbacks live inside widgets and hold the document weakly, so a widget that is still
  // waiting for deletion does not keep a closed document alive.
  std::weak_ptr<const OpenDocument> weak = document;
  auto* row = new QWidget;
  auto* rowLayout = new QHBoxLayout(row);
  rowLayout->setContentsMargins(12, 0, 4, 0);
  rowLayout->setSpacing(4);
  auto* label = new DocumentsTabLabel(document->label());
  Tooltip::attach(label, document->label())->setDelay(kLabelTooltipDelay);
  auto* close = new PressButton([this, weak] {
    if (auto d = weak.lock()) this->close(d);
  });
  close->setIcon(glyphIcon(icons::kClose));
  close->setIconSize(QSize(14, 14));
  close->setFixedSize(30, 30);
  close->setAccessibleName("Close " + document->label());
  close->setCursor(Qt::PointingHandCursor);
  setButtonVariant(close, "ghost");
  // The stretch gives spare width to the label and leaves the close button at its fixed 30 pixels.
  rowLayout->addWidget(label, 1);
  rowLayout->addWidget(close);
  views.tab = new CustomTab(row, [this, weak] {
    if (auto d = weak.lock()) press(d);
  });
  views.tab->setAccessibleName(document->label());
  views.close = close;
  views.label = label;
  // The document's own builder wins over the choice by path. The content is built without a parent
  // because addWidget() below hands it to the stack, which then owns it.
  QWidget* content = document->builder() ? document->builder()(nullptr)
                                         : buildDocument(room_, documents_, *document, nullptr);
  views.content = content;
  contents_->addWidget(content);
  return views;
}

void DocumentsPane::rebuild() {
  // Tabs that were closed take their content with them.
  for (auto it = views_.begin(); it != views_.end();) {
    if (documents_.contains(it->second.first)) {
      ++it;
      continue;
    }
    auto& views = it->second.second;
    if (views.content) {
      // removeWidget() takes the content out of the stack but does not delete it. Deletion waits
      // for the event loop, since this may be running inside an event of that very content.
      contents_->removeWidget(views.content);
      views.content->deleteLater();
    }
    it = views_.erase(it);
  }
  // Starting from the strip's present params keeps the leading blank; the tabs and the selected
  // index are then replaced.
  TabsParams params = strip_->params();
  params.tabs.clear();
  params.selectedIndex = documents_.selectedIndex();
  const auto& active = documents_.activeDocument();
  QWidget* shown = empty_;
  const auto& list = documents_.documents();
  for (std::size_t i = 0; i < list.size(); ++i) {
    auto& views = viewsOf(list[i]);
    params.tabs.push_back(views.tab);
    static_cast<DocumentsTabLabel*>(views.label.data())->setSelected(static_cast<int>(i) == params.selectedIndex);
    if (active && list[i]->path() == active->path() && shown == empty_) shown = views.content;
  }
  strip_->setParams(std::move(params));
  // A content widget destroyed elsewhere leaves null here, and the empty page is shown in its
  // place.
  contents_->setCurrentWidget(shown ? shown : empty_);
}

void DocumentsPane::press(const OpenDocumentPtr& document) {
  // A press can name a document that has already left the list; it must not become active or reach
  // the address.
  if (!documents_.contains(document)) return;
  documents_.setActiveDocument(document);
  go(this, roomLocation(projectId_, roomName_, document));
}

void DocumentsPane::close(const OpenDocumentPtr& document) {
  // The removal comes first because the address is written from activeDocument(), which has to be
  // read once the closed tab is gone.
  documents_.removeDocument(document);
  go(this, roomLocation(projectId_, roomName_, documents_.activeDocument()));
}

// The checks run in order: table, namespace, memory, then the general viewer. A new kind of path
// has to be placed before the general case, which accepts whatever is left.
QWidget* DocumentsPane::buildDocument(RoomClient* room, DocumentsController& documents, const OpenDocument& document,
                                      QWidget* parent) {
  if (const auto table = parseTableDocumentRoute(document.path())) {
    // The viewer's arguments are strings, so a route without a branch is given as "main" here.
    NeighbourViewArguments arguments({{"table", QString::fromStdString(table->table)},
                                      {"namespace", namespaceText(table->namespacePath)},
                                      {"branch", QString::fromStdString(table->branch.value_or("main"))},
                                      {"version", versionLabel(table->version)},
                                      {"path", document.path()}});
    arguments.lend("room", room).lend("documents", &documents).lend("onRenamed", &document.onRenamed());
    return NeighbourViews::build("TableViewer", arguments, parent);
  }
  if (const auto browser = parseDatasetNamespaceDocumentRoute(document.path())) {
    NeighbourViewArguments arguments(
        {{"namespace", namespaceLabel(browser->namespacePath)}, {"path", document.path()}});
    arguments.lend("room", room).lend("documents", &documents);
    return NeighbourViews::build("DatasetsViewer", arguments, parent);
  }
  // A memory tab made from the address: its path names the store.
  if (document.path().endsWith(QLatin1String(".memory"))) {
    // A path without a memory name stands for the listing; with a name it opens the detail view of
    // that one memory.
    const bool listing = !parseMemoryStoragePath(document.path()).name;
    NeighbourViewArguments arguments({{"path", document.path()}});
    arguments.lend("room", room).lend("documents", &documents);
    return NeighbourViews::build(listing ? "MemoryViewer" : "MemoryDetailViewer", arguments, parent);
  }
  // AgentQuery is used when no "DocumentPane" view is registered and there is a room to query.
  // Without a room the call goes to NeighbourViews even if nothing is registered there.
  if (NeighbourViews::has("DocumentPane") || !room) {
    NeighbourViewArguments arguments({{"path", document.path()}});
    arguments.lend("room", room).lend("documents", &documents);
    return NeighbourViews::build("DocumentPane", arguments, parent);
  }
  return new AgentQuery(room, documents, document.path(), parent);
}

}  // namespace tandrel::studio
