/*
 * Shows one entity in a side dialog and redraws its whole content from the state object whenever
 * that state changes. Opening wraps the sheet in a dialog and then starts a reload; state
 * notifications pass through a zero-delay timer, which merges bursts into one rebuild. The content
 * widgets hold no data of their own, so whatever must survive a rebuild belongs in the state.
 * Edits and deletions first ask through a dialog, then hand the answer to the state, whose
 * notifications bring the result back to the screen.
 */
#include "tandrel_studio/rooms/memory/views/memory_node_details_sheet.h"

#include "components/ui/context_menu.h"
#include "components/ui/dialog.h"
#include "components/ui/flow_layout.h"
#include "components/ui/page_views.h"
#include "components/ui/studio_fonts.h"
#include "components/ui/studio_theme.h"
#include "tandrel_studio/rooms/datasets/views/json_dialog.h"
#include "tandrel_studio/rooms/memory/knowledge_graph_colors.h"
#include "tandrel_studio/rooms/memory/knowledge_graph_records.h"
#include "tandrel_studio/rooms/memory/views/knowledge_graph_dialogs.h"
#include "tandrel_studio/rooms/memory/views/knowledge_graph_painter.h"
#include "tandrel_studio/rooms/memory/views/relationship_edge_diagram.h"

#include <QClipboard>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace tandrel::studio {
namespace {

// Plain text format makes stored text that contains markup appear literally, since QLabel would
// otherwise detect rich text by itself. Without a style the label keeps its default look.
QLabel* nodeSheetText(const QString& text, const char* style = nullptr) {
  auto* label = new QLabel(text);
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  if (style) setTextStyle(label, style);
  return label;
}

QPushButton* nodeSheetButton(const QString& text, const char* variant = "outline") {
  auto* button = new QPushButton(text);
  setButtonVariant(button, variant);
  setButtonSize(button, "sm");
  button->setCursor(Qt::PointingHandCursor);
  return button;
}

// Keeps two decimals in fixed notation, so 0.5 reads "0.50" and 1 reads "1.00".
QString nodeSheetFixed(double value) { return QString::number(value, 'f', 2); }

}  // namespace

MemoryNodeDetailsSheet* MemoryNodeDetailsSheet::open(QWidget* context, Inputs inputs) {
  // Prefers the record's name when it is a string and falls back to the graph node's. This has to
  // be read before the sheet is constructed, because the constructor moves both the record and the
  // node out of the inputs.
  const QString name = QString::fromStdString(
      inputs.initialRecord.is_object() && inputs.initialRecord.contains("name") &&
              inputs.initialRecord["name"].is_string()
          ? inputs.initialRecord["name"].get<std::string>()
          : inputs.node.name);
  auto* sheet = new MemoryNodeDetailsSheet(inputs);
  auto* dialog = new Dialog(context, DialogPlacement::sheetRight);
  dialog->setObjectName(QStringLiteral("MemoryNodeDetailsSheet"));
  dialog->setTitle(QStringLiteral("Node Details"));
  dialog->setDescription(name);
  dialog->setExtent(kWidth);
  dialog->setShowsCloseButton(true);
  dialog->setBody(new DialogScrollArea(sheet, QSize(kWidth - 48, 600)));
  // The constructor has already run one rebuild with dialog_ still null, which is why the
  // description was set by hand above. From here on each rebuild updates it.
  sheet->dialog_ = dialog;
  dialog->open().ignore();
  // Started last, when dialog_ is set, so the rebuilds that follow this reload can also correct
  // the name in the dialog's description.
  sheet->state_->refresh().ignore();
  return sheet;
}

// Takes the inputs by reference and moves their contents out, so the caller must not rely on them
// afterwards; only the room stays a reference and has to outlive the sheet.
MemoryNodeDetailsSheet::MemoryNodeDetailsSheet(Inputs& inputs)
    : state_(std::make_unique<MemoryNodeDetailsState>(inputs.room, std::move(inputs.memoryName),
                                                      std::move(inputs.namespacePath), std::move(inputs.node),
                                                      std::move(inputs.initialRecord),
                                                      std::move(inputs.initialRelationships),
                                                      std::move(inputs.callbacks))),
      onCenter_(std::move(inputs.onCenter)),
      column_(new QVBoxLayout(this)) {
  setObjectName(QStringLiteral("MemoryNodeDetailsContent"));
  column_->setContentsMargins(0, 0, 0, 0);
  // The listener captures this. The subscription is declared after state_ in the class, so it is
  // destroyed first and cannot outlive the state it listens to.
  stateChanged_ = state_->addListener([this] { scheduleRebuild(); });
  // Builds directly instead of scheduling, so the sheet has content before it is placed in the
  // dialog.
  rebuild();
}

MemoryNodeDetailsSheet::~MemoryNodeDetailsSheet() = default;

// The tracked pointer turns null once the dialog is destroyed, so a late or repeated call does
// nothing.
void MemoryNodeDetailsSheet::closeSheet() {
  if (dialog_) dialog_->dismiss();
}

void MemoryNodeDetailsSheet::scheduleRebuild() {
  // A change often comes from a press inside the content: rebuild once the
  // press has been handled.
  if (rebuildPending_) return;
  // Further changes before the timer fires are absorbed: three notifications in one turn of the
  // event loop give one rebuild.
  rebuildPending_ = true;
  QTimer::singleShot(0, this, [this] {
    // Cleared before rebuilding, so a change reported during the rebuild schedules another one and
    // is not lost.
    rebuildPending_ = false;
    rebuild();
  });
}

// Deletes the previous content with all its buttons and creates everything anew. Calling it
// straight from a handler of one of those buttons would destroy the sender during its own signal,
// so state changes go through scheduleRebuild(). On the first call content_ is null and the delete
// has no effect.
void MemoryNodeDetailsSheet::rebuild() {
  delete content_.data();
  auto* content = new QWidget;
  content_ = content;
  column_->addWidget(content);
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(8);
  const auto& state = *state_;
  const bool busy = state.isBusy();
  if (dialog_) dialog_->setDescription(QString::fromStdString(state.name()));

  auto* progress = new QProgressBar;
  progress->setObjectName(QStringLiteral("NodeDetailsBusyBar"));
  // An equal minimum and maximum of zero puts the bar in Qt's indeterminate mode, as no progress
  // figure is available.
  progress->setRange(0, 0);
  progress->setTextVisible(false);
  progress->setFixedHeight(2);
  progress->setVisible(busy);
  column->addWidget(progress);

  auto* buttons = new QWidget;
  auto* flow = new FlowLayout(8, 8, buttons);
  flow->setContentsMargins(0, 0, 0, 0);
  auto* copy = nodeSheetButton(QStringLiteral("Copy ID"));
  auto* centre = nodeSheetButton(QStringLiteral("Center"));
  auto* refresh = nodeSheetButton(QStringLiteral("Refresh"));
  auto* remove = nodeSheetButton(QStringLiteral("Delete Entity"), "destructive");
  // Deleting is blocked while an operation runs; "Copy ID", "Center" and "Refresh" stay enabled.
  // The change to and from busy reaches the button through a rebuild.
  remove->setEnabled(!busy);
  for (auto* button : {copy, centre, refresh, remove}) flow->addWidget(button);
  // Copied into the clipboard handler below, so the button copies the same id that this build
  // displays.
  const std::string id = state.entityId();
  QObject::connect(copy, &QPushButton::clicked, this,
                   [id] { QGuiApplication::clipboard()->setText(QString::fromStdString(id)); });
  QObject::connect(centre, &QPushButton::clicked, this, [this] {
    // The callback is optional, and invoking an empty std::function would throw.
    if (onCenter_) onCenter_();
  });
  QObject::connect(refresh, &QPushButton::clicked, this, [this] { state_->refresh().ignore(); });
  QObject::connect(remove, &QPushButton::clicked, this, [this] { deleteEntity(); });
  column->addWidget(buttons);

  auto* idLine = nodeSheetText("ID: " + QString::fromStdString(id));
  idLine->setObjectName(QStringLiteral("NodeDetailsId"));
  QFont small = idLine->font();
  small.setPixelSize(11);
  idLine->setFont(small);
  column->addWidget(idLine);
  column->addWidget(nodeSheetText("Type: " + QString::fromStdString(state.entityType())));
  // Score and confidence are optional and get no line when absent, so a missing value is not
  // mistaken for 0.00.
  if (const auto score = state.score()) column->addWidget(nodeSheetText("Score: " + nodeSheetFixed(*score)));
  if (const auto confidence = state.confidence()) {
    column->addWidget(nodeSheetText("Confidence: " + nodeSheetFixed(*confidence)));
  }

  auto* contextRow = new QHBoxLayout;
  contextRow->addWidget(nodeSheetText(QStringLiteral("Context"), "title"), 1);
  auto* edit = nodeSheetButton(QStringLiteral("Edit Context"));
  edit->setEnabled(!busy);
  QObject::connect(edit, &QPushButton::clicked, this, [this] { editContext(); });
  contextRow->addWidget(edit);
  column->addLayout(contextRow);
  const auto context = state.context();
  // Absent and whitespace-only contexts both count as blank: "  " shows the muted placeholder.
  // Other text is shown untrimmed, exactly as stored.
  const bool blank = !context || QString::fromStdString(*context).trimmed().isEmpty();
  auto* contextText = nodeSheetText(blank ? QStringLiteral("No context available.") : QString::fromStdString(*context),
                                    blank ? "muted" : nullptr);
  contextText->setObjectName(QStringLiteral("NodeDetailsContext"));
  column->addWidget(contextText);

  if (state.error()) {
    // The error is one more line in the column; the last known details and the buttons stay in
    // view around it.
    auto* error = nodeSheetText(*state.error(), "error");
    error->setObjectName(QStringLiteral("NodeDetailsError"));
    column->addWidget(error);
  }
  if (state.hasPendingDelete()) {
    auto* alert = new Alert(Alert::Variant::destructive,
                            QStringLiteral("The relationship was saved under its new type, but the old one is "
                                           "still stored."));
    alert->setObjectName(QStringLiteral("NodeDetailsPendingDelete"));
    alert->fillWidth();
    auto* retry = alert->setAction(QStringLiteral("Retry"), [this] { state_->retryPendingDelete().ignore(); });
    // Disabled while busy like the other buttons that write, so a second retry cannot be pressed
    // while one is running.
    retry->setEnabled(!busy);
    column->addWidget(alert);
  }

  auto* heading =
      nodeSheetText("Relationships (" + QString::number(state.relationships().size()) + ")", "title");
  heading->setObjectName(QStringLiteral("NodeDetailsRelationshipsHeading"));
  column->addWidget(heading);
  auto* box = new QFrame;
  box->setObjectName(QStringLiteral("NodeDetailsRelationships"));
  box->setFrameShape(QFrame::Box);
  box->setLineWidth(1);
  box->setAutoFillBackground(true);
  QPalette palette = box->palette();
  // The Window colour is painted only because autoFillBackground is on. WindowText colours the
  // frame's plain line, here at alpha 64 of 255, about a quarter opaque.
  palette.setColor(QPalette::Window, qColorOf(kKnowledgeGraphPaper));
  palette.setColor(QPalette::WindowText,
                   qColorOf(withAlpha(knowledgeGraphStrokeColor(knowledgeGraphTheme().darkTones), 64)));
  box->setPalette(palette);
  auto* entries = new QVBoxLayout(box);
  entries->setContentsMargins(8, 8, 8, 8);
  entries->setSpacing(10);
  if (state.relationships().empty()) {
    auto* none = nodeSheetText(QStringLiteral("No relationships found for this node."), "muted");
    none->setAlignment(Qt::AlignCenter);
    entries->addWidget(none);
  } else {
    for (const auto& relationship : state.resolvedRelationships()) entries->addWidget(relationshipEntry(relationship));
  }
  column->addWidget(box);
  column->addStretch(1);
}

// Stacks the diagram and an optional description, then wraps both in a context menu region that
// decides its items at the moment of the press. The handlers keep copies of the relationship or
// its nodes, because a rebuild may replace the state's list while a menu is open.
QWidget* MemoryNodeDetailsSheet::relationshipEntry(const ResolvedRelationship& relationship) {
  const QString label =
      formatKnowledgeGraphRelationshipLabel(QString::fromStdString(relationship.relationshipType), relationship.confidence);
  auto* entry = new QWidget;
  auto* column = new QVBoxLayout(entry);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(4);
  auto* diagram = new RelationshipEdgeDiagram(relationship.source, relationship.target, label, state_->entityId());
  // Lets the handlers below notice that the sheet has gone and do nothing, instead of using a
  // dangling this.
  QPointer<MemoryNodeDetailsSheet> self(this);
  diagram->onOpenSource = [self, node = relationship.source] {
    if (self) self->state_->openRelated(node);
  };
  diagram->onOpenTarget = [self, node = relationship.target] {
    if (self) self->state_->openRelated(node);
  };
  column->addWidget(diagram);
  if (relationship.description && !QString::fromStdString(*relationship.description).trimmed().isEmpty()) {
    // Uses rich text, unlike the other labels here, because the helper returns HTML. Blank
    // descriptions were filtered out above and leave no empty gap.
    auto* description = new QLabel(knowledgeGraphColoredHtml(
        QString::fromStdString(*relationship.description),
        qColorOf(withAlpha(knowledgeGraphStrokeColor(knowledgeGraphTheme().darkTones), 248))));
    description->setObjectName(QStringLiteral("RelationshipDescription"));
    description->setTextFormat(Qt::RichText);
    description->setWordWrap(true);
    description->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    column->addWidget(description);
  }
  // Starts with no items; the filter below supplies them before each menu.
  auto* region = new ContextMenuRegion(entry, {});
  region->setObjectName(QStringLiteral("RelationshipEntry"));
  QPointer<RelationshipEdgeDiagram> shown(diagram);
  QPointer<ContextMenuRegion> regionPointer(region);
  // Returns false, leaving the items alone, if the sheet, the diagram or the region no longer
  // exists. Otherwise it replaces the items to suit the pressed spot and returns true.
  region->setSecondaryPressFilter([self, shown, regionPointer, relationship](const QPointF& global) {
    if (!self || !shown || !regionPointer) return false;
    MenuItems items;
    // The press arrives in global coordinates and is mapped into the diagram to test it against
    // the two ends. On the target end the menu holds just "Details..." for the target node;
    // anywhere else in the entry, the description included, it offers editing and deleting the
    // relationship.
    if (const auto end = shown->endAt(shown->mapFromGlobal(global))) {
      const MemoryGraphNode node = *end == RelationshipEdgeDiagram::End::source ? relationship.source
                                                                                 : relationship.target;
      items.push_back(MenuItem::action(QStringLiteral("Details..."), icons::kInfo, [self, node] {
        if (self) self->state_->openRelated(node);
      }));
    } else {
      items.push_back(MenuItem::action(QStringLiteral("Edit relationship"), icons::kPencil, [self, relationship] {
        if (self) self->editRelationship(relationship);
      }));
      auto remove = MenuItem::action(QStringLiteral("Delete relationship"), icons::kTrash, [self, relationship] {
        if (self) self->deleteRelationship(relationship);
      });
      // Must be set before the item is moved into the list on the next line.
      remove.destructive = true;
      items.push_back(std::move(remove));
    }
    regionPointer->setItems(std::move(items));
    return true;
  });
  return region;
}

// Starts the editor with the loaded record's context and falls back to the graph node's. With "A"
// in the record and "B" in the node it starts with "A"; if the record's value is null or missing
// it starts with "B"; with neither it is empty. Only an answer without a value is ignored, so
// clearing the text still saves an empty context.
void MemoryNodeDetailsSheet::editContext() {
  if (state_->isBusy()) return;
  const Json& record = state_->nodeRecord();
  const QString current = QString::fromStdString(record.contains("context") && record["context"].is_string()
                                                     ? record["context"].get<std::string>()
                                                     : state_->node().context.value_or(std::string()));
  QPointer<MemoryNodeDetailsSheet> self(this);
  showEditEntityContextDialog(this, current).then(this, [self](const std::optional<QString>& text) {
    if (self && text) self->state_->saveContext(*text).ignore();
  });
}

// The context menu entries are not disabled while busy, so the check has to be here; the call then
// returns without a message. The captured copy tells the state which relationship the request
// changes.
void MemoryNodeDetailsSheet::editRelationship(const ResolvedRelationship& relationship) {
  if (state_->isBusy()) return;
  QPointer<MemoryNodeDetailsSheet> self(this);
  showRelationshipEditDialog(this, relationship)
      .then(this, [self, relationship](const std::optional<RelationshipEditRequest>& request) {
        if (self && request) self->state_->saveRelationship(relationship, *request).ignore();
      });
}

// The prompt names the normalized type and both ends, while the state receives the relationship
// unchanged, with its type as stored.
void MemoryNodeDetailsSheet::deleteRelationship(const ResolvedRelationship& relationship) {
  if (state_->isBusy()) return;
  QPointer<MemoryNodeDetailsSheet> self(this);
  confirmDeleteMemoryRelationship(this, QString::fromStdString(normalizedRelationshipType(relationship.relationshipType)),
                                  QString::fromStdString(relationship.source.name),
                                  QString::fromStdString(relationship.target.name))
      .then(this, [self, relationship](bool confirmed) {
        if (self && confirmed) self->state_->deleteRelationship(relationship).ignore();
      });
}

// Two waits follow each other, the confirmation and the deletion, and the sheet may vanish during
// either, so the pointer is checked after both. The sheet closes only if the state reports true;
// otherwise it stays open on the entity.
void MemoryNodeDetailsSheet::deleteEntity() {
  if (state_->isBusy()) return;
  QPointer<MemoryNodeDetailsSheet> self(this);
  confirmDeleteMemoryEntity(this, QString::fromStdString(state_->name())).then(this, [self](bool confirmed) {
    if (!self || !confirmed) return;
    self->state_->deleteEntity().then(self, [self](bool deleted) {
      if (self && deleted) self->closeSheet();
    });
  });
}

}  // namespace tandrel::studio
