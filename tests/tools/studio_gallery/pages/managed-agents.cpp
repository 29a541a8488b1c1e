// The managed agents of the project home: the agent list with its Models
// column, the new-agent dialog with the default specification and with a
// parse error, the edit dialog, the delete confirmation, the permissions
// sheet with its edit sheet and add dialog, and the secrets sheet with the
// secret editor for a new and a stored secret. A test account server in the
// gallery answers the sheets' listings.

#include "gallery_page.h"

#include "components/ui/dialog.h"
#include "components/ui/nearest_ancestor.h"
#include "support/peers/test_account_server.h"
#include "tandrel_studio/home/agent_dialogs.h"
#include "tandrel_studio/home/agent_grants.h"
#include "tandrel_studio/home/agent_list.h"
#include "tandrel_studio/home/agent_secrets.h"
#include "tandrel_studio/home/agent_spec.h"
#include "tandrel_studio/home/agent_spec_editor.h"

#include <QLabel>
#include <QVBoxLayout>

#include <memory>

namespace tandrel::gallery {
namespace {

using namespace tandrel::studio;
using testing::HttpAnswer;

// Builds gallery views of the managed agent screens, all backed by one account server that is
// started on first use and shared. The JSON helpers describe agents and members once, and both the
// server's answers and the objects handed straight to dialogs are made from them, so the two sides
// show the same data. Most views first build a plain captioned backdrop and then run an action
// that opens a dialog or sheet over it. Names, ids and paths have to agree between the helpers,
// the server's answers and the views.
Json galleryAgentJson(const std::string& name, Json models) {
  // The id is the name with "id-" in front, so "support-bot" becomes "id-support-bot". The secrets
  // path below uses that id, while the members path uses the bare name.
  return {{"id", "id-" + name},
          {"name", name},
          {"configuration",
           {{"version", "v1"},
            {"kind", "ManagedAgent"},
            {"metadata", {{"name", name}, {"annotations", Json::object()}}},
            {"allowed_models", std::move(models)},
            {"instructions", "Answer the team's support questions.\nAsk before closing a ticket.\n"}}}};
}

// Repeats the name and models of the first agent in galleryServer; change both together, or the
// dialogs will disagree with the agent list.
ManagedAgent galleryAgent() {
  return ManagedAgent::fromJson(galleryAgentJson(
      "support-bot", Json::array({{{"provider", "openai"}, {"model", "gpt-5.5"}}, {{"provider", "anthropic"}, {"model", "haiku"}}})));
}

Json galleryMember(const char* id, const char* email, bool admin) {
  Json member = {{"id", id}, {"permissions", {{"admin", admin}}}};
  // A null email leaves the key out altogether. The test is needed because a null character
  // pointer must not be turned into a string.
  if (email) member["email"] = email;
  return member;
}

// The server behind every view, answering what the sheets list.
testing::TestAccountServer& galleryServer() {
  // The static is initialised once, on the first call, and later calls return the same server. It
  // is never deleted, so it stays alive until the process ends, whichever view goes last.
  static auto* server = [] {
    auto* s = new testing::TestAccountServer;
    const QByteArray project = "/accounts/projects/p1";
    s->answer("GET", project + "/role", HttpAnswer::json(200, {{"role", "admin"}, {"is_developer", true}}));
    Json grants = Json::array();
    // The three agents differ in their models: two with a provider each, one model without a
    // provider, and an empty list. That gives the Models column each of these cases.
    for (const auto& agent : {galleryAgentJson("support-bot", Json::array({{{"provider", "openai"}, {"model", "gpt-5.5"}},
                                                                           {{"provider", "anthropic"}, {"model", "haiku"}}})),
                              galleryAgentJson("triage", Json::array({{{"model", "gpt-5.5-mini"}}})),
                              galleryAgentJson("release-notes", Json::array())}) {
      grants.push_back({{"agent", agent}, {"user_id", "u1"}, {"permissions", {{"admin", true}}}});
    }
    // The total is written by hand and must follow the number of agents in the loop above.
    s->answer("GET", project + "/agent-grants/by-user/me", HttpAnswer::json(200, {{"agent_grants", grants}, {"total", 3}}));
    // The third member has no email, so the sheet has only an id to show for it. The first is an
    // admin, the others are not.
    s->answer("GET", project + "/members/by-agent/support-bot",
              HttpAnswer::json(200, {{"users",
                                      {galleryMember("u1", "ada@example.com", true),
                                       galleryMember("u2", "grace@example.com", false),
                                       galleryMember("9b3e4d5c-6f7a-4b8c", nullptr, false)}},
                                     {"total", 3}}));
    // The listing gives id, type and name but no value for either secret.
    s->answer("GET", project + "/agents/id-support-bot/secrets",
              HttpAnswer::json(200, {{"secrets",
                                      {{{"id", "ticket-token"}, {"type", "opaque"}, {"name", "ticket-token"}},
                                       {{"id", "smtp.password"}, {"type", "opaque"}, {"name", "smtp.password"}}}}}));
    return s;
  }();
  return *server;
}

Tandrel galleryClient() { return Tandrel(galleryServer().baseUrl().toStdString(), "gallery-token"); }

// The closing stretch takes up the spare height and keeps the heading and caption at the top.
QWidget* agentsBackdrop(const QString& caption) {
  auto* view = new QWidget;
  auto* layout = new QVBoxLayout(view);
  layout->setContentsMargins(32, 24, 32, 24);
  auto* title = new QLabel(QStringLiteral("Research · Agents"));
  title->setProperty("role", "heading");
  layout->addWidget(title);
  auto* text = new QLabel(caption);
  text->setProperty("role", "muted");
  layout->addWidget(text);
  layout->addStretch();
  return view;
}

// The caller builds the body and hands it over. Title, description, body and width are all set
// before open(), so the sheet appears complete.
QWidget* agentSheet(QWidget* view, const QString& title, const QString& description, int width, QWidget* body) {
  auto* dialog = new Dialog(view, DialogPlacement::sheetRight);
  dialog->setTitle(title);
  dialog->setDescription(description);
  dialog->setBody(body);
  dialog->setExtent(width);
  dialog->open().ignore();
  return dialog;
}

STUDIO_GALLERY_PAGE("managed-agents", [](GalleryPage& page) {
  page.addView(
      "agent-list",
      [](QWidget*) {
        auto* view = new QWidget;
        auto* layout = new QVBoxLayout(view);
        layout->setContentsMargins(24, 16, 24, 16);
        // The list is the view itself here, with no backdrop or action. Like the permissions and
        // secrets sheets it is given 400 ms, as its content comes from the server.
        layout->addWidget(new AgentList(galleryClient(), "p1"));
        return view;
      },
      {}, std::chrono::milliseconds(400));
  page.addView(
      "new-agent", [](QWidget*) { return agentsBackdrop(QStringLiteral("A new agent starts from the default specification.")); },
      [](QWidget* view) { showNewAgentDialog(view, galleryClient(), "p1").ignore(); });
  page.addView(
      "new-agent-parse-error",
      [](QWidget*) { return agentsBackdrop(QStringLiteral("The editor shows why the text does not read.")); },
      [](QWidget* view) {
        showNewAgentDialog(view, galleryClient(), "p1").ignore();
        // Searched from the window, as the dialog need not sit below the view. The dialog must
        // have been opened first, because this lookup runs at once and skips the text when there
        // is no editor yet.
        if (auto* editor = findDescendant<ManagedAgentSpecYamlEditor>(view->window())) {
          // The last line is indented with a tab, which YAML forbids as indentation, so parsing
          // fails there. Replacing it with spaces would remove the error this view shows.
          editor->setText(QStringLiteral("version: v1\nkind: ManagedAgent\nmetadata:\n  name: helper\n\tannotations: {}\n"));
        }
      });
  page.addView(
      "edit-agent", [](QWidget*) { return agentsBackdrop(QStringLiteral("Editing an agent's specification.")); },
      [](QWidget* view) { showEditAgentDialog(view, galleryClient(), "p1", galleryAgent()).ignore(); });
  page.addView(
      "delete-agent", [](QWidget*) { return agentsBackdrop(QStringLiteral("Deleting an agent asks first.")); },
      [](QWidget* view) { showDeleteAgentDialog(view, galleryClient(), "p1", galleryAgent()).ignore(); });
  page.addView(
      "permissions", [](QWidget*) { return agentsBackdrop(QStringLiteral("Who may use the agent.")); },
      [](QWidget* view) {
        agentSheet(view, QStringLiteral("support-bot"), QStringLiteral("Edit and assign agent grants"), 600,
                   new EditAgentGrants("p1", galleryAgent(), galleryClient()));
      },
      std::chrono::milliseconds(400));
  page.addView(
      "edit-grant", [](QWidget*) { return agentsBackdrop(QStringLiteral("A member's grant.")); },
      [](QWidget* view) {
        // The same id, email and rights as the second member in the server's listing, so this
        // sheet matches a row of the permissions view.
        showEditAgentGrantSheet(view, "p1", galleryAgent(), galleryMember("u2", "grace@example.com", false),
                                galleryClient(), {})
            .ignore();
      });
  page.addView(
      "add-grant", [](QWidget*) { return agentsBackdrop(QStringLiteral("Sharing the agent with a colleague.")); },
      [](QWidget* view) { showAddAgentGrantDialog(view, "p1", galleryAgent(), galleryClient()).ignore(); });
  page.addView(
      "secrets", [](QWidget*) { return agentsBackdrop(QStringLiteral("The agent's own secrets.")); },
      [](QWidget* view) {
        agentSheet(view, QStringLiteral("support-bot"), QStringLiteral("Manage agent secrets"), 1000,
                   new AgentSecretsSheet("p1", galleryAgent(), galleryClient()));
      },
      std::chrono::milliseconds(400));
  page.addView(
      "new-secret", [](QWidget*) { return agentsBackdrop(QStringLiteral("A new secret.")); },
      [](QWidget* view) { showSecretEditor(view, Json{{"type", "opaque"}}, galleryClient(), "p1", "id-support-bot", {}).ignore(); });
  page.addView(
      "edit-secret", [](QWidget*) { return agentsBackdrop(QStringLiteral("A stored secret, opened for editing.")); },
      [](QWidget* view) {
        // The value is passed in directly, since the server's listing holds none. Id and name are
        // equal, as they are in that listing.
        showSecretEditor(view,
                         Json{{"id", "smtp.password"}, {"name", "smtp.password"}, {"type", "opaque"}, {"value", "hunter2"}},
                         galleryClient(), "p1", "id-support-bot", {})
            .ignore();
      });
});

}  // namespace
}  // namespace tandrel::gallery
