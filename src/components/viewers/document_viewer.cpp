/*
 * Turns a document's element tree into nested widgets. DocumentViewer holds a view of the root;
 * each DocumentViewerElement picks a row kind from its element's tag and builds the matching
 * content through a ChangeNotifierBuilder. Plans and unknown tags hold a column that creates
 * further DocumentViewerElements, so the recursion follows the tree. On a rebuild, content of the
 * right type is updated in place and anything else is replaced.
 */
#include "components/viewers/document_viewer.h"

#include "components/file_preview/markdown_viewer.h"
#include "components/ui/studio_theme.h"
#include "components/viewers/change_notifier_builder.h"
#include "components/viewers/element_view_column.h"
#include "components/viewers/viewer_files.h"

#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>

namespace tandrel::studio {
namespace {

enum class DocumentRow { heading, markdown, step, file, plan, children };

// Several tags may share a row: "body" and "speech" both give markdown. A tag not listed here, say
// "section", falls through to children, so its own text is not shown but its child elements are.
DocumentRow rowOf(const std::string& tag) {
  if (tag == "heading") return DocumentRow::heading;
  if (tag == "content" || tag == "body" || tag == "speech") return DocumentRow::markdown;
  if (tag == "step") return DocumentRow::step;
  if (tag == "file") return DocumentRow::file;
  if (tag == "plan") return DocumentRow::plan;
  return DocumentRow::children;
}


// Compares by address, not by content, so two equal headings are told apart. An element with no
// parent, or one not found among its parent's children, counts as first.
bool isFirstChild(const VornElement& element) {
  const auto parent = element.parent();
  if (!parent) return true;
  const auto& siblings = parent->children();
  const auto found = std::find_if(siblings.begin(), siblings.end(), [&](const auto& n) { return n.get() == &element; });
  return found == siblings.end() || found == siblings.begin();
}

// The views of the row kinds, each rebuilt in place when it is the same kind.
class DocumentHeadingView final : public QLabel {
public:
  DocumentHeadingView() {
    setWordWrap(true);
    setTextFormat(Qt::PlainText);
    setTextInteractionFlags(Qt::TextSelectableByMouse);
    setTextStyle(this, "heading");
  }
  // The 50 px gap above a heading is left out for a first child, so a page or section does not
  // start with blank space. It is worked out on each apply, since the heading's position may have
  // changed. The 30 px at the sides come on top of the 10 px added by each nesting level.
  void apply(const VornElement& element) {
    setText(elementText(element, "text"));
    setContentsMargins(30, isFirstChild(element) ? 0 : 50, 30, 0);
  }
};

class DocumentMarkdownView final : public QWidget {
public:
  explicit DocumentMarkdownView(std::optional<QColor> textColor)
      : viewer_(new MarkdownViewer(QString(), QMargins(), true, false, textColor, this)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(30, 0, 30, 0);
    layout->addWidget(viewer_);
  }
  void apply(const VornElement& element) {
    const auto text = elementText(element, "text");
    // A rebuild also comes here when something other than the text has changed, so the text is
    // handed to the viewer only if it differs.
    if (viewer_->data() != text) viewer_->setData(text);
  }
  MarkdownViewer* viewer_;
};

class DocumentStepView final : public QLabel {
public:
  DocumentStepView() {
    setWordWrap(true);
    setTextFormat(Qt::PlainText);
    setTextInteractionFlags(Qt::TextSelectableByMouse);
  }
};

// The plan card's dark text on its light grey.
const QColor kPlanText(0x18, 0x18, 0x1b);

// The first callback makes the view for a child element and the second refreshes one. The
// static_cast holds because the column's views come only from the first callback; childViews
// relies on the same rule. Passing textColor on carries a plan's dark text down through every
// level below it.
ElementViewColumn* childColumn(RoomClient* room, std::optional<QColor> textColor, QWidget* parent) {
  return new ElementViewColumn(
      [room, textColor](const VornElementPtr& child) { return new DocumentViewerElement(room, child, textColor); },
      [](QWidget* view) { static_cast<DocumentViewerElement*>(view)->refresh(); }, 0, parent);
}

class DocumentPlanView final : public QFrame {
public:
  explicit DocumentPlanView(RoomClient* room) {
    // Light grey (sRGB 0.9); its text is dark so the plan reads on it.
    setObjectName(QStringLiteral("documentPlan"));
    // The object name limits the background and rounded corners to the card itself, so frames
    // nested inside it are not painted. The label colour is the same as kPlanText (0x18, 0x18,
    // 0x1b is #18181b): this rule reaches the QLabels, while kPlanText is handed to the markdown
    // viewers. Change both together.
    setStyleSheet(QStringLiteral("QFrame#documentPlan { background: rgb(230, 230, 230); border-radius: 10px; }"
                                 "QFrame#documentPlan QLabel { color: #18181b; }"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(20, 20, 20, 20);
    outer->setSpacing(0);
    auto* title = new QLabel(QStringLiteral("Plan"), this);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    outer->addWidget(title);
    column_ = childColumn(room, kPlanText, this);
    outer->addWidget(column_);
  }
  ElementViewColumn* column_;
};

// The plan card and the 20 px below it.
class DocumentPlanBox final : public QWidget {
public:
  // The plan is created without a parent and adopted in the body, after which Qt's parent
  // ownership deletes it with the box.
  explicit DocumentPlanBox(RoomClient* room) : plan_(new DocumentPlanView(room)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 20);
    plan_->setParent(this);
    layout->addWidget(plan_);
  }
  DocumentPlanView* plan_;
};

class DocumentChildrenView final : public QWidget {
public:
  DocumentChildrenView(RoomClient* room, std::optional<QColor> textColor)
      : column_(childColumn(room, textColor, this)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(column_);
  }
  ElementViewColumn* column_;
};

// Only plan cards and plain child columns contain further element views. Any other content, or
// none, gives null, which childViews turns into an empty list.
ElementViewColumn* columnOf(QWidget* content) {
  if (auto* plan = dynamic_cast<DocumentPlanBox*>(content)) return plan->plan_->column_;
  if (auto* children = dynamic_cast<DocumentChildrenView*>(content)) return children->column_;
  return nullptr;
}

}  // namespace

DocumentViewerElement::DocumentViewerElement(RoomClient* room, VornElementPtr element,
                                             std::optional<QColor> textColor, QWidget* parent)
    : QWidget(parent), room_(room), element_(std::move(element)), textColor_(std::move(textColor)) {
  auto* layout = new QVBoxLayout(this);
  // Every level of nesting adds 10 px on each side.
  layout->setContentsMargins(10, 0, 10, 0);
  // The builder calls build during its own construction, before builder_ is assigned. So build may
  // use room_, element_ and textColor_, which are set by then, but not builder_ or the methods
  // that read it.
  builder_ = new ChangeNotifierBuilder(element_, [this](QWidget* previous) { return build(previous); }, this);
  layout->addWidget(builder_);
}

DocumentViewerElement::~DocumentViewerElement() = default;

void DocumentViewerElement::refresh() { builder_->rebuild(); }

QWidget* DocumentViewerElement::content() const { return builder_->child(); }

std::vector<DocumentViewerElement*> DocumentViewerElement::childViews() const {
  std::vector<DocumentViewerElement*> out;
  if (auto* column = columnOf(builder_->child())) {
    for (auto* view : column->views()) out.push_back(static_cast<DocumentViewerElement*>(view));
  }
  return out;
}

// Reuse depends on the widget's type: dynamic_cast gives null for a missing view or one of another
// kind. If a "heading" element now has the tag "step", the cast fails and a new DocumentStepView
// is returned. Returning previous itself keeps the widget and its state.
QWidget* DocumentViewerElement::build(QWidget* previous) {
  const auto& element = *element_;
  switch (rowOf(element.tagName())) {
    case DocumentRow::heading: {
      auto* view = dynamic_cast<DocumentHeadingView*>(previous);
      if (!view) view = new DocumentHeadingView();
      view->apply(element);
      return view;
    }
    case DocumentRow::markdown: {
      auto* view = dynamic_cast<DocumentMarkdownView*>(previous);
      if (!view) view = new DocumentMarkdownView(textColor_);
      view->apply(element);
      return view;
    }
    case DocumentRow::step: {
      auto* view = dynamic_cast<DocumentStepView*>(previous);
      if (!view) view = new DocumentStepView();
      view->setText(elementText(element, "description"));
      return view;
    }
    case DocumentRow::file:
      // The old widget is passed along because the choice between keeping and replacing a preview
      // is made in that function.
      return keyedViewerFilePreview(previous, room_, elementText(element, "name"), true);
    case DocumentRow::plan: {
      auto* view = dynamic_cast<DocumentPlanBox*>(previous);
      if (!view) view = new DocumentPlanBox(room_);
      // Hands over the current list of children, so added and removed elements are taken up on
      // each rebuild.
      view->plan_->column_->setElements(childElements(element));
      return view;
    }
    case DocumentRow::children: {
      auto* view = dynamic_cast<DocumentChildrenView*>(previous);
      if (!view) view = new DocumentChildrenView(room_, textColor_);
      view->column_->setElements(childElements(element));
      return view;
    }
  }
  // Each row kind returns above, so this is not reached for a value from rowOf.
  return nullptr;
}

DocumentViewer::DocumentViewer(RoomClient* room, VornDocumentPtr document, QWidget* parent)
    : QWidget(parent), room_(room), document_(std::move(document)) {
  // The first build runs inside this call, so the callback uses only document_ and room_, which
  // are already set, and not builder_.
  builder_ = fillWithChangeNotifierBuilder(this, document_, [this](QWidget* previous) {
    const auto& root = document_->root();
    // The root's view is kept and refreshed while the document has the same root element; a
    // different root gets a new view, with no text colour set.
    return keptElementView<DocumentViewerElement>(previous, root,
                                                  [&] { return new DocumentViewerElement(room_, root); });
  });
}

DocumentViewer::~DocumentViewer() = default;

DocumentViewerElement* DocumentViewer::rootView() const {
  // Null when the builder has no child, for example after a first build that failed.
  return dynamic_cast<DocumentViewerElement*>(builder_->child());
}

}  // namespace tandrel::studio
