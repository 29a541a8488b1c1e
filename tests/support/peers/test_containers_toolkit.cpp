#include "support/peers/test_containers_toolkit.h"

namespace tandrel::testing {

namespace {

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

ContentPtr TestContainersToolkit::onLogsChunk(HostedToolCall& call, const ContentPtr& chunk) {
  const auto* binary = contentAs<BinaryContent>(chunk);
  if (!binary || kindOf(*binary) != "start") return nullptr;
  for (const auto& data : logChunks) sendOutput(call, 1, data);
  if (endLogs) call.close();
  return nullptr;
}

}  // namespace tandrel::testing
