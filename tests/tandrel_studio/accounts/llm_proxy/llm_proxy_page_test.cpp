/*
 * Drives the usage page, its save and download actions and the logger list as real widgets against
 * a local test account server. A test registers the server's answers first, shows the widget,
 * pumps the event loop until the expected state appears, and then checks both what is on screen
 * and which requests the server recorded. LlmProxyPageTest holds the shared helpers;
 * LlmProxySaveTest adds rooms that can be connected to, and LlmLoggersTest shows the logger list
 * on its own. Where the order of answers matters, a deferred responder keeps the reply callbacks
 * so that the test decides when each request completes.
 */
#include "tandrel_studio/accounts/resource_forms_test_support.h"

#include "async/clock.h"
#include "components/storage/file_browser.h"
#include "components/ui/toast.h"
#include "support/scoped_time_zone.h"
#include "tandrel_agents/toolkits/room_toolkit_fixture.h"
#include "tandrel_studio/accounts/llm_proxy/llm_loggers_config.h"
#include "tandrel_studio/accounts/llm_proxy/llm_proxy_page.h"
#include "tandrel_studio/accounts/llm_proxy/usage_report_actions.h"
#include "tandrel_studio/shell/usage_graph.h"
#include "tandrel_studio/tabs/tabs.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QFile>
#include <QTemporaryDir>
#include <QGuiApplication>
#include <QHeaderView>
#include <QListWidget>
#include <QLocale>
#include <QTableWidget>

namespace tandrel::studio {
namespace {

using namespace accounts_test;

// These paths carry the project id "p1", which the fixtures also pass to the widgets they build.
// The two must stay the same, or requests will not meet the registered answers.
const QByteArray kRolePath = "/accounts/projects/p1/role";
const QByteArray kUsagePath = "/accounts/projects/p1/llm-proxy/usage";
const QByteArray kLoggersPath = "/accounts/projects/p1/llm-loggers";
const QByteArray kFeedsPath = "/accounts/projects/p1/feeds";

// The developer flag follows from the role: "member" gives false, while "developer" and "admin"
// both give true. Access is separate, so a test can combine a role with missing access.
Json roleAnswer(const std::string& role, bool access = true) {
  return {{"role", role}, {"is_developer", role != "member"}, {"can_use_llm_proxy", access}};
}

// Fees are fixed at zero, so the total cost expected for a record equals its cost.
Json usageRecord(const std::string& provider, const std::string& model, const std::string& type, double total,
                 double cost, const std::string& start) {
  return {{"provider", provider}, {"model", model},     {"type", type},
          {"total", total},       {"cost", cost},       {"fees", 0.0},
          {"period_start", start}};
}

// Fixture with the page helpers. It fixes the default locale because the tests compare formatted
// numbers such as "1,500", whose separator depends on it.
class LlmProxyPageTest : public ResourceFormsFixture {
protected:
  // The initializer list copies the current default before the body replaces it, so the destructor
  // has the right locale to put back.
  LlmProxyPageTest() : previousLocale_(QLocale()) { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
  ~LlmProxyPageTest() override { QLocale::setDefault(previousLocale_); }

  // Shows the page and returns once two role requests have been seen, since one page asks that
  // path twice: for the role and for the access check. The role answer is registered here, so a
  // test that clears the answers must do so before calling this. The default width of 1000 is
  // above the 960 at which the addresses stand side by side.
  LlmProxyPage* open(const std::string& role = "admin", bool access = true, int width = 1000) {
    server.answer("GET", kRolePath, HttpAnswer::json(200, roleAnswer(role, access)));
    auto* page = show<LlmProxyPage>([this] { return new LlmProxyPage(client(), "p1"); }, width);
    // EXPECT rather than ASSERT, because the ASSERT macros return without a value and cannot be
    // used in a function that returns a pointer.
    EXPECT_TRUE(testing::pumpUntil([&] { return requestsTo("GET", kRolePath).size() >= 2; }));
    return page;
  }
  // Waits for the view to exist, as it is not there while usage is loading. The result is null
  // when the wait runs out, so callers check it before use.
  LlmProxyUsageView* usageView(LlmProxyPage* page) {
    LlmProxyUsageView* view = nullptr;
    testing::pumpUntil([&] { return (view = page->usageView()) != nullptr; });
    return view;
  }
  // Reads the labels in strip order, so comparing lists checks the order of the tabs as well as
  // their presence.
  static QStringList tabLabels(LlmProxyPage* page) {
    QStringList labels;
    for (auto* tab : page->tabStrip()->params().tabs) labels << tab->accessibleName();
    return labels;
  }
  // Reads cells from the top row down, so one comparison covers both content and sort order. Each
  // row needs an item in that column, because the pointer is used unchecked.
  static QStringList columnOf(QTableWidget* table, int column) {
    QStringList texts;
    for (int row = 0; row < table->rowCount(); ++row) texts << table->item(row, column)->text();
    return texts;
  }
  // Clicks a header cell through the window.
  static void clickHeader(QTableWidget* table, int column) {
    // The click lands in the middle of the section: one that starts at 200 and is 80 wide is
    // clicked at 240. The viewport position already takes horizontal scrolling into account.
    auto* header = table->horizontalHeader();
    testing::click(header->viewport(), Qt::LeftButton, {},
                   QPoint(header->sectionViewportPosition(column) + header->sectionSize(column) / 2, header->height() / 2));
  }
  // Joins the labels a user could see. A line break between them keeps a searched phrase from
  // matching across the end of one label and the start of the next.
  static QString textOf(QWidget* root) {
    QStringList texts;
    for (auto* label : root->findChildren<QLabel*>()) {
      // isVisible() is also false when a parent is hidden, which leaves out the labels inside
      // hidden containers.
      if (label->isVisible()) texts << label->text();
    }
    return texts.join('\n');
  }
  // Gives an empty list both when the window has no toast host and when the host has no toasts, so
  // a test can poll it before the first toast appears.
  QStringList toasts() {
    QStringList texts;
    if (auto* host = ToastHost::of(window())) {
      for (auto* toast : host->toasts()) {
        for (auto* label : toast->findChildren<QLabel*>()) texts << label->text();
      }
    }
    return texts;
  }

private:
  QLocale previousLocale_;
};

TEST_F(LlmProxyPageTest, TheTabsFollowTheRoleAndLoggersArriveWithIt) {
  // The last two cases cover answers that grant nothing: a role sent without its flags, and a
  // refused request. Both end with the same two tabs as a plain member.
  const std::pair<HttpAnswer, QStringList> cases[] = {
      {HttpAnswer::json(200, roleAnswer("member")), {"My Usage", "About"}},
      {HttpAnswer::json(200, roleAnswer("developer")), {"My Usage", "Loggers", "About"}},
      {HttpAnswer::json(200, roleAnswer("admin")), {"My Usage", "Loggers", "About"}},
      {HttpAnswer::json(200, Json{{"role", "owner"}}), {"My Usage", "About"}},
      {HttpAnswer::text(403, "no"), {"My Usage", "About"}},
  };
  for (const auto& [answer, labels] : cases) {
    server.clearAnswers();
    server.answer("GET", kRolePath, answer);
    server.answer("GET", kUsagePath, HttpAnswer::json(200, {{"usage", Json::array()}}));
    // Requests from earlier passes still count, so the wait below is for two more than this number
    // rather than for two in total.
    const std::size_t before = requestsTo("GET", kRolePath).size();
    auto* page = show<LlmProxyPage>([this] { return new LlmProxyPage(client(), "p1"); });
    ASSERT_TRUE(testing::pumpUntil([&] { return requestsTo("GET", kRolePath).size() >= before + 2; }));
    EXPECT_TRUE(testing::pumpUntil([&] { return tabLabels(page) == labels; })) << tabLabels(page).join(",").toStdString();
  }

  // While the role is on its way the strip has two tabs; the selection stays
  // where it was when "Loggers" comes in between.
  std::vector<TestAccountServer::Reply> held;
  // Keeping the reply leaves the request open until the test calls it. Returning false passes a
  // request on, so usage requests still get the answer registered in the loop above.
  server.setDeferredResponder([&held](const HttpRequest& request, const TestAccountServer::Reply& reply) {
    if (request.path() != kRolePath) return false;
    held.push_back(reply);
    return true;
  });
  auto* page = show<LlmProxyPage>([this] { return new LlmProxyPage(client(), "p1"); });
  ASSERT_TRUE(testing::pumpUntil([&] { return held.size() == 2; }));
  EXPECT_EQ(tabLabels(page), (QStringList{"My Usage", "About"}));
  testing::click(page->tabView(LlmProxyTab::about));
  EXPECT_EQ(page->shownTab(), LlmProxyTab::about);
  // Both held requests are answered, as the role and the access check each wait for their own
  // reply.
  for (const auto& reply : held) reply(HttpAnswer::json(200, roleAnswer("admin")));
  ASSERT_TRUE(testing::pumpUntil([&] { return tabLabels(page).size() == 3; }));
  EXPECT_EQ(tabLabels(page), (QStringList{"My Usage", "Loggers", "About"}));
  EXPECT_EQ(page->shownTab(), LlmProxyTab::about);
  // "About" moves from index 1 to index 2 when "Loggers" is put in before it. The selection has to
  // follow the tab and not the old index, which would now point at "Loggers".
  EXPECT_EQ(page->tabStrip()->params().selectedIndex, 2);
  testing::click(page->tabView(LlmProxyTab::loggers));
  EXPECT_TRUE(testing::pumpUntil([&] { return findDescendant<LlmLoggersConfig>(page) != nullptr; }));
}

// Without access the page must not ask for usage at all. This is checked from both ends: the
// requests the server saw and the page's own counter.
TEST_F(LlmProxyPageTest, WithoutAccessTheCardAndTheWarningShowAndNoUsageIsAsked) {
  auto* page = open("member", false);
  ASSERT_TRUE(testing::pumpUntil([&] { return textOf(page).contains("LLM access is not enabled for this account"); }));
  EXPECT_TRUE(textOf(page).contains("Talk to your account administrator to turn it on."));
  testing::click(page->tabView(LlmProxyTab::about));
  Alert* warning = nullptr;
  ASSERT_TRUE(testing::pumpUntil([&] { return (warning = findDescendant<Alert>(page)) != nullptr; }));
  EXPECT_TRUE(warning->text().startsWith("Your Tandrel account is not currently configured for LLM access"));
  EXPECT_TRUE(requestsTo("GET", kUsagePath).empty());
  EXPECT_EQ(page->usageRequests(), 0);
  EXPECT_EQ(requestsTo("GET", kRolePath).size(), 2u) << "the access check runs once for both tabs";
}

TEST_F(LlmProxyPageTest, AboutGivesBothAddressesSideBySideFrom960AndCopiedForTwoSeconds) {
  // The clock is replaced before the page exists, so the "Copied" timers run on fake time. It is
  // declared before the scope object that refers to it, and so is destroyed after it.
  async::FakeClock clock;
  async::ScopedClock scopedClock(clock);
  server.answer("GET", kUsagePath, HttpAnswer::json(200, {{"usage", Json::array()}}));
  auto* page = open();
  testing::click(page->tabView(LlmProxyTab::about));
  QPushButton* openai = nullptr;
  ASSERT_TRUE(testing::pumpUntil([&] { return (openai = page->copyButton("OpenAI Base URL")) && openai->isVisible(); }));
  QPushButton* anthropic = page->copyButton("Anthropic Base URL");
  ASSERT_TRUE(anthropic);
  EXPECT_EQ(page->proxyBaseUrl("/openai/v1"), server.baseUrl() + "/openai/v1");
  EXPECT_TRUE(textOf(page).contains(server.baseUrl() + "/anthropic/v1"));
  // The tab laid out once more after the view it replaced went.
  testing::pumpUntil([&] { return openai->mapTo(page, QPoint()).y() == anthropic->mapTo(page, QPoint()).y(); });
  EXPECT_EQ(openai->mapTo(page, QPoint()).y(), anthropic->mapTo(page, QPoint()).y()) << "side by side at 1000";
  EXPECT_EQ(findDescendant<Alert>(page), nullptr) << "no warning with access";

  testing::click(openai);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), server.baseUrl() + "/openai/v1");
  EXPECT_EQ(openai->text(), "Copied");
  // The timeline is: first copy at 0 ms, second at 1500, checks at 2500 and 3500. At 2500 the
  // first copy's two seconds are over but the second's are not; at 3500 both are.
  clock.advance(std::chrono::milliseconds(1500));
  testing::click(anthropic);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), server.baseUrl() + "/anthropic/v1");
  // The second copy resets the first button at once, before its own two seconds are up, so that
  // one button at a time says "Copied".
  EXPECT_EQ(openai->text(), "Copy URL");
  EXPECT_EQ(anthropic->text(), "Copied");
  clock.advance(std::chrono::milliseconds(1000));
  EXPECT_EQ(anthropic->text(), "Copied") << "the first copy's timer leaves the second alone";
  clock.advance(std::chrono::milliseconds(1000));
  EXPECT_EQ(anthropic->text(), "Copy URL");

  ASSERT_TRUE(press(page, "Read docs"));
  ASSERT_EQ(launched.size(), 1u);
  EXPECT_TRUE(QString::fromStdString(launched[0]).endsWith("/agents/routing/llm_proxy")) << launched[0];

  // A width of 560 is below the limit of 960, so the two addresses now stand one above the other.
  window()->resize(560, 760);
  ASSERT_TRUE(testing::pumpUntil([&] { return openai->mapTo(page, QPoint()).y() < anthropic->mapTo(page, QPoint()).y(); }));

  // A configured address ending in slashes loses exactly one.
  for (const auto& [api, expected] : {std::pair{"https://api.x.io/", "https://api.x.io/openai/v1"},
                                      std::pair{"https://api.x.io//", "https://api.x.io//openai/v1"}}) {
    ScopedAppConfig config(TandrelConfig::fromEnvironment().copyWith(api, "wss://api.x.io"));
    EXPECT_EQ(page->proxyBaseUrl("/openai/v1"), expected);
  }
}

TEST_F(LlmProxyPageTest, UsageOfThisMonthWithItsTableSearchSortAndHover) {
  // Set before the date is read and before the page is built, so that the test and the page agree
  // on where a day begins.
  testing::ScopedTimeZone zone("UTC");
  const QDate today = QDate::currentDate();
  const std::string day = today.toString(Qt::ISODate).toStdString();
  // The two openai records share provider, model and type and become one row: 1000 + 500 = 1500
  // tokens and 1.5 + 0.5 = 2.00. The cached_read record costs nothing, so it gets no row and is
  // counted in the note instead.
  server.answer("GET", kUsagePath,
                HttpAnswer::json(200, {{"usage",
                                        {usageRecord("openai", "gpt-4.1", "input_tokens", 1000, 1.5, day + "T01:00:00"),
                                         usageRecord("openai", "gpt-4.1", "input_tokens", 500, 0.5, day + "T02:00:00"),
                                         usageRecord("anthropic", "claude", "output_tokens", 200, 3.25, day + "T01:00:00"),
                                         usageRecord("anthropic", "claude", "cached_read", 7, 0, day + "T01:00:00")}}}));
  auto* page = open();
  auto* view = usageView(page);
  ASSERT_TRUE(view);
  const auto request = requestsTo("GET", kUsagePath).at(0);
  EXPECT_EQ(queryValue(request, "start"), QDate(today.year(), today.month(), 1).toString(Qt::ISODate) + "T00:00:00.000");
  // The end is exclusive: midnight at the start of tomorrow, so that all of today is included.
  EXPECT_EQ(queryValue(request, "end"), today.addDays(1).toString(Qt::ISODate) + "T00:00:00.000");
  // Up to the 7th the month so far spans at most seven days and is asked by the hour; from the 8th
  // on it is asked by the day.
  EXPECT_EQ(queryValue(request, "interval"), today.day() > 7 ? "day" : "hour");

  auto* table = view->table();
  EXPECT_EQ(columnOf(table, 0), (QStringList{"anthropic", "openai"})) << "by total cost, descending";
  EXPECT_EQ(columnOf(table, 2), (QStringList{"Output Tokens", "Input Tokens"}));
  EXPECT_EQ(columnOf(table, 3), (QStringList{"200", "1,500"}));
  EXPECT_EQ(columnOf(table, 6), (QStringList{"USD3.25", "USD2.00"}));
  EXPECT_EQ(view->graph()->title(), "Total Spend");
  // The sum of the two rows shown: 3.25 + 2.00.
  EXPECT_EQ(view->graph()->totalText(), "USD5.25");
  EXPECT_TRUE(view->leftOutNote()->isVisible());
  EXPECT_EQ(view->leftOutNote()->text(), "1 record without a cost (a credit, refund or free usage) is not shown.");
  EXPECT_EQ(table->horizontalHeaderItem(6)->text(), QString("Total Cost \u2193"));

  // Upper case input finds the lower case provider, so the search ignores case.
  testing::type(view->searchField(), "OPENAI");
  EXPECT_EQ(columnOf(table, 0), (QStringList{"openai"}));
  EXPECT_EQ(view->graph()->totalText(), "USD2.00") << "the graph follows the search";
  testing::type(view->searchField(), "x");
  EXPECT_FALSE(view->table()->isVisible());
  EXPECT_TRUE(view->emptyState()->isVisible());
  EXPECT_EQ(view->emptyState()->text(), "No matching usage results");
  // Sharing is off while no row matches and comes back when clearing the search brings the rows
  // back.
  EXPECT_FALSE(view->shareButton()->isEnabled());
  retype(view->searchField(), "");
  EXPECT_EQ(table->rowCount(), 2);
  EXPECT_TRUE(view->shareButton()->isEnabled());

  // The table starts on this column in descending order, so one click makes it ascending and 2.00
  // comes before 3.25.
  clickHeader(table, 6);
  EXPECT_EQ(columnOf(table, 0), (QStringList{"openai", "anthropic"})) << "the same column flips";
  clickHeader(table, 1);
  // A newly chosen column starts ascending, whatever direction the previous one had; true here
  // goes with the upward arrow checked below.
  EXPECT_EQ(page->usageState().sort, (LlmProxyUsageSort{LlmProxyUsageColumn::model, true}));
  EXPECT_EQ(columnOf(table, 1), (QStringList{"claude", "gpt-4.1"}));
  EXPECT_EQ(table->horizontalHeaderItem(1)->text(), QString("Model \u2191"));

  // After sorting by model, row 1 is the openai group ("claude" comes before "gpt-4.1"). The
  // position is in viewport coordinates, so the hover goes to the viewport and not to the table.
  const QRect second = table->visualItemRect(table->item(1, 0));
  testing::hover(table->viewport(), second.center());
  ASSERT_TRUE(testing::pumpUntil([&] { return !view->body().highlighted.empty(); }));
  double highlighted = 0;
  // The group's records lie in two different hours, so their cost may be spread over several
  // points. The sum 1.5 + 0.5 holds however the bars are divided.
  for (const auto& point : view->body().highlighted) highlighted += point.value;
  EXPECT_DOUBLE_EQ(highlighted, 2.0) << "the openai group's part of the bars";
  // Moving the pointer from the table onto the graph has to clear the highlight.
  testing::hover(view->graph(), QPoint(5, 5));
  EXPECT_TRUE(testing::pumpUntil([&] { return view->body().highlighted.empty(); }));

  // Switching tabs keeps the period, the sort and the loaded rows.
  testing::click(page->tabView(LlmProxyTab::about));
  testing::click(page->tabView(LlmProxyTab::usage));
  // The view is fetched again because the tab switch may have replaced it, and the old pointers
  // would then be invalid. The request count of one shows that the rows came from what the page
  // had kept.
  view = usageView(page);
  EXPECT_EQ(columnOf(view->table(), 1), (QStringList{"claude", "gpt-4.1"}));
  EXPECT_EQ(requestsTo("GET", kUsagePath).size(), 1u);
}

TEST_F(LlmProxyPageTest, TheNewestPeriodIsShownWhateverAnswersLast) {
  testing::ScopedTimeZone zone("UTC");
  // Each entry pairs the requested start with its reply, so a test can tell which period a held
  // request belongs to.
  std::vector<std::pair<QString, TestAccountServer::Reply>> held;
  server.setDeferredResponder([&held](const HttpRequest& request, const TestAccountServer::Reply& reply) {
    if (request.path() != kUsagePath) return false;
    held.emplace_back(queryValue(request, "start"), reply);
    return true;
  });
  auto* page = open();
  ASSERT_TRUE(testing::pumpUntil([&] { return held.size() == 1; }));
  EXPECT_TRUE(findDescendant<CenteredProgress>(page->content()));
  // This asks for a second period while the first request is still open, so two answers are now
  // outstanding.
  page->choosePeriod({2026, 12, 1}, {2026, 12, 7});
  ASSERT_TRUE(testing::pumpUntil([&] { return held.size() == 2; }));
  EXPECT_EQ(held[1].first, "2026-12-01T00:00:00.000");
  held[1].second(HttpAnswer::json(
      200, {{"usage", {usageRecord("newer", "m", "t", 1, 1, "2026-12-02T03:00:00")}}}));
  auto* view = usageView(page);
  ASSERT_TRUE(view);
  // Both days of the range are included: 1 to 7 December is 7 days of 24 hours, or 168 points,
  // most of them without usage.
  EXPECT_EQ(view->body().points.size(), 168u) << "a week by the hour";
  // The late record lies inside the period on show, so its date would not keep it out. It stays
  // hidden only if the page drops the answer to a request that is no longer the newest.
  held[0].second(HttpAnswer::json(200, {{"usage", {usageRecord("older", "m", "t", 1, 1, "2026-12-02T03:00:00")}}}));
  // The condition never holds, so this simply runs the event loop for 200 ms and gives the late
  // answer time to do damage before the check.
  testing::pumpUntil([] { return false; }, std::chrono::milliseconds(200));
  view = usageView(page);
  EXPECT_EQ(columnOf(view->table(), 0), (QStringList{"newer"}));

  // A one-ended range changes nothing.
  view->periodPicker()->choose(QDate(2026, 11, 1), std::nullopt);
  EXPECT_EQ(held.size(), 2u);
  EXPECT_EQ(page->usageState().period.firstDay, QDate(2026, 12, 1));

  // The period dialog through the window: both calendars, then "Apply".
  testing::click(view->periodPicker()->button());
  Dialog* dialog = waitForDialog("UsagePeriodDialog");
  ASSERT_TRUE(dialog);
  // "Apply" without any change still loads again, which makes the third request with the same
  // start.
  ASSERT_TRUE(press(dialog, "Apply"));
  ASSERT_TRUE(testing::pumpUntil([&] { return held.size() == 3; }));
  EXPECT_EQ(held[2].first, "2026-12-01T00:00:00.000");
  held[2].second(HttpAnswer::json(200, {{"usage", Json::array()}}));
  EXPECT_TRUE(usageView(page));
}

TEST_F(LlmProxyPageTest, FailedLoadsShowTheirText) {
  // The cases are a refusal by the server, a date that cannot be parsed, and a cost sent as text
  // instead of a number. Only the beginning of each message is compared.
  const std::pair<HttpAnswer, QString> cases[] = {
      {HttpAnswer::text(403, "denied"),
       "Error loading usage: HttpException: User does not have LLM proxy access to this project. Status code: 403"},
      {HttpAnswer::json(200, {{"usage", {{{"cost", 1}, {"period_start", "soon"}}}}}),
       "Error loading usage: FormatException: Invalid date format: soon"},
      {HttpAnswer::json(200, {{"usage", {{{"cost", "1"}}}}}), "Error loading usage: FormatException: Usage field"},
  };
  for (const auto& [answer, text] : cases) {
    // Cleared before open(), which registers the role answer again; the other order would remove
    // it.
    server.clearAnswers();
    server.answer("GET", kUsagePath, answer);
    auto* page = open();
    CenteredText* shown = nullptr;
    ASSERT_TRUE(testing::pumpUntil([&] {
      // The content can be missing while the page is changing, and other centered texts may
      // appear, so the wait checks for null and for the object name.
      shown = page->content() ? findDescendant<CenteredText>(page->content()) : nullptr;
      return shown != nullptr && shown->objectName() == "UsageError";
    }));
    EXPECT_TRUE(shown->text().startsWith(text)) << shown->text().toStdString();
  }
  // The access check failing keeps "About" without a warning.
  server.clearAnswers();
  // The failure comes from the role path, not from the usage path, yet it ends up as the error
  // text of the usage tab.
  server.answer("GET", kRolePath, HttpAnswer::text(500, "down"));
  auto* page = show<LlmProxyPage>([this] { return new LlmProxyPage(client(), "p1"); });
  EXPECT_TRUE(testing::pumpUntil([&] {
    return textOf(page).contains("Error loading usage: HttpException: Failed to check llm proxy access. Status code: 500");
  })) << textOf(page).toStdString();
}

// Adds rooms that can be connected to. The user is granted three, but "gone" has no room behind
// it, which gives a room that can be picked and not reached.
class LlmProxySaveTest : public LlmProxyPageTest {
protected:
  LlmProxySaveTest() {
    // Answers the room connect calls and leaves other requests to the registered answers by
    // returning nullopt. The rooms are looked up when a call arrives, so they can be added after
    // this handler is set.
    server.setResponder([this](const HttpRequest& request) -> std::optional<HttpAnswer> {
      const std::string prefix = "/accounts/projects/p1/rooms/";
      const std::string path = request.path().toStdString();
      if (request.method != "POST" || !path.starts_with(prefix) || !path.ends_with("/connect")) return std::nullopt;
      connects.push_back(Json::parse(request.body.toStdString()));
      // Cuts the room name out of the path; 8 is the length of "/connect". For
      // ".../rooms/alpha/connect" the whole is 41 characters and the prefix 28, which leaves 41 -
      // 28 - 8 = 5, "alpha".
      const std::string name = path.substr(prefix.size(), path.size() - prefix.size() - 8);
      const auto room = rooms.find(name);
      if (room == rooms.end()) return HttpAnswer::text(404, "no such room");
      return HttpAnswer::json(200, Json{{"jwt", "jwt-" + name},
                                        {"room_name", name},
                                        {"project_id", "p1"},
                                        {"room_url", room->second->server.url().toString().toStdString()}});
    });
    rooms["alpha"] = std::make_unique<testing::SharedTestRoom>();
    rooms["beta"] = std::make_unique<testing::SharedTestRoom>();
    // The folders come from the file paths alone; the files themselves are empty.
    rooms["alpha"]->storage.files["reports/old.tsv"] = {};
    rooms["alpha"]->storage.files["notes/x.md"] = {};
    server.answer("GET", kUserGrantsPath, HttpAnswer::json(200, roomGrantsOn({"alpha", "beta", "gone"})));
    server.answer("GET", kUsagePath,
                  HttpAnswer::json(200, {{"usage", {usageRecord("openai", "gpt\t4", "input_tokens", 1500, 0.1, "")}}}));
  }

  // Goes the way a user does, through the share menu. Gives null when the menu entry cannot be
  // pressed.
  Dialog* openPicker(LlmProxyUsageView* view) {
    testing::click(view->shareButton());
    if (!press(window(), "Save to Room")) return nullptr;
    return waitForDialog("UsageReportFolderPickerDialog");
  }
  // The picker is ready once a room is selected and its folder browser exists; both come after the
  // dialog opens, because the rooms have to be loaded first.
  UsageReportFolderPicker* picker(Dialog* dialog) {
    UsageReportFolderPicker* found = nullptr;
    testing::pumpUntil([&] {
      found = findDescendant<UsageReportFolderPicker>(dialog);
      return found && found->selectedRoom() && found->folderBrowser();
    });
    return found;
  }
  // Waits for the listed state, since the folder rows can be looked up only after the connection
  // and the listing are done. The browser is read anew on each turn, as it may not exist yet.
  FileBrowser* browserOf(UsageReportFolderPicker* picker) {
    FileBrowser* browser = nullptr;
    testing::pumpUntil([&] {
      browser = picker->folderBrowser() ? picker->folderBrowser()->browser() : nullptr;
      return browser && browser->state() == FileBrowser::State::listed;
    });
    return browser;
  }

  std::map<std::string, std::unique_ptr<testing::SharedTestRoom>> rooms;
  // Request bodies of the connect calls in order of arrival, including those for rooms that do not
  // exist.
  std::vector<Json> connects;
};

TEST_F(LlmProxySaveTest, SaveToRoomUploadsIntoTheChosenFolderRemembersItAndOffersToOpenIt) {
  // Points the app at the test server and sets the domain that the link to the saved report must
  // use.
  ScopedAppConfig config(TandrelConfig::fromEnvironment()
                             .withApiUrlOverride(server.baseUrl().toStdString())
                             .copyWith(server.baseUrl().toStdString(), websocketUrlForApiUrl(server.baseUrl().toStdString()),
                                       {.sparkslatesDomain = std::optional<std::string>("slates.x.io")}));
  auto* page = open();
  auto* view = usageView(page);
  ASSERT_TRUE(view);
  Dialog* dialog = openPicker(view);
  ASSERT_TRUE(dialog);
  auto* chooser = picker(dialog);
  ASSERT_TRUE(chooser);
  EXPECT_EQ(chooser->selectedRoom()->name, "alpha") << "the first room without a remembered one";
  FileBrowser* browser = browserOf(chooser);
  ASSERT_TRUE(browser);
  ASSERT_TRUE(browser->rowOf("reports"));
  // As a user sees it: the row laid out in the open dialog first, the
  // dialog settled at its final size (its buttons came with the rooms).
  QPoint lastAt(-1, -1);
  int steady = 0;
  ASSERT_TRUE(testing::pumpUntil([&] {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    const QPoint at = browser->list()->mapTo(window(), QPoint());
    // Counts unchanged readings in a row and starts again when the list moves. The first reading
    // differs from the (-1, -1) start, so at least six equal positions are needed. The pending
    // layout requests are sent first, so that a late layout shows up here and not during the
    // click.
    steady = at == lastAt ? steady + 1 : 0;
    lastAt = at;
    return steady >= 5;
  }));
  // Makes sure that the point to be clicked really belongs to "reports" and that "notes" lies
  // fully above it. A click on a list still being laid out could hit the wrong row.
  ASSERT_TRUE(testing::pumpUntil([&] {
    auto* list = browser->list();
    const QRect rect = list->visualItemRect(browser->rowOf("reports"));
    return list->isVisible() && rect.height() > 0 && list->itemAt(rect.center()) == browser->rowOf("reports") &&
           list->visualItemRect(browser->rowOf("notes")).bottom() < rect.top();
  }));
  testing::click(browser->list()->viewport(), Qt::LeftButton, {},
                 browser->list()->visualItemRect(browser->rowOf("reports")).center());
  // One click on the folder row is enough to make it the target. The values printed on failure
  // tell a missed click from a list that was never shown.
  ASSERT_TRUE(testing::pumpUntil([&] { return chooser->folderPath() == "reports"; }, std::chrono::seconds(3)))
      << browser->currentPath() << " " << browser->selection().size() << " " << browser->list()->isVisible() << " "
      << browser->list()->height() << " " << browser->list()->visualItemRect(browser->rowOf("reports")).y();
  ASSERT_TRUE(press(dialog, "Save"));

  Dialog* offer = waitForDialog("OpenSavedReportDialog");
  ASSERT_TRUE(offer);
  auto& storage = rooms["alpha"]->storage;
  std::string stored;
  // Only the start and the end of the report name are known to the test, so the file is found by
  // its prefix.
  for (const auto& [path, file] : storage.files) {
    if (path.starts_with("reports/LLM Usage Report ")) stored = path;
  }
  ASSERT_FALSE(stored.empty());
  EXPECT_TRUE(stored.ends_with(".tsv"));
  // The tab in the model name has become a space, which keeps the row at seven cells. Numbers are
  // written plainly as "1500.0", without the grouping used in the table, and the total cost is 0.1
  // + 0.0.
  EXPECT_EQ(storage.files[stored].data.toStdString(),
            "Provider\tModel\tType\tTotal\tCost\tFees\tTotal Cost\nopenai\tgpt 4\tInput Tokens\t1500.0\t0.1\t0.0\t0.1\n");
  ASSERT_FALSE(storage.uploads().empty());
  EXPECT_EQ(storage.uploads().back().start.value("mime_type", ""), "text/tab-separated-values;charset=utf-8");
  // The fallback is true, so the check also fails when the upload leaves the field out.
  EXPECT_FALSE(storage.uploads().back().start.value("overwrite", true));
  for (const Json& connect : connects) EXPECT_EQ(connect["client"], "tandrel.studio");
  // The choice is stored once the upload has worked; the next test shows that a failed save leaves
  // it alone.
  EXPECT_EQ(loadLastFolderSelection("p1"), (ReportFolderSelection{"alpha", "reports"}));

  ASSERT_TRUE(press(offer, "Open"));
  ASSERT_TRUE(testing::pumpUntil([&] { return !launched.empty(); }));
  const QString link = QString::fromStdString(launched.back());
  // The file path travels as a query value, so its slash becomes %2F and its spaces become plus
  // signs.
  EXPECT_TRUE(link.startsWith("https://slates.x.io/p/p1/r/alpha?p=reports%2FLLM+Usage+Report+")) << link.toStdString();

  // The next save starts in the remembered room and folder.
  dialog = openPicker(view);
  ASSERT_TRUE(dialog);
  chooser = picker(dialog);
  ASSERT_TRUE(chooser);
  browser = browserOf(chooser);
  ASSERT_TRUE(browser);
  EXPECT_EQ(browser->currentPath(), "reports");
  EXPECT_EQ(chooser->folderPath(), "reports");
  ASSERT_TRUE(press(dialog, "Cancel"));
  EXPECT_TRUE(waitUntilClosed("UsageReportFolderPickerDialog"));
}

TEST_F(LlmProxySaveTest, AFailedConnectionIsShownAndRemembersNothing) {
  // Stored before the picker opens, which reads it to choose the room and folder to start in.
  auth::localStore().set("llm_proxy_usage_report_folder:p1", R"({"room_name":"gone","folder_path":"x"})");
  auto* page = open();
  auto* view = usageView(page);
  ASSERT_TRUE(view);
  Dialog* dialog = openPicker(view);
  auto* chooser = picker(dialog);
  ASSERT_TRUE(chooser);
  EXPECT_EQ(chooser->selectedRoom()->name, "gone") << "a room of the user's grants that cannot be reached";
  ASSERT_TRUE(testing::pumpUntil([&] { return chooser->folderBrowser()->error().has_value(); }));
  EXPECT_TRUE(chooser->folderBrowser()->error()->contains("Room not found")) << chooser->folderBrowser()->error()->toStdString();
  EXPECT_EQ(chooser->folderPath(), "x") << "the held folder stays";
  // Saving can still be pressed after the failed connection. The failure then appears as a toast,
  // and no dialog is left open.
  ASSERT_TRUE(press(dialog, "Save"));
  ASSERT_TRUE(testing::pumpUntil([&] { return !toasts().isEmpty(); }));
  EXPECT_TRUE(toasts().join('\n').contains("Unable to save report: ")) << toasts().join('\n').toStdString();
  EXPECT_EQ(loadLastFolderSelection("p1"), (ReportFolderSelection{"gone", "x"})) << "unchanged by a failed save";
  EXPECT_FALSE(shell_test::openDialog(window()));

  // A remembered room the user no longer has: the first room, at the root.
  auth::localStore().set("llm_proxy_usage_report_folder:p1", R"({"room_name":"vanished","folder_path":"deep/er"})");
  dialog = openPicker(view);
  chooser = picker(dialog);
  ASSERT_TRUE(chooser);
  EXPECT_EQ(chooser->selectedRoom()->name, "alpha");
  FileBrowser* browser = browserOf(chooser);
  ASSERT_TRUE(browser);
  // The remembered folder belonged to the lost room, so it is not carried over to "alpha".
  EXPECT_EQ(browser->currentPath(), "");
}

TEST_F(LlmProxySaveTest, DownloadWritesTheReportWhereTheSavePanelSays) {
  QTemporaryDir dir;
  std::vector<Json> calls;
  // Takes the place of the system's save panel: it records the call and answers with a path in the
  // temporary folder. It refers to the locals above, which therefore have to outlive the calls.
  engine::MethodChannel("tandrel/file_selector", platform()).setMethodCallHandler([&](const engine::MethodCall& call) {
    calls.push_back({{"method", call.method}, {"arguments", call.arguments}});
    return async::Future<Json>::value(dir.filePath("report.tsv").toStdString());
  });
  auto* page = open();
  auto* view = usageView(page);
  ASSERT_TRUE(view);
  testing::click(view->shareButton());
  ASSERT_TRUE(press(window(), "Download"));
  ASSERT_TRUE(testing::pumpUntil([&] { return QFile::exists(dir.filePath("report.tsv")); }));
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0]["method"], "getSavePath");
  const std::string suggested = calls[0]["arguments"]["suggestedName"].get<std::string>();
  EXPECT_TRUE(suggested.starts_with("LLM Usage Report ") && suggested.ends_with(".tsv")) << suggested;
  QFile file(dir.filePath("report.tsv"));
  // The file may exist before its content is written, so the test waits for its size too before
  // reading.
  ASSERT_TRUE(testing::pumpUntil([&] { return file.size() > 0; }));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_TRUE(file.readAll().startsWith("Provider\tModel\tType\tTotal\tCost\tFees\tTotal Cost\n"));
}

// Shows the logger list directly, without the page and its tabs, so no role answer is needed.
class LlmLoggersTest : public LlmProxyPageTest {
protected:
  // Both answers are registered before the widget is shown, because it starts loading then. The
  // view is returned once the list is ready, so tests can read rows at once.
  LlmLoggersConfig* openLoggers(Json feeds, Json loggers) {
    server.answer("GET", kFeedsPath, HttpAnswer::json(200, {{"feeds", feeds}, {"total", feeds.size()}}));
    server.answer("GET", kLoggersPath, HttpAnswer::json(200, {{"loggers", loggers}}));
    auto* view = show<LlmLoggersConfig>([this] { return new LlmLoggersConfig(client(), "p1"); });
    EXPECT_TRUE(testing::pumpUntil([&] { return view->page()->state().listing().isReady(); }));
    return view;
  }
  static Json feed(const std::string& id, const std::string& name, const std::string& visibility) {
    return {{"id", id}, {"project_id", "p1"}, {"name", name}, {"created_at", "2026-01-02T03:04:05Z"}, {"visibility", visibility}};
  }
  // The annotations are the same for each logger; the editing test expects to find them in the
  // form.
  static Json logger(const std::string& id, const std::string& feedId, const std::string& filter, bool paused = false) {
    return {{"id", id},      {"project_id", "p1"},      {"destination_feed_id", feedId}, {"filter_expression", filter},
            {"paused", paused}, {"created_at", "2026-01-02T03:04:05Z"}, {"annotations", {{"team", "ml"}}}};
  }
  Form* sheetForm(Dialog* sheet) { return openForm(sheet); }
};

TEST_F(LlmLoggersTest, TheListNamesFeedsAndANewLoggerSendsItsAnnotationsAsTexts) {
  auto* view = openLoggers({feed("f1", "orders", "project"), feed("f2", "", "private"), feed("f3", "status", "public")},
                           {logger("l1", "f1", "provider == 'openai'"), logger("l2", "f2", "", true),
                            logger("l3", "gone", "")});
  auto* list = view->page()->list();
  // A feed without a name is shown by its id, and so is a feed that is not in the list at all.
  EXPECT_EQ(columnTexts(list, 0), (QStringList{"orders", "f2", "gone"}));
  EXPECT_EQ(columnTexts(list, 2), (QStringList{"no", "yes", "no"}));
  EXPECT_EQ(requestsTo("GET", kFeedsPath).size(), 1u);
  EXPECT_EQ(queryValue(requestsTo("GET", kFeedsPath)[0], "count"), "100");

  testing::click(view->newButton());
  Dialog* sheet = waitForDialog("LlmLoggerSheet");
  ASSERT_TRUE(sheet);
  Form* form = sheetForm(sheet);
  ASSERT_TRUE(form);
  EXPECT_TRUE(labelWithText(sheet, "Filter help"));
  EXPECT_TRUE(labelWithText(sheet, "event_direction"));
  EXPECT_TRUE(labelWithText(sheet, "type == 'response' && status_code == `200`"));
  auto* select = dynamic_cast<SelectFormField*>(form->field("destinationFeedId"));
  ASSERT_TRUE(select);
  // A new logger starts with the first feed already chosen.
  EXPECT_EQ(select->select()->value(), "f1");
  auto* warning = sheet->findChild<QLabel*>("LoggerPublicFeedWarning");
  ASSERT_TRUE(warning);
  EXPECT_FALSE(warning->isVisible());
  // The options read as name, id in brackets and visibility. The warning follows the choice both
  // ways, so it must go again when a project feed is picked.
  ASSERT_TRUE(choose(select, "status (f3) \u00b7 public"));
  EXPECT_TRUE(warning->isVisible()) << "a public feed warns";
  ASSERT_TRUE(choose(select, "orders (f1) \u00b7 project"));
  EXPECT_FALSE(warning->isVisible());

  // A list is valid JSON but not an object, so the form refuses it and shows the reason at the
  // field itself.
  retype(textArea(form, "annotations"), "[1]");
  ASSERT_TRUE(press(sheet, "Create"));
  ASSERT_TRUE(testing::pumpUntil([&] { return !form->field("annotations")->error().isEmpty(); }));
  EXPECT_EQ(form->field("annotations")->error(), "FormatException: Annotations must be a JSON object");
  // A number and a boolean go in; the request checked below must carry them as the texts "1" and
  // "true".
  retype(textArea(form, "annotations"), R"({"a": 1, "b": true})");
  testing::type(textArea(form, "filterExpression"), "model == 'x'");

  // One press makes one logger: the button holds while the request runs.
  std::optional<TestAccountServer::Reply> held;
  server.setDeferredResponder([&held](const HttpRequest& request, const TestAccountServer::Reply& reply) {
    // The list is read from the same path, so the method is checked too and only the creating
    // request is held.
    if (request.method != "POST" || request.path() != kLoggersPath) return false;
    held = reply;
    return true;
  });
  ASSERT_TRUE(press(sheet, "Create"));
  ASSERT_TRUE(testing::pumpUntil([&] { return held.has_value(); }));
  // The button can still be pressed, but the press must not send anything. The short wait after it
  // gives a second request time to arrive before the count is checked.
  ASSERT_TRUE(press(sheet, "Create"));
  testing::pumpUntil([] { return false; }, std::chrono::milliseconds(100));
  EXPECT_EQ(requestsTo("POST", kLoggersPath).size(), 1u);
  // Counted before the reply is released, so that the last check can show that the list was loaded
  // again after the logger was made.
  const std::size_t listings = requestsTo("GET", kLoggersPath).size();
  (*held)(HttpAnswer::json(200, {{"logger", logger("l4", "f1", "model == 'x'")}}));
  ASSERT_TRUE(waitUntilClosed("LlmLoggerSheet"));
  EXPECT_EQ(requestsTo("POST", kLoggersPath).at(0).jsonBody(),
            Json::parse(R"({"destination_feed_id":"f1","filter_expression":"model == 'x'","paused":false,
                            "annotations":{"a":"1","b":"true"}})"));
  EXPECT_TRUE(testing::pumpUntil([&] { return requestsTo("GET", kLoggersPath).size() > listings; }));
}

TEST_F(LlmLoggersTest, EditingKeepsAMissingFeedAndAnEmptyFilterIntoAPublicFeedIsAskedFirst) {
  auto* view = openLoggers({feed("f3", "status", "public")}, {logger("l3", "gone", "x")});
  ASSERT_TRUE(pressRowMenu(view->page()->list(), 0, 4, "Edit"));
  Dialog* sheet = waitForDialog("LlmLoggerSheet");
  ASSERT_TRUE(sheet);
  Form* form = sheetForm(sheet);
  // The feed is no longer among the choices, yet the form keeps its id, so that merely opening a
  // logger for editing does not move it to another feed.
  EXPECT_EQ(dynamic_cast<SelectFormField*>(form->field("destinationFeedId"))->select()->value(), "gone");
  EXPECT_TRUE(labelWithText(sheet, "l3"));
  ASSERT_TRUE(choose(form->field("destinationFeedId"), "status (f3) \u00b7 public"));
  // An empty filter lets everything through, and together with a public feed this brings up the
  // question before anything is sent.
  retype(textArea(form, "filterExpression"), "");
  ASSERT_TRUE(press(sheet, "Save"));
  Dialog* question = waitForDialog("LoggerPublicFeedConfirmation");
  ASSERT_TRUE(question);
  ASSERT_TRUE(press(question, "Cancel"));
  ASSERT_TRUE(waitUntilClosed("LoggerPublicFeedConfirmation"));
  // "Cancel" sends nothing and leaves the sheet open, which is why "Save" can be pressed in it
  // again below.
  EXPECT_TRUE(requestsTo("PUT", kLoggersPath + "/l3").empty());
  server.answer("PUT", kLoggersPath + "/l3", HttpAnswer::text(400, "bad filter"));
  ASSERT_TRUE(press(sheet, "Save"));
  question = waitForDialog("LoggerPublicFeedConfirmation");
  ASSERT_TRUE(press(question, "Log Everything"));
  // After the refusal the sheet stays open with the server's reason in it, so the user can correct
  // the filter and try again.
  EXPECT_EQ(alertText(sheet), "Unable to save logger: HttpException: Failed to update LLM logger. Status code: 400, body: bad filter");
  EXPECT_EQ(requestsTo("PUT", kLoggersPath + "/l3").at(0).jsonBody()["filter_expression"], "");
  // The annotations are shown as JSON indented by two spaces, and they are still there after the
  // failed save.
  EXPECT_EQ(textArea(form, "annotations")->toPlainText(), "{\n  \"team\": \"ml\"\n}") << "nothing typed is lost";
}

TEST_F(LlmLoggersTest, WithoutFeedsTheFormAsksForOneAndAFailedDeleteSaysWhy) {
  auto* view = openLoggers(Json::array(), {logger("l1", "f1", "")});
  testing::click(view->newButton());
  Dialog* sheet = waitForDialog("LlmLoggerSheet");
  ASSERT_TRUE(sheet);
  Form* form = sheetForm(sheet);
  // With no feed to choose from, the form leaves the field out altogether, shows the hint and
  // keeps "Create" off.
  EXPECT_EQ(form->field("destinationFeedId"), nullptr);
  auto* alert = findDescendant<Alert>(sheet);
  ASSERT_TRUE(alert);
  EXPECT_EQ(alert->title(), "Create a feed first");
  EXPECT_FALSE(buttonWithText(sheet, "Create")->isEnabled());
  // The sheet has to be gone before the row menu behind it is used.
  sheet->dismiss();
  ASSERT_TRUE(waitUntilClosed("LlmLoggerSheet"));

  server.answer("DELETE", kLoggersPath + "/l1", HttpAnswer::text(500, "locked"));
  ASSERT_TRUE(pressRowMenu(view->page()->list(), 0, 4, "Delete"));
  Dialog* question = nullptr;
  // This question is found as the open dialog of the window, not by a name. The sheet was closed
  // first, so there is no other dialog to mistake for it.
  ASSERT_TRUE(testing::pumpUntil([&] { return (question = shell_test::openDialog(window())) != nullptr; }));
  EXPECT_TRUE(labelWithText(question, "This will remove l1. This action cannot be undone."));
  ASSERT_TRUE(press(question, "Delete"));
  // The reason appears inside the question, which stays open after the failed delete.
  EXPECT_TRUE(alertText(question).startsWith("Unable to delete logger: ")) << alertText(question).toStdString();
  EXPECT_TRUE(alertText(question).contains("locked"));
}

}  // namespace
}  // namespace tandrel::studio
