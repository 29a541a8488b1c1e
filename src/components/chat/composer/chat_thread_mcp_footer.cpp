/*
 * Shows a pill of badges for the connectors chosen for an agent, with a menu that lists, connects
 * and adds them. The chat controller holds the selection; the footer keeps the loaded list, the
 * test answers and the loading and connecting flags. Changes to these lead to rebuild(), which
 * hides the footer or redraws pill and menu from the current state. Opening the menu starts
 * refreshConnectorState(), which loads the list and tests its connectors. Refreshes can overlap,
 * so each takes a new `generation_` number and gives up after a wait if a later number has been
 * handed out.
 */
#include "components/chat/composer/chat_thread_mcp_footer.h"

#include "components/chat/kit/cycling_progress_indicator.h"
#include "components/ui/badge.h"
#include "components/ui/coordinated_context_menu.h"
#include "components/ui/flow_layout.h"
#include "components/ui/glyph_icon.h"
#include "components/ui/studio_fonts.h"
#include "components/ui/studio_theme.h"
#include "components/ui/toast.h"
#include "conversation/elements/chat_internal.h"
#include "conversation/threads/chat_thread_controller.h"
#include "core/errors.h"
#include "core/text_codec.h"
#include "tandrel/client/room_client.h"
#include "tandrel_agents/chat/chat_text.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>

namespace tandrel::chat {
namespace {

constexpr int kFooterSpinnerSize = 14;
constexpr int kBadgeSpacing = 4;

QWidget* footerSpinner() {
  auto* spinner = new CyclingProgressIndicator(2);
  spinner->setFixedSize(kFooterSpinnerSize, kFooterSpinnerSize);
  // showsSpinner() finds the spinner by this object name, so the two strings must stay equal.
  spinner->setObjectName(QStringLiteral("mcp-spinner"));
  return spinner;
}

// A menu row like the kit's entries, whose press does not close the menu:
// the label, then `trailing` at the end.
QPushButton* footerMenuRow(const QString& label, char32_t icon, QWidget* trailing, bool enabled,
                           std::function<void()> action) {
  auto* button = new QPushButton;
  studio::setButtonVariant(button, "ghost");
  studio::setButtonSize(button, "menu-item");
  button->setCursor(Qt::PointingHandCursor);
  button->setEnabled(enabled);
  button->setAccessibleName(label);
  auto* row = new QHBoxLayout(button);
  // A QPushButton sizes itself from its own text and icon, which are unset here. This constraint
  // makes the layout's minimum size the button's minimum, so the label and trailing widget are not
  // cut off.
  row->setSizeConstraint(QLayout::SetMinimumSize);
  row->setContentsMargins(8, 6, 8, 6);
  row->setSpacing(8);
  // A zero `icon` means no glyph; connector rows pass 0.
  if (icon) row->addWidget(new studio::GlyphView(icon, 16));
  auto* text = new QLabel(label);
  text->setObjectName(QStringLiteral("mcp-item-label"));
  if (!enabled) studio::setTextStyle(text, "muted");
  row->addWidget(text, 1);
  if (trailing) row->addWidget(trailing);
  QObject::connect(button, &QPushButton::clicked, button, [action = std::move(action)] {
    async::runGuarded([&] {
      if (action) action();
    }, "connector menu item");
  });
  return button;
}

// The connector and agent name are taken by value so that they live in the coroutine's frame while
// it is suspended. `room` is a plain pointer and must stay alive until the test ends.
async::Task<bool> testConnection(Connector connector, RoomClient* room, std::string agentName) {
  try {
    auto test = connector.isConnected(room->secrets(), agentName);
    co_return co_await test;
  } catch (const std::exception&) {
    // A test that fails counts as not connected.
    co_return false;
  }
}

}  // namespace

// The pill: paints its rounded frame and toggles the menu on a click.
class ChatThreadMcpFooter::Trigger final : public QWidget {
public:
  explicit Trigger(std::function<void()> onClick) : onClick_(std::move(onClick)) {
    setCursor(Qt::PointingHandCursor);
    setObjectName(QStringLiteral("mcp-trigger"));
  }

  // All of it on one line; narrower, the flow wraps it (height for width).
  [[nodiscard]] QSize sizeHint() const override {
    // Adds up the widths as if nothing wrapped. Items 40, 30 and 20 wide give 90, plus two gaps of
    // 4 and side margins of 8 each: 114. Empty items, such as hidden widgets, take neither width
    // nor a gap.
    auto* flow = layout();
    if (!flow) return QWidget::sizeHint();
    int width = 0;
    int height = 0;
    int shown = 0;
    for (int i = 0; i < flow->count(); ++i) {
      auto* item = flow->itemAt(i);
      if (item->isEmpty()) continue;
      const auto size = item->sizeHint();
      width += size.width();
      height = std::max(height, size.height());
      ++shown;
    }
    const auto margins = flow->contentsMargins();
    return {width + std::max(0, shown - 1) * kBadgeSpacing + margins.left() + margins.right(),
            height + margins.top() + margins.bottom()};
  }
  [[nodiscard]] QSize minimumSizeHint() const override { return layout() ? layout()->minimumSize() : QSize(); }

protected:
  void paintEvent(QPaintEvent* /*event*/) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(studio::color(underMouse() ? studio::colors::kRing : studio::colors::kBorder), 1));
    painter.setBrush(Qt::NoBrush);
    // The half-pixel inset centres the 1-pixel pen on whole pixels; without it the outline would
    // straddle two rows and be clipped at the edge.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // On one line the ends are half circles: 24 high gives 23 / 2 = 11.5. Wrapped to 50 high, 24.5
    // is capped at 14, so the pill becomes a rounded box.
    const double radius = std::min(box.height() / 2, 14.0);
    painter.drawRoundedRect(box, radius, radius);
  }
  // Hosts whose layouts do not ask for height for width still make room
  // for the wrapped lines.
  void resizeEvent(QResizeEvent* event) override {
    QWidget::resizeEvent(event);
    const int needed = layout() ? layout()->totalHeightForWidth(width()) : -1;
    // The test against the current minimum keeps this resize handler from triggering itself
    // endlessly. The minimum also shrinks again when a wider pill needs fewer lines.
    if (needed > 0 && minimumHeight() != needed) setMinimumHeight(needed);
  }
  // QWidget ignores presses by default, which would hand them to the parent. Accepting the press
  // keeps the click with the pill.
  void mousePressEvent(QMouseEvent* event) override { event->accept(); }
  void mouseReleaseEvent(QMouseEvent* event) override {
    // Letting go outside the pill abandons the click.
    if (event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint())) return;
    async::runGuarded([&] { onClick_(); }, "connector footer");
  }
  // paintEvent() picks the border colour from underMouse(), so entering and leaving must each ask
  // for a repaint.
  void enterEvent(QEnterEvent* /*event*/) override { update(); }
  void leaveEvent(QEvent* /*event*/) override { update(); }

private:
  std::function<void()> onClick_;
};

ChatThreadMcpFooter::ChatThreadMcpFooter(ChatThreadMcpFooterParameters parameters, QWidget* parent)
    : QWidget(parent), parameters_(std::move(parameters)) {
  room_ = parameters_.controller ? parameters_.controller->room() : nullptr;
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  trigger_ = new Trigger([this] {
    // Checked at click time, so the menu cannot be opened from the pill while a connector is being
    // connected.
    if (!connecting_) menuController_.toggle();
  });
  badges_ = new studio::FlowLayout(kBadgeSpacing, kBadgeSpacing, trigger_);
  badges_->setContentsMargins(8, 4, 8, 4);
  menu_ = new studio::CoordinatedShadContextMenu(trigger_, {}, menuController_, {}, this);
  layout->addWidget(menu_, 0, Qt::AlignLeft | Qt::AlignVCenter);
  layout->addStretch(1);
  menuListener_ = menuController_.addListener([this] { onConnectorPopoverChanged(); });
  listenToController();
  rebuild();
}

ChatThreadMcpFooter::~ChatThreadMcpFooter() {
  // Both callbacks capture `this`, so they are cancelled before anything is torn down. The menu is
  // deleted by hand because Qt would delete it as a child in QWidget's destructor, after
  // `menuController_` is already gone.
  menuListener_.cancel();
  controllerListener_.cancel();
  // The menu uses the menu controller; it goes first.
  delete menu_;
  menu_ = nullptr;
}

void ChatThreadMcpFooter::setParameters(ChatThreadMcpFooterParameters parameters) {
  // The old agent and room are noted before the move overwrites them. Names are compared trimmed,
  // so going from "helper" to "helper " does not count as a new agent.
  const auto previousAgent = chatTrimmed(parameters_.agentName);
  const auto* previousRoom = room_;
  const bool controllerChanged = parameters.controller != parameters_.controller;
  parameters_ = std::move(parameters);
  room_ = parameters_.controller ? parameters_.controller->room() : nullptr;
  if (controllerChanged) listenToController();
  if (previousAgent != chatTrimmed(parameters_.agentName) || previousRoom != room_) {
    if (parameters_.controller) parameters_.controller->clearMcpConnectorSelections();
    // Outdates a refresh still waiting on the old agent or room, so its answers cannot land in the
    // state cleared here.
    ++generation_;
    clearConnectorState();
    rebuild();
    (void)refreshConnectorState(menuController_.isOpen());
    return;
  }
  rebuild();
}

void ChatThreadMcpFooter::listenToController() {
  controllerListener_.cancel();
  if (!parameters_.controller) return;
  // The controller notifies on every keystroke too; the footer shows only
  // the toolkit flag and the selection.
  controllerListener_ = parameters_.controller->addListener([this] {
    // Rebuilding deletes and recreates the badges and menu items, so it is skipped while the
    // compared view is unchanged.
    if (controllerView() != shownControllerView_) rebuild();
  });
}

// Flattens what the footer shows of the controller into comparable strings: the toolkit flag, then
// one key per selected connector. With two selected this is "on", key, key. Order counts, so a
// reordered selection is also a change.
std::vector<std::string> ChatThreadMcpFooter::controllerView() const {
  std::vector<std::string> view;
  if (!parameters_.controller) return view;
  view.emplace_back(parameters_.controller->isToolkitEnabled() ? "on" : "off");
  for (const auto& connector : parameters_.controller->selectedMcpConnectors()) {
    view.push_back(connectorSelectionKey(connector));
  }
  return view;
}

bool ChatThreadMcpFooter::canShowMcpConnectors() const {
  return !chatTrimmedView(parameters_.agentName).empty() && bool(parameters_.loadConnectors);
}

bool ChatThreadMcpFooter::isShown() const {
  return canShowMcpConnectors() && parameters_.controller && parameters_.controller->isToolkitEnabled();
}

// Empty means no answer is stored, as opposed to a test that said no. Callers compare with `true`,
// so both are treated as not connected.
std::optional<bool> ChatThreadMcpFooter::connectedState(const Connector& connector) const {
  const auto it = connected_.find(connectorSelectionKey(connector));
  if (it == connected_.end()) return std::nullopt;
  return it->second;
}

// A connector with neither an OAuth setting nor a reference can be selected without connecting,
// and its row reads "Connected" even when no test answer exists.
bool ChatThreadMcpFooter::needsAuthorization(const Connector& connector) {
  return connector.oauth().has_value() || connector.connectorRef().has_value();
}

void ChatThreadMcpFooter::clearConnectorState() {
  connectors_.clear();
  loadError_.reset();
  connected_.clear();
}

// ---------------------------------------------------------------------------
// Refreshing

void ChatThreadMcpFooter::onConnectorPopoverChanged() {
  const bool open = menuController_.isOpen();
  // Reacts to the step from closed to open, not to each notification, so one opening starts one
  // refresh.
  const bool opened = open && !menuWasOpen_;
  menuWasOpen_ = open;
  if (opened) (void)refreshConnectorState(true);
}

// With `loadAvailableConnectors` false the known list is kept and just its connections are tested
// again; an empty list is loaded either way. Each wait is followed by a generation check before
// members are changed: if run 4 is waiting when run 5 starts, run 4 returns without touching the
// list or flags and leaves them to run 5.
async::Task<void> ChatThreadMcpFooter::refreshConnectorState(bool loadAvailableConnectors) {
  co_await async::bind(this);
  const auto generation = ++generation_;
  if (!canShowMcpConnectors()) {
    clearConnectorState();
    loading_ = false;
    checking_ = false;
    rebuild();
    co_return;
  }
  // Works on a local copy, so the menu goes on showing the previous list until the new one is
  // complete.
  auto connectors = connectors_;
  if (loadAvailableConnectors || connectors.empty()) {
    loading_ = true;
    loadError_.reset();
    rebuild();
    std::exception_ptr failure;
    try {
      auto loaded = parameters_.loadConnectors();
      connectors = co_await loaded;
    } catch (...) {
      failure = std::current_exception();
    }
    if (failure) {
      // A failure from an outdated run is dropped too, or it would replace a newer run's list with
      // an error.
      if (generation != generation_) co_return;
      connectors_.clear();
      loadError_ = describeError(failure);
      loading_ = false;
      checking_ = false;
      connected_.clear();
      rebuild();
      co_return;
    }
    if (generation != generation_) co_return;
  }
  loading_ = loadAvailableConnectors;
  checking_ = true;
  rebuild();
  std::map<std::string, bool> answers;
  // Without a room nothing can be tested; `answers` stays empty and connectedState() has no value
  // for the connectors.
  if (auto* room = parameters_.controller ? parameters_.controller->room() : nullptr) {
    const auto agentName = chatTrimmed(parameters_.agentName);
    std::vector<async::Task<bool>> tests;
    tests.reserve(connectors.size());
    // All the tests are created before the first is awaited. They are then awaited in list order,
    // so test `i` belongs to connector `i`. Connectors sharing a key share one answer, the last
    // one.
    for (const auto& connector : connectors) tests.push_back(testConnection(connector, room, agentName));
    for (std::size_t i = 0; i < connectors.size(); ++i) {
      const bool connected = co_await tests[i];
      answers[connectorSelectionKey(connectors[i])] = connected;
    }
  }
  if (generation != generation_) co_return;
  // List and answers are stored together with no wait in between, so the menu does not pair a new
  // list with old answers.
  connectors_ = std::move(connectors);
  loadError_.reset();
  loading_ = false;
  checking_ = false;
  connected_ = std::move(answers);
  rebuild();
}

// ---------------------------------------------------------------------------
// Choosing, connecting, adding

void ChatThreadMcpFooter::toggleConnectorSelection(const Connector& connector) {
  // Deselecting comes first and needs no connection. Otherwise a connector that needs
  // authorization and has not tested as connected goes through connectConnector(), which selects
  // it on success; the rest are selected at once.
  auto* controller = parameters_.controller;
  if (!controller) return;
  if (controller->isMcpConnectorSelected(connector)) {
    controller->setMcpConnectorSelected(connector, false);
    return;
  }
  if (connectedState(connector) != true && needsAuthorization(connector)) {
    (void)connectConnector(connector);
    return;
  }
  controller->setMcpConnectorSelected(connector, true);
}

async::Task<void> ChatThreadMcpFooter::connectConnector(Connector connector) {
  co_await async::bind(this);
  // `connecting_` also acts as a lock: a second attempt ends here while one is running.
  if (!parameters_.onConnect || connecting_) co_return;
  menuController_.close();
  connecting_ = connector.name();
  rebuild();
  std::exception_ptr failure;
  try {
    auto connected = parameters_.onConnect(connector);
    co_await connected;
  } catch (...) {
    // The exception is kept rather than handled here, so success and failure both reach the reset
    // of `connecting_` and the refresh below.
    failure = std::current_exception();
  }
  if (!failure && parameters_.controller) parameters_.controller->setMcpConnectorSelected(connector, true);
  if (failure) showConnectFailure(connector, describeError(failure));
  // Cleared before the refresh, so the pill and rows are usable again while the connections are
  // being tested.
  connecting_.reset();
  rebuild();
  // Connecting does not change which connectors exist, so a list already loaded is kept and only
  // tested again.
  auto refresh = refreshConnectorState(false);
  co_await refresh;
}

async::Task<void> ChatThreadMcpFooter::addMcpConnector() {
  co_await async::bind(this);
  if (!parameters_.onAddConnector) co_return;
  menuController_.close();
  try {
    auto added = parameters_.onAddConnector();
    co_await added;
  } catch (const std::exception&) {
    // The reload below shows what there is; the dialog told its own story.
  }
  // Passing true reloads the list even when it is not empty; otherwise a newly added connector
  // would not appear.
  auto refresh = refreshConnectorState(true);
  co_await refresh;
}

void ChatThreadMcpFooter::showConnectFailure(const Connector& connector, const std::string& text) {
  // Without a toast host the message is not shown.
  if (auto* toasts = studio::ToastHost::of(this)) {
    toasts->showToast({studio::ToastVariant::destructive, toQString("Unable to connect " + connector.name()),
                       toQString(text)});
  }
}

// ---------------------------------------------------------------------------
// The view

std::vector<QString> ChatThreadMcpFooter::badgeTexts() const {
  std::vector<QString> texts;
  for (int i = 0; i < badges_->count(); ++i) {
    // The "Add" label and the spinner are not Badge widgets, so the cast skips them.
    if (auto* badge = dynamic_cast<studio::Badge*>(badges_->itemAt(i)->widget())) texts.push_back(badge->text());
  }
  return texts;
}

// Searches inside the pill alone; a spinner in a menu row has the same object name but does not
// count.
bool ChatThreadMcpFooter::showsSpinner() const { return trigger_->findChild<QWidget*>(QStringLiteral("mcp-spinner")); }

// The first match wins, so a selected connector shows its check even if its test failed.
// connectorItemView() compares these strings to choose a widget and prints the last two as they
// are.
std::string ChatThreadMcpFooter::connectorItemState(const Connector& connector) const {
  if (connecting_ && *connecting_ == connector.name()) return "spinner";
  if (parameters_.controller && parameters_.controller->isMcpConnectorSelected(connector)) return "check";
  if (connectedState(connector) == true || !needsAuthorization(connector)) return "Connected";
  return "Connect";
}

QWidget* ChatThreadMcpFooter::connectorItemView(const Connector& connector) {
  const auto state = connectorItemState(connector);
  QWidget* trailing = nullptr;
  if (state == "spinner") {
    trailing = footerSpinner();
  } else if (state == "check") {
    trailing = new studio::GlyphView(studio::icons::kCheck, 16);
    trailing->setObjectName(QStringLiteral("mcp-check"));
  } else {
    auto* label = new QLabel(toQString(state));
    studio::setTextStyle(label, "muted");
    label->setObjectName(QStringLiteral("mcp-item-state"));
    trailing = label;
  }
  // The connector is captured by value because a refresh replaces `connectors_`, which would leave
  // a reference dangling.
  return footerMenuRow(toQString(connector.name()), 0, trailing, !connecting_,
                       [this, connector] { toggleConnectorSelection(connector); });
}

studio::MenuItems ChatThreadMcpFooter::menuItems() {
  studio::MenuItems items;
  auto note = [](const char* text) {
    studio::MenuItem item;
    item.label = QString::fromUtf8(text);
    item.enabled = false;
    return item;
  };
  // The loading, error and empty notes exclude one another. While a known list is being reloaded
  // no note appears and its rows stay.
  if (loading_ && connectors_.empty()) items.push_back(note("Loading connectors..."));
  if (!loading_ && loadError_) {
    studio::MenuItem retry;
    retry.label = QStringLiteral("Unable to load connectors");
    retry.icon = studio::icons::kCircleAlert;
    // The row is built by hand so that a press keeps the menu open, and the loading note can take
    // its place there.
    retry.build = [this] {
      return footerMenuRow(QStringLiteral("Unable to load connectors"), studio::icons::kCircleAlert, nullptr, true,
                           [this] { (void)refreshConnectorState(true); });
    };
    items.push_back(std::move(retry));
  }
  if (!loading_ && !loadError_ && connectors_.empty()) items.push_back(note("No connectors are configured for this room"));
  for (const auto& connector : connectors_) {
    studio::MenuItem item;
    item.label = toQString(connector.name());
    item.enabled = !connecting_;
    item.build = [this, connector] { return connectorItemView(connector); };
    items.push_back(std::move(item));
  }
  if (parameters_.onAddConnector) {
    items.push_back(studio::MenuItem::divider());
    auto add = studio::MenuItem::action(QStringLiteral("Add..."), studio::icons::kPlus,
                                        [this] { (void)addMcpConnector(); });
    add.enabled = !connecting_;
    items.push_back(std::move(add));
  }
  return items;
}

void ChatThreadMcpFooter::rebuildTrigger() {
  // takeAt() hands over the layout item but does not delete its widget, so both are deleted here.
  while (auto* item = badges_->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  badges_->addWidget(new studio::Badge(QStringLiteral("MCP"), "outline"));
  const auto selected = parameters_.controller ? parameters_.controller->selectedMcpConnectors() : std::vector<Connector>{};
  for (std::size_t i = 0; i < selected.size() && i < std::size_t(kNameBadges); ++i) {
    badges_->addWidget(new studio::Badge(toQString(selected[i].name()), "secondary"));
  }
  // The names beyond the first kNameBadges are folded into a count: two more than that gives "+2",
  // and exactly that many gives no count badge.
  if (selected.size() > std::size_t(kNameBadges)) {
    badges_->addWidget(new studio::Badge(QStringLiteral("+%1").arg(selected.size() - kNameBadges), "secondary"));
  }
  auto* add = new QLabel(QStringLiteral("Add"));
  studio::setTextStyle(add, "caption");
  badges_->addWidget(add);
  if (loading_ || checking_) badges_->addWidget(footerSpinner());
  trigger_->setEnabled(!connecting_);
  // The size hint is computed from the badges, so the parent layout has to be told to ask for it
  // again.
  trigger_->updateGeometry();
}

// Remembers what the host asked for apart from what is shown. If the host shows the footer while
// the toolkit is off, it stays hidden with `hiddenByFooter_` set, and rebuild() reveals it once
// isShown() holds.
void ChatThreadMcpFooter::setVisible(bool visible) {
  requestedVisible_ = visible;
  hiddenByFooter_ = visible && !isShown();
  QWidget::setVisible(visible && isShown());
}

void ChatThreadMcpFooter::rebuild() {
  // Recorded before the early return, so the controller listener compares against the latest view
  // even while the footer is hidden.
  shownControllerView_ = controllerView();
  if (!isShown()) {
    menuController_.close();
    if (!isHidden()) {
      hiddenByFooter_ = true;
      // Calls the base class on purpose: the footer's own setVisible() would overwrite
      // `requestedVisible_`, and the footer would not come back by itself.
      QWidget::setVisible(false);
    }
    return;
  }
  if (hiddenByFooter_ && requestedVisible_) {
    hiddenByFooter_ = false;
    QWidget::setVisible(true);
  }
  rebuildTrigger();
  auto items = menuItems();
  studio::CoordinatedMenuParams params;
  params.constraints.minWidth = kMenuWidth;
  params.estimatedMenuWidth = kMenuWidth;
  // One row per connector plus one for "Add...": three connectors with adding allowed count as 4
  // rows. Notes and the divider are not counted; kMenuMinHeight is the floor for short lists.
  const double rows = double(connectors_.size()) + (parameters_.onAddConnector ? 1 : 0);
  params.estimatedMenuHeight = std::max(kMenuMinHeight, kMenuRowHeight * rows);
  menu_->setParams(params);
  menu_->setItems(std::move(items));
}

}  // namespace tandrel::chat
