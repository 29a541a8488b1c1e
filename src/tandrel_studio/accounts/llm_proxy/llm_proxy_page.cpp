/*
 * Shows a project's model-proxy page as a tab strip above one content area, and switches between
 * usage, loggers and setup information. Nothing in the content is patched when data arrives: each
 * answer is stored in a field and rebuildContent builds the shown tab anew from those fields. The
 * project role decides which tabs are offered, and the access answer decides what the usage and
 * About tabs show. Building either of those two tabs starts the access request, and a positive
 * answer starts the usage request. The strip must be rebuilt before the content whenever the role
 * changes, because the strip's tab count tells whether the offer changed.
 */
#include "tandrel_studio/accounts/llm_proxy/llm_proxy_page.h"

#include "components/file_preview/url_launch.h"
#include "components/ui/glyph_icon.h"
#include "components/ui/page_views.h"
#include "components/ui/studio_fonts.h"
#include "components/ui/studio_theme.h"
#include "core/errors.h"
#include "session/tandrel_config.h"
#include "tandrel_studio/accounts/failure_display.h"
#include "tandrel_studio/accounts/llm_proxy/llm_loggers_config.h"
#include "tandrel_studio/accounts/llm_proxy/usage_report_actions.h"
#include "tandrel_studio/tabs/tabs.h"

#include <QBoxLayout>
#include <QClipboard>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>

namespace tandrel::studio {
namespace {

constexpr const char* kLlmProxyDocsPath = "/agents/routing/llm_proxy";
// Shared by the usage tab's no-access card, where it follows a sentence about the proxy, and by
// the warning on the About tab.
const QString kLlmProxyNoAccessText = QStringLiteral(
    "Your Tandrel account is not currently configured for LLM access for this project. Talk to your account "
    "administrator to turn it on.");

// Wraps content in a bordered frame, which becomes its parent through the layout. The style rule
// selects by object name because QLabel is itself a QFrame: a bare QFrame rule would also draw a
// border around each label inside the card.
QFrame* llmProxyCard(QWidget* content, const QString& name) {
  auto* card = new QFrame;
  card->setObjectName(name);
  card->setStyleSheet(QStringLiteral("QFrame#%1 { border: 1px solid %2; border-radius: 8px; }")
                          .arg(name, QString::fromLatin1(colors::kBorder)));
  auto* layout = new QVBoxLayout(card);
  layout->setContentsMargins(20, 20, 20, 20);
  layout->addWidget(content);
  return card;
}

QLabel* llmProxyText(const QString& text, const char* role = nullptr) {
  auto* label = new QLabel(text);
  label->setWordWrap(true);
  if (role) label->setProperty("role", role);
  return label;
}

// Lays its children side by side from 960 wide, else one above the other.
class LlmProxyEndpointRow final : public QWidget {
public:
  LlmProxyEndpointRow() : layout_(new QBoxLayout(QBoxLayout::TopToBottom, this)) {
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(16);
  }
  // Equal stretch gives the cards equal shares of the row when they stand side by side.
  void add(QWidget* card) { layout_->addWidget(card, 1); }

protected:
  // Uses the new width carried by the event, and the limit itself already counts as wide. The
  // direction is set only when it differs, so ordinary resizing within one arrangement does not
  // change the layout again.
  void resizeEvent(QResizeEvent* event) override {
    QWidget::resizeEvent(event);
    const auto direction =
        event->size().width() >= LlmProxyPage::kWideLayout ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom;
    if (layout_->direction() != direction) layout_->setDirection(direction);
  }

private:
  QBoxLayout* layout_;
};

}  // namespace

// Builds a working page at once with the tabs that need no role, then asks for the role. The strip
// has to exist before rebuildStrip, which starts from its current params.
LlmProxyPage::LlmProxyPage(Tandrel client, QString projectId, QWidget* parent)
    : QWidget(parent), client_(std::move(client)), projectId_(std::move(projectId)), layout_(new QVBoxLayout(this)) {
  setObjectName(QStringLiteral("LlmProxyPage"));
  usage_.period = UsagePeriod::thisMonth(QDate::currentDate());
  layout_->setContentsMargins(0, 0, 0, 0);
  layout_->setSpacing(0);
  TabsParams params;
  params.decoration.selectedColor = color(colors::kSelection);
  params.decoration.borderColor = color(colors::kSelection);
  params.decoration.hoverColor = color(colors::kSelection);
  strip_ = new Tabs(std::move(params));
  strip_->setFixedHeight(40);
  layout_->addWidget(strip_);
  rebuildStrip();
  rebuildContent();
  // If the role cannot be read, role_ stays empty and the page keeps its two basic tabs.
  client_.getProjectRole(projectId_.toStdString())
      .then(
          this,
          [this](const ProjectRoleInfo& role) {
            role_ = role;
            // Must be read before rebuildStrip replaces tabViews_. Three views mean the loggers
            // tab is offered, two mean it is not. For a developer the count goes from 2 to 3 and
            // the content is rebuilt; for a role without loggers it stays 2 and the content is
            // left alone.
            const bool hadLoggers = tabViews_.size() == 3;
            rebuildStrip();
            if (hadLoggers != (tabViews_.size() == 3)) rebuildContent();
          },
          [](std::exception_ptr) {});
}

QString LlmProxyPage::tabLabel(LlmProxyTab tab) {
  switch (tab) {
    case LlmProxyTab::usage: return QStringLiteral("My Usage");
    case LlmProxyTab::loggers: return QStringLiteral("Loggers");
    case LlmProxyTab::about: return QStringLiteral("About");
  }
  // Reached only for a value outside the enumerators.
  return {};
}

// The tabs offered for the current role, in strip order. Usage is in every result, which shownTab
// relies on as its fallback. While the role is unknown, loggers are left out.
std::vector<LlmProxyTab> LlmProxyPage::tabs() const {
  std::vector<LlmProxyTab> tabs{LlmProxyTab::usage};
  if (role_ && (role_->role == ProjectRole::developer || role_->role == ProjectRole::admin)) {
    tabs.push_back(LlmProxyTab::loggers);
  }
  tabs.push_back(LlmProxyTab::about);
  return tabs;
}

// The selection limited to what is offered. selected_ itself is kept, so loggers chosen before the
// role is known show usage for now and appear once the role allows them.
LlmProxyTab LlmProxyPage::shownTab() const {
  const auto offered = tabs();
  return std::find(offered.begin(), offered.end(), selected_) != offered.end() ? selected_ : LlmProxyTab::usage;
}

void LlmProxyPage::selectTab(LlmProxyTab tab) {
  // Compares what is shown, not what is selected. Choosing the current tab again, or one that is
  // not offered, therefore keeps the content with its state instead of rebuilding it.
  const LlmProxyTab before = shownTab();
  selected_ = tab;
  if (shownTab() == before) return;
  rebuildStrip();
  rebuildContent();
}

CustomTab* LlmProxyPage::tabView(LlmProxyTab tab) const {
  const auto offered = tabs();
  // The two lists run in parallel by index. The second bound covers the moment when the role has
  // already changed the offer but the strip has not been rebuilt.
  for (std::size_t i = 0; i < offered.size() && i < tabViews_.size(); ++i) {
    if (offered[i] == tab) return tabViews_[i];
  }
  return nullptr;
}

void LlmProxyPage::rebuildStrip() {
  TabsParams params = strip_->params();
  const auto offered = tabs();
  // Comparing counts is enough because loggers are the only tab that comes and goes. With an equal
  // count the existing views are reused, which matters because selectTab runs from the click
  // callback of one of them.
  if (offered.size() != tabViews_.size()) {
    tabViews_.clear();
    params.tabs.clear();
    for (LlmProxyTab tab : offered) {
      auto* text = new QLabel(tabLabel(tab));
      text->setAlignment(Qt::AlignCenter);
      auto* view = new CustomTab(text, [this, tab] { selectTab(tab); });
      view->setAccessibleName(tabLabel(tab));
      tabViews_.push_back(view);
      params.tabs.push_back(view);
    }
  }
  const LlmProxyTab shown = shownTab();
  // The search succeeds because shownTab returns an offered tab. About is index 2 with loggers
  // offered and index 1 without.
  params.selectedIndex = int(std::find(offered.begin(), offered.end(), shown) - offered.begin());
  strip_->setParams(std::move(params));
}

// Replaces the whole content area with a freshly built tab. Anything that has to survive this must
// live in the page's fields, as the period, the usage result and the copied label do.
void LlmProxyPage::rebuildContent() {
  const LlmProxyTab shown = shownTab();
  QWidget* next = buildTabContent(shown);
  auto* framed = new QWidget;
  auto* column = new QVBoxLayout(framed);
  column->setContentsMargins(0, shown == LlmProxyTab::loggers ? 0 : 12, 0, 0);
  column->addWidget(next);
  // Drops entries whose button is already gone. Buttons in the content being replaced still exist
  // at this point, so their entries can stay until a later rebuild.
  copyButtons_.erase(std::remove_if(copyButtons_.begin(), copyButtons_.end(), [](const auto& entry) { return !entry.second; }),
                     copyButtons_.end());
  swapChild(layout_, content_, framed);
  // Has to follow the swap, since a stretch factor can be set only for a widget already in the
  // layout.
  layout_->setStretchFactor(framed, 1);
}

QWidget* LlmProxyPage::buildTabContent(LlmProxyTab tab) {
  switch (tab) {
    case LlmProxyTab::usage: return buildUsageTab();
    case LlmProxyTab::loggers: return new LlmLoggersConfig(client_, projectId_);
    case LlmProxyTab::about: return buildAboutTab();
  }
  return nullptr;
}

// Searches the current content for the usage view. The result is null while another tab, a
// progress display, an error or the no-access card is shown.
LlmProxyUsageView* LlmProxyPage::usageView() const {
  if (!content_) return nullptr;
  for (QWidget* child : content_->findChildren<QWidget*>()) {
    if (auto* view = dynamic_cast<LlmProxyUsageView*>(child)) return view;
  }
  return nullptr;
}

// Asks once per page whether the proxy may be used. Both tabs that need the answer call this on
// every build, and accessStarted_ turns the repeated calls, including those from the rebuilds
// below, into no-ops.
void LlmProxyPage::loadAccess() {
  if (accessStarted_) return;
  accessStarted_ = true;
  client_.canUseLlmProxy(projectId_.toStdString())
      .then(
          this,
          [this](bool allowed) {
            access_ = allowed;
            // Comes before the rebuild so that the usage tab finds usagePending_ set and shows
            // progress.
            if (allowed) fetchUsage();
            rebuildContent();
          },
          [this](std::exception_ptr failure) {
            accessError_ = failureText(failure);
            rebuildContent();
          });
}

// Starts loading the current period and clears the earlier result and error. It does not redraw;
// the callers rebuild the content afterwards.
void LlmProxyPage::fetchUsage() {
  // Numbers the requests so that a late answer cannot overwrite a newer one. If period A is
  // request 1 and period B is request 2, A's answer compares 1 with 2 and is dropped, leaving
  // usagePending_ set for B.
  const int generation = ++usageGeneration_;
  usagePending_ = true;
  loaded_.reset();
  usageError_.reset();
  const UsagePeriod period = usage_.period;
  client_
      .getCurrentUserLlmProxyUsage(projectId_.toStdString(), usageQueryTime(period.start()),
                                   usageQueryTime(period.endExclusive()), period.interval())
      .then(
          this,
          [this, generation](const std::vector<Json>& records) {
            if (generation != usageGeneration_) return;  // a newer period is on its way
            usagePending_ = false;
            // Records that cannot be read end up as the same kind of error text as a failed
            // request, with the pending flag already cleared.
            try {
              loaded_ = LoadedUsage{readUsageRows(records), countUncostedUsageRecords(records)};
            } catch (...) {
              usageError_ = failureText(std::current_exception());
            }
            // On another tab the result just waits in the fields, and the next buildUsageTab picks
            // it up.
            if (shownTab() == LlmProxyTab::usage) rebuildContent();
          },
          [this, generation](std::exception_ptr failure) {
            if (generation != usageGeneration_) return;
            usagePending_ = false;
            usageError_ = failureText(failure);
            if (shownTab() == LlmProxyTab::usage) rebuildContent();
          });
}

// Stores the period even before access is known; the fetch started by loadAccess then uses it. An
// invalid date at either end changes nothing.
void LlmProxyPage::choosePeriod(QDate first, QDate last) {
  if (!first.isValid() || !last.isValid()) return;
  usage_.period = UsagePeriod{first, last};
  usage_.highlightedKey.reset();
  // An empty access_ also compares unequal to true, so nothing is requested until access has been
  // granted.
  if (access_ == true) fetchUsage();
  if (shownTab() == LlmProxyTab::usage) rebuildContent();
}

// Picks the view by the first state that applies: access failed, access unknown, access refused,
// usage failed, usage loading, usage loaded. The order matters, as each step relies on the earlier
// ones having been ruled out.
QWidget* LlmProxyPage::buildUsageTab() {
  loadAccess();
  if (accessError_) return new CenteredText(QStringLiteral("Error loading usage: ") + *accessError_);
  if (!access_) return new CenteredProgress;
  if (!*access_) return buildNoAccessCard();
  if (usageError_) {
    // The toolbar stays, so another period can be chosen to retry.
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    auto* picker = new UsageDateRangePicker(usage_.period, [this](QDate first, QDate last) { choosePeriod(first, last); });
    column->addWidget(picker, 0, Qt::AlignRight);
    auto* text = new CenteredText(QStringLiteral("Error loading usage: ") + *usageError_);
    text->setObjectName(QStringLiteral("UsageError"));
    column->addWidget(text, 1);
    return box;
  }
  // The check of loaded_ also guards its dereference below.
  if (usagePending_ || !loaded_) return new CenteredProgress;
  LlmProxyUsageView::Actions actions;
  actions.choosePeriod = [this](QDate first, QDate last) { choosePeriod(first, last); };
  actions.download = [](const std::vector<LlmProxyUsageRow>& rows) { downloadUsageReport(rows); };
  actions.saveToRoom = [this](const std::vector<LlmProxyUsageRow>& rows) {
    saveUsageReportToRoom(this, client_, projectId_, rows).ignore();
  };
  return new LlmProxyUsageView(usage_, loaded_->rows, loaded_->uncosted, std::move(actions));
}

QWidget* LlmProxyPage::buildNoAccessCard() {
  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(8);
  auto* heading = llmProxyText(QStringLiteral("LLM access is not enabled for this account"), "title");
  column->addWidget(heading);
  column->addWidget(llmProxyText(
      QStringLiteral("The Tandrel proxy lets your team centralize OpenAI and Anthropic billing, usage analytics, and "
                     "governance in one place. ") +
          kLlmProxyNoAccessText,
      "muted"));
  auto* box = new QWidget;
  auto* outer = new QVBoxLayout(box);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(llmProxyCard(content, QStringLiteral("LlmProxyNoAccessCard")));
  // Takes up the spare height so that the card keeps its own height at the top.
  outer->addStretch(1);
  return box;
}

// Prefers the configured API address and falls back to the client's own. A trailing slash is cut
// because the suffix brings one: "host/" with "/openai/v1" gives "host/openai/v1".
QString LlmProxyPage::proxyBaseUrl(const QString& suffix) const {
  const auto config = appConfig();
  QString base = QString::fromStdString(config ? config->apiUrl() : client_.baseUrl());
  if (base.endsWith(QLatin1Char('/'))) base.chop(1);
  return base + suffix;
}

QWidget* LlmProxyPage::buildAboutTab() {
  loadAccess();
  auto* column = new QWidget;
  auto* layout = new QVBoxLayout(column);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(16);

  auto* intro = new QWidget;
  auto* introColumn = new QVBoxLayout(intro);
  introColumn->setContentsMargins(0, 0, 0, 0);
  introColumn->setSpacing(12);
  auto* top = new QHBoxLayout;
  top->setSpacing(16);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(6);
  texts->addWidget(llmProxyText(QStringLiteral("Use Tandrel as your LLM proxy"), "title"));
  texts->addWidget(llmProxyText(
      QStringLiteral("Route Codex, Claude, and other compatible clients through Tandrel so your team can centralize "
                     "billing, usage analytics, and governance instead of managing separate provider subscriptions."),
      "muted"));
  top->addLayout(texts, 1);
  auto* docs = new QPushButton(glyphIcon(icons::kExternalLink), QStringLiteral("Read docs"));
  docs->setObjectName(QStringLiteral("LlmProxyReadDocs"));
  setButtonVariant(docs, "outline");
  docs->setCursor(Qt::PointingHandCursor);
  // The configuration is read at the click, not when the button is built. Without a docs address
  // the click does nothing.
  connect(docs, &QPushButton::clicked, this, [] {
    const auto config = appConfig();
    if (!config || config->docsUrl().empty()) return;
    QString base = QString::fromStdString(config->docsUrl());
    while (base.endsWith(QLatin1Char('/'))) base.chop(1);
    launchCheckedUrl(QUrl(base + QString::fromLatin1(kLlmProxyDocsPath)));
  });
  top->addWidget(docs, 0, Qt::AlignTop);
  introColumn->addLayout(top);
  // True only for a known refusal. While the answer is pending or after a failed check there is no
  // warning; when a refusal arrives, loadAccess rebuilds the content and it appears.
  if (access_ == false) {
    auto* warning = new Alert(Alert::Variant::destructive, kLlmProxyNoAccessText);
    warning->setObjectName(QStringLiteral("LlmProxyAccessWarning"));
    warning->fillWidth();
    introColumn->addWidget(warning);
  }
  layout->addWidget(llmProxyCard(intro, QStringLiteral("LlmProxyIntroCard")));

  auto* endpoints = new LlmProxyEndpointRow;
  endpoints->setObjectName(QStringLiteral("LlmProxyEndpoints"));
  endpoints->add(buildEndpointCard(QStringLiteral("OpenAI Base URL"), proxyBaseUrl(QStringLiteral("/openai/v1"))));
  endpoints->add(buildEndpointCard(QStringLiteral("Anthropic Base URL"), proxyBaseUrl(QStringLiteral("/anthropic/v1"))));
  layout->addWidget(endpoints);
  layout->addStretch(1);

  auto* scroll = new QScrollArea;
  scroll->setObjectName(QStringLiteral("LlmProxyAbout"));
  scroll->setFrameShape(QFrame::NoFrame);
  // Lets the column follow the viewport's width, which is what makes the endpoint row switch
  // between its two arrangements.
  scroll->setWidgetResizable(true);
  scroll->setWidget(column);
  return scroll;
}

QWidget* LlmProxyPage::buildEndpointCard(const QString& title, const QString& address) {
  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(8);
  column->addWidget(llmProxyText(title, "title"));
  auto* shown = llmProxyText(address);
  shown->setObjectName(QStringLiteral("EndpointAddress"));
  shown->setTextInteractionFlags(Qt::TextSelectableByMouse);
  shown->setFont(QFont(QStringLiteral("monospace")));
  column->addWidget(shown);
  // Reads copied_ so that a rebuild within the two seconds after a copy still shows "Copied" on
  // the new button.
  auto* copy = new QPushButton(glyphIcon(icons::kCopy), copied_ == title ? QStringLiteral("Copied") : QStringLiteral("Copy URL"));
  copy->setObjectName(QStringLiteral("CopyEndpoint"));
  setButtonVariant(copy, "outline");
  copy->setCursor(Qt::PointingHandCursor);
  connect(copy, &QPushButton::clicked, this, [this, title, address] { copyText(title, address); });
  column->addWidget(copy, 0, Qt::AlignLeft);
  // Both cards use the same object names, so the title is the key that tells their buttons apart.
  copyButtons_.emplace_back(title, copy);
  return llmProxyCard(content, QStringLiteral("EndpointCard"));
}

QPushButton* LlmProxyPage::copyButton(const QString& title) const {
  for (const auto& [label, button] : copyButtons_) {
    if (label == title && button) return button;
  }
  return nullptr;
}

// Copies the text and marks its button for two seconds. Without a clipboard nothing is marked.
void LlmProxyPage::copyText(const QString& label, const QString& text) {
  QClipboard* clipboard = QGuiApplication::clipboard();
  if (!clipboard) return;
  clipboard->setText(text);
  copied_ = label;
  updateCopyButtons();
  QPointer<LlmProxyPage> self(this);
  // The page may be gone when the timer fires, hence the guarded pointer. The label check protects
  // a newer copy: if the other address was copied one second later, a timer for the first label
  // finds a different value and leaves it.
  copiedTimer_ = async::Timer::singleShot(std::chrono::seconds(2), [self, label] {
    if (!self || self->copied_ != label) return;
    self->copied_.reset();
    self->updateCopyButtons();
  });
}

// Sets every live button from copied_, so marking one also resets the other.
void LlmProxyPage::updateCopyButtons() {
  for (const auto& [label, button] : copyButtons_) {
    if (button) button->setText(copied_ == label ? QStringLiteral("Copied") : QStringLiteral("Copy URL"));
  }
}

}  // namespace tandrel::studio
