/*
 * Builds the body of the chat page from a thread list, a header and two stacked bodies, and keeps
 * them in step with the params its owner hands in. Data flows one way: new params replace the old
 * ones, the debug filter is reconsidered, then the list, composer, header and debug table are
 * refreshed from them. The three selects stand apart from that path: each listens to the model
 * controller, rereads its content on a change and sends the user's choice back to the controller.
 * Debug rows are compared by pointer with the last ones given, so a growing thread costs only its
 * new rows.
 */
#include "tandrel_studio/home/managed_agent_thread_view.h"

#include "components/chat/thread/chat_thread_list_view.h"
#include "components/data_grid/in_memory/in_memory_table.h"
#include "components/ui/searchable_select.h"
#include "components/ui/studio_theme.h"
#include "conversation/dataset_threads/dataset_chat_model_controller.h"
#include "tandrel_studio/home/choice_tabs.h"

#include <QFrame>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStackedLayout>
#include <QVBoxLayout>

#include <algorithm>
#include <unordered_map>

namespace tandrel::studio {
namespace {

constexpr double kThreadSelectInertOpacity = 0.55;

// A debug row's six texts, made when the grid first reads one of them.
class ManagedAgentDebugRowTexts final : public data_grid::InMemoryTableRow {
public:
  // Holds its own copy of the row's pointer, since the texts are made later, on the first read,
  // and need the row then.
  explicit ManagedAgentDebugRowTexts(chat::DatasetChatDebugRowPtr row) : row_(std::move(row)) {}
  [[nodiscard]] const QStringList& texts() const override {
    // The first call runs the whole conversion, JSON of the data included; later calls return the
    // stored list. The cache is mutable because the grid reads rows through const pointers.
    if (!texts_) texts_ = managedAgentDebugTableRow(*row_);
    return *texts_;
  }

private:
  chat::DatasetChatDebugRowPtr row_;
  mutable std::optional<QStringList> texts_;
};

// The value's own option, found by value.
const ManagedAgentSelectOption* threadSelectOption(const ManagedAgentSelectContent& content, const QString& value) {
  // Null when no option has the value. The closed text then falls back to the value itself, while
  // choose() drops the choice.
  for (const auto& option : content.options) {
    if (option.value == value) return &option;
  }
  return nullptr;
}

}  // namespace

// ---- ManagedAgentThreadSelect

ManagedAgentThreadSelect::ManagedAgentThreadSelect(Kind kind, chat::DatasetChatModelController& models,
                                                   QWidget* parent)
    : QWidget(parent), kind_(kind), models_(models), select_(new SearchableSelect) {
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  select_->setSearchable(kind_ == Kind::model);
  select_->setMaximumWidth(kind_ == Kind::model ? 260 : 160);
  select_->setMinimumWidth(kind_ == Kind::model ? 90 : 64);
  select_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  // Both callbacks capture this and read content_ and models_ when they run, so they follow every
  // later refresh without being set again.
  select_->setOnChanged([this](const QString& value) { choose(value); });
  // Closed, the model select names the model alone (its list reads
  // "provider / model"); the others show their option as listed.
  select_->setClosedText([this](const QString& value) {
    // The controller's own closed text counts only for the value it currently holds. For another
    // value the text is looked up below: first the bare model name among the controller's options,
    // then the listed text, then the raw value.
    if (value == content_.value && !content_.closedText.isEmpty()) return content_.closedText;
    // A value chosen in the list shows before the controller has heard of it.
    if (kind_ == Kind::model) {
      for (const auto& option : models_.options()) {
        if (QString::fromStdString(option.key()) == value) return QString::fromStdString(option.model);
      }
    }
    const auto* option = threadSelectOption(content_, value);
    return option ? option->text : value;
  });
  opacity_ = new QGraphicsOpacityEffect(select_);
  select_->setGraphicsEffect(opacity_);
  layout->addWidget(select_);
  // The closed select shows a label inside its button: the button's own name says what it chooses.
  select_->button()->setAccessibleName(kind_ == Kind::model    ? QStringLiteral("Model")
                                       : kind_ == Kind::output ? QStringLiteral("Output")
                                                               : QStringLiteral("Voice"));
  setObjectName(kind_ == Kind::model ? "ManagedAgentThreadModelSelect"
                : kind_ == Kind::output ? "ManagedAgentThreadOutputSelect"
                                        : "ManagedAgentThreadVoiceSelect");
  // The first refresh() is called by hand, as the listener only brings later changes. The
  // controller is held by reference and must outlive this widget.
  listening_ = models_.addListener([this] { refresh(); });
  refresh();
}

void ManagedAgentThreadSelect::refresh() {
  ManagedAgentSelectContent next = kind_ == Kind::model    ? managedAgentModelSelect(models_)
                                   : kind_ == Kind::output ? managedAgentOutputSelect(models_)
                                                           : managedAgentVoiceSelect(models_);
  // Compared before content_ is overwritten. The key and the number of options stand for the whole
  // list: while both stay equal the select keeps the options it has, and only the value, the inert
  // state and the visibility are set again.
  const bool sameOptions = next.key == content_.key && next.options.size() == content_.options.size();
  content_ = std::move(next);
  if (!sameOptions) {
    std::vector<SelectOption> options;
    for (const auto& option : content_.options) options.push_back({option.value, option.text});
    select_->setOptions(std::move(options));
  }
  // Set after the options, so that the value is looked up in the list it belongs to.
  select_->setValue(content_.value);
  inert_ = managedAgentSelectsInert(models_);
  opacity_->setOpacity(inert_ ? kThreadSelectInertOpacity : 1.0);
  // Inertness is applied to mouse, focus and button separately, so neither a click nor the
  // keyboard opens the select; choose() also checks inert_ for a choice that still arrives.
  select_->setAttribute(Qt::WA_TransparentForMouseEvents, inert_);
  select_->setFocusPolicy(inert_ ? Qt::NoFocus : Qt::StrongFocus);
  select_->button()->setEnabled(!inert_);
  setVisible(content_.shown);
  update();
}

void ManagedAgentThreadSelect::choose(const QString& value) {
  // Covers a list that was already open when a turn began: its choice is dropped.
  if (inert_) return;
  switch (kind_) {
    case Kind::model:
      // The select knows only key texts, but changeModel() takes the controller's own option, so
      // the key is matched back to it. A key that is no longer offered changes nothing.
      for (const auto& option : models_.options()) {
        if (QString::fromStdString(option.key()) == value) {
          models_.changeModel(option).ignore();
          return;
        }
      }
      return;
    case Kind::output:
      // Only a value among the options last read from the controller is passed on; the same holds
      // for the voice below.
      if (threadSelectOption(content_, value)) models_.selectOutputModality(value.toStdString());
      return;
    case Kind::voice:
      if (threadSelectOption(content_, value)) models_.changeVoice(value.toStdString()).ignore();
      return;
  }
}

// ---- ManagedAgentThreadDebugTable

ManagedAgentThreadDebugTable::ManagedAgentThreadDebugTable(QWidget* parent)
    : QWidget(parent),
      room_(new QWidget),
      empty_(new QLabel(QStringLiteral("No in-memory thread messages"))),
      path_(new QLabel) {
  setObjectName(QStringLiteral("ManagedAgentThreadDebugTable"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(15, 0, 15, 15);
  column->setSpacing(6);
  data_grid::InMemoryTableOptions options;
  options.columns = kManagedAgentDebugColumns;
  options.height = 0;  // the room's, once laid out
  options.maxColumnWidth = 640;
  options.maxRowHeight = 300;
  options.fittedRows = kFittedRows;
  table_ = new data_grid::InMemoryTable(options);
  // StackAll keeps both layers visible at once: the empty text lies over the grid. It lets mouse
  // events through, so the grid under it stays usable, and setRows() only has to show or hide the
  // label.
  auto* over = new QStackedLayout(room_);
  over->setStackingMode(QStackedLayout::StackAll);
  empty_->setAlignment(Qt::AlignCenter);
  empty_->setAttribute(Qt::WA_TransparentForMouseEvents);
  setTextStyle(empty_, "muted");
  over->addWidget(empty_);
  auto* top = new QWidget;
  auto* topColumn = new QVBoxLayout(top);
  topColumn->setContentsMargins(0, 0, 0, 0);
  topColumn->addWidget(table_);
  // Takes up the room left under a short grid, which keeps the table at the top.
  topColumn->addStretch(1);
  over->addWidget(top);
  empty_->raise();
  column->addWidget(room_, 1);
  // The grid's height is an option rather than a layout result, so the room's resizes are watched
  // to pass its height on.
  room_->installEventFilter(this);
  path_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  path_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  setTextStyle(path_, "muted");
  column->addWidget(path_);
}

bool ManagedAgentThreadDebugTable::eventFilter(QObject* watched, QEvent* event) {
  // The room already has its new height when the resize event arrives. The event is not consumed,
  // so the room still handles it itself.
  if (watched == room_ && event->type() == QEvent::Resize) fitHeight();
  return QWidget::eventFilter(watched, event);
}

void ManagedAgentThreadDebugTable::fitHeight() {
  // The grid scrolls itself within the room it has (the table adds 4 above
  // and below it).
  const double height = std::max(0, room_->height() - 8);
  // A resize that changes only the width leaves the height equal and stops here, without setting
  // the options again. For example, a room 408 high gives 400, and one 5 high gives 0 rather than
  // -3.
  if (table_->options().height == height) return;
  auto options = table_->options();
  options.height = height;
  table_->setOptions(std::move(options));
}

void ManagedAgentThreadDebugTable::setRows(const std::string& threadPath,
                                           const std::vector<chat::DatasetChatDebugRowPtr>& rows,
                                           const std::optional<std::string>& filter) {
  const QString path = QString::fromStdString(threadPath);
  if (path_->text() != path) path_->setText(path);
  // Rows at the same places as last time, under the same filter, stay as
  // they are: a thread that grows hands over its old rows again.
  std::size_t kept = 0;
  // A cached shown flag holds only for the filter it was computed under, so another filter keeps
  // nothing here. Rows are compared by pointer: a row changed in place would count as the same, so
  // a changed row has to come as a new object.
  if (filter == filter_) {
    while (kept < rows.size() && kept < cached_.size() && rows[kept] == cached_[kept].row) ++kept;
  }
  std::size_t shownKept = 0;
  // shown_ lists the shown rows in the order of cached_, so the kept rows' part is its beginning.
  // With three rows kept and two of them shown, shown_ is cut to its first two entries and the
  // rest is appended again.
  for (std::size_t i = 0; i < kept; ++i) shownKept += cached_[i].shown ? 1 : 0;
  // The texts of the rest, by address, kept for rows seen before.
  std::unordered_map<const chat::DatasetChatDebugRow*, std::shared_ptr<const data_grid::InMemoryTableRow>> made;
  // Saves the texts before the resize drops their entries. After a change of filter this is every
  // cached row, so the new filter reuses texts already made. The texts hold their row's pointer as
  // well, which keeps the addresses used as keys meaningful.
  for (std::size_t i = kept; i < cached_.size(); ++i) made.emplace(cached_[i].row.get(), std::move(cached_[i].texts));
  cached_.resize(kept);
  filter_ = filter;
  shown_.resize(shownKept);
  for (std::size_t i = kept; i < rows.size(); ++i) {
    CachedRow entry{rows[i], nullptr, managedAgentDebugRowShown(*rows[i], filter)};
    if (const auto found = made.find(rows[i].get()); found != made.end()) entry.texts = std::move(found->second);
    // Empty for a row not seen before, and also for one listed twice, since its first occurrence
    // has moved the saved texts out of the map. Creating the object is cheap, as the conversion
    // waits for the first read.
    if (!entry.texts) entry.texts = std::make_shared<const ManagedAgentDebugRowTexts>(rows[i]);
    if (entry.shown) shown_.push_back(entry.texts);
    cached_.push_back(std::move(entry));
  }
  empty_->setVisible(shown_.empty());
  table_->updateRows(shown_);
}

// ---- ManagedAgentChatThreadView

ManagedAgentChatThreadView::ManagedAgentChatThreadView(ManagedAgentChatThreadViewParams params, QWidget* parent)
    : QWidget(parent), params_(std::move(params)) {
  setObjectName(QStringLiteral("ManagedAgentChatThreadView"));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);

  chat::ChatThreadListViewParams list;
  list.chatClient = params_.chatClient;
  list.path = kManagedAgentThreadListPath;
  list.selectedThreadPath = params_.selectedThreadPath;
  list.onSelectedThreadPathChanged = params_.onSelectedThreadPathChanged;
  list.onThreadSelected = params_.onThreadSelected;
  list_ = new chat::ChatThreadListView(std::move(list));
  list_->setFixedWidth(kListWidth);
  row->addWidget(list_);
  auto* divider = new QFrame;
  divider->setFrameShape(QFrame::VLine);
  divider->setFixedWidth(1);
  divider->setObjectName(QStringLiteral("ManagedAgentThreadDivider"));
  row->addWidget(divider);

  auto* right = new QWidget;
  auto* column = new QVBoxLayout(right);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  auto* header = new QWidget;
  auto* headerRow = new QHBoxLayout(header);
  headerRow->setContentsMargins(15, 10, 15, 10);
  headerRow->setSpacing(0);
  chatHeader_ = new QWidget;
  auto* selects = new QHBoxLayout(chatHeader_);
  selects->setContentsMargins(0, 0, 0, 0);
  selects->setSpacing(8);
  // Without a controller the three selects are not made and their accessors return null; the
  // header then holds just the stretch and the tabs.
  if (params_.modelController) {
    model_ = new ManagedAgentThreadSelect(ManagedAgentThreadSelect::Kind::model, *params_.modelController);
    output_ = new ManagedAgentThreadSelect(ManagedAgentThreadSelect::Kind::output, *params_.modelController);
    voice_ = new ManagedAgentThreadSelect(ManagedAgentThreadSelect::Kind::voice, *params_.modelController);
    for (auto* select : {model_, output_, voice_}) selects->addWidget(select);
  }
  selects->addStretch(1);
  debugHeader_ = new QWidget;
  auto* filterRow = new QHBoxLayout(debugHeader_);
  filterRow->setContentsMargins(0, 0, 0, 0);
  filterSelect_ = new SearchableSelect;
  filterSelect_->setObjectName(QStringLiteral("ManagedAgentDebugTypeFilterSelect"));
  filterSelect_->setSearchable(false);
  // At most 280: a narrow window squeezes the filter as it does the selects,
  // before the tabs.
  filterSelect_->setMaximumWidth(kFilterWidth);
  filterSelect_->setMinimumWidth(120);
  filterSelect_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  filterSelect_->setOnChanged([this](const QString& value) {
    // The "All types" entry has the empty text as its value, which becomes no filter here;
    // refreshHeader() maps no filter back to the empty text.
    setDebugFilter(value.isEmpty() ? std::nullopt : std::optional<std::string>(value.toStdString()));
  });
  filterRow->addWidget(filterSelect_, 1);
  filterRow->addStretch(1);
  headerRow->addWidget(chatHeader_, 1);
  headerRow->addWidget(debugHeader_, 1);
  tabs_ = new ChoiceTabs({QStringLiteral("chat"), QStringLiteral("debug")}, kTabsWidth,
                         [this](int index) { setTab(index == 1 ? ManagedAgentChatTab::debug : ManagedAgentChatTab::chat); });
  // At most 260: a narrow window squeezes the tabs before the selects.
  tabs_->setMinimumWidth(120);
  headerRow->addWidget(tabs_);
  column->addWidget(header);

  auto* bodies = new QWidget;
  bodies_ = new QStackedLayout(bodies);
  chatBody_ = new QWidget;
  auto* chatColumn = new QVBoxLayout(chatBody_);
  chatColumn->setContentsMargins(0, 0, 0, 0);
  bodies_->addWidget(chatBody_);
  table_ = new ManagedAgentThreadDebugTable;
  bodies_->addWidget(table_);
  column->addWidget(bodies, 1);
  row->addWidget(right, 1);

  // Comes last because it makes the composer inside chatBody_ and fills table_, both of which must
  // exist by now.
  applyParams();
  refreshHeader();
}

ManagedAgentChatThreadView::~ManagedAgentChatThreadView() {
  // Composers on their way out still know the page's controllers, which go
  // after this view.
  for (auto& retired : retired_) delete retired.data();
}

void ManagedAgentChatThreadView::setParams(ManagedAgentChatThreadViewParams params) {
  // Copied before params_ is replaced, as the filter rule compares the old path with the new one.
  // debugTypes() reads params_, so it must be called after the replacement: a filter whose type
  // has no row left is cleared.
  const std::string previousPath = params_.threadPath;
  params_ = std::move(params);
  filter_ = managedAgentKeptDebugFilter(filter_, previousPath, params_.threadPath, debugTypes());
  // Starts from the list's present params, so the fields not set here, such as its path, stay as
  // the constructor gave them.
  chat::ChatThreadListViewParams list = list_->params();
  list.chatClient = params_.chatClient;
  list.selectedThreadPath = params_.selectedThreadPath;
  list.onSelectedThreadPathChanged = params_.onSelectedThreadPathChanged;
  list.onThreadSelected = params_.onThreadSelected;
  list_->setParams(std::move(list));
  applyParams();
  refreshHeader();
}

void ManagedAgentChatThreadView::applyParams() {
  // True on the first call, when there is no composer yet, and whenever the key changes. With an
  // equal key the same widget takes the new params, so its draft survives.
  if (!composer_ || composerKey_ != params_.composerKey) {
    if (composer_) {
      // Called back from the old composer's own flow: it goes after this turn.
      composer_->hide();
      composer_->deleteLater();
      // Forgets composers deleted meanwhile, so the list does not grow with every change of key.
      std::erase_if(retired_, [](const QPointer<chat::NewChatThread>& old) { return old.isNull(); });
      retired_.emplace_back(composer_.data());
    }
    composerKey_ = params_.composerKey;
    composer_ = new chat::NewChatThread(params_.composer, chatBody_);
    chatBody_->layout()->addWidget(composer_);
    composer_->show();
  } else {
    composer_->setParams(params_.composer);
  }
  // Runs whichever tab is chosen, so the table is up to date when the user switches to it.
  refreshDebug();
}

void ManagedAgentChatThreadView::setTab(ManagedAgentChatTab tab) {
  tab_ = tab;
  refreshHeader();
  refreshDebug();
}

void ManagedAgentChatThreadView::setDebugFilter(std::optional<std::string> filter) {
  filter_ = std::move(filter);
  refreshHeader();
  refreshDebug();
}

void ManagedAgentChatThreadView::refreshHeader() {
  const bool debug = tab_ == ManagedAgentChatTab::debug;
  tabs_->setChosen(debug ? 1 : 0);
  // The indexes follow the order in which the bodies were added, chat 0 and debug 1, which is also
  // the order of the tabs.
  bodies_->setCurrentIndex(debug ? 1 : 0);
  chatHeader_->setVisible(!debug);
  debugHeader_->setVisible(debug);
  std::vector<SelectOption> options{{QString(), QStringLiteral("All types")}};
  for (const auto& type : debugTypes()) {
    const QString full = QString::fromStdString(type);
    // The full type is the value and the short label only its text, because the filter is compared
    // with the rows' full types.
    options.push_back({full, managedAgentShortTypeLabel(full)});
  }
  filterSelect_->setOptions(std::move(options));
  filterSelect_->setValue(filter_ ? QString::fromStdString(*filter_) : QString());
}

void ManagedAgentChatThreadView::refreshDebug() {
  table_->setRows(params_.threadPath, params_.debugRows, filter_);
}

}  // namespace tandrel::studio
