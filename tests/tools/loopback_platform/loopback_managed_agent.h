#pragma once

// A managed agent of the loopback platform on a WebSocket of its own: the
// test agent socket without a port (the front door hands it the connections
// whose agent token it checked), MessagePack frames, and the scripted chat
// agent (support/chat_scripted_agent.h) behind it, slow enough to be
// watched. Its threads outlive connections: a client that reconnects finds
// them as it left them.
//
//   threads       listed and watched; a thread started with a message takes
//                 it as its first turn and joins the list under its text
//   models        the agent's allowed models (its specification's
//                 "allowed_models") and a realtime model with audio output
//                 and three voices
//   turns, by the first word of their text:
//     "secret ..."  asks for the secret "api_key" (answered in a dialog)
//     "oauth ..."   asks for the secret "github" through an OAuth flow whose
//                   endpoints are the platform's own ("/agent-oauth/...":
//                   the authorization answers at once with a code)
//     "write ..."   asks the client to write "agent-notes.txt" into the
//                   storage of the room the text names last ("lobby" when it
//                   names none), through the lent room storage
//     "shell ..."   asks the client to run "ls /data" in that room's shell
//     "tool", "client", "wait" as the scripted agent
//     anything else a streamed answer, its usage, the end
//   After a client tool call or a secret the agent says how it went.

#include "core/json.h"
#include "support/chat_scripted_agent.h"
#include "support/peers/test_agent_socket.h"

#include <QObject>

#include <chrono>
#include <string>

class QTcpSocket;

namespace tandrel::loopback {

class LoopbackManagedAgent final : public QObject {
public:
  // `configuration` is the agent's specification; `platformUrl` the front
  // door's "http://127.0.0.1:<port>".
  LoopbackManagedAgent(std::string name, const Json& configuration, std::string platformUrl);

  // A connection whose handshake is still unread.
  void accept(QTcpSocket* socket) { socket_.accept(socket); }

  [[nodiscard]] const std::string& name() const { return name_; }
  [[nodiscard]] testing::ScriptedChatAgent& agent() { return agent_; }
  [[nodiscard]] testing::TestAgentSocketServer& socket() { return socket_; }

  // The OAuth settings the "oauth" turn asks with.
  [[nodiscard]] Json oauthSettings() const;

private:
  void addTurnScripts();
  void askClient(const std::string& threadId, const std::string& turnId, const std::string& toolkit,
                 const std::string& tool, Json arguments);
  void sayAfterRequest(const Json& message, std::vector<std::string> pieces);

  std::string name_;
  std::string platformUrl_;
  Json models_;
  testing::TestAgentSocketServer socket_{testing::TestAgentSocketServer::Listening::no};
  testing::ScriptedChatAgent agent_{[this](const Json& message) { socket_.send(message); }};
};

}  // namespace tandrel::loopback
