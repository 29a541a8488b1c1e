// The model-proxy page against an in-process test account server and two
// test rooms: the About tab with both address cards (and one copied), My
// Usage for this month, a week by the hour with a row hovered, a search,
// the share menu, the no-access card; the save dialog with its rooms and
// folders and with a room that cannot be reached; the open offer; the
// Loggers tab, the new-logger sheet on a public feed, and the delete
// question.

#include "gallery_page.h"

#include "auth/key_value_store.h"
#include "auth/tandrel_auth.h"
#include "components/storage/file_browser.h"
#include "components/ui/dialog.h"
#include "components/ui/form.h"
#include "components/ui/menu_button.h"
#include "components/ui/nearest_ancestor.h"
#include "components/ui/popover_controller.h"
#include "components/ui/searchable_select.h"
#include "session/tandrel_config.h"
#include "support/peers/room_tool_host.h"
#include "support/peers/test_account_server.h"
#include "support/peers/test_room_server.h"
#include "support/peers/test_storage_toolkit.h"
#include "tandrel_studio/accounts/llm_proxy/llm_loggers_config.h"
#include "tandrel_studio/accounts/llm_proxy/llm_proxy_page.h"
#include "tandrel_studio/accounts/llm_proxy/usage_report_actions.h"
#include "tandrel_studio/shell/room_selector.h"

#include <QDate>
#include <QDateTime>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>
#include <functional>
#include <map>
#include <memory>

namespace tandrel::gallery {
namespace {

using namespace std::chrono_literals;
using namespace tandrel::studio;
using testing::HttpAnswer;
using testing::HttpRequest;
using testing::TestAccountServer;

// Builds gallery views of the model-proxy page that talk to servers running in the same process.
// llmProxyPage returns a factory; when it runs, a backdrop widget sets up its own account server,
// rooms and login, and only then is the page created, with a client pointing at that server.
// Timers drive the view from there: each step looks up the page or the open dialog at the moment
// it fires, so it relies on the earlier steps having taken effect. Times within a view must keep
// their order and stay below the closing time passed to addView.
const QByteArray kLlmProxyProject = "/accounts/projects/p1";

// Every hour of the last 40 days, a few series with a daily rhythm.
Json llmProxyUsage() {
  Json rows = Json::array();
  // Integer division drops the running part of the hour, so multiplying back by 3'600'000'000
  // microseconds gives the exact start of an hour. Counting from the clock keeps the data recent
  // whenever the gallery runs.
  const std::int64_t hourNow = Timestamp::systemNow().micros() / 3'600'000'000LL;
  const struct {
    const char* provider;
    const char* model;
    const char* type;
    double base;
    double perUnit;
  } series[] = {{"openai", "gpt-4.1", "input_tokens", 9000, 0.000002},
                {"openai", "gpt-4.1", "output_tokens", 2400, 0.000008},
                {"openai", "gpt-4.1-mini", "cached_input_tokens", 15000, 0.0000001},
                {"anthropic", "claude-sonnet-4", "input_tokens", 7000, 0.000003},
                {"anthropic", "claude-sonnet-4", "output_tokens", 1800, 0.000015}};
  // Runs from the oldest hour to the current one, both included: 40 * 24 + 1 = 961 hours, with
  // five series rows in each.
  for (std::int64_t h = 40 * 24; h >= 0; --h) {
    const std::int64_t hour = hourNow - h;
    const std::string start = Timestamp::fromMicros(hour * 3'600'000'000LL).toIso8601();
    // A sine over 24 hours that swings between 0 and 2. With hour % 24 at 12 the argument is a
    // quarter turn and the factor is 2; at 6 it is 1; at 0 it is 0.
    const double daytime = 1.0 + std::sin(double(hour % 24 - 6) / 24.0 * 6.283185307);
    for (const auto& s : series) {
      // The second term adds 0 to 499 units that vary by hour but not by chance, so the same hour
      // gives the same total. It also keeps most midnight rows above zero, where the daily factor
      // vanishes. At hour 12 a base of 9000 gives 18000 plus that term.
      const double units = std::round(s.base * daytime + double((hour * 37) % 500));
      rows.push_back({{"provider", s.provider}, {"model", s.model}, {"type", s.type}, {"total", units},
                      {"cost", units * s.perUnit}, {"fees", units * s.perUnit * 0.05}, {"period_start", start}});
    }
    // These rows carry a price in place of cost and fees, and spell the provider with capitals,
    // unlike the "openai" series above. They come four times a day and count single searches, not
    // tokens.
    if (hour % 6 == 0) {
      rows.push_back({{"provider", "OpenAI"}, {"model", "gpt-4.1"}, {"type", "web_search"}, {"total", 1},
                      {"price", 0.025}, {"period_start", start}});
    }
    // One row a day with a cost of zero and no fees entry, which puts a free model beside the paid
    // ones.
    if (hour % 24 == 0) {
      rows.push_back({{"provider", "loopback"}, {"model", "free-tier"}, {"type", "input_tokens"}, {"total", 120},
                      {"cost", 0}, {"period_start", start}});
    }
  }
  return rows;
}

Json llmProxyFeed(const std::string& id, const std::string& name, const std::string& visibility) {
  return {{"id", id}, {"project_id", "p1"}, {"name", name}, {"visibility", visibility}, {"created_at", "2026-01-02T03:04:05Z"}};
}

Json llmProxyLogger(const std::string& id, const std::string& feed, const std::string& filter, bool paused) {
  return {{"id", id},          {"project_id", "p1"},   {"destination_feed_id", feed}, {"filter_expression", filter},
          {"paused", paused},  {"created_at", "2026-01-02T03:04:05Z"}, {"annotations", {{"team", "ml"}}}};
}

// Member order matters: the host is built on the server and the storage on the host, so each must
// be declared after what it refers to. Destruction then runs the other way round.
struct LlmProxyRoom {
  testing::TestRoomServer server;
  testing::RoomToolHost host{server};
  testing::TestStorageToolkit storage{host};
  LlmProxyRoom() {
    server.setOnConnection([](testing::RoomServerConnection& connection) { testing::greetRoomClient(connection); });
  }
};

// Owns everything one view talks to, so views do not share servers or rooms. The members are
// initialised in declaration order, whatever the constructor's list looks like: server_ has to
// stay ahead of config_, which reads its base URL, and store_ ahead of the members built on it.
class LlmProxyBackdrop final : public QWidget {
public:
  explicit LlmProxyBackdrop(bool access = true)
      : config_(TandrelConfig::fromEnvironment()
                    .withApiUrlOverride(server_.baseUrl().toStdString())
                    .copyWith(server_.baseUrl().toStdString(), websocketUrlForApiUrl(server_.baseUrl().toStdString()),
                              {.sparkslatesDomain = std::optional<std::string>("slates.example.com")})),
        layout_(new QVBoxLayout(this)) {
    // The same token that client() passes, so the stored login and the page's client agree.
    auth_.setAccessToken("gallery-token");
    layout_->setContentsMargins(24, 24, 24, 24);
    rooms_["research"] = std::make_unique<LlmProxyRoom>();
    rooms_["design-review"] = std::make_unique<LlmProxyRoom>();
    // Only "research" gets files; "design-review" stays empty. The entries have no content, since
    // it is the paths that matter here: they spell out folders such as reports/2026 and
    // reports/archive.
    for (const char* path : {"reports/2026/old.tsv", "reports/archive/a.tsv", "notes/x.md", "exports/y.csv"}) {
      rooms_["research"]->storage.files[path] = {};
    }
    // The access flag changes only this answer. Usage, feeds and loggers are registered either
    // way, so a no-access view differs by can_use_llm_proxy alone.
    server_.answer("GET", kLlmProxyProject + "/role",
                   HttpAnswer::json(200, {{"role", "admin"}, {"is_developer", true}, {"can_use_llm_proxy", access}}));
    server_.answer("GET", kLlmProxyProject + "/llm-proxy/usage", HttpAnswer::json(200, {{"usage", llmProxyUsage()}}));
    // One feed of each visibility. The logger sheet view picks "feed-status" by its id because it
    // is the public one.
    const Json feeds = Json::array({llmProxyFeed("feed-orders", "orders", "project"),
                                    llmProxyFeed("feed-status", "status-page", "public"),
                                    llmProxyFeed("feed-audit", "audit", "private")});
    server_.answer("GET", kLlmProxyProject + "/feeds", HttpAnswer::json(200, {{"feeds", feeds}, {"total", 3}}));
    // Three different cases: an active logger with a filter, a paused one with an empty filter,
    // and one whose destination "feed-gone" is not among the feeds above.
    server_.answer("GET", kLlmProxyProject + "/llm-loggers",
                   HttpAnswer::json(200, {{"loggers",
                                           {llmProxyLogger("logger-7f3a", "feed-orders", "provider == 'openai' && type == 'response'", false),
                                            llmProxyLogger("logger-91c2", "feed-audit", "", true),
                                            llmProxyLogger("logger-0d4e", "feed-gone", "status_code == `500`", false)}}}));
    Json grants = Json::array();
    // "unreachable" is granted like the others but has no entry in rooms_, so it can be listed
    // while its connect request ends in a 404. Adding it to rooms_ would defeat the view that
    // shows the failure.
    for (const char* room : {"design-review", "research", "unreachable"}) {
      grants.push_back({{"room", {{"id", std::string("id-") + room}, {"name", room}}}, {"user_id", "u"}, {"permissions", Json::object()}});
    }
    server_.answer("GET", kLlmProxyProject + "/room-grants/by-user/me",
                   HttpAnswer::json(200, {{"room_grants", grants}, {"total", grants.size()}}));
    // Handles connect requests, whose path contains a room name, and returns nullopt for other
    // requests. It captures this and looks rooms up when a request arrives.
    server_.setResponder([this](const HttpRequest& request) -> std::optional<HttpAnswer> {
      const std::string prefix = "/accounts/projects/p1/rooms/";
      const std::string path = request.path().toStdString();
      if (request.method != "POST" || !path.starts_with(prefix) || !path.ends_with("/connect")) return std::nullopt;
      // The 8 is the length of "/connect". For /accounts/projects/p1/rooms/research/connect the
      // path has 44 characters and the prefix 28, so 44 - 28 - 8 = 8 characters remain:
      // "research".
      const std::string name = path.substr(prefix.size(), path.size() - prefix.size() - 8);
      const auto room = rooms_.find(name);
      if (room == rooms_.end()) return HttpAnswer::text(404, "no such room");
      return HttpAnswer::json(200, Json{{"jwt", "jwt-" + name},
                                        {"room_name", name},
                                        {"project_id", "p1"},
                                        {"room_url", room->second->server.url().toString().toStdString()}});
    });
  }
  [[nodiscard]] Tandrel client() const { return Tandrel(server_.baseUrl().toStdString(), "gallery-token"); }
  void add(QWidget* view) { layout_->addWidget(view, 1); }
  // Takes any room name without checking it, which lets a view preselect the unreachable room.
  void remember(const std::string& room, const std::string& folder) {
    rememberFolderSelection("p1", room, folder);
  }

private:
  TestAccountServer server_;
  std::map<std::string, std::unique_ptr<LlmProxyRoom>> rooms_;
  auth::MemoryKeyValueStore store_;
  auth::ScopedLocalStore scopedStore_{store_};
  auth::TandrelAuth auth_{store_};
  auth::ScopedTandrelAuth scopedAuth_{auth_};
  ScopedAppConfig config_;
  QVBoxLayout* layout_;
};

// The order inside the factory is fixed: prepare sees the backdrop before a page exists, and setUp
// sees the page before it joins the layout. Use prepare for state the page should find, and setUp
// for calls on the page itself.
std::function<QWidget*(QWidget*)> llmProxyPage(bool access = true,
                                               std::function<void(LlmProxyBackdrop*)> prepare = {},
                                               std::function<void(LlmProxyPage*)> setUp = {}) {
  // Captures by value, because the factory runs after llmProxyPage has returned and its parameters
  // are gone.
  return [access, prepare, setUp](QWidget*) -> QWidget* {
    auto* backdrop = new LlmProxyBackdrop(access);
    if (prepare) prepare(backdrop);
    auto* page = new LlmProxyPage(backdrop->client(), "p1");
    if (setUp) setUp(page);
    backdrop->add(page);
    return backdrop;
  };
}

LlmProxyPage* llmProxyOf(QWidget* view) { return findDescendant<LlmProxyPage>(view); }

// Searches from the window, so a dialog need not sit below the view itself. With several open, the
// last one found wins; with none open the result is null.
Dialog* llmProxyDialog(QWidget* root) {
  Dialog* found = nullptr;
  for (auto* dialog : findDescendants<Dialog>(root->window())) {
    if (dialog->isOpen()) found = dialog;
  }
  return found;
}

// The view is the timer's context object, so Qt drops the call if the view is destroyed first. The
// delay counts from this call, not from the previous step.
void llmProxyLater(QWidget* view, std::chrono::milliseconds after, std::function<void(LlmProxyPage*)> then) {
  QTimer::singleShot(after, view, [view, then] {
    if (auto* page = llmProxyOf(view)) then(page);
  });
}

// An open dialog narrows the search to its own buttons; otherwise the whole window is searched.
// The text must match exactly and the button must be visible, and nothing happens if none fits.
void llmProxyPress(QWidget* root, const QString& text, std::chrono::milliseconds after) {
  QTimer::singleShot(after, root, [root, text] {
    Dialog* dialog = llmProxyDialog(root);
    QWidget* within = dialog ? static_cast<QWidget*>(dialog) : root->window();
    for (auto* button : within->findChildren<QPushButton*>()) {
      // Returning after the first match presses one button at most, so a second one with the same
      // text is left alone.
      if (button->text() == text && button->isVisible()) return button->click();
    }
  });
}

void llmProxySaveDialog(QWidget* view, std::chrono::milliseconds after) {
  llmProxyLater(view, after, [view](LlmProxyPage* page) {
    auto* backdrop = dynamic_cast<LlmProxyBackdrop*>(view);
    auto* usage = page->usageView();
    // Saves the rows the usage view displays at this moment. The outcome is ignored, as the
    // gallery only wants the dialog on screen.
    if (backdrop && usage) saveUsageReportToRoom(page, backdrop->client(), "p1", usage->body().displayed).ignore();
  });
}

}  // namespace

STUDIO_GALLERY_PAGE("llm-proxy", [](GalleryPage& page) {
  page.addView("usage-month", llmProxyPage(), {}, 600ms);
  page.addView("usage-week-hover",
               llmProxyPage(true, {},
                            [](LlmProxyPage* page) {
                              // Before the access check: the first request asks for the week.
                              const QDate today = QDate::currentDate();
                              // Six days back plus today makes seven calendar days, for example
                              // the 4th to the 10th.
                              page->choosePeriod(today.addDays(-6), today);
                              // The key joins provider, model and type with the character 0x1f and
                              // must match a series in llmProxyUsage. A hex escape swallows every
                              // hex digit after it, so a part beginning with a digit or a to f
                              // would need the literal split there.
                              page->usageState().highlightedKey = std::string("openai\x1fgpt-4.1\x1foutput_tokens");
                            }),
               {}, 900ms);
  page.addView(
      "usage-search", llmProxyPage(),
      [](QWidget* view) {
        llmProxyLater(view, 500ms, [](LlmProxyPage* page) {
          if (auto* usage = page->usageView()) usage->searchField()->setText(QStringLiteral("anthropic"));
        });
        llmProxyLater(view, 600ms, [](LlmProxyPage* page) {
          if (auto* usage = page->usageView()) usage->toggleSort(LlmProxyUsageColumn::model);
        });
      },
      800ms);
  page.addView(
      "share-menu", llmProxyPage(),
      [](QWidget* view) {
        llmProxyLater(view, 500ms, [](LlmProxyPage* page) {
          if (auto* usage = page->usageView()) usage->shareMenu()->menuController().open();
        });
      },
      800ms);
  page.addView("no-access", llmProxyPage(false), {}, 400ms);
  page.addView(
      "about", llmProxyPage(),
      [](QWidget* view) { llmProxyLater(view, 200ms, [](LlmProxyPage* page) { page->selectTab(LlmProxyTab::about); }); },
      500ms);
  page.addView(
      "about-copied", llmProxyPage(),
      [](QWidget* view) {
        llmProxyLater(view, 200ms, [](LlmProxyPage* page) { page->selectTab(LlmProxyTab::about); });
        // The tab change at 200 ms has to come first, since a button that is not yet visible is
        // not pressed.
        llmProxyPress(view, QStringLiteral("Copy URL"), 400ms);
      },
      600ms);
  page.addView(
      "about-no-access", llmProxyPage(false),
      [](QWidget* view) { llmProxyLater(view, 200ms, [](LlmProxyPage* page) { page->selectTab(LlmProxyTab::about); }); },
      500ms);
  page.addView(
      "save-to-room", llmProxyPage(true, [](LlmProxyBackdrop* backdrop) { backdrop->remember("research", "reports/2026"); }),
      [](QWidget* view) { llmProxySaveDialog(view, 500ms); }, 1400ms);
  page.addView(
      "save-unreachable-room",
      llmProxyPage(true, [](LlmProxyBackdrop* backdrop) { backdrop->remember("unreachable", "reports"); }),
      [](QWidget* view) { llmProxySaveDialog(view, 500ms); }, 1400ms);
  page.addView(
      "open-offer", llmProxyPage(true, [](LlmProxyBackdrop* backdrop) { backdrop->remember("research", "reports"); }),
      [](QWidget* view) {
        llmProxySaveDialog(view, 500ms);
        // One second after the save dialog is requested. Pressed too early, with no dialog open,
        // the search would cover the whole window instead.
        llmProxyPress(view, QStringLiteral("Save"), 1500ms);
      },
      2400ms);
  page.addView(
      "loggers", llmProxyPage(),
      [](QWidget* view) { llmProxyLater(view, 300ms, [](LlmProxyPage* page) { page->selectTab(LlmProxyTab::loggers); }); },
      700ms);
  page.addView(
      "logger-sheet-public", llmProxyPage(),
      [](QWidget* view) {
        llmProxyLater(view, 300ms, [](LlmProxyPage* page) { page->selectTab(LlmProxyTab::loggers); });
        llmProxyPress(view, QStringLiteral("New Logger"), 1000ms);
        QTimer::singleShot(1300ms, view, [view] {
          Dialog* sheet = llmProxyDialog(view);
          Form* form = sheet ? findDescendant<Form>(sheet) : nullptr;
          auto* select = form ? dynamic_cast<SelectFormField*>(form->field("destinationFeedId")) : nullptr;
          // Any missing piece, from the sheet to the field, ends up as a null select, so this one
          // test covers them all.
          if (!select) return;
          select->setValue(std::string("feed-status"));
          // The warning is shown directly, so the picture does not depend on setValue revealing
          // it.
          if (auto* warning = sheet->findChild<QLabel*>("LoggerPublicFeedWarning")) warning->show();
        });
      },
      1700ms);
  page.addView(
      "logger-delete", llmProxyPage(),
      [](QWidget* view) {
        llmProxyLater(view, 300ms, [](LlmProxyPage* page) { page->selectTab(LlmProxyTab::loggers); });
        QTimer::singleShot(800ms, view, [view] {
          auto* loggers = findDescendant<LlmLoggersConfig>(view);
          // The list is filled by a server answer, so it may still be empty when the timer fires;
          // the check keeps items()[0] valid.
          if (loggers && !loggers->page()->list()->items().empty()) loggers->remove(loggers->page()->list()->items()[0]);
        });
      },
      1100ms);
});

}  // namespace tandrel::gallery
