/*
 * Checks how a service is created from the new-service dialog: from a directory of templates, from
 * typed template text, or from an MCP address. The first test covers the plain helpers for
 * addresses and parsing; the others open the dialog over a host page through the fixture and play
 * the server's part. Template text and MCP addresses pass through a rendering or discovery
 * request, then a configuration dialog, and last a creation request to the project or the room.
 * The fixture records the outcome twice, through the creation callback and through the dialog's
 * result, so tests wait for the closed flag before reading either.
 */
#include "tandrel_studio/accounts/accounts_test_support.h"

#include "components/code_editor/code_editor.h"
#include "components/ui/form.h"
#include "components/ui/toast.h"
#include "devtools/views/configure_service_template.h"
#include "tandrel_studio/accounts/failure_display.h"
#include "tandrel_studio/accounts/new_service/new_service_dialog.h"
#include "tandrel_studio/accounts/services/service_spec_editor.h"

#include <gtest/gtest.h>

#include <Qsci/qsciscintilla.h>
#include <QLineEdit>

namespace tandrel::studio {
namespace {

using namespace accounts_test;

// Serves both as a rendering answer and as a discovery answer. With the variable, the
// configuration dialog gets a region field that has to be filled before anything is created.
Json templateJson(const std::string& name, bool withVariable = false) {
  Json spec = {{"version", "v1"}, {"kind", "ServiceTemplate"}, {"metadata", {{"name", name}}},
               {"container", {{"image", "registry.test/" + name}}}};
  if (withVariable) spec["variables"] = Json::array({Json{{"name", "region"}, {"title", "Region"}}});
  return spec;
}

// The server's answer to a creation. The fixed id svc-new occurs in no template, so finding it in
// the dialog's result proves that the result comes from this answer.
Json createdJson(const std::string& name) {
  return {{"version", "v1"}, {"kind", "Service"}, {"id", "svc-new"}, {"metadata", {{"name", name}}}};
}

class NewServiceDialogTest : public AccountsFixture {
protected:
  // The dialog over a shown page, with its result and creations recorded.
  NewServiceDialog* open(std::optional<QString> room, ServiceType type = ServiceType::any) {
    // A page has to be shown first, because the dialog is opened over the fixture's window.
    show<QLabel>([] { return new QLabel("host"); });
    NewServiceDialogParams params;
    params.projectId = "p1";
    params.roomName = std::move(room);
    params.client = client();
    params.onCreated = [this](const ServiceSpec& spec) { created.push_back(spec); };
    params.type = type;
    // The result is optional, so an empty closedWith could mean either still open or closed
    // without a service; the separate flag tells the two apart.
    showNewServiceDialog(window(), std::move(params)).then(window(), [this](const std::optional<ServiceSpec>& spec) {
      closedWith = spec;
      closed = true;
    });
    Dialog* dialog = waitForDialog("NewService");
    // Null when the dialog did not appear, which callers check before going on.
    return dialog ? findDescendant<NewServiceDialog>(dialog) : nullptr;
  }
  // Waits for the end of loading, not for success: a failed directory also returns true, so a test
  // that needs the entries checks the phase as well.
  bool directoryReady(NewServiceDialog* body) {
    return testing::pumpUntil([&] { return body->directoryPhase() != NewServiceDialog::DirectoryPhase::loading; });
  }
  bool toastShows(const QString& text) {
    // The host is looked up again in each round because it may not exist until the first toast is
    // shown. The result is false if the text has not turned up when the wait ends.
    return testing::pumpUntil([&] {
      auto* host = ToastHost::of(window());
      if (!host) return false;
      for (auto* toast : host->toasts()) {
        if (labelWithText(toast, text)) return true;
      }
      return false;
    });
  }
  // Toasts stand over the sheets' buttons.
  void clearToasts() {
    if (auto* host = ToastHost::of(window())) {
      for (auto* toast : host->toasts()) host->dismiss(toast);
    }
    testing::runQueued();
  }
  // The configuration dialog's field of a variable.
  QLineEdit* variableField(Dialog* dialog, const char* name) {
    // Null if the dialog holds no configuration form, or if the named field is missing or is not a
    // text field.
    auto* form = findDescendant<devtools::ConfigureServiceTemplate>(dialog);
    auto* field = form ? dynamic_cast<TextFormField*>(form->field(name)) : nullptr;
    return field ? field->lineEdit() : nullptr;
  }
  QString failureIn(Dialog* dialog) {
    FormFailureAlert* alert = nullptr;
    // The alert can exist before it has a text, so the wait needs both. If it ends without them,
    // the result is an empty string, which fails the caller's comparison.
    testing::pumpUntil([&] { return (alert = findDescendant<FormFailureAlert>(dialog)) && !alert->text().isEmpty(); });
    return alert ? alert->text() : QString();
  }

  // Filled by the creation callback, apart from the dialog's own result, so a test can tell that a
  // creation was reported exactly once.
  std::vector<ServiceSpec> created;
  std::optional<ServiceSpec> closedWith;
  bool closed = false;
};

TEST(ServiceDirectoryAddress, OnlyHttpsOrLoopbackHttpAndAlwaysAtTheRoot) {
  const struct {
    const char* api;
    const char* directory;  // empty: not asked
  } cases[] = {{"https://api.x.io", "https://api.x.io/directory"},
               {"https://api.x.io/v1/accounts/", "https://api.x.io/directory"},
               {"https://api.x.io:8443/v1?x=1", "https://api.x.io:8443/directory"},
               {"http://127.0.0.1:9000/api", "http://127.0.0.1:9000/directory"},
               {"http://localhost:9000", "http://localhost:9000/directory"},
               {"http://api.x.io", ""},
               {"ftp://api.x.io", ""},
               {"not an address", ""},
               {"", ""}};
  for (const auto& c : cases) {
    const auto url = serviceDirectoryUrl(QString::fromLatin1(c.api));
    EXPECT_EQ(url ? url->toString() : QString(), QString::fromLatin1(c.directory)) << c.api;
  }
  // An answer that is not a JSON map, here a list and a text, is read as an empty map instead of
  // failing.
  EXPECT_EQ(serviceDirectoryMap(Json::array({1})), Json::object());
  EXPECT_EQ(serviceDirectoryMap(Json("text")), Json::object());
  // The number 7 and the empty map both become entries with an empty template. They are kept
  // rather than dropped, so three items in give three entries out, in the same order.
  const ServiceDirectoryPage page = ServiceDirectoryPage::fromJson(Json::parse(R"({"templates":[{"template":"a"},7,{}]})"));
  ASSERT_EQ(page.templates.size(), 3u);
  EXPECT_EQ(page.toJson(), Json::parse(R"({"templates":[{"template":"a"},{"template":""},{"template":""}]})"));
  EXPECT_TRUE(ServiceDirectoryPage::fromJson(Json::object()).templates.empty());
  EXPECT_EQ(serviceTypeText(ServiceType::mcp), "ServiceType.mcp");
  EXPECT_EQ(serviceTypeFromText("ServiceType.mcp"), ServiceType::mcp);
  EXPECT_EQ(serviceTypeFromText("ServiceType.any"), ServiceType::any);
}

TEST_F(NewServiceDialogTest, TheDirectoryIsReadWithoutCredentialsAndItsEntriesShowOneByOne) {
  // The three entries are made to end differently: alpha renders at once, the 7 in the middle is
  // refused, and gamma is held back. This shows that one entry neither blocks nor spoils another.
  server.answer("GET", "/directory",
                HttpAnswer::json(200, {{"templates", Json::array({Json{{"template", "alpha: text"}}, 7,
                                                                  Json{{"template", "gamma: text"}}})}}));
  std::optional<TestAccountServer::Reply> gamma;
  server.setDeferredResponder([&](const HttpRequest& request, const TestAccountServer::Reply& reply) {
    if (request.path() != "/templates/render") return false;
    const std::string text = request.jsonBody()["template"].get<std::string>();
    if (text == "gamma: text") {
      // Stored rather than called, so gamma stays in its loading state until the test answers it
      // further down.
      gamma = reply;
    } else if (text == "alpha: text") {
      reply(HttpAnswer::json(200, templateJson("alpha")));
    } else {
      // The entry 7 ends up here, since its template text is empty.
      reply(HttpAnswer::json(400, {{"error", "Template is empty"}}));
    }
    return true;
  });
  auto* body = open(std::nullopt);
  ASSERT_TRUE(body);
  EXPECT_TRUE(body->fromServiceYamlButton()->isEnabled()) << "usable while the directory loads";
  ASSERT_TRUE(directoryReady(body));
  ASSERT_EQ(body->directoryPhase(), NewServiceDialog::DirectoryPhase::ready);
  // Renderings finish independently, so three things are awaited: gamma's request has arrived, all
  // three buttons exist, and the middle one has left its loading text. Checking sooner could find
  // the refused entry still loading.
  ASSERT_TRUE(testing::pumpUntil([&] { return gamma.has_value() && body->entryButtons().size() == 3 &&
                                              body->entryButtons()[1]->text() != "Loading template…"; }));
  const auto directory = requestsTo("GET", "/directory");
  ASSERT_EQ(directory.size(), 1u);
  EXPECT_TRUE(directory[0].header("Authorization").isEmpty()) << "the directory is read without credentials";
  for (const auto& request : requestsTo("POST", "/templates/render")) {
    EXPECT_EQ(request.header("Authorization"), "Bearer token-1") << "renderings are the signed-in user's";
  }
  EXPECT_EQ(requestsTo("POST", "/templates/render").size(), 3u);

  auto buttons = body->entryButtons();
  EXPECT_EQ(buttons[0]->text(), "alpha");
  EXPECT_TRUE(buttons[0]->isEnabled());
  EXPECT_FALSE(buttons[1]->isEnabled()) << "an item that is not a map renders its empty text and fails alone";
  EXPECT_TRUE(testing::pumpUntil([&] { return labelWithText(body, "HttpException: Template is empty"); }));
  EXPECT_FALSE(buttons[2]->isEnabled()) << "still rendering";
  // Complete is stricter than ready: the directory itself has been read, but an entry is still
  // rendering. The refused entry does not hold completion back, as the wait after gamma's answer
  // shows.
  EXPECT_FALSE(body->directoryComplete());
  (*gamma)(HttpAnswer::json(200, templateJson("gamma")));
  ASSERT_TRUE(testing::pumpUntil([&] { return body->directoryComplete(); }));
  // Fetched again instead of reusing the earlier list, so the check does not rely on the same
  // button objects having survived the update.
  buttons = body->entryButtons();
  EXPECT_EQ(buttons[2]->text(), "gamma");
  EXPECT_TRUE(buttons[2]->isEnabled());
}

TEST_F(NewServiceDialogTest, ADirectoryThatCannotBeReadSaysWhyWithRetryWhileTheFixedChoicesStayUsable) {
  // Five kinds of unusable answer: two error statuses, a body that is not JSON, a JSON list where
  // a map is expected, and status 201, which is refused although its body is well formed.
  const HttpAnswer refused[] = {HttpAnswer::json(404, {{"detail", "no directory"}}),
                                HttpAnswer::json(500, {{"detail", "down"}}),
                                HttpAnswer::text(200, "<html>not json</html>", "text/html"),
                                HttpAnswer::json(200, Json::array({Json{{"template", "x"}}})),
                                HttpAnswer::json(201, {{"templates", Json::array()}})};
  server.answer("GET", "/directory", refused[0]);
  auto* body = open(std::nullopt);
  ASSERT_TRUE(body);
  for (std::size_t i = 0; i < std::size(refused); ++i) {
    // Opening the dialog starts the first read by itself. Each later round has to put its answer
    // in place before pressing retry, or the read would get the previous one.
    if (i > 0) {
      server.answer("GET", "/directory", refused[i]);
      ASSERT_TRUE(body->retryButton());
      testing::click(body->retryButton());
    }
    // The phase alone is not enough, because it may still be failed from the round before.
    // Counting requests ties the check to this round: for i = 2 there must have been three reads.
    ASSERT_TRUE(testing::pumpUntil([&] {
      return requestsTo("GET", "/directory").size() == i + 1 &&
             body->directoryPhase() == NewServiceDialog::DirectoryPhase::failed;
    })) << i;
    EXPECT_FALSE(body->directoryFailureText().isEmpty()) << i;
    EXPECT_TRUE(testing::pumpUntil([&] { return labelWithText(body, body->directoryFailureText()); })) << i;
    ASSERT_TRUE(testing::pumpUntil([&] { return body->retryButton() && body->retryButton()->isVisible(); })) << i;
    EXPECT_TRUE(body->fromServiceYamlButton()->isEnabled());
    EXPECT_TRUE(body->fromTemplateYamlButton()->isEnabled());
    EXPECT_TRUE(body->fromMcpUrlButton()->isEnabled());
  }
  // The text belongs to the last round, so it names the 201 and not one of the earlier failures.
  EXPECT_TRUE(body->directoryFailureText().contains("Status code: 201"));
  // A map without a templates key counts as a directory with no entries, not as a failure, so the
  // same retry button leads out of the failed state.
  server.answer("GET", "/directory", HttpAnswer::json(200, {{"other", 1}}));
  testing::click(body->retryButton());
  ASSERT_TRUE(testing::pumpUntil([&] { return body->directoryComplete(); }));
  EXPECT_TRUE(body->entryButtons().empty()) << "a directory without templates adds no buttons";
  EXPECT_TRUE(requestsTo("POST", "/templates/render").empty());
}

TEST_F(NewServiceDialogTest, TheTemplateSheetRendersWhatWasTypedAndTheConfigurationCreatesInTheRoom) {
  // With an empty directory no entry is rendered, so the rendering requests counted below all come
  // from the sheet and can be addressed as 0 and 1.
  server.answer("GET", "/directory", HttpAnswer::json(200, {{"templates", Json::array()}}));
  auto* body = open(QString("r1"));
  ASSERT_TRUE(body && directoryReady(body));
  testing::click(body->fromTemplateYamlButton());
  Dialog* sheet = waitForDialog("ServiceTemplateSheet");
  ASSERT_TRUE(sheet);
  auto* editor = findDescendant<ServiceTemplateSpecEditor>(sheet);
  ASSERT_TRUE(editor);

  server.answer("POST", "/templates/render", HttpAnswer::json(400, {{"error", "metadata.name is required"}}));
  ASSERT_TRUE(press(sheet, "Continue"));
  EXPECT_TRUE(toastShows("HttpException: metadata.name is required"));
  EXPECT_EQ(requestsTo("POST", "/templates/render").at(0).jsonBody()["template"], "")
      << "nothing typed yet: the kept text is empty";
  EXPECT_TRUE(sheet->isOpen()) << "another try";

  // Moving to the end first makes the typed text follow the editor's starter text. The first
  // attempt sent an empty template although that text was there; after typing, the whole content
  // is sent, starter lines included.
  auto* control = editor->editor()->control();
  testing::click(control);
  testing::pressKey(control, Qt::Key_End, Qt::ControlModifier);
  testing::type(control, "# mine");
  server.answer("POST", "/templates/render", HttpAnswer::json(200, templateJson("regional", true)));
  clearToasts();
  ASSERT_TRUE(press(sheet, "Continue"));
  Dialog* configure = waitForDialog("InstallAgent");
  ASSERT_TRUE(configure);
  // The sheet stays open after a refused rendering and closes once a rendering succeeds and the
  // configuration takes over.
  ASSERT_TRUE(waitUntilClosed("ServiceTemplateSheet"));
  // Index 1 is the second attempt, as the refused one was recorded too. The text is kept for
  // comparison with what the creation sends.
  const std::string typed = requestsTo("POST", "/templates/render").at(1).jsonBody()["template"].get<std::string>();
  EXPECT_TRUE(QString::fromStdString(typed).endsWith("# mine"));
  EXPECT_TRUE(QString::fromStdString(typed).startsWith("version: v1\nkind: ServiceTemplate\n"));

  ASSERT_TRUE(press(configure, "Create Service"));
  // Lets a request that was wrongly sent reach the server before the test claims there was none.
  testing::runQueued();
  EXPECT_TRUE(requestsTo("POST", "/accounts/projects/p1/rooms/r1/services").empty()) << "a required variable is empty";
  EXPECT_TRUE(configure->isOpen());

  QLineEdit* region = variableField(configure, "region");
  ASSERT_TRUE(region);
  testing::type(region, "eu-west");
  // A failed creation is reported inside the configuration dialog, not as a toast, and leaves the
  // dialog open so that the same values can be sent again.
  server.answer("POST", "/accounts/projects/p1/rooms/r1/services", HttpAnswer::json(500, {{"detail", "quota reached"}}));
  ASSERT_TRUE(press(configure, "Create Service"));
  EXPECT_EQ(failureIn(configure), "HttpException: Failed to create room service from template. Status code: 500, body: "
                                  "{\"detail\":\"quota reached\"}");
  EXPECT_TRUE(configure->isOpen());
  EXPECT_EQ(region->text(), "eu-west") << "what was entered stays";
  EXPECT_TRUE(created.empty());

  server.answer("POST", "/accounts/projects/p1/rooms/r1/services", HttpAnswer::json(200, createdJson("regional")));
  ASSERT_TRUE(press(configure, "Create Service"));
  ASSERT_TRUE(testing::pumpUntil([&] { return closed; }));
  // The last request is taken because the attempt answered with 500 was recorded on the same path.
  const Json sent = requestsTo("POST", "/accounts/projects/p1/rooms/r1/services").back().jsonBody();
  // The creation carries the text typed in the sheet, not the rendered JSON, with the variable
  // values beside it.
  EXPECT_EQ(sent["template"], typed);
  EXPECT_EQ(sent["values"], Json::parse(R"({"region":"eu-west"})"));
  ASSERT_TRUE(closedWith);
  EXPECT_EQ(closedWith->id, "svc-new");
  ASSERT_EQ(created.size(), 1u);
  EXPECT_TRUE(requestsTo("POST", "/accounts/projects/p1/services").empty()) << "a room's dialog creates in the room";
}

TEST_F(NewServiceDialogTest, AnMcpAddressIsAskedForDiscoveredAndCreatedInTheProject) {
  server.answer("GET", "/directory", HttpAnswer::json(200, {{"templates", Json::array()}}));
  auto* body = open(std::nullopt);
  ASSERT_TRUE(body && directoryReady(body));
  testing::click(body->fromMcpUrlButton());
  Dialog* prompt = waitForDialog("McpUrlPrompt");
  ASSERT_TRUE(prompt);
  auto* field = findDescendant<QLineEdit>(prompt);
  ASSERT_TRUE(field);
  EXPECT_EQ(field->placeholderText(), "https://.../mcp");
  // Blanks alone count as no address: the prompt stays open with a toast and no discovery request
  // is sent.
  testing::type(field, "   ");
  ASSERT_TRUE(press(prompt, "Continue"));
  EXPECT_TRUE(toastShows("Please provide an MCP URL"));
  EXPECT_TRUE(prompt->isOpen());
  EXPECT_TRUE(requestsTo("POST", "/mcp/discover").empty());

  // The blank at the end is deliberate; the address in the request has to end in /mcp without it.
  testing::type(field, "https://tools.test/mcp ");
  server.answer("POST", "/mcp/discover", HttpAnswer::json(502, {{"detail", "unreachable"}}));
  ASSERT_TRUE(press(prompt, "Continue"));
  EXPECT_TRUE(toastShows("HttpException: Failed to discover MCP service template. Status code: 502, body: "
                         "{\"detail\":\"unreachable\"}"));
  EXPECT_EQ(requestsTo("POST", "/mcp/discover").at(0).jsonBody()["url"], "https://tools.test/mcp") << "trimmed";
  EXPECT_FALSE(closed) << "the new-service dialog stays";

  // After a failed discovery the test starts again from the dialog's button and takes the newly
  // awaited prompt, instead of going on with the earlier pointer.
  testing::click(body->fromMcpUrlButton());
  prompt = waitForDialog("McpUrlPrompt");
  testing::type(findDescendant<QLineEdit>(prompt), "https://tools.test/mcp");
  Json discovered = templateJson("tools-mcp");
  // Exchanges the container image for an external address, so the discovered template describes a
  // service reached by its URL.
  discovered.erase("container");
  discovered["external"] = {{"url", "https://tools.test/mcp"}};
  server.answer("POST", "/mcp/discover", HttpAnswer::json(200, discovered));
  ASSERT_TRUE(press(prompt, "Continue"));
  Dialog* configure = waitForDialog("InstallAgent");
  ASSERT_TRUE(configure);
  server.answer("POST", "/accounts/projects/p1/services", HttpAnswer::json(200, createdJson("tools-mcp")));
  ASSERT_TRUE(press(configure, "Create Service"));
  ASSERT_TRUE(testing::pumpUntil([&] { return closed; }));
  // Discovery yields no typed text, so the template is sent as JSON text. Both sides are compared
  // as parsed JSON, which keeps key order and spacing out of it, and the expected side goes
  // through ServiceTemplateSpec to match the form the dialog sends.
  const Json sent = requestsTo("POST", "/accounts/projects/p1/services").at(0).jsonBody();
  EXPECT_EQ(Json::parse(sent["template"].get<std::string>()),
            ServiceTemplateSpec::fromJson(discovered).toJson()) << "the discovered template as JSON text";
  ASSERT_TRUE(closedWith);
  EXPECT_EQ(closedWith->metadata.name, "tools-mcp");
}

TEST_F(NewServiceDialogTest, TheMcpOnlyFormChecksTheAddressAndIsUsableAgainAfterAFailedDiscovery) {
  // Asking for the mcp type replaces the list of choices with a single address form, so the
  // buttons for the other ways are null here.
  auto* body = open(QString("r1"), ServiceType::mcp);
  ASSERT_TRUE(body);
  Dialog* dialog = waitForDialog("NewService");
  EXPECT_TRUE(labelWithText(dialog, "Add MCP Service"));
  EXPECT_TRUE(labelWithText(dialog, "Configure an MCP server for this room"));
  EXPECT_FALSE(body->fromServiceYamlButton());
  testing::click(body->continueButton());
  ASSERT_TRUE(testing::pumpUntil([&] { return body->mcpError()->isVisible(); }));
  EXPECT_EQ(body->mcpError()->text(), "Please provide an MCP URL");
  // The address has no scheme, yet its discovery request still goes out below; it is the server's
  // 400 that turns it down.
  testing::type(body->mcpField(), "tools.test/mcp");
  EXPECT_FALSE(body->mcpError()->isVisible()) << "typing clears the error";

  // Holding the reply keeps the form busy long enough to see that both of its buttons are
  // disabled.
  std::optional<TestAccountServer::Reply> discovery;
  server.setDeferredResponder([&](const HttpRequest& request, const TestAccountServer::Reply& reply) {
    if (request.path() != "/mcp/discover") return false;
    discovery = reply;
    return true;
  });
  testing::click(body->continueButton());
  ASSERT_TRUE(testing::pumpUntil([&] { return discovery.has_value(); }));
  EXPECT_TRUE(body->isBusy());
  EXPECT_FALSE(body->continueButton()->isEnabled());
  EXPECT_FALSE(body->cancelButton()->isEnabled());
  (*discovery)(HttpAnswer::json(400, {{"detail", "Invalid MCP server URL."}}));
  ASSERT_TRUE(testing::pumpUntil([&] { return !body->isBusy(); }));
  const QString failure =
      "HttpException: Failed to discover MCP service template. Status code: 400, body: {\"detail\":\"Invalid MCP server URL.\"}";
  EXPECT_EQ(body->mcpError()->text(), failure);
  // The failure is shown twice, next to the field and as a toast, with the same text.
  EXPECT_TRUE(toastShows(failure));
  EXPECT_TRUE(body->continueButton()->isEnabled());
  EXPECT_EQ(body->mcpField()->text(), "tools.test/mcp") << "the typed text stays";
  EXPECT_TRUE(requestsTo("GET", "/directory").empty()) << "the MCP-only form never reads the directory";

  // Without the reset the old reply would satisfy the next wait at once, before the second request
  // had arrived, and the answer would go to the finished one.
  discovery.reset();
  testing::click(body->continueButton());
  ASSERT_TRUE(testing::pumpUntil([&] { return discovery.has_value(); }));
  Json discovered = templateJson("tools-mcp");
  (*discovery)(HttpAnswer::json(200, discovered));
  Dialog* configure = waitForDialog("InstallAgent");
  ASSERT_TRUE(configure);
  server.answer("POST", "/accounts/projects/p1/rooms/r1/services", HttpAnswer::json(200, createdJson("tools-mcp")));
  ASSERT_TRUE(press(configure, "Create Service"));
  ASSERT_TRUE(testing::pumpUntil([&] { return closed; }));
  ASSERT_TRUE(closedWith);
  EXPECT_EQ(closedWith->id, "svc-new");
}

}  // namespace
}  // namespace tandrel::studio
