// The platform's services, templates, MCP discovery, service directory and
// project settings, through the application's own account client.

#include "platform_test_support.h"
#include "tandrel/account/tandrel_client.h"
#include "tandrel/common/http_exchange.h"

namespace tandrel::testing {
namespace {

using loopback::LoopbackPlatform;

// Drives the service, template, directory and settings routes end to end, with a signed-in client
// against a platform that the fixture starts for itself. GoogleTest builds a new fixture for each
// test, so services and settings changed in one are not seen in another. Within a test the steps
// share state: later counts depend on what was created or deleted before.
class LoopbackServiceRoutesTest : public ::testing::Test {
protected:
  LoopbackServiceRoutesTest()
      : client(platform.apiUrl().toStdString(), signInTo(platform)["access_token"].get<std::string>()) {}

  [[nodiscard]] const std::string& research() const { return platform.data().projects.at(0).id; }

  // Must stay ahead of the client, which takes its address and token from the platform while it is
  // being built.
  LoopbackPlatform platform;
  Tandrel client;
};

TEST_F(LoopbackServiceRoutesTest, ServicesOfTheProjectAndOfARoomAreCreatedUpdatedAndDeleted) {
  // Counted rather than assumed, so the check further down holds whatever services the project
  // starts with.
  const std::size_t seeded = waitFor(client.listServicesPage(research(), 100, 0)).services.size();
  ServiceSpec spec;
  spec.metadata.name = "scratch";
  spec.container = ContainerSpec{};
  spec.container->image = "busybox";
  const ServiceSpec made = waitFor(client.createService(research(), spec));
  ASSERT_TRUE(made.id);
  spec.container->image = "busybox:2";
  waitFor(client.updateService(research(), *made.id, spec));
  const auto listed = waitFor(client.listServicesPage(research(), 100, 0));
  // An update must not add an entry: one creation and one update leave exactly one service more
  // than before.
  ASSERT_EQ(listed.services.size(), seeded + 1);
  // A new service is appended and an update keeps its place, so the last entry is the one made
  // here.
  EXPECT_EQ(listed.services.back().container->image, "busybox:2");
  waitFor(client.deleteService(research(), *made.id));
  // The second deletion finds nothing left to remove.
  EXPECT_NE(errorOf(client.deleteService(research(), *made.id)).find("404"), std::string::npos);

  const std::string id = waitFor(client.createRoomService(research(), "lobby", spec));
  EXPECT_EQ(waitFor(client.listRoomServicesPage(research(), "lobby", 100, 0)).total, 1);
  // Room services are kept apart by room name, so one made in the lobby must not show in another
  // room.
  EXPECT_EQ(waitFor(client.listRoomServicesPage(research(), "design-review", 100, 0)).total, 0);
  waitFor(client.deleteRoomService(research(), "lobby", id));
  EXPECT_EQ(waitFor(client.listRoomServicesPage(research(), "lobby", 100, 0)).total, 0);
  // The name is left empty, which the server refuses before it stores anything.
  ServiceSpec nameless;
  EXPECT_NE(errorOf(client.createService(research(), nameless)).find("400"), std::string::npos);
}

TEST_F(LoopbackServiceRoutesTest, TemplatesRenderWithTheirValuesAndCreateServices) {
  TextMap values;
  values.set("greeting", "hello");
  const std::string text = "version: v1\nkind: ServiceTemplate\nmetadata:\n  name: notes\ncontainer:\n  image: notes:{{greeting}}\n";
  const ServiceTemplateSpec rendered = waitFor(client.renderTemplate(text, values));
  EXPECT_EQ(rendered.container->image, "notes:hello");
  // A result of 0 from rfind means the message begins with this text; what follows is the YAML
  // parser's own wording and is not pinned. On failure the whole message is printed.
  EXPECT_EQ(errorOf(client.renderTemplate("metadata: [", {})).rfind("HttpException: Template is not valid YAML", 0), 0u)
      << errorOf(client.renderTemplate("metadata: [", {}));
  const ServiceSpec made = waitFor(client.createRoomServiceFromTemplate(research(), "lobby", text, values));
  // Unlike a creation from a specification in a room, this one answers with the whole service, so
  // the rendered image can be checked at once.
  EXPECT_EQ(made.container->image, "notes:hello");
  EXPECT_EQ(waitFor(client.listRoomServicesPage(research(), "lobby", 100, 0)).total, 1);

  const ServiceTemplateSpec discovered = waitFor(client.discoverMcpServiceTemplate("https://tools.example.test/mcp"));
  EXPECT_EQ(discovered.metadata.name, "tools-mcp");
  EXPECT_EQ(discovered.external->url, "https://tools.example.test/mcp");
  // Without a scheme the text still parses as a relative URL, so this reaches the server's check
  // on scheme and host.
  EXPECT_NE(errorOf(client.discoverMcpServiceTemplate("tools.example.test/mcp")).find("400"), std::string::npos);
}

TEST_F(LoopbackServiceRoutesTest, TheDirectoryNeedsNoTokenAndTheSettingsAreReplacedWhole) {
  HttpExchangeRequest request;
  // The leading slash replaces the whole path of the API address and keeps its host and port. The
  // request is sent directly, not through the client, so it carries no access token.
  request.url = QUrl(platform.apiUrl()).resolved(QUrl("/directory"));
  const HttpExchangeResponse answer = waitFor(sendHttpExchange(request));
  ASSERT_EQ(answer.status, 200);
  const Json directory = Json::parse(answer.body.toStdString());
  ASSERT_EQ(directory["templates"].size(), 3u);
  int rendered = 0;
  for (const Json& entry : directory["templates"]) {
    // An empty error text stands for success. The notes template counts too: its quoted
    // placeholder is valid YAML without a value.
    if (errorOf(client.renderTemplate(entry["template"].get<std::string>(), {})).empty()) ++rendered;
  }
  EXPECT_EQ(rendered, 2) << "one template does not render";

  const Json project = waitFor(client.getProject(research()));
  EXPECT_EQ(project["settings"]["room_version"], "2025.11.2");
  Json settings = project["settings"];
  // Sets the key to null instead of removing it. The final comparison then shows that the server
  // keeps nulls and does not bring back the earlier value.
  settings["room_version"] = nullptr;
  waitFor(client.updateProjectSettings(research(), settings));
  EXPECT_EQ(waitFor(client.getProject(research()))["settings"], settings);
}

}  // namespace
}  // namespace tandrel::testing
