#pragma once

// The chat client that reaches an agent directly: one WebSocket to the
// agent's URL on which every binary frame, both ways, is one agent message as
// a MessagePack map. The agent token travels only as the subprotocol
// "tandrel-agent.<token>", offered after "tandrel-msgpack".
//
// Connection: `start` connects (and fails when that first connection fails);
// a lost connection is reconnected after 1, 2, 4 and 8 s, then every 10 s
// until one succeeds (every wait through the async clock), and the open
// sessions are reopened after each reconnection. Each step is published as a
// connection status:
//   "Chat websocket connected"                  connected
//   "Chat websocket reconnected"                reconnected
//   "Chat websocket connection failed"          disconnected, the error's text
//   "Chat websocket disconnected; reconnecting" reconnecting, why, the delay
//   "Chat websocket message could not be decoded" disconnected, the error's
//                                               text (the socket is closed
//                                               with 1003 and reconnected)
//   "Chat websocket disconnected"               disconnected, "client_stopped"
//
// Safety: an agent URL over plain "ws" to a host other than loopback, or a
// token that cannot travel as a subprotocol, is refused before anything is
// sent. Frames are decoded with the MessagePack limits (size, depth, value
// count); a frame beyond them takes the "could not be decoded" path, and the
// socket refuses frames of more than twice the size limit before buffering
// them. Text frames are ignored. Binary attachments are not supported.

#include "tandrel_agents/chat/chat_client.h"
#include "tandrel_agents/messages/agent_message_pack.h"

#include "async/clock.h"
#include "tandrel/wire/websocket_channel.h"

#include <QUrl>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tandrel {

class WebSocketChatClient final : public BaseChatClient {
public:
  static constexpr const char* kMessagePackProtocol = "tandrel-msgpack";
  static constexpr const char* kTokenProtocolPrefix = "tandrel-agent.";

  struct Options {
    MessagePackLimits limits;
  };

  WebSocketChatClient(std::optional<std::string> participantName, std::string jwt, QUrl agentUrl);
  WebSocketChatClient(std::optional<std::string> participantName, std::string jwt, QUrl agentUrl, Options options);
  ~WebSocketChatClient() override;

  [[nodiscard]] async::Task<void> start() override;
  // Ends reconnection, closes the connection with 1000, fails thread starts
  // still waiting and publishes "Chat websocket disconnected".
  [[nodiscard]] async::Task<void> stop() override;
  // Writes one frame (in call order, never waiting for the write). Fails
  // with UnsupportedError for an attachment and with StateError "chat
  // websocket is closed…" without a connection.
  [[nodiscard]] async::Task<void> sendAgentMessage(AgentMessagePtr message,
                                                   std::optional<QByteArray> attachment = std::nullopt) override;

  // The subprotocols offered: "tandrel-msgpack", then the token's (none for
  // a blank token).
  [[nodiscard]] std::vector<std::string> resolvedProtocols() const;
  // The delay before reconnection attempt `attempt` (0 first): 1, 2, 4, 8,
  // then 10 s.
  [[nodiscard]] static async::Duration reconnectDelay(std::int64_t attempt);

  [[nodiscard]] const std::optional<std::string>& participantName() const { return participantName_; }
  [[nodiscard]] const QUrl& agentUrl() const { return agentUrl_; }
  [[nodiscard]] bool isStarted() const { return started_; }
  [[nodiscard]] bool isConnected() const { return channel_ && channel_->isOpen(); }
  [[nodiscard]] bool isReconnectPending() const { return reconnectTimer_.isActive(); }
  // Of the last closed connection.
  [[nodiscard]] const std::optional<int>& closeCode() const { return closeCode_; }
  [[nodiscard]] const std::optional<std::string>& closeReason() const { return closeReason_; }

protected:
  [[nodiscard]] std::optional<std::string> defaultSenderName() const override { return participantName_; }

private:
  [[nodiscard]] async::Task<void> connect(bool reconnection);
  void checkSafeToConnect() const;
  void scheduleReconnect(const std::string& reason);
  [[nodiscard]] async::Duration nextReconnectDelay();
  void handleSocketDisconnected(const WebSocketConnection* channel, const std::string& reason);
  void onData(const WebSocketConnection* channel, const WebSocketMessage& frame);
  [[nodiscard]] std::string closedMessage() const;
  void retire(std::shared_ptr<WebSocketConnection> channel);

  std::optional<std::string> participantName_;
  std::string jwt_;
  QUrl agentUrl_;
  Options options_;
  std::shared_ptr<WebSocketConnection> channel_;
  Subscription subscription_;
  // The channel closed for an undecodable frame: its further frames are
  // not read.
  const WebSocketConnection* undecodable_ = nullptr;
  std::exception_ptr lastError_;
  std::optional<int> closeCode_;
  std::optional<std::string> closeReason_;
  bool started_ = false;
  bool stopping_ = false;
  bool connecting_ = false;
  // Bumped by stop: an attempt of an earlier generation only cleans up.
  std::uint64_t generation_ = 0;
  std::int64_t reconnectAttempt_ = 0;
  async::Timer reconnectTimer_;
};

}  // namespace tandrel
