// The image registry and mailbox pages, each against an in-process test
// account server with a registry host configured. "registries": the list,
// the missing-key alert, the new dialog with a name error and with a refused
// save, the edit dialog, a refused delete, and the details sheet with a
// selection of 7, its bulk confirmation, its progress during a bulk delete,
// the toast after one, a failed and an empty listing and the tag editor
// with a bad tag. "mailboxes": the project and room pages, the new dialog
// (its domain select open, a taken address, no rooms) and the edit of a
// mailbox in a room outside the user's grants.

#include "gallery_page.h"

#include "auth/key_value_store.h"
#include "auth/tandrel_auth.h"
#include "components/ui/dialog.h"
#include "components/ui/form.h"
#include "components/ui/nearest_ancestor.h"
#include "components/ui/searchable_select.h"
#include "session/tandrel_config.h"
#include "support/peers/test_account_server.h"
#include "tandrel_studio/accounts/mailboxes/mailboxes_config.h"
#include "tandrel_studio/accounts/registries/registries_config.h"
#include "tandrel_studio/accounts/registries/repository_details_sheet.h"
#include "tandrel_studio/accounts/registries/repository_images_table.h"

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
using testing::HttpRequest;
using testing::TestAccountServer;

// The p1 here has to agree with the project id passed to the pages and the sheet, or their
// requests miss the scripted answers.
const QByteArray kResourcesProject = "/accounts/projects/p1";

// Each view gets its own backdrop and with it its own server, sign-in and configuration, so what
// one view changes on its server does not reach another. The scoped members keep that sign-in and
// configuration in force for as long as the backdrop lives.
class ResourcesBackdrop final : public QWidget {
public:
  explicit ResourcesBackdrop(const std::function<void(TestAccountServer&)>& script)
      : config_(TandrelConfig::fromEnvironment()
                    .withApiUrlOverride(server_.baseUrl().toStdString())
                    .copyWith(server_.baseUrl().toStdString(), websocketUrlForApiUrl(server_.baseUrl().toStdString()),
                              {.maildomains = std::vector<std::string>{"mail.example.com", "inbound.example.com"},
                               .registryHost = std::optional<std::string>("registry.example.com")})),
        layout_(new QVBoxLayout(this)) {
    auth_.setAccessToken("gallery-token");
    layout_->setContentsMargins(24, 24, 24, 24);
    // Runs last, so the answers are scripted before add() brings in a page that asks for them.
    script(server_);
  }
  // Makes a new client on each call, with the same token that the constructor gives to auth_.
  [[nodiscard]] Tandrel client() const { return Tandrel(server_.baseUrl().toStdString(), "gallery-token"); }
  [[nodiscard]] TestAccountServer& server() { return server_; }
  void add(QWidget* view) { layout_->addWidget(view, 1); }

private:
  // The order of these members matters: config_ is built from the server's address, auth_ from
  // store_, and scopedAuth_ from auth_. Moving server_ below config_ would read the address of a
  // server not yet constructed.
  TestAccountServer server_;
  auth::MemoryKeyValueStore store_;
  auth::TandrelAuth auth_{store_};
  auth::ScopedTandrelAuth scopedAuth_{auth_};
  ScopedAppConfig config_;
  QVBoxLayout* layout_;
};

// Makes a stable digest for each n by repeating the hex form of a product and cutting it to the 64
// digits of a SHA-256. For n = 0 the product is 45a967c40 in hex; eight copies give 72 digits, of
// which 64 stay. The products for the nine images differ, as they must, since selection goes by
// digest.
std::string resourcesDigest(int n) {
  const std::string hex = QByteArray::number(0x9f3a11c0ULL * std::uint64_t(n + 7), 16).toStdString();
  std::string digest = "sha256:";
  while (digest.size() < 7 + 64) digest += hex;
  return digest.substr(0, 7 + 64);
}

// Serves both the server's listing and the record a sheet is opened with, so the two have the same
// shape. The description is written even when it is empty.
Json resourcesRepository(const std::string& id, const std::string& name, const std::string& description,
                         Json annotations = Json::object()) {
  return {{"id", id},          {"project_id", "p1"},          {"name", name},
          {"description", description}, {"annotations", std::move(annotations)}, {"created_at", "2026-01-02T03:04:05Z"}};
}

Json resourcesImages() {
  // The rows gather the cases a table must cope with: no tags, one or several; a size that is
  // absent, 0, 1023 (one below a KiB), exactly 1 MiB (1,048,576), 50 MiB or 10 GiB
  // (10,737,418,240); and one row with no update time.
  const struct {
    std::vector<std::string> tags;
    std::optional<std::int64_t> size;
    std::optional<const char*> updated;
  } rows[] = {{{"latest", "stable", "v1.4.2"}, 187'300'000, "2026-06-01T10:00:00Z"},
              {{"v1.4.1"}, 186'900'000, "2026-05-28T10:00:00Z"},
              {{}, 512, "2026-05-20T10:00:00Z"},
              {{"canary"}, 1'048'576, "2026-05-12T10:00:00Z"},
              {{}, std::nullopt, "2026-04-30T10:00:00Z"},
              {{"v1.3.0", "lts"}, 10'737'418'240, "2026-03-01T10:00:00Z"},
              {{}, 1023, std::nullopt},
              {{"v1.2.0"}, 52'428'800, "2026-01-15T10:00:00Z"},
              {{"v1.0.0"}, 0, "2025-11-01T10:00:00Z"}};
  Json images = Json::array();
  int n = 0;
  for (const auto& row : rows) {
    Json image = {{"digest", resourcesDigest(n++)}, {"tags", row.tags}};
    // An absent value leaves the key out instead of writing null. The test is on presence and not
    // on value, so the row of size 0 still gets its image_size.
    if (row.size) image["image_size"] = *row.size;
    if (row.updated) image["updated_at"] = *row.updated;
    images.push_back(image);
  }
  return images;
}

// Scripts the answers shared by both pages. A view that needs something different adds to this
// through its extra function, which runs afterwards.
void resourcesServer(TestAccountServer& server) {
  Json repositories = Json::array({resourcesRepository("r1", "team/app", "The team's web application",
                                                       {{"owner", "platform"}, {"tier", "web"}}),
                                   resourcesRepository("r2", "archives/site", ""),
                                   resourcesRepository("r3", "team/worker-with-a-rather-long-repository-path",
                                                       "Batch jobs that run every night")});
  server.answer("GET", kResourcesProject + "/repositories",
                HttpAnswer::json(200, {{"repositories", repositories}, {"total", 3}}));
  server.answer("GET", kResourcesProject + "/repositories/r1/images", HttpAnswer::json(200, {{"images", resourcesImages()}}));
  server.answer("GET", kResourcesProject + "/repositories/r2/images", HttpAnswer::json(200, {{"images", Json::array()}}));
  // The listing above has no r9: only the "details-failed" view opens it, by passing the id
  // itself.
  server.answer("GET", kResourcesProject + "/repositories/r9/images", HttpAnswer::json(404, {{"detail", "missing"}}));
  // Refuses every new repository whatever its name, so a form that gets as far as the server ends
  // in this error.
  server.answer("POST", kResourcesProject + "/repositories",
                HttpAnswer::json(409, {{"detail", "A repository of that name exists."}}));
  server.answer("DELETE", kResourcesProject + "/repositories/r1",
                HttpAnswer::json(409, {{"detail", "The repository still holds images."}}));
  server.answer("GET", kResourcesProject + "/mailboxes",
                HttpAnswer::json(200, {{"mailboxes",
                                        {{{"address", "support@mail.example.com"}, {"room", "lobby"}, {"queue", "email"},
                                          {"public", false}, {"annotations", Json::object()}},
                                         {{"address", "design@mail.example.com"}, {"room", "design-review"},
                                          {"queue", "inbox"}, {"public", true}, {"annotations", Json::object()}},
                                         {{"address", "intake@mail.example.com"}, {"room", "private-intake"},
                                          {"queue", "email"}, {"public", false}, {"annotations", {{"owner", "legal"}}}}}},
                                       {"total", 3}}));
  server.answer("GET", kResourcesProject + "/rooms/lobby/mailboxes",
                HttpAnswer::json(200, {{"mailboxes",
                                        {{{"address", "support@mail.example.com"}, {"room", "lobby"}, {"queue", "email"},
                                          {"public", false}, {"annotations", Json::object()}}}},
                                       {"total", 1}}));
  // Grants cover lobby and design-review only. The third mailbox above is in private-intake, which
  // makes it the one outside the user's grants.
  server.answer("GET", kResourcesProject + "/room-grants/by-user/me",
                HttpAnswer::json(200, {{"room_grants",
                                        {{{"room", {{"id", "a"}, {"name", "lobby"}}}, {"user_id", "u"}, {"permissions", Json::object()}},
                                         {{"room", {{"id", "b"}, {"name", "design-review"}}}, {"user_id", "u"},
                                          {"permissions", Json::object()}}}},
                                       {"total", 2}}));
  // A plain text body, unlike the JSON details of the repository refusals. It too answers every
  // address alike.
  server.answer("POST", kResourcesProject + "/mailboxes", HttpAnswer::text(409, "taken"));
}

ResourcesBackdrop* resourcesBackdropOf(QWidget* view) { return dynamic_cast<ResourcesBackdrop*>(view); }

// Returns a factory that builds a fresh backdrop each time. The key and the extra script are
// captured by value, since the factory is called after this function has returned.
std::function<QWidget*(QWidget*)> registriesPage(QString key = QStringLiteral("research"),
                                                 std::function<void(TestAccountServer&)> extra = {}) {
  return [key, extra](QWidget*) -> QWidget* {
    auto* backdrop = new ResourcesBackdrop([extra](TestAccountServer& server) {
      resourcesServer(server);
      // Comes after the shared answers, so that it can set a path again or put a responder beside
      // them.
      if (extra) extra(server);
    });
    // The backdrop is complete by now, so the page is constructed with the server scripted and the
    // configuration in force.
    backdrop->add(new RegistriesConfig(backdrop->client(), "p1", key));
    return backdrop;
  };
}

// Works as registriesPage does. With no room the page covers the project; with "lobby" it covers
// that room, whose listing resourcesServer scripts separately.
std::function<QWidget*(QWidget*)> mailboxesPage(std::optional<QString> room = std::nullopt,
                                                std::function<void(TestAccountServer&)> extra = {}) {
  return [room, extra](QWidget*) -> QWidget* {
    auto* backdrop = new ResourcesBackdrop([extra](TestAccountServer& server) {
      resourcesServer(server);
      if (extra) extra(server);
    });
    backdrop->add(new MailboxesConfig(backdrop->client(), "p1", room));
    return backdrop;
  };
}

QPushButton* resourcesButton(QWidget* root, const QString& text) {
  // A dialog passed as root limits the search to that dialog; any other widget widens it to the
  // whole window, where dialogs opened from the page can be found too.
  QWidget* within = dynamic_cast<Dialog*>(root) ? root : root->window();
  for (auto* button : within->findChildren<QPushButton*>()) {
    if (button->text() == text && button->isVisible()) return button;
  }
  return nullptr;
}

// The delay counts from this call and not from the previous step, so the steps of a view are put
// in order by their times, as in 150, 300 and 400 ms. If the button is not there when the time
// comes, the step is skipped silently. The timer is tied to root and lapses if root is destroyed.
void resourcesPressLater(QWidget* root, const QString& text, std::chrono::milliseconds after) {
  QTimer::singleShot(after, root, [root, text] {
    if (auto* button = resourcesButton(root, text)) button->click();
  });
}

// Gives the last open dialog in search order, or null when none is open.
Dialog* resourcesDialog(QWidget* root) {
  Dialog* found = nullptr;
  for (auto* dialog : findDescendants<Dialog>(root->window())) {
    if (dialog->isOpen()) found = dialog;
  }
  return found;
}

// Presses a button of the newest open dialog (the sheet's own have the same texts).
void resourcesConfirmLater(QWidget* root, const QString& text, std::chrono::milliseconds after) {
  QTimer::singleShot(after, root, [root, text] {
    // Looked up when the timer fires and not when it is set, because the dialog is usually not
    // open yet at that point.
    Dialog* dialog = resourcesDialog(root);
    if (auto* button = dialog ? resourcesButton(dialog, text) : nullptr) button->click();
  });
}

// Replaces the text of a named field in the open dialog's form, and does nothing if the dialog,
// form or field is missing. The field name is kept as a bare pointer until the timer fires, so
// pass a string literal.
void resourcesTypeLater(QWidget* root, const char* field, const QString& text, std::chrono::milliseconds after) {
  QTimer::singleShot(after, root, [root, field, text] {
    Dialog* dialog = resourcesDialog(root);
    Form* form = dialog ? findDescendant<Form>(dialog) : nullptr;
    auto* input = form ? dynamic_cast<TextFormField*>(form->field(field)) : nullptr;
    if (!input) return;
    // A field without a line edit is a multi-line one and is filled through its text edit.
    // Selecting everything first makes the insert replace what the field held.
    if (input->lineEdit()) {
      input->lineEdit()->selectAll();
      input->lineEdit()->insert(text);
    } else {
      input->textEdit()->selectAll();
      input->textEdit()->insertPlainText(text);
    }
  });
}

// Calls `then` once the sheet inside `dialog` lists its images: on a loaded
// machine the listing may take longer than the page's usual pause.
void resourcesWhenImagesShown(QWidget* dialog, std::function<void(RepositoryDetailsSheet*)> then, int triesLeft = 200) {
  // Looks every 50 ms, 201 times with the default count, so it gives up after about 10 seconds
  // without calling `then`. Tied to the dialog, the polling also ends when the dialog is
  // destroyed.
  QTimer::singleShot(50ms, dialog, [dialog, then = std::move(then), triesLeft] {
    auto* sheet = findDescendant<RepositoryDetailsSheet>(dialog);
    // An empty listing counts as not shown yet. For the empty and the failed sheet `then` is
    // therefore not called, while any callback that does run can rely on at least one image.
    if (sheet && !sheet->model()->images().empty()) {
      then(sheet);
    } else if (triesLeft > 0) {
      resourcesWhenImagesShown(dialog, then, triesLeft - 1);
    }
  });
}

// Opens team/app's sheet, and selects 7 of its 9 images when `select`.
void resourcesOpenSheetLater(QWidget* view, bool select, std::function<void(RepositoryDetailsSheet*)> then = {},
                             std::chrono::milliseconds after = 150ms, const char* repository = "r1") {
  QTimer::singleShot(after, view, [view, select, then, repository] {
    auto* backdrop = resourcesBackdropOf(view);
    // The sheet is opened directly and not from a row of the list, so its record is made here. For
    // r1 it repeats what the server lists; any other id, r9 included, gets the name archives/site.
    const Json record = std::string(repository) == "r1"
                            ? resourcesRepository("r1", "team/app", "The team's web application",
                                                  {{"owner", "platform"}, {"tier", "web"}})
                            : resourcesRepository(repository, "archives/site", "");
    auto* dialog = openRepositoryDetailsSheet(view, backdrop->client(), "p1", "research", ProjectRepository::fromJson(record));
    resourcesWhenImagesShown(dialog, [select, then](RepositoryDetailsSheet* sheet) {
      if (select) {
        const auto& images = sheet->model()->images();
        // Stops at 7 or at the end of a shorter listing. Of the nine scripted images two stay
        // unselected.
        for (std::size_t i = 0; i < images.size() && i < 7; ++i) sheet->model()->setSelected(images[i].digest, true);
      }
      if (then) then(sheet);
    });
  });
}

STUDIO_GALLERY_PAGE("registries", [](GalleryPage& page) {
  page.addView("list", registriesPage(), {}, 300ms);
  page.addView("missing-key", registriesPage(QString()), {}, 300ms);
  page.addView(
      "new-name-error", registriesPage(),
      [](QWidget* view) {
        // Three timed steps: the dialog opens at 150 ms, the name goes in at 300 and Create is
        // pressed at 400, so the page's 600 ms pause leaves 200 for the error to show. The
        // capitals cause the name error; the lower-case name in the next view goes on to the
        // server.
        resourcesPressLater(view, QStringLiteral("New Repository"), 150ms);
        resourcesTypeLater(view, "name", QStringLiteral("Team/App"), 300ms);
        resourcesPressLater(view, QStringLiteral("Create"), 400ms);
      },
      600ms);
  page.addView(
      "new-save-error", registriesPage(),
      [](QWidget* view) {
        resourcesPressLater(view, QStringLiteral("New Repository"), 150ms);
        resourcesTypeLater(view, "name", QStringLiteral("team/app"), 300ms);
        resourcesTypeLater(view, "description", QStringLiteral("The team's web application"), 320ms);
        resourcesPressLater(view, QStringLiteral("Create"), 400ms);
      },
      800ms);
  page.addView(
      "edit", registriesPage(),
      [](QWidget* view) {
        // Gives the listing time to arrive. If it is still empty then, no dialog opens.
        QTimer::singleShot(150ms, view, [view] {
          if (auto* page = findDescendant<RegistriesConfig>(view)) {
            const auto shown = page->shownRepositories();
            if (!shown.empty()) page->edit(shown.front());
          }
        });
      },
      500ms);
  page.addView(
      "delete-refused", registriesPage(),
      [](QWidget* view) {
        QTimer::singleShot(150ms, view, [view] {
          if (auto* page = findDescendant<RegistriesConfig>(view)) {
            const auto shown = page->shownRepositories();
            if (!shown.empty()) page->remove(shown.front());
          }
        });
        // Comes 200 ms after remove() is called, when its confirmation should be open.
        resourcesConfirmLater(view, QStringLiteral("Delete"), 350ms);
      },
      700ms);
  page.addView("details-selection", registriesPage(), [](QWidget* view) { resourcesOpenSheetLater(view, true); }, 700ms);
  page.addView(
      "details-bulk-confirmation", registriesPage(),
      [](QWidget* view) {
        // Nobody presses the confirmation, so it stays open and no image is deleted.
        resourcesOpenSheetLater(view, true, [](RepositoryDetailsSheet* sheet) { sheet->deleteSelectedImages(); });
      },
      900ms);
  page.addView(
      "details-bulk-progress",
      registriesPage(QStringLiteral("research"),
                     [](TestAccountServer& server) {
                       // The third delete never answers: the run stays under way.
                       auto answered = std::make_shared<int>(0);
                       server.setDeferredResponder([answered](const HttpRequest& request, const TestAccountServer::Reply& reply) {
                         // Returning false leaves the request to the scripted answers, so listings
                         // go on working. Returning true takes it over, even when no reply is
                         // given.
                         if (request.method != "DELETE") return false;
                         if (++*answered <= 2) reply(HttpAnswer::json(200, Json::object()));
                         return true;
                       });
                     }),
      [](QWidget* view) {
        resourcesOpenSheetLater(view, true, [view](RepositoryDetailsSheet* sheet) {
          sheet->deleteSelectedImages();
          // Set from inside the callback, so the 200 ms count from the opening of the confirmation
          // and not from the page's start, however long the images took to load.
          resourcesConfirmLater(view, QStringLiteral("Delete Images"), 200ms);
        });
      },
      1200ms);
  page.addView(
      "details-bulk-toast",
      registriesPage(QStringLiteral("research"),
                     [](TestAccountServer& server) {
                       // Shared, because the responder may be copied and every copy must count in
                       // the same place. It is made anew for each backdrop, so the count starts at
                       // 0 for each view.
                       auto answered = std::make_shared<int>(0);
                       server.setDeferredResponder([answered](const HttpRequest& request, const TestAccountServer::Reply& reply) {
                         if (request.method != "DELETE") return false;
                         const int n = ++*answered;
                         // With 7 images selected, deletes 3 and 6 fail and the other five
                         // succeed, so the toast has both outcomes to report.
                         reply(n == 3 || n == 6 ? HttpAnswer::json(500, {{"detail", "the manifest is held by a retention lock"}})
                                                : HttpAnswer::json(200, Json::object()));
                         return true;
                       });
                     }),
      [](QWidget* view) {
        resourcesOpenSheetLater(view, true, [view](RepositoryDetailsSheet* sheet) {
          sheet->deleteSelectedImages();
          resourcesConfirmLater(view, QStringLiteral("Delete Images"), 200ms);
        });
      },
      1500ms);
  page.addView("details-empty", registriesPage(),
               [](QWidget* view) { resourcesOpenSheetLater(view, false, {}, 150ms, "r2"); }, 700ms);
  page.addView("details-failed", registriesPage(),
               [](QWidget* view) { resourcesOpenSheetLater(view, false, {}, 150ms, "r9"); }, 700ms);
  page.addView(
      "tag-editor-bad-tag", registriesPage(),
      [](QWidget* view) {
        resourcesOpenSheetLater(view, false, [view](RepositoryDetailsSheet* sheet) {
          // front() is allowed here because resourcesWhenImagesShown calls back only when the
          // listing has an image.
          sheet->editTags(sheet->model()->images().front());
          // Two good tags and one of 129 characters, one more than the 128 a container image tag
          // may have.
          resourcesTypeLater(view, "tags", "latest\nstable\n" + QString(129, 'x'), 150ms);
          resourcesPressLater(view, QStringLiteral("Save Tags"), 250ms);
        });
      },
      1000ms);
});

STUDIO_GALLERY_PAGE("mailboxes", [](GalleryPage& page) {
  page.addView("project", mailboxesPage(), {}, 300ms);
  page.addView("room", mailboxesPage(QStringLiteral("lobby")), {}, 300ms);
  page.addView(
      "new-domain-select", mailboxesPage(),
      [](QWidget* view) {
        resourcesPressLater(view, QStringLiteral("New Mailbox"), 150ms);
        resourcesTypeLater(view, "address", QStringLiteral("sales"), 350ms);
        // Comes 50 ms after the address is typed. Each lookup may find nothing, and the select
        // then stays closed.
        QTimer::singleShot(400ms, view, [view] {
          Dialog* dialog = resourcesDialog(view);
          Form* form = dialog ? findDescendant<Form>(dialog) : nullptr;
          if (auto* domain = form ? dynamic_cast<SelectFormField*>(form->field("domain")) : nullptr) {
            domain->select()->popoverController().open();
          }
        });
      },
      700ms);
  page.addView(
      "new-taken", mailboxesPage(),
      [](QWidget* view) {
        resourcesPressLater(view, QStringLiteral("New Mailbox"), 150ms);
        resourcesTypeLater(view, "address", QStringLiteral("support"), 350ms);
        resourcesPressLater(view, QStringLiteral("Create"), 450ms);
      },
      800ms);
  page.addView(
      "new-no-rooms",
      mailboxesPage(std::nullopt,
                    [](TestAccountServer& server) {
                      // Set after resourcesServer has scripted the same path, so this empty list
                      // takes the place of the two grants.
                      server.answer("GET", kResourcesProject + "/room-grants/by-user/me",
                                    HttpAnswer::json(200, {{"room_grants", Json::array()}, {"total", 0}}));
                    }),
      [](QWidget* view) {
        resourcesPressLater(view, QStringLiteral("New Mailbox"), 150ms);
        // No address is typed first, so Create is pressed on a form left as it opened.
        resourcesPressLater(view, QStringLiteral("Create"), 450ms);
      },
      800ms);
  page.addView(
      "edit-outside-grants", mailboxesPage(),
      [](QWidget* view) {
        QTimer::singleShot(150ms, view, [view] {
          auto* page = findDescendant<MailboxesConfig>(view);
          const auto& listing = page ? page->page()->state().listing().value() : std::nullopt;
          if (listing && listing->mailboxes.size() >= 3) page->edit(listing->mailboxes[2]);
        });
      },
      700ms);
});

}  // namespace
}  // namespace tandrel::gallery
