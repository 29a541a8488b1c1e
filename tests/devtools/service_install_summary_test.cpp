// What a service template installs and asks for, read from the template:
// permission lines, install lines, titles and labels, e-mail values and the
// required checks.

#include "devtools/service_install_summary.h"

#include <gtest/gtest.h>

namespace tandrel::devtools {
namespace {

ServiceTemplateSpec installTemplate(const Json& json) { return ServiceTemplateSpec::fromJson(json); }

// Wraps the given section in an endpoint; what a test varies in it is the identity and the
// optional api scopes.
Json installEndpoint(Json tandrel) { return {{"path", "/agent"}, {"tandrel", std::move(tandrel)}}; }

// Runs the whole path from JSON through the parsed template and its summary to the lines, so a
// failure here can come from any of the three steps.
std::vector<QString> installPermissionLines(const Json& json) {
  return servicePermissionLines(summarizeServiceTemplate(installTemplate(json)));
}

TEST(ServiceInstallSummaryTest, PermissionLinesFollowTheScopeOrderAndTheTokens) {
  struct Case {
    const char* what;
    Json spec;
    std::vector<QString> lines;
  };
  // This endpoint names an identity but no api, which stands for the full default set of scopes
  // and not for none.
  const Json agentEndpoint = {{"num", 8080}, {"endpoints", Json::array({installEndpoint({{"identity", "bot"}})})}};
  // In the second case storage and secrets come from the first endpoint, and the second adds only
  // livekit, as its storage is already listed. The worker's second token adds admin, which has no
  // sentence of its own and shows as its raw key. A and B share one identity, so the tokens give
  // two lines, for worker and reader; D is a plain value and gives none. Unlike an endpoint, a
  // token without api brings in no default scopes.
  const std::vector<Case> cases = {
      {"an endpoint without api: the agent default",
       {{"metadata", {{"name", "a"}}}, {"ports", Json::array({agentEndpoint})}},
       {"Join meetings", "Interact with job queues", "Communicate with users and agents", "Interact with dataset tables",
        "memory", "Interact with threads and synchronized documents", "Interact with files in the room",
        "Run custom code in sandboxed containers", "Watch logs in the room",
        "Use tools in the room or talk to other agents", "llm", "services"}},
      {"scopes merged in first-seen order, tokens by identity",
       {{"metadata", {{"name", "a"}}},
        {"ports", Json::array({{{"num", 80},
                                {"endpoints", Json::array({installEndpoint({{"identity", "x"},
                                                                            {"api", {{"storage", Json::object()},
                                                                                     {"secrets", Json::object()}}}}),
                                                           installEndpoint({{"identity", "y"},
                                                                            {"api", {{"livekit", Json::object()},
                                                                                     {"storage", Json::object()}}}})})}}})},
        {"container",
         {{"environment", Json::array({{{"name", "A"}, {"token", {{"identity", "worker"}}}},
                                       {{"name", "B"}, {"token", {{"identity", "worker"}, {"api", {{"admin", Json::object()}}}}}},
                                       {{"name", "C"}, {"token", {{"identity", "reader"}}}},
                                       {{"name", "D"}, {"value", "plain"}}})}}}},
       {"Interact with files in the room", "Interact with secrets in the room", "Join meetings", "admin",
        "Create environment token", "Create environment token"}},
      {"nothing", {{"metadata", {{"name", "a"}}}}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(installPermissionLines(c.spec), c.lines);
  }
}

TEST(ServiceInstallSummaryTest, InstallLinesNameTheAgentsAndTheMcpConnector) {
  // The schema annotations count by being there, whether they hold an object or a string. A null
  // does not count: the first agent's schedule adds no line, so "Scheduled tasks" comes only after
  // the last agent's database. The blanks around the agent name in the filter annotation are
  // trimmed before it is quoted.
  const Json spec = {
      {"metadata", {{"name", "a"}, {"annotations", {{"tandrel.service.filter.agent", "  helper "}}}}},
      {"ports", Json::array({{{"num", 80}, {"endpoints", Json::array({{{"path", "/mcp"}, {"mcp", {{"label", "m"}}}}})}}})},
      {"agents", Json::array({{{"name", "c"},
                               {"annotations", {{"tandrel.agent.type", "ChatBot"}, {"tandrel.agent.widget", "w"},
                                                {"tandrel.agent.schedule", nullptr}}}},
                              {{"name", "m"}, {"annotations", {{"tandrel.agent.type", "Mailbot"}}}},
                              {{"name", "v"}, {"annotations", {{"tandrel.agent.type", "VoiceBot"},
                                                               {"tandrel.agent.dataset.schema", Json::object()}}}},
                              {{"name", "s"}, {"annotations", {{"tandrel.agent.type", "Shell"},
                                                               {"tandrel.agent.database.schema", "x"},
                                                               {"tandrel.agent.schedule", "0 * * * *"}}}}})}};
  const auto parsed = installTemplate(spec);
  const auto summary = summarizeServiceTemplate(parsed);
  EXPECT_TRUE(summary.hasMcp);
  // An endpoint with only an mcp section asks for no permissions; it does not fall back to the
  // agent default.
  EXPECT_TRUE(summary.permissions.empty());
  // The lines follow the agents in template order, each one's type before its extras, and the
  // connector lines come last.
  EXPECT_EQ(serviceInstallLines(parsed, summary),
            (std::vector<QString>{"• A chatbot", "• A custom interface", "• A mailbot", "• A voicebot",
                                  "• A custom dataset", "• A terminal based agent", "• A custom database",
                                  "• Scheduled tasks", "• An MCP connector",
                                  "• This MCP connector will only be installed for agent 'helper'"}));
}

TEST(ServiceInstallSummaryTest, TitlesLabelsAndKinds) {
  struct Case {
    Json variable;
    QString label;
    TemplateFieldKind kind;
  };
  // The title is trimmed and its first letter raised; a title of blanks counts as missing and the
  // name is used. A variable is required unless it says optional. The obscure flag does not change
  // the kind, and an enum makes a choice only if it has entries: an empty one leaves a text field.
  const std::vector<Case> cases = {
      {{{"name", "key"}, {"title", " api key "}}, "Api key (required)", TemplateFieldKind::text},
      {{{"name", "token"}, {"optional", true}, {"obscure", true}}, "Token (optional)", TemplateFieldKind::text},
      {{{"name", "inbox"}, {"title", "   "}, {"type", "email"}}, "Inbox (required)", TemplateFieldKind::email},
      {{{"name", "path"}, {"type", "route"}}, "Path (required)", TemplateFieldKind::route},
      {{{"name", "model"}, {"enum", Json::array({"small", "", "large"})}}, "Model (required)", TemplateFieldKind::choice},
      {{{"name", "tone"}, {"enum", Json::array()}}, "Tone (required)", TemplateFieldKind::text},
  };
  for (const auto& c : cases) {
    const auto variable = ServiceTemplateVariable::fromJson(c.variable);
    EXPECT_EQ(templateVariableLabel(variable), c.label);
    EXPECT_EQ(templateFieldKind(variable), c.kind) << c.label.toStdString();
  }
  // Unlike the label, this function keeps leading blanks and raises the first letter after them.
  // With nothing but blanks there is no letter to raise and the text comes back as it was.
  EXPECT_EQ(capitalizeFirstWord(QStringLiteral("  the key to use")), QStringLiteral("  The key to use"));
  EXPECT_EQ(capitalizeFirstWord(QStringLiteral("   ")), QStringLiteral("   "));
}

TEST(ServiceInstallSummaryTest, EmailValuesCarryTheDomainOnce) {
  struct Case {
    QString typed;
    QString domain;
    QString stored;
  };
  for (const auto& c : {Case{" bob ", "x.io", "bob@x.io"}, Case{"bob@x.io", " x.io ", "bob@x.io"},
                        Case{"   ", "x.io", ""}, Case{" bob@y.org ", "", "bob@y.org"}, Case{"", "", ""}}) {
    EXPECT_EQ(emailValueOf(c.typed, c.domain), c.stored) << c.typed.toStdString();
  }
  // This is the way back from the stored value to the part a user types. It cuts the domain only
  // when one is given; otherwise the full address stays.
  EXPECT_EQ(emailLocalPart(QStringLiteral("bob@x.io"), QStringLiteral("x.io")), QStringLiteral("bob"));
  EXPECT_EQ(emailLocalPart(QStringLiteral("bob@x.io"), QString()), QStringLiteral("bob@x.io"));
}

TEST(ServiceInstallSummaryTest, RequiredValuesOfEveryKindMustNotBeBlank) {
  // Runs each type both as optional and as required, since the blank check must not depend on the
  // kind of field.
  for (const char* type : {"email", "route", "text"}) {
    for (bool optional : {false, true}) {
      SCOPED_TRACE(std::string(type) + (optional ? " optional" : " required"));
      const auto variable =
          ServiceTemplateVariable::fromJson({{"name", "owner"}, {"type", type}, {"optional", optional}});
      // Two blanks count as no value. That is an error only for a required variable, and the
      // message uses the capitalised name without the "(required)" ending of the label.
      const auto blank = templateValueError(variable, QStringLiteral("  "));
      EXPECT_EQ(blank.has_value(), !optional);
      if (blank) {
        EXPECT_EQ(*blank, QStringLiteral("Owner is required"));
      }
      // The same word passes for all three types, even without an @ for email or a slash for
      // route: this check asks for a value and does not judge its form.
      EXPECT_FALSE(templateValueError(variable, QStringLiteral("ada")).has_value());
    }
  }
  const auto spec = installTemplate({{"metadata", {{"name", "a"}}},
                                     {"variables", Json::array({{{"name", "model"}, {"enum", Json::array({"small", "large"})}},
                                                                {{"name", "key"}}})},
                                     {"container", {{"storage", {{"room", Json::array({{{"path", "/data"}},
                                                                                      {{"path", "/in"}, {"subpath", "inbox"}}})}}}}}});
  // A choice starts on its first enum entry, so it has a valid value before the user touches it; a
  // plain variable starts empty.
  EXPECT_EQ(initialTemplateValues(spec), (TemplateValues{{"key", ""}, {"model", "small"}}));
  // A mount without a subpath covers the whole room storage, and one with a subpath names only
  // that folder. The second half of each pair is the path in the container.
  EXPECT_EQ(roomMountNotes(spec), (std::vector<std::pair<QString, QString>>{{"Mounts entire room's storage to", "/data"},
                                                                            {"Mounts only inbox to", "/in"}}));
}

}  // namespace
}  // namespace tandrel::devtools
