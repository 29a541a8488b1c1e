/*
 * Answers the conversation of a managed agent over a socket: incoming messages go to a scripted
 * agent, and the handlers set up in the constructor decide its replies. Ordinary turns get a stock
 * answer streamed in pieces. Turns that match a scripted word instead send the client a request,
 * for a secret or for a tool run on the client's side, and return without a reply text. The
 * client's later response carries the thread and turn ids, with which the waiting turn is then
 * answered.
 */
#include "tools/loopback_platform/loopback_managed_agent.h"

#include <QString>
#include <QStringList>

#include <map>
#include <utility>

namespace tandrel::loopback {
namespace {

using namespace std::chrono_literals;

// The pieces carry their own trailing spaces, so they read as one text when joined.
const std::vector<std::string> kManagedAgentAnswer = {
    "Hello! ", "I am the loopback ", "platform's agent. ", "Ask me to \"write lobby\" ", "and I will put a note ",
    "into that room's storage, ", "or say \"secret\" ", "and I will ask you for a key."};

// Gives an empty string when the key is missing or its value is not a string, so callers need one
// check for both.
std::string managedAgentText(const Json& message, const char* key) {
  const auto it = message.find(key);
  return it != message.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The providers of the agent's allowed models, in their order, and the
// realtime model.
Json managedAgentProviders(const Json& configuration) {
  // The map sorts by name, so this list keeps the order in which providers first appear in the
  // configuration.
  std::vector<std::string> order;
  std::map<std::string, Json> models;
  if (configuration.is_object() && configuration.contains("allowed_models") &&
      configuration.at("allowed_models").is_array()) {
    for (const auto& entry : configuration.at("allowed_models")) {
      const std::string provider = managedAgentText(entry, "provider");
      const std::string model = managedAgentText(entry, "model");
      if (provider.empty() || model.empty()) continue;
      // Has to run before the next line, whose operator[] creates the entry and would make each
      // provider look already known.
      if (!models.contains(provider)) order.push_back(provider);
      models[provider].push_back({{"name", model}, {"supports_attachments", true}});
    }
  }
  // The realtime model is offered whatever the configuration allows, so its provider is added at
  // the end of the order if it was not named.
  if (!models.contains("openai")) order.push_back("openai");
  models["openai"].push_back({{"name", "gpt-realtime"},
                              {"friendly_name", "GPT Realtime"},
                              {"modalities", Json::array({"text", "audio"})},
                              {"available_voices", Json::array({"alloy", "echo", "verse"})},
                              {"default_output_voice", "alloy"}});
  const std::map<std::string, std::string> friendly = {{"openai", "OpenAI"}, {"anthropic", "Anthropic"}};
  Json providers = Json::array();
  for (const auto& provider : order) {
    // A provider without a friendly name here is shown under its plain name.
    const auto name = friendly.find(provider);
    // The first model is the default, and front() has one to return since a provider enters the
    // order only together with a model. With "gpt-5.5" allowed, openai lists it before
    // "gpt-realtime" and defaults to it; with no openai entry the default is "gpt-realtime".
    providers.push_back({{"name", provider},
                         {"friendly_name", name == friendly.end() ? provider : name->second},
                         {"default_model", models[provider].front()["name"]},
                         {"models", models[provider]}});
  }
  return providers;
}

// The room a turn's text names last ("write into annex" → "annex").
std::string managedAgentRoomOf(const std::string& text) {
  // A single word such as "write" names no room and falls back to "lobby"; skipping empty parts
  // keeps a trailing space from counting as a second word.
  const QStringList words = QString::fromStdString(text).split(QLatin1Char(' '), Qt::SkipEmptyParts);
  return words.size() > 1 ? words.back().toStdString() : std::string("lobby");
}

}  // namespace

// The provider list is worked out once from the configuration and then served unchanged. The
// handlers capture this, so the object must stay at its address while they can be called.
LoopbackManagedAgent::LoopbackManagedAgent(std::string name, const Json& configuration, std::string platformUrl)
    : name_(std::move(name)), platformUrl_(std::move(platformUrl)), models_(managedAgentProviders(configuration)) {
  socket_.setOnMessage([this](testing::AgentSocketConnection&, const Json& message) { agent_.receive(message); });
  agent_.firstMessageStartsTurn = true;
  agent_.listStartedThreads = true;
  agent_.pace = 120ms;
  agent_.answer = kManagedAgentAnswer;
  agent_.on("tandrel.agent.models.request", [this](const Json& message) {
    // The request's message id goes back as source_message_id, which lets the client pair the
    // response with its request.
    agent_.reply({{"type", "tandrel.agent.models.response"},
                  {"source_message_id", managedAgentText(message, "message_id")},
                  {"providers", models_}});
  });
  agent_.on("tandrel.agent.client_tool_call.response", [this](const Json& message) {
    const Json response = message.value("response", Json::object());
    // A response object of type "error" makes the agent report the failure with the response's
    // text, or "refused" if it has none.
    const bool failed = response.is_object() && response.value("type", "") == "error";
    sayAfterRequest(message, failed ? std::vector<std::string>{"That did not work: ", response.value("text", "refused")}
                                    : std::vector<std::string>{"Done. ", "The room's storage ", "has the note now."});
  });
  agent_.on("tandrel.agent.secret.response", [this](const Json& message) {
    // A plain secret comes back as "value", an OAuth sign-in as "authorization_code". Presence
    // alone decides; the content is not looked at.
    const bool given = message.contains("value") || message.contains("authorization_code");
    sayAfterRequest(message, given ? std::vector<std::string>{"Thank you, ", "I have the secret."}
                                   : std::vector<std::string>{"No secret then: ", managedAgentText(message, "error")});
  });
  addTurnScripts();
  // Gives the agent a thread to list before anyone has started one.
  agent_.addThread({{"path", "thread-welcome"},
                    {"name", "Welcome"},
                    {"created_at", "2026-03-01T10:00:00Z"},
                    {"modified_at", "2026-03-01T10:02:00Z"}});
}

// Both endpoints lie under the platform's own address, so the sign-in is directed there and not to
// an outside service.
Json LoopbackManagedAgent::oauthSettings() const {
  return {{"client_id", "loopback-agent-client"},
          {"authorization_endpoint", platformUrl_ + "/agent-oauth/authorize"},
          {"token_endpoint", platformUrl_ + "/agent-oauth/token"},
          {"scopes", Json::array({"repo", "read:user"})}};
}

// Registers the turns that need something from the client. Each script just sends its request; the
// response handlers in the constructor continue the turn.
void LoopbackManagedAgent::addTurnScripts() {
  agent_.onTurnText("secret", [this](const std::string& threadId, const std::string& turnId, const std::string&) {
    agent_.reply({{"type", "tandrel.agent.secret.requested"},
                  {"thread_id", threadId},
                  {"turn_id", turnId},
                  {"request_id", agent_.nextId("secret")},
                  {"secret_name", "api_key"},
                  {"prompt", "The API key of the ticket system"}});
  });
  // The same request as for a plain secret, but with OAuth settings and a challenge in place of
  // the prompt.
  agent_.onTurnText("oauth", [this](const std::string& threadId, const std::string& turnId, const std::string&) {
    agent_.reply({{"type", "tandrel.agent.secret.requested"},
                  {"thread_id", threadId},
                  {"turn_id", turnId},
                  {"request_id", agent_.nextId("secret")},
                  {"secret_name", "github"},
                  {"oauth", oauthSettings()},
                  {"challenge", "loopback-pkce-challenge"}});
  });
  agent_.onTurnText("write", [this](const std::string& threadId, const std::string& turnId, const std::string& text) {
    // The path is fixed and overwrite is set, so asking again replaces the note instead of meeting
    // an existing file. "write into annex" sends room_name "annex".
    askClient(threadId, turnId, "room_storage", "write_file",
              {{"room_name", managedAgentRoomOf(text)},
               {"path", "agent-notes.txt"},
               {"text", "Notes from " + name_ + ": the room's storage was lent to me.\n"},
               {"overwrite", true}});
  });
  agent_.onTurnText("shell", [this](const std::string& threadId, const std::string& turnId, const std::string& text) {
    // The room is picked as for "write": "shell annex" runs the listing there, and "shell" alone
    // in the lobby.
    askClient(threadId, turnId, "room_shell", "container_shell",
              {{"room_name", managedAgentRoomOf(text)}, {"commands", Json::array({"ls /data"})}});
  });
}

// Asks the client to run a tool with its own access to the room. The fresh request id tells apart
// several requests of one turn.
void LoopbackManagedAgent::askClient(const std::string& threadId, const std::string& turnId,
                                     const std::string& toolkit, const std::string& tool, Json arguments) {
  agent_.reply({{"type", "tandrel.agent.client_tool_call.requested"},
                {"thread_id", threadId},
                {"turn_id", turnId},
                {"request_id", agent_.nextId("client")},
                {"toolkit", toolkit},
                {"tool", tool},
                {"arguments", std::move(arguments)}});
}

// Answers the turn named in the client's message with the given pieces by lending them to
// agent_.answer for the length of one call.
void LoopbackManagedAgent::sayAfterRequest(const Json& message, std::vector<std::string> pieces) {
  // The stock answer is put back right after answerTurn returns, so answerTurn has to take the
  // pieces during the call; reading them later would stream the stock answer.
  auto kept = std::exchange(agent_.answer, std::move(pieces));
  agent_.answerTurn(managedAgentText(message, "thread_id"), managedAgentText(message, "turn_id"));
  agent_.answer = std::move(kept);
}

}  // namespace tandrel::loopback
