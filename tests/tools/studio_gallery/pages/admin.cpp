// The administration kit and its first pages, each against an in-process
// test account server: the API key list (two pages, empty, failed, loading),
// the new-key dialog with its errors, the key display hidden and shown, the
// removal question and "Delete Failed", the new-project form's refusal
// line, the billing tab with and without a last recharge, its three dialogs
// with their field errors and failures, and the two checkout result pages.

#include "gallery_page.h"

#include "auth/key_value_store.h"
#include "auth/tandrel_auth.h"
#include "components/ui/dialog.h"
#include "components/ui/nearest_ancestor.h"
#include "session/tandrel_config.h"
#include "support/peers/test_account_server.h"
#include "tandrel_studio/accounts/admin_list_page.h"
#include "tandrel_studio/accounts/billing.h"
#include "tandrel_studio/accounts/checkout_success.h"
#include "tandrel_studio/accounts/delete_confirmation.h"
#include "tandrel_studio/accounts/new_project_form.h"
#include "tandrel_studio/accounts/project_api_keys.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <functional>
#include <memory>

namespace tandrel::gallery {
namespace {

using namespace std::chrono_literals;
using namespace tandrel::studio;
using testing::HttpAnswer;
using testing::TestAccountServer;

// Registers the "admin" gallery page, whose views mostly put a real account page inside an
// AdminBackdrop with a scripted server of its own. A view's builder first sets the server's
// answers and then adds the page, so that its first requests already find them. The step after
// showing then acts as a user would, with timers that press buttons by their text and fill in
// dialog fields. Those timers all start at the same moment, so their delays are offsets from it
// and not from one another. A screenshot is taken once the settle time has passed, so that time
// must outlast the last timer and the reply it causes.
const QByteArray kAdminProject = "/accounts/projects/p1";

// Makes the keys numbered from `from` up to, but not including, `from + count`, with every field
// worked out from the number. Key 7 is "k7", named "deploy-7" (7 % 5 = 2), described as "Ada's
// notebook" (7 % 3 = 1) and created on 2026-08-17. The first five names have no suffix, so names
// never repeat. As i % 9 is at most 8, months stay within 01 to 09 and days within 10 to 18, which
// keeps each date valid.
Json adminKeys(int from, int count) {
  Json keys = Json::array();
  const char* names[] = {"ci", "notebook", "deploy", "worker", "backup"};
  for (int i = from; i < from + count; ++i) {
    keys.push_back({{"id", "k" + std::to_string(i)},
                    {"name", std::string(names[i % 5]) + (i >= 5 ? "-" + std::to_string(i) : "")},
                    {"description", i % 3 == 0 ? "Continuous integration for the main branch" : "Ada's notebook"},
                    {"created_at", "2026-0" + std::to_string(1 + i % 9) + "-1" + std::to_string(i % 9) + "T10:00:00Z"}});
  }
  return keys;
}

// A signed-in backdrop: the account server the page talks to, the token
// and the configuration that fresh clients read, and the page.
class AdminBackdrop final : public QWidget {
public:
  // The script runs last, when the server and the sign-in state exist, but before the caller can
  // add a page that sends requests.
  explicit AdminBackdrop(const std::function<void(TestAccountServer&)>& script)
      : config_(TandrelConfig::fromEnvironment().withApiUrlOverride(server_.baseUrl().toStdString())),
        layout_(new QVBoxLayout(this)) {
    // The same token text as in client(), so clients made either way present the same sign-in.
    auth_.setAccessToken("gallery-token");
    layout_->setContentsMargins(24, 24, 24, 24);
    script(server_);
  }
  [[nodiscard]] Tandrel client() const { return Tandrel(server_.baseUrl().toStdString(), "gallery-token"); }
  // Adding to the layout makes the backdrop the view's parent and so its owner. The stretch of 1
  // lets the view fill the height.
  template <class View>
  View* add(View* view) {
    layout_->addWidget(view, 1);
    return view;
  }

private:
  // The order of these members matters, since they are built from top to bottom: config_ reads
  // server_'s address, auth_ takes store_, and scopedAuth_ takes auth_. They are destroyed in
  // reverse, so the scoped objects go before what they refer to.
  TestAccountServer server_;
  auth::MemoryKeyValueStore store_;
  auth::TandrelAuth auth_{store_};
  auth::ScopedTandrelAuth scopedAuth_{auth_};
  ScopedAppConfig config_;
  QVBoxLayout* layout_;
};

// One flag chooses between two whole accounts. With it, the balance carries the recharge settings,
// the project is subscribed and two transactions are listed; without it, those settings are
// absent, the project is not subscribed and the transactions request fails with 500. The
// first-time view therefore shows a failed ledger too.
void adminBilling(TestAccountServer& server, bool withRecharge) {
  Json balance = {{"balance", 4250}};
  if (withRecharge) {
    balance.update({{"auto_recharge_threshold", 1000}, {"auto_recharge_amount", 5000}, {"monthly_budget", 20000},
                    {"last_recharge", "2026-12-13T10:00:00Z"}});
  }
  server.answer("GET", kAdminProject + "/balance", HttpAnswer::json(200, balance));
  server.answer("GET", kAdminProject + "/subscription", HttpAnswer::json(200, {{"subscribed", withRecharge}}));
  if (withRecharge) {
    server.answer("GET", kAdminProject + "/transactions",
                  HttpAnswer::json(200, {{"transactions",
                                          {{{"id", "t1"}, {"amount", 5000}, {"description", "Automatic recharge"},
                                            {"created_at", "2026-12-13T10:00:00Z"}},
                                           {{"id", "t2"}, {"amount", -750}, {"description", "Model proxy usage"},
                                            {"created_at", "2026-12-15T10:00:00Z"}}}}}));
  } else {
    server.answer("GET", kAdminProject + "/transactions", HttpAnswer::json(500, {{"detail", "ledger unavailable"}}));
  }
  // The address is deliberately not a web page; the view "purchase-unexpected-address" exists to
  // show what the purchase dialog makes of it.
  server.answer("POST", kAdminProject + "/credits", HttpAnswer::json(200, {{"checkout_url", "javascript:alert(1)"}}));
  // The reply is a success status with an empty object, so it has no fields to read.
  server.answer("POST", kAdminProject + "/recharge", HttpAnswer::json(201, Json::object()));
}

// The backdrop has no parent yet; the gallery window's layout takes it over once the builder
// returns it.
AdminBackdrop* keysBackdrop(const std::function<void(TestAccountServer&)>& script) {
  auto* backdrop = new AdminBackdrop(script);
  backdrop->add(new ProjectApiKeys(backdrop->client(), "p1"));
  return backdrop;
}

// Plays an account with 130 keys in two pages: offset 100 gets k100 to k129, any other GET of the
// list gets k0 to k99, and both report the full total. The responder declines everything else,
// which leaves the POST to the fixed refusal below.
void keysPages(TestAccountServer& server) {
  server.setResponder([](const testing::HttpRequest& request) -> std::optional<HttpAnswer> {
    if (request.method != "GET" || request.path() != kAdminProject + "/api-keys") return std::nullopt;
    const bool second = request.query().contains("offset=100");
    return HttpAnswer::json(200, {{"keys", adminKeys(second ? 100 : 0, second ? 30 : 100)}, {"total", 130}});
  });
  server.answer("POST", kAdminProject + "/api-keys", HttpAnswer::json(400, {{"detail", "A key of that name exists"}}));
}

// Searches the whole window and not only the view, because a dialog's buttons need not be below
// the view. The text must match exactly, so "Purchase" does not find "Purchase Credits". Gives
// null when no visible button matches.
QPushButton* adminButton(QWidget* root, const QString& text) {
  for (auto* button : root->window()->findChildren<QPushButton*>()) {
    if (button->text() == text && button->isVisible()) return button;
  }
  return nullptr;
}

// The button is looked up when the timer fires, so it may belong to a dialog that an earlier press
// opens. If none is found then, nothing happens and no error is reported: a changed label shows up
// only as a wrong picture. With root as the timer's context, the press is dropped if the view is
// destroyed first.
void pressLater(QWidget* root, const QString& text, std::chrono::milliseconds after = 150ms) {
  QTimer::singleShot(after, root, [root, text] {
    if (auto* button = adminButton(root, text)) button->click();
  });
}

// If several dialogs are open, the last one found wins; null if none is.
Dialog* openAdminDialog(QWidget* root) {
  Dialog* found = nullptr;
  for (auto* dialog : findDescendants<Dialog>(root->window())) {
    if (dialog->isOpen()) found = dialog;
  }
  return found;
}

// `field` counts the open dialog's line edits from 0, in the order findChildren gives them, so
// adding a field to a dialog can shift the numbers used below. It must not be negative. Without an
// open dialog, or past the last field, nothing is typed.
void typeInto(QWidget* root, int field, const QString& text) {
  Dialog* dialog = openAdminDialog(root);
  if (!dialog) return;
  auto fields = dialog->findChildren<QLineEdit*>();
  if (field < fields.size()) fields[field]->setText(text);
}

// Nothing ever completes this, so a future taken from it stays pending.
struct EndlessKeys {
  async::Completer<TandrelApiKeysPage> never;
};

// Registration happens before main, but this function runs only when the page is chosen, and each
// builder only when its view is made.
STUDIO_GALLERY_PAGE("admin", [](GalleryPage& page) {
  page.addView("api-keys", [](QWidget*) { return keysBackdrop(keysPages); }, {}, 300ms);
  page.addView(
      "api-keys-second-page", [](QWidget*) { return keysBackdrop(keysPages); },
      [](QWidget* view) {
        // The first 200 ms are for the first page's reply; the other 300 of the 500 ms are for the
        // second page's.
        QTimer::singleShot(200ms, view, [view] {
          if (auto* keys = view->findChild<ProjectApiKeys*>()) keys->page()->state().nextPage();
        });
      },
      500ms);
  page.addView("api-keys-empty", [](QWidget*) {
    return keysBackdrop([](TestAccountServer& server) {
      server.answer("GET", kAdminProject + "/api-keys", HttpAnswer::json(200, {{"keys", Json::array()}, {"total", 0}}));
    });
  }, {}, 300ms);
  page.addView("api-keys-failed", [](QWidget*) {
    return keysBackdrop([](TestAccountServer& server) {
      server.answer("GET", kAdminProject + "/api-keys", HttpAnswer::json(500, {{"detail", "down"}}));
    });
  }, {}, 300ms);
  page.addView("list-loading", [](QWidget*) {
    auto* view = new QWidget;
    auto* layout = new QVBoxLayout(view);
    layout->setContentsMargins(24, 24, 24, 24);
    auto endless = std::make_shared<EndlessKeys>();
    AdminListPage<TandrelApiKeysPage, Json>::Spec spec;
    // The captured pointer keeps the completer alive as long as the list can call load, and the
    // list stays in its loading state without any server.
    spec.load = [endless](long long, int, const QString&) { return endless->never.future(); };
    spec.rows = [](const TandrelApiKeysPage& p) { return p.keys; };
    spec.total = [](const TandrelApiKeysPage& p) { return (long long)p.total; };
    spec.emptyText = QStringLiteral("No members found");
    spec.filterPlaceholder = QStringLiteral("Filter members");
    // The name column needs no more than a header and the menu can be a bare widget, since no row
    // ever arrives.
    spec.columns = [] {
      StudioListColumn<Json> name;
      name.header = QStringLiteral("Name");
      return std::vector<StudioListColumn<Json>>{name, rowMenuColumn<Json>([](QWidget*, const Json&) { return new QWidget; })};
    };
    layout->addWidget(new AdminListPage<TandrelApiKeysPage, Json>(std::move(spec)));
    return view;
  });
  page.addView(
      "new-key-required", [](QWidget*) { return keysBackdrop(keysPages); },
      [](QWidget* view) {
        pressLater(view, QStringLiteral("New API Key"));
        // OK is pressed 200 ms after the dialog was asked for, with its fields left untouched.
        pressLater(view, QStringLiteral("OK"), 350ms);
      },
      600ms);
  page.addView(
      "new-key-refused", [](QWidget*) { return keysBackdrop(keysPages); },
      [](QWidget* view) {
        pressLater(view, QStringLiteral("New API Key"));
        // The steps run in order: open at 150 ms, type at 300, OK at 400. The remaining 500 ms are
        // for the server's refusal.
        QTimer::singleShot(300ms, view, [view] {
          typeInto(view, 0, QStringLiteral("ci"));
          typeInto(view, 1, QStringLiteral("Continuous integration"));
        });
        pressLater(view, QStringLiteral("OK"), 400ms);
      },
      900ms);
  page.addView(
      "key-hidden", [](QWidget*) { return keysBackdrop(keysPages); },
      [](QWidget* view) { showApiKey(view, {"ci", "tk_gallery_0123456789abcdef0123456789"}).ignore(); }, 200ms);
  page.addView(
      "key-shown", [](QWidget*) { return keysBackdrop(keysPages); },
      [](QWidget* view) {
        // The result is ignored because nobody closes the dialog while the view is shown.
        showApiKey(view, {"ci", "tk_gallery_0123456789abcdef0123456789"}).ignore();
        pressLater(view, QStringLiteral("Show Key"));
      },
      400ms);
  page.addView(
      "remove-key", [](QWidget*) { return keysBackdrop(keysPages); },
      [](QWidget* view) {
        askToDelete(view, {QStringLiteral("Remove API Key"), removalQuestion(QStringLiteral("notebook"))}).ignore();
      },
      300ms);
  page.addView(
      "delete-failed", [](QWidget*) { return keysBackdrop(keysPages); },
      [](QWidget* view) {
        // The deletion itself is a future that has failed already, so the error appears as soon as
        // Delete is pressed, with no server involved.
        confirmAndDelete(view, {QStringLiteral("Remove Grant"), QStringLiteral("Remove ada's grant on the room lobby?")},
                         [] {
                           return async::Future<void>::failed(std::make_exception_ptr(
                               PlainException("The grant could not be removed: the room is being deleted")));
                         })
            .ignore();
        pressLater(view, QStringLiteral("Delete"));
      },
      500ms);
  page.addView(
      "new-project-refused",
      [](QWidget*) {
        auto* backdrop = new AdminBackdrop([](TestAccountServer& server) {
          server.answer("POST", "/accounts/projects",
                        HttpAnswer::json(409, {{"detail", "A project named Research exists already"}}));
        });
        backdrop->add(new NewProjectForm(backdrop->client(), [](const QString&) {}));
        return backdrop;
      },
      [](QWidget* view) {
        // The name goes in at once, before Create is pressed at 150 ms, and the server answers
        // 409.
        if (auto* field = view->findChild<QLineEdit*>()) field->setText(QStringLiteral("Research"));
        pressLater(view, QStringLiteral("Create"));
      },
      600ms);
  page.addView("billing", [](QWidget*) {
    auto* backdrop = new AdminBackdrop([](TestAccountServer& server) { adminBilling(server, true); });
    backdrop->add(new Billing(backdrop->client(), "p1"));
    return backdrop;
  }, {}, 300ms);
  page.addView("billing-first-time", [](QWidget*) {
    auto* backdrop = new AdminBackdrop([](TestAccountServer& server) { adminBilling(server, false); });
    backdrop->add(new Billing(backdrop->client(), "p1"));
    return backdrop;
  }, {}, 300ms);
  // Makes a builder for either account. The flag is captured by value at both levels, because the
  // builders run after this page function has returned.
  const auto billingWith = [](bool recharge) {
    return [recharge](QWidget*) {
      auto* backdrop = new AdminBackdrop([recharge](TestAccountServer& server) { adminBilling(server, recharge); });
      backdrop->add(new Billing(backdrop->client(), "p1"));
      return static_cast<QWidget*>(backdrop);
    };
  };
  page.addView(
      "purchase-decimals", billingWith(true),
      [](QWidget* view) {
        // Billing views wait 300 ms before the first press, so that the account's data can arrive
        // and the button be there.
        pressLater(view, QStringLiteral("Purchase Credits"), 300ms);
        QTimer::singleShot(450ms, view, [view] { typeInto(view, 0, QStringLiteral("12.345")); });
        pressLater(view, QStringLiteral("Purchase"), 550ms);
      },
      800ms);
  page.addView(
      "purchase-unexpected-address", billingWith(true),
      [](QWidget* view) {
        pressLater(view, QStringLiteral("Purchase Credits"), 300ms);
        // No amount is typed, so the dialog is sent with whatever it opened with.
        pressLater(view, QStringLiteral("Purchase"), 450ms);
      },
      900ms);
  // Needs the account without recharge; a button text the page does not show would leave the view
  // without its dialog.
  page.addView(
      "payment-method", billingWith(false), [](QWidget* view) { pressLater(view, QStringLiteral("Enable Auto Reload"), 300ms); },
      500ms);
  page.addView(
      "auto-reload-errors", billingWith(true),
      [](QWidget* view) {
        pressLater(view, QStringLiteral("Manage Auto Reload"), 300ms);
        QTimer::singleShot(450ms, view, [view] {
          // Each field gets a different kind of bad amount: a negative number, an exponent and
          // plain letters.
          typeInto(view, 0, QStringLiteral("-1"));
          typeInto(view, 1, QStringLiteral("1e3"));
          typeInto(view, 2, QStringLiteral("abc"));
        });
        pressLater(view, QStringLiteral("Save"), 550ms);
      },
      800ms);
  page.addView(
      "auto-reload-failed", billingWith(true),
      [](QWidget* view) {
        pressLater(view, QStringLiteral("Manage Auto Reload"), 300ms);
        pressLater(view, QStringLiteral("Save"), 450ms);
      },
      900ms);
  // The two result pages take just a project id and their texts, so they need neither a backdrop
  // nor time to settle.
  page.addView("checkout-complete", [](QWidget*) -> QWidget* {
    return new CheckoutSuccess("p1", QStringLiteral("Checkout Complete"),
                               QStringLiteral("Your credits will be available shortly"));
  });
  page.addView("payment-method-added", [](QWidget*) -> QWidget* {
    return new CheckoutSuccess("p1", QStringLiteral("Payment Method Added"),
                               QStringLiteral("You may now add an automatic recharge"));
  });
});

}  // namespace
}  // namespace tandrel::gallery
