// The credential pages, each against an in-process test account server:
// the secrets list and the secret dialog for a keys secret (also after a
// middle row was cleared, and with a refused name) and for each registry
// kind; the webhooks list, the webhook dialog for an administrator with a
// refused save and for a member; the OAuth clients with a filter, the add
// dialog with the implicit-flow warning and a refused redirect, the secret
// dialog; the integrations form with and without the admission fields and
// after a failed upload.

#include "gallery_page.h"

#include "auth/key_value_store.h"
#include "auth/tandrel_auth.h"
#include "components/ui/dialog.h"
#include "components/ui/nearest_ancestor.h"
#include "core/text_codec.h"
#include "session/tandrel_config.h"
#include "support/peers/test_account_server.h"
#include "tandrel_studio/accounts/project_integrations.h"
#include "tandrel_studio/accounts/project_oauth_clients.h"
#include "tandrel_studio/accounts/project_secrets.h"
#include "tandrel_studio/accounts/project_webhooks.h"
#include "tandrel_studio/accounts/secret_content.h"
#include "tandrel_studio/accounts/secret_editor.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <functional>

namespace tandrel::gallery {
namespace {

using namespace std::chrono_literals;
using namespace tandrel::studio;
using testing::HttpAnswer;
using testing::TestAccountServer;

// Shows account pages and their dialogs over canned HTTP answers. credentialsPage() returns a
// factory that builds a CredentialsBackdrop, scripts its server and then adds the page with a
// client for that server. Actions run afterwards on timers, because lists load and dialogs open
// only once the event loop turns. The helpers look for visible widgets when a timer fires and do
// nothing if they find none, so a step that comes too early is silently lost. Delays within a view
// therefore have to rise in the order of the steps, and each view's closing duration is longer
// than its latest timer.
const QByteArray kCredentialsProject = "/accounts/projects/p1";

class CredentialsBackdrop final : public QWidget {
public:
  // The script runs inside the constructor, before a page can be added, so that the page's first
  // request already finds its answers. It is called at once and not stored, so a temporary
  // function is fine here.
  explicit CredentialsBackdrop(const std::function<void(TestAccountServer&)>& script)
      : config_(TandrelConfig::fromEnvironment().withApiUrlOverride(server_.baseUrl().toStdString())),
        layout_(new QVBoxLayout(this)) {
    auth_.setAccessToken("gallery-token");
    layout_->setContentsMargins(24, 24, 24, 24);
    script(server_);
  }
  // Each call makes a new client with the same address and token, so pages and dialogs do not
  // share one.
  [[nodiscard]] Tandrel client() const { return Tandrel(server_.baseUrl().toStdString(), "gallery-token"); }
  void add(QWidget* view) { layout_->addWidget(view, 1); }

private:
  // Declared first because the initializer of config_ reads its address. In the same way store_
  // precedes auth_, and auth_ precedes scopedAuth_, each being built on the one before.
  TestAccountServer server_;
  auth::MemoryKeyValueStore store_;
  auth::TandrelAuth auth_{store_};
  auth::ScopedTandrelAuth scopedAuth_{auth_};
  ScopedAppConfig config_;
  QVBoxLayout* layout_;
};

// Registers the answers common to the views. The role is left to credentialsRole(), since it
// differs from view to view.
void credentialsServer(TestAccountServer& server) {
  // The list entries carry id, type and name but no data, so views that open a filled secret
  // dialog pass the content in themselves.
  server.answer("GET", kCredentialsProject + "/secrets",
                HttpAnswer::json(200, {{"secrets",
                                        {{{"id", "s1"}, {"type", "keys"}, {"name", "search-keys"}},
                                         {{"id", "s2"}, {"type", "docker"}, {"name", "registry-login"}},
                                         {{"id", "s3"}, {"type", "docker"}, {"name", "gcp-pull"}}}},
                                       {"total", 3}}));
  // The two entries differ on purpose in shape: the first has a description, two named events and
  // a secret, the second an empty description, the "*" event and no secret key at all.
  server.answer("GET", kCredentialsProject + "/webhooks",
                HttpAnswer::json(200, {{"webhooks",
                                        {{{"id", "w1"},
                                          {"name", "ci"},
                                          {"description", "Tells the build server about new files"},
                                          {"url", "https://ci.example.com/hooks/tandrel"},
                                          {"events", {"file.updated", "file.deleted"}},
                                          {"secret", "whsec_gallery"},
                                          {"created_at", "2026-12-01T10:00:00Z"}},
                                         {{"id", "w2"},
                                          {"name", "all-events"},
                                          {"description", ""},
                                          {"url", "https://audit.example.com/in"},
                                          {"events", {"*"}},
                                          {"created_at", "2026-11-01T10:00:00Z"}}}},
                                       {"total", 2}}));
  // Creating a webhook is refused on this server whatever is sent, which the save error view
  // relies on.
  server.answer("POST", kCredentialsProject + "/webhooks",
                HttpAnswer::json(400, {{"detail", "The endpoint did not answer the verification request"}}));
  // One redirect is an https address and the other uses a custom scheme, so the row has to cope
  // with both forms.
  server.answer("GET", kCredentialsProject + "/oauth/clients",
                HttpAnswer::json(200, {{"clients",
                                        {{{"client_id", "oauth-notebook-7f3a"},
                                          {"grant_types", {"authorization_code", "refresh_token"}},
                                          {"response_types", {"code"}},
                                          {"redirect_uris", {"https://notebook.example.com/callback", "notebook://cb"}},
                                          {"metadata", {{"name", "Notebook"}}}}}},
                                       {"total", 1}}));
  // The storage routes do not start with the accounts prefix, so kCredentialsProject cannot be
  // used for them. credentialsPage() registers another answer for this route when the admission
  // fields should be absent.
  server.answer("GET", "/projects/p1/storage/download",
                HttpAnswer::json(200, {{"openai", {{"api_key", "sk-gallery"}, {"base_url", "https://proxy.example.com/v1"}}},
                                       {"supports_admission_controller", true}}));
  // Reading works while writing fails, so the integrations form loads normally and the error comes
  // only after Save.
  server.answer("POST", "/projects/p1/storage/upload", HttpAnswer::json(503, {{"detail", "storage is read-only"}}));
}

void credentialsRole(TestAccountServer& server, const char* role) {
  server.answer("GET", kCredentialsProject + "/role", HttpAnswer::json(200, {{"role", role}}));
}

// Page must be constructible from a client and a project id. The returned function may run long
// after this call, so role and admission are captured by value; role is a bare pointer and has to
// outlive the function, as a string literal does.
template <class Page>
std::function<QWidget*(QWidget*)> credentialsPage(const char* role = "admin", bool admission = true) {
  return [role, admission](QWidget*) -> QWidget* {
    auto* backdrop = new CredentialsBackdrop([role, admission](TestAccountServer& server) {
      credentialsServer(server);
      credentialsRole(server, role);
      if (!admission) {
        // This has to follow credentialsServer(), which registers a successful answer for the same
        // route.
        server.answer("GET", "/projects/p1/storage/download", HttpAnswer::json(404, {{"detail", "file was not found"}}));
      }
    });
    backdrop->add(new Page(backdrop->client(), "p1"));
    return backdrop;
  };
}

// Searches the whole window, since dialogs need not be children of the page. The text must match
// exactly, and the first visible match is returned, or null.
QPushButton* credentialsButton(QWidget* root, const QString& text) {
  for (auto* button : root->window()->findChildren<QPushButton*>()) {
    if (button->text() == text && button->isVisible()) return button;
  }
  return nullptr;
}

void credentialsPressLater(QWidget* root, const QString& text, std::chrono::milliseconds after) {
  // With root as context object, the timer is dropped if root is destroyed first. The button is
  // looked up when the timer fires, so a press can be scheduled for a button whose dialog is not
  // open yet.
  QTimer::singleShot(after, root, [root, text] {
    if (auto* button = credentialsButton(root, text)) button->click();
  });
}

// Returns the last open dialog in search order, or null when none is open. Closed dialogs that
// still exist are passed over.
Dialog* credentialsDialog(QWidget* root) {
  Dialog* found = nullptr;
  for (auto* dialog : findDescendants<Dialog>(root->window())) {
    if (dialog->isOpen()) found = dialog;
  }
  return found;
}

// Types as a user does, so the editors see an edit.
void credentialsType(QLineEdit* input, const QString& text) {
  input->selectAll();
  // insert() replaces the selection, so the old text does not remain. It also counts as an edit,
  // whereas setText() does not emit textEdited.
  input->insert(text);
}

// Fields are told apart by placeholder text, so a changed placeholder in the page makes the step
// do nothing.
QLineEdit* credentialsInput(QWidget* root, const QString& placeholder) {
  for (auto* input : root->window()->findChildren<QLineEdit*>()) {
    if (input->placeholderText() == placeholder && input->isVisible()) return input;
  }
  return nullptr;
}

// The view must come from credentialsPage(), because its backdrop supplies the client. The delay
// lets the page settle before the dialog covers it.
void openSecretLater(QWidget* view, Json secret, SecretDialogTexts texts = {}) {
  QTimer::singleShot(150ms, view, [view, secret = std::move(secret), texts] {
    auto* backdrop = dynamic_cast<CredentialsBackdrop*>(view);
    // The dialog's result is not needed, so its future is dropped explicitly.
    showSecret(view, backdrop->client(), "p1", secret, texts).ignore();
  });
}

// The email is the one part that varies. It decides between the two registry kinds shown with a
// filled dialog: kAcrRegistryEmail for one, an ordinary address for the other.
Json dockerSecret(const char* email) {
  return {{"id", "s2"},
          {"type", "docker"},
          {"name", "registry-login"},
          {"data", {{"server", "registry.example.com"}, {"username", "ada"}, {"password", "pw"}, {"email", email}}}};
}

STUDIO_GALLERY_PAGE("credentials", [](GalleryPage& page) {
  page.addView("secrets", credentialsPage<ProjectSecrets>(), {}, 300ms);
  // Three entries are needed so that the view which clears row 1 still has a filled row on either
  // side.
  const Json keys = {{"id", "s1"},
                     {"type", "keys"},
                     {"name", "search-keys"},
                     {"data", {{"SEARCH_API_KEY", "sk-search"}, {"SEARCH_REGION", "eu"}, {"SEARCH_INDEX", "docs"}}}};
  page.addView("secret-keys", credentialsPage<ProjectSecrets>(), [keys](QWidget* view) { openSecretLater(view, keys); },
               400ms);
  page.addView(
      "secret-keys-middle-row-cleared", credentialsPage<ProjectSecrets>(),
      [keys](QWidget* view) {
        openSecretLater(view, keys);
        // Runs 150 ms after the dialog is requested, which leaves time for the editor to exist.
        QTimer::singleShot(300ms, view, [view] {
          auto* editor = findDescendant<SecretEditor>(view->window());
          // With fewer than three rows there is no middle one, and the dialog is left unedited.
          if (!editor || editor->rowInputs().size() < 3) return;
          auto [name, value] = editor->rowInputs()[1];
          name->selectAll();
          // Deleting the selection acts as a user's edit. Name and value are both emptied, but the
          // row itself is not removed, which is the case this view shows.
          name->del();
          value->selectAll();
          value->del();
        });
      },
      600ms);
  page.addView(
      "secret-name-error", credentialsPage<ProjectSecrets>(),
      [](QWidget* view) {
        // The steps are 200 ms for opening, 350 ms for typing and 450 ms for saving, each
        // depending on the one before.
        credentialsPressLater(view, QStringLiteral("New Secret Keys"), 200ms);
        QTimer::singleShot(350ms, view, [view] {
          if (auto* name = credentialsInput(view, QStringLiteral("A name to use for the secret"))) {
            credentialsType(name, QStringLiteral("Search.Keys"));
          }
        });
        credentialsPressLater(view, QStringLiteral("Create Secret"), 450ms);
      },
      700ms);
  SecretDialogTexts pull;
  pull.title = QStringLiteral("Image Pull Secret");
  pull.description = QStringLiteral(
      "Image pull secrets are used to authenticate with a private image registry for fetching service images");
  // The secret has a type but no id, name or data, so the dialog starts without stored content. It
  // is also the one view that replaces the dialog's default texts.
  page.addView("secret-docker-gcp", credentialsPage<ProjectSecrets>(),
               [pull](QWidget* view) { openSecretLater(view, Json{{"type", "docker"}}, pull); }, 400ms);
  page.addView("secret-docker-acr", credentialsPage<ProjectSecrets>(),
               [](QWidget* view) { openSecretLater(view, dockerSecret(kAcrRegistryEmail)); }, 400ms);
  page.addView("secret-docker-other", credentialsPage<ProjectSecrets>(),
               [](QWidget* view) { openSecretLater(view, dockerSecret("ada@example.com")); }, 400ms);

  page.addView("webhooks", credentialsPage<ProjectWebhooks>(), {}, 300ms);
  page.addView(
      "webhook-save-error", credentialsPage<ProjectWebhooks>(),
      [](QWidget* view) {
        credentialsPressLater(view, QStringLiteral("Add Webhook"), 200ms);
        QTimer::singleShot(450ms, view, [view] {
          Dialog* dialog = credentialsDialog(view);
          if (!dialog) return;
          auto inputs = dialog->findChildren<QLineEdit*>();
          // The inputs are taken by position, the name first and the address second. The size
          // check avoids reading past the end when the dialog has another layout.
          if (inputs.size() >= 2) {
            credentialsType(inputs[0], QStringLiteral("deploys"));
            credentialsType(inputs[1], QStringLiteral("https://deploy.example.com/hook"));
          }
        });
        // Both fields are filled by now, so the request goes out and gets the 400 answer.
        credentialsPressLater(view, QStringLiteral("Create"), 600ms);
      },
      900ms);
  page.addView(
      "webhook-url-error", credentialsPage<ProjectWebhooks>(),
      [](QWidget* view) {
        credentialsPressLater(view, QStringLiteral("Add Webhook"), 200ms);
        QTimer::singleShot(450ms, view, [view] {
          Dialog* dialog = credentialsDialog(view);
          auto inputs = dialog ? dialog->findChildren<QLineEdit*>() : QList<QLineEdit*>();
          // Unlike the view above, this one uses http instead of https and leaves the name
          // untouched, so the complaint is about the address.
          if (inputs.size() >= 2) credentialsType(inputs[1], QStringLiteral("http://example.com/h"));
        });
        credentialsPressLater(view, QStringLiteral("Create"), 600ms);
      },
      800ms);
  // The same button is pressed as for an administrator; the answered role alone makes the
  // difference.
  page.addView(
      "webhook-member", credentialsPage<ProjectWebhooks>("member"),
      [](QWidget* view) { credentialsPressLater(view, QStringLiteral("Add Webhook"), 200ms); }, 500ms);

  page.addView(
      "oauth-filtered", credentialsPage<ProjectOAuthClients>(),
      [](QWidget* view) {
        QTimer::singleShot(200ms, view, [view] {
          if (auto* filter = credentialsInput(view, QStringLiteral("Filter OAuth clients"))) {
            credentialsType(filter, QStringLiteral("note"));
            // Inserting text does not emit returnPressed, so the signal is raised by hand as the
            // Enter key would. The text "note" occurs in the client's id and, ignoring case, in
            // its name.
            emit filter->returnPressed();
          }
        });
      },
      500ms);
  page.addView(
      "oauth-add-warning-and-redirect-error", credentialsPage<ProjectOAuthClients>(),
      [](QWidget* view) {
        credentialsPressLater(view, QStringLiteral("New OAuth Client"), 200ms);
        QTimer::singleShot(350ms, view, [view] {
          Dialog* dialog = credentialsDialog(view);
          if (!dialog) return;
          // value(0) gives null for an empty list, where indexing would be out of range.
          if (auto* name = dialog->findChildren<QLineEdit*>().value(0)) credentialsType(name, QStringLiteral("Notebook"));
          if (auto* redirects = dialog->findChild<QPlainTextEdit*>()) {
            // One redirect per line: the https one is in order and the plain http one is there to
            // be refused.
            redirects->setPlainText(QStringLiteral("https://notebook.example.com/cb\nhttp://example.com/cb"));
          }
          for (auto* box : dialog->findChildren<QCheckBox*>()) {
            // Choosing the "token" response type is what brings up the implicit flow warning.
            if (box->text() == QLatin1String("token")) box->click();
          }
        });
        credentialsPressLater(view, QStringLiteral("Create"), 450ms);
      },
      700ms);
  page.addView(
      "oauth-secret", credentialsPage<ProjectOAuthClients>(),
      [](QWidget* view) {
        QTimer::singleShot(150ms, view, [view] {
          // The dialog is opened directly, without a press on the page, and its client id matches
          // the listed client.
          showOAuthClientSecretDialog(view, {{"client_id", "oauth-notebook-7f3a"}, {"client_secret", "ocs_gallery_0123456789"}})
              .ignore();
        });
      },
      300ms);

  // Passing false makes the settings download answer 404, so the form opens without stored
  // settings.
  page.addView("integrations", credentialsPage<ProjectIntegrations>("admin", false), {}, 300ms);
  page.addView("integrations-admission", credentialsPage<ProjectIntegrations>(), {}, 300ms);
  // The press waits 300 ms so that the settings are loaded before they are saved.
  page.addView(
      "integrations-upload-failed", credentialsPage<ProjectIntegrations>(),
      [](QWidget* view) { credentialsPressLater(view, QStringLiteral("Save"), 300ms); }, 700ms);
});

}  // namespace
}  // namespace tandrel::gallery
