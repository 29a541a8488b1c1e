#include "support/peers/test_containers_toolkit.h"

#include "support/peers/test_terminal_streams.h"

#include <QTimer>

namespace tandrel::testing {

namespace {

constexpr const char* kShellPrompt = "\x1b[1;32magent@container\x1b[0m:\x1b[1;34m/data\x1b[0m$ ";

std::string kindOf(const BinaryContent& chunk) { return chunk.headers().value("kind", ""); }

}  // namespace

TestContainersToolkit::TestContainersToolkit(RoomToolHost& host) : host_(host) {
  auto json = [](const Json& value) { return std::make_shared<JsonContent>(value); };
  host_.addTool("containers", "run", HostedTool::answering([this, json](HostedToolCall&) {
                  return json({{"container_id", "container-" + std::to_string(++runs_)}});
                }));
  host_.addTool("containers", "list_containers",
                HostedTool::answering([this, json](HostedToolCall&) { return json({{"containers", containers}}); }));
  host_.addTool("containers", "list_images",
                HostedTool::answering([this, json](HostedToolCall&) { return json({{"images", images}}); }));
  host_.addTool("containers", "inspect_image",
                HostedTool::answering([this, json](HostedToolCall&) { return json(inspection); }));
  host_.addTool("containers", "wait_for_exit",
                HostedTool::answering([this, json](HostedToolCall&) { return json(exitStatus); }));
  for (const char* tool : {"stop_container", "delete_container", "pull_image", "delete_image"}) {
    host_.addTool("containers", tool, HostedTool::replying(std::make_shared<EmptyContent>()));
  }
  host_.addTool("containers", "exec", HostedTool::streamed([this](HostedToolCall& call, const ContentPtr& chunk) {
                  return onExecChunk(call, chunk);
                }));
  host_.addTool("containers", "logs", HostedTool::streamed([this](HostedToolCall& call, const ContentPtr& chunk) {
                  return onLogsChunk(call, chunk);
                }));
}

Json TestContainersToolkit::lastArguments(const std::string& tool) const {
  const auto calls = host_.callsOf("containers", tool);
  if (calls.empty()) return nullptr;
  const auto* content = contentAs<JsonContent>(calls.back()->input());
  return content ? content->json() : Json(nullptr);
}

void TestContainersToolkit::sendOutput(HostedToolCall& call, Json channel, const QByteArray& data) {
  call.sendChunk(BinaryContent(data, {{"channel", std::move(channel)}}));
}

void TestContainersToolkit::sendStatus(HostedToolCall& call, const QByteArray& payload) {
  sendOutput(call, 3, payload);
}

void TestContainersToolkit::sendStatus(HostedToolCall& call, int status) {
  sendStatus(call, QByteArray::fromStdString(Json{{"status", status}}.dump()));
}

ContentPtr TestContainersToolkit::onExecChunk(HostedToolCall& call, const ContentPtr& chunk) {
  const auto* binary = contentAs<BinaryContent>(chunk);
  if (shell && binary && kindOf(*binary) == "start") {
    shells_[call.toolCallId()] = {};
    sendOutput(call, 1, kShellPrompt);
    return nullptr;
  }
  if (shell && binary && kindOf(*binary) == "input") {
    const int channel = binary->headers().value("channel", 0);
    if (channel == 5) sendStatus(call, 137);
    if (channel == 1) onShellInput(call, binary->data());
    return nullptr;
  }
  if (!echo || !binary || kindOf(*binary) != "input") return nullptr;
  const int channel = binary->headers().value("channel", 0);
  if (channel == 5) {
    sendStatus(call, 137);
  } else if (channel == 1 && binary->data().startsWith("exit ")) {
    sendStatus(call, binary->data().mid(5).trimmed().toInt());
  } else if (channel == 1) {
    sendOutput(call, 1, binary->data());
  }
  return nullptr;
}

void TestContainersToolkit::onShellInput(HostedToolCall& call, const QByteArray& bytes) {
  auto& state = shells_[call.toolCallId()];
  for (const char byte : bytes) {
    if (state.fullScreen) {
      if (byte == 'q') {
        state.fullScreen = false;
        sendOutput(call, 1, terminal_streams::leaveFullScreen() + kShellPrompt);
      }
      continue;
    }
    if (byte == '\x03') {
      state.streaming = false;
      state.line.clear();
      sendOutput(call, 1, QByteArray("^C\r\n") + kShellPrompt);
    } else if (byte == '\r' || byte == '\n') {
      sendOutput(call, 1, "\r\n");
      runShellCommand(call, std::exchange(state.line, {}));
    } else if (byte == '\x7f' || byte == '\b') {
      if (!state.line.isEmpty()) {
        state.line.chop(1);
        sendOutput(call, 1, "\b \b");
      }
    } else {
      state.line.append(byte);
      sendOutput(call, 1, QByteArray(1, byte));
    }
  }
}

void TestContainersToolkit::runShellCommand(HostedToolCall& call, const QByteArray& line) {
  const QByteArray command = line.trimmed();
  if (command.startsWith("exit")) {
    sendStatus(call, command.mid(4).trimmed().toInt());
    return;
  }
  if (command == "top") {
    shells_[call.toolCallId()].fullScreen = true;
    sendOutput(call, 1, terminal_streams::fullScreenFrame());
    return;
  }
  if (command == "cat big") {
    shells_[call.toolCallId()].streaming = true;
    streamBig(call.toolCallId(), 0);
    return;
  }
  if (command == "ls --color" || command == "ls") {
    sendOutput(call, 1, terminal_streams::colorListing());
  } else if (command == "progress") {
    sendOutput(call, 1, terminal_streams::progressBar());
  } else if (command == "escapes") {
    sendOutput(call, 1, terminal_streams::escapeFamilies());
  } else if (!command.isEmpty()) {
    sendOutput(call, 1, "sh: " + command + ": command not found\r\n");
  }
  sendOutput(call, 1, kShellPrompt);
}

void TestContainersToolkit::streamBig(const std::string& toolCallId, qsizetype sent) {
  auto call = host_.findCall(toolCallId);
  if (!call || !call->connection() || !shells_[toolCallId].streaming) return;
  constexpr qsizetype kPiece = 256 * 1024;
  static const QByteArray piece = [] {
    QByteArray text;
    for (int i = 0; text.size() < kPiece; ++i) {
      text += "\x1b[3" + QByteArray::number(1 + i % 6) + "m" + QByteArray::number(i).rightJustified(6, '0') +
              "\x1b[0m the quick brown fox jumps over the lazy dog, caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac\r\n";
    }
    return text.left(kPiece);
  }();
  sendOutput(*call, 1, piece);
  sent += piece.size();
  if (sent >= kBigOutputBytes) {
    shells_[toolCallId].streaming = false;
    sendOutput(*call, 1, QByteArray("\x1b[0m\r\n") + kShellPrompt);
    return;
  }
  QTimer::singleShot(0, [this, alive = std::weak_ptr<char>(alive_), toolCallId, sent] {
    if (!alive.expired()) streamBig(toolCallId, sent);
  });
}

ContentPtr TestContainersToolkit::onLogsChunk(HostedToolCall& call, const ContentPtr& chunk) {
  const auto* binary = contentAs<BinaryContent>(chunk);
  if (!binary || kindOf(*binary) != "start") return nullptr;
  for (const auto& data : logChunks) sendOutput(call, 1, data);
  if (endLogs) call.close();
  return nullptr;
}

}  // namespace tandrel::testing
