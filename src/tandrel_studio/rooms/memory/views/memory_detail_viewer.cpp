/*
 * Shows one memory store: a toolbar of actions, a busy bar, a status line, an error box, and below
 * them either the knowledge graph or the rows of the last query. Buttons and dialogs only start
 * work on the state and ignore the futures they get; results and errors come back through the
 * state's listener. It runs showState, which sets the widgets from the state as a whole and not
 * from what changed. A click on a row goes the same way, through the state and back, and signals
 * are blocked while the list is filled so that this does not loop.
 */
#include "tandrel_studio/rooms/memory/views/memory_detail_viewer.h"

#include "components/ui/context_menu.h"
#include "components/ui/list_rows.h"
#include "components/ui/glyph_icon.h"
#include "components/ui/menu_button.h"
#include "components/ui/page_views.h"
#include "components/ui/studio_fonts.h"
#include "components/ui/studio_theme.h"
#include "tandrel_studio/accounts/failure_display.h"
#include "tandrel_studio/rooms/datasets/json_value_text.h"
#include "tandrel_studio/rooms/memory/memory_detail_texts.h"
#include "tandrel_studio/rooms/memory/views/knowledge_graph_view.h"
#include "tandrel_studio/rooms/memory/views/memory_detail_dialogs.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace tandrel::studio {
namespace {

constexpr int kMemoryDetailBusyBarHeight = 2;


// A muted line of text cut with an ellipsis at its width.
class MemoryStatusLabel final : public QLabel {
public:
  MemoryStatusLabel() {
    setTextStyle(this, "muted");
    // The width of the text is ignored, so a long status cannot widen the viewer or keep it from
    // shrinking; the layout decides the width and the text is cut to it.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  }
  void setFullText(const QString& text) {
    full_ = text;
    elide();
  }
  // The text before cutting; QLabel's own text() may end in an ellipsis.
  [[nodiscard]] const QString& fullText() const { return full_; }

protected:
  void resizeEvent(QResizeEvent* event) override {
    QLabel::resizeEvent(event);
    // Cuts again from the full text, so widening the label brings back words that were hidden.
    elide();
  }

private:
  void elide() { setText(fontMetrics().elidedText(full_, Qt::ElideRight, std::max(0, width()))); }
  QString full_;
};

QPushButton* memoryDetailButton(const QString& text) {
  auto* button = new QPushButton(text);
  setButtonVariant(button, "outline");
  setButtonSize(button, "sm");
  button->setCursor(Qt::PointingHandCursor);
  return button;
}

QFrame* divider() {
  auto* line = new QFrame;
  line->setFixedHeight(1);
  line->setStyleSheet(QString());
  // A plain widget paints its Window colour only with this on; without it the line would not show.
  line->setAutoFillBackground(true);
  QPalette palette = line->palette();
  palette.setColor(QPalette::Window, color(colors::kBorder));
  line->setPalette(palette);
  return line;
}

QFrame* roundedPanel() {
  auto* panel = new QFrame;
  // Sets no colours or corners itself. The property is there for a style sheet rule to match.
  panel->setProperty("role", "card");
  return panel;
}

QLabel* smallSelectable(const QString& text, bool code) {
  auto* label = new QLabel(text);
  if (code) {
    label->setFont(codeFont(12));
  } else {
    setTextStyle(label, "small");
  }
  // Statements and JSON are shown as written, even where they contain something that looks like
  // markup.
  label->setTextFormat(Qt::PlainText);
  label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  label->setWordWrap(true);
  return label;
}

}  // namespace

// The name and the namespace are moved into state_, so graph_ takes them back from the state
// instead of from the emptied parameters. state_ therefore has to be initialised before graph_,
// and members are initialised in the order of their declaration, not of this list.
MemoryDetailViewer::MemoryDetailViewer(RoomClient& room, std::string memoryName, MemoryNamespace namespacePath,
                                       QWidget* parent)
    : QWidget(parent),
      state_(std::make_unique<MemoryDetailState>(room, std::move(memoryName), std::move(namespacePath))),
      askInput_(new QLineEdit),
      ask_(memoryDetailButton(QStringLiteral("Ask"))),
      ingest_(memoryDetailButton(QStringLiteral("Ingest"))),
      query_(memoryDetailButton(QStringLiteral("Query"))),
      optimize_(memoryDetailButton(QStringLiteral("Optimize"))),
      refresh_(memoryDetailButton(QStringLiteral("Refresh"))),
      busyBar_(new QProgressBar),
      status_(new MemoryStatusLabel),
      askDetails_(glyphButton(icons::kInfo, 14, "icon-sm", QStringLiteral("Ask Details"))),
      alertSlot_(new QWidget),
      main_(new QStackedWidget),
      graph_(new KnowledgeGraphView(state_->room(), state_->memoryName(), state_->namespacePath())) {
  setObjectName(QStringLiteral("MemoryDetailViewer"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  auto* toolbar = new RuledStrip;
  toolbar->setObjectName(QStringLiteral("RuledStrip"));
  auto* row = new QHBoxLayout(toolbar);
  row->setContentsMargins(12, 8, 12, 9);
  row->setSpacing(8);
  askInput_->setPlaceholderText(QStringLiteral("Ask memory"));
  askInput_->setMinimumWidth(80);
  row->addWidget(askInput_, 1);
  for (auto* button : {ask_, ingest_, query_, optimize_, refresh_}) row->addWidget(button);
  // The menu item keeps its callback for as long as the menu lives, so it holds the viewer by
  // QPointer.
  const QPointer<MemoryDetailViewer> self(this);
  MenuItems items;
  items.push_back(MenuItem::action(QStringLiteral("Memory Stats"), icons::kInfo, [self] {
    if (self) self->openMemoryStats();
  }));
  statsMenu_ = new ShadMenuButton(ShadMenuButton::standardTrigger(), std::move(items));
  row->addWidget(statsMenu_);
  column->addWidget(toolbar);

  busyBar_->setObjectName(QStringLiteral("MemoryBusyBar"));
  // Equal ends make Qt draw a moving bar without a percentage, as the length of an action is not
  // known.
  busyBar_->setRange(0, 0);
  busyBar_->setTextVisible(false);
  busyBar_->setFixedHeight(kMemoryDetailBusyBarHeight);
  // The bar's space stays when it is hidden, so nothing below moves.
  QSizePolicy keep = busyBar_->sizePolicy();
  keep.setRetainSizeWhenHidden(true);
  busyBar_->setSizePolicy(keep);
  column->addWidget(busyBar_);

  auto* statusRow = new QHBoxLayout;
  statusRow->setContentsMargins(12, 4, 8, 4);
  statusRow->setSpacing(4);
  status_->setObjectName(QStringLiteral("MemoryStatusLine"));
  status_->setMinimumHeight(24);
  statusRow->addWidget(status_, 1);
  statusRow->addWidget(askDetails_);
  column->addLayout(statusRow);

  // A layout made with a widget as its parent installs itself there, which is why layout() finds
  // it on the next line. showState adds the alert to it later.
  new QVBoxLayout(alertSlot_);
  alertSlot_->layout()->setContentsMargins(12, 0, 12, 8);
  column->addWidget(alertSlot_);

  main_->addWidget(graph_);
  // Creates the row list and the labels that the connections and showState below use, so it must
  // come before them.
  queryPanels_ = buildQueryPanels();
  main_->addWidget(queryPanels_);
  column->addWidget(main_, 1);

  connect(ask_, &QPushButton::clicked, this, [this] { runAsk(); });
  // The buttons are disabled while the state is busy, but the input is not, so the return key
  // needs its own check.
  connect(askInput_, &QLineEdit::returnPressed, this, [this] {
    if (!state_->isBusy()) runAsk();
  });
  connect(ingest_, &QPushButton::clicked, this, [this] { openIngestDialog(); });
  connect(query_, &QPushButton::clicked, this, [this] { openQueryDialog(); });
  connect(optimize_, &QPushButton::clicked, this, [this] { state_->optimize().ignore(); });
  connect(refresh_, &QPushButton::clicked, this, [this] { state_->refresh().ignore(); });
  connect(askDetails_, &QPushButton::clicked, this, [this] { openAskDetails(); });
  // A row of -1 means the list has no current row and is not passed on. An index the state already
  // holds is dropped as well, so nothing is selected twice.
  connect(rowList_, &QListWidget::currentRowChanged, this, [this](int index) {
    if (index >= 0 && state_->selectedQueryRow() != index) state_->selectQueryRow(index);
  });

  // The order matters: first listen, then show the state as it stands, then start the first load,
  // whose progress and result arrive through the listener.
  stateChanged_ = state_->addListener([this] { showState(); });
  showState();
  state_->refresh().ignore();
}

MemoryDetailViewer::~MemoryDetailViewer() = default;

// Null while no error is shown. The pointer is only good until the next showState, which may
// delete the alert.
Alert* MemoryDetailViewer::errorAlert() const { return alert_.data(); }

bool MemoryDetailViewer::showsQuery() const { return main_->currentWidget() == queryPanels_; }

// Builds the query page: statement and rows on the left, the JSON of the selected row on the
// right. It only creates the widgets and keeps the ones that showQueryRows fills.
QWidget* MemoryDetailViewer::buildQueryPanels() {
  auto* panels = new QWidget;
  panels->setObjectName(QStringLiteral("MemoryQueryPanels"));
  auto* sides = new QHBoxLayout(panels);
  sides->setContentsMargins(12, 0, 12, 12);
  sides->setSpacing(12);

  auto* left = roundedPanel();
  auto* leftColumn = new QVBoxLayout(left);
  leftColumn->setContentsMargins(12, 10, 12, 10);
  leftColumn->setSpacing(6);
  queryHeading_ = new QLabel;
  setTextStyle(queryHeading_, "title");
  leftColumn->addWidget(queryHeading_);
  queryStatement_ = smallSelectable(QString(), true);
  queryStatement_->setObjectName(QStringLiteral("MemoryQueryStatement"));
  leftColumn->addWidget(queryStatement_);
  leftColumn->addWidget(divider());
  // This text and the row list below share one place with the same stretch; showQueryRows makes
  // exactly one of them visible.
  noRows_ = new CenteredText(QStringLiteral("No rows returned."));
  noRows_->setTextStyle("muted");
  leftColumn->addWidget(noRows_, 1);
  rowList_ = new QListWidget;
  rowList_->setObjectName(QStringLiteral("MemoryQueryRows"));
  rowList_->setFrameShape(QFrame::NoFrame);
  rowList_->setWordWrap(true);
  rowList_->setTextElideMode(Qt::ElideRight);
  // Lets the list measure one item and use that size for them all. It holds because showQueryRows
  // gives each item the same size hint.
  rowList_->setUniformItemSizes(true);
  rowList_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  QFont small = rowList_->font();
  small.setPixelSize(12);
  rowList_->setFont(small);
  leftColumn->addWidget(rowList_, 1);

  auto* right = roundedPanel();
  auto* rightColumn = new QVBoxLayout(right);
  rightColumn->setContentsMargins(12, 10, 12, 10);
  rightColumn->setSpacing(6);
  auto* heading = new QLabel(QStringLiteral("Details"));
  setTextStyle(heading, "title");
  rightColumn->addWidget(heading);
  rightColumn->addWidget(divider());
  details_ = smallSelectable(QString(), true);
  details_->setObjectName(QStringLiteral("MemoryQueryDetails"));
  // Undoes the wrapping set by smallSelectable: long JSON lines keep their indentation and are
  // scrolled sideways.
  details_->setWordWrap(false);
  auto* scroll = new QScrollArea;
  scroll->setWidget(details_);
  // Lets the label fill the viewport when the JSON is short, so the text stays at the top left.
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  rightColumn->addWidget(scroll, 1);

  sides->addWidget(left, 1);
  sides->addWidget(right, 1);
  return panels;
}

void MemoryDetailViewer::runAsk() { state_->ask(askInput_->text()).ignore(); }

void MemoryDetailViewer::openQueryDialog() {
  showQueryDialog(this).then(this, [this](const std::optional<std::string>& statement) {
    // The dialog answers none when cancelled and an empty string when the statement was cleared;
    // neither runs a query.
    if (statement && !statement->empty()) state_->query(*statement).ignore();
  });
}

void MemoryDetailViewer::openIngestDialog() {
  showIngestDialog(this).then(this, [this](const std::optional<IngestMemoryDialogResult>& answer) {
    if (answer) state_->ingest(*answer).ignore();
  });
}

void MemoryDetailViewer::openAskDetails() {
  // The payload is turned into text as the sheet opens, so an ask finished later does not change a
  // sheet already on screen.
  showAskDetailsSheet(this, state_->documentPath(), state_->askDetailsPayload()).ignore();
}

void MemoryDetailViewer::openMemoryStats() {
  showMemoryStatsSheet(this, state_->documentPath(), state_->statsSections()).ignore();
}

// Can run at any time and any number of times, as it reads the whole state afresh. It must not
// change the state itself, because it is the state's listener.
void MemoryDetailViewer::showState() {
  const auto& state = *state_;
  const bool busy = state.isBusy();
  for (auto* button : {ask_, ingest_, query_, optimize_, refresh_}) button->setEnabled(!busy);
  busyBar_->setVisible(busy);
  // The cast is valid because the constructor makes status_ a MemoryStatusLabel. While busy, the
  // busy label stands in for the last status, which returns afterwards.
  static_cast<MemoryStatusLabel*>(status_)->setFullText(busy ? state.busyLabel() : state.statusText().value_or(""));
  const bool ask = state.source() == MemoryVisualizationSource::ask;
  // The details button needs the ask view and something to show: a prompt is enough, even before
  // its result is there.
  askDetails_->setVisible(ask && (state.askPrompt() || state.askResult()));

  const QString errorText = state.actionError() ? failureText(state.actionError()) : QString();
  // An alert with the same text is kept, so repeated updates do not rebuild it. When the error is
  // gone or reads differently it is deleted at once, and alert_, a QPointer, turns null, which
  // lets the next test create the new one.
  if (alert_ && (!state.actionError() || alert_->text() != errorText)) delete alert_;
  if (state.actionError() && !alert_) {
    alert_ = new Alert(Alert::Variant::destructive, errorText);
    alert_->setTitle(QStringLiteral("Memory action failed"));
    alert_->setObjectName(QStringLiteral("MemoryActionFailed"));
    alert_->fillWidth();
    alertSlot_->layout()->addWidget(alert_);
  }
  // Hides the slot together with its margins, so no gap is left under the status line when there
  // is no error.
  alertSlot_->setVisible(alert_ != nullptr);

  if (ask) {
    // The prompt decides both the graph's header and the empty message: before the first ask the
    // text tells how to get a graph, after it that nothing matched.
    graph_->setGraph(state.askGraph(), state.askPrompt().has_value(),
                     state.askPrompt() ? QStringLiteral("No nodes matched the ask query.")
                                       : QStringLiteral("Use Ask to generate and view the knowledge graph."));
    main_->setCurrentWidget(graph_);
  } else {
    // Filled before the page is switched, so the old rows do not show first.
    showQueryRows();
    main_->setCurrentWidget(queryPanels_);
  }
}

void MemoryDetailViewer::showQueryRows() {
  const auto& results = state_->queryResults();
  const auto& rows = results.rows();
  queryHeading_->setText("Query Results (" + QString::number(rows.size()) + " rows)");
  const auto& statement = state_->lastQueryStatement();
  queryStatement_->setVisible(statement.has_value());
  queryStatement_->setText(QString::fromStdString(statement.value_or("")));
  noRows_->setVisible(rows.empty());
  rowList_->setVisible(!rows.empty());
  // The items are rebuilt only when the results hold other rows than those last shown. A mere
  // change of selection leaves the items alone.
  if (shownRows_ != results.sharedRows()) {
    shownRows_ = results.sharedRows();
    // Clearing and filling the list can change its current row, and the signal for that would
    // reach the state as if the user had chosen a row.
    const QSignalBlocker quiet(rowList_);
    rowList_->clear();
    const int lineHeight = rowList_->fontMetrics().lineSpacing();
    for (std::size_t i = 0; i < rows.size(); ++i) {
      auto* item = new QListWidgetItem(queryRowLabel(rows[i], i), rowList_);
      // Room for two lines of text and 8 more: a line spacing of 15 gives a height of 38. The
      // width of 0 leaves the width to the list. Text that does not fit can be read in full in the
      // tooltip.
      item->setSizeHint(QSize(0, 2 * lineHeight + 8));
      item->setToolTip(item->text());
    }
  }
  // The state's index is checked against the number of rows before it is used, and no valid index
  // becomes -1, which clears the list's current row.
  const auto selected = normalizedSelectedQueryRowIndex(state_->selectedQueryRow(), rows.size());
  {
    // The selection comes from the state here, so it must not be reported back to it. The blocker
    // above ended with its own block, so this one is needed too.
    const QSignalBlocker quiet(rowList_);
    rowList_->setCurrentRow(selected ? int(*selected) : -1);
  }
  // Follows the state and not the list, and is set on every pass, so the details change with the
  // selection even when the items stay.
  details_->setText(jsonValueToString(state_->queryDetails()));
}

}  // namespace tandrel::studio
