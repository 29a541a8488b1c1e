/*
 * Plays the "containers" toolkit on a `RoomToolHost`, answering from fields a test can set and
 * from scripts. Image calls read and edit `images`; `run` may start a scripted container, whose
 * output and exit code then feed `logs` and `wait_for_exit`; `exec` is either a small line-editing
 * shell or a plain echo. Work that finishes later keeps a tool call's id, not the call, and looks
 * it up again through the host. Timers also hold a weak pointer to `alive_`, so they do nothing
 * once the toolkit is gone. Delays and streaming need a running Qt event loop.
 */
#include "support/peers/test_containers_toolkit.h"

#include "support/peers/test_terminal_streams.h"

#include <QTimer>

#include <algorithm>
#include <utility>

namespace tandrel::testing {

namespace {

constexpr const char* kShellPrompt = "\x1b[1;32magent@container\x1b[0m:\x1b[1;34m/data\x1b[0m$ ";

// A chunk without a kind gives an empty string, which matches neither "start" nor "input".
std::string kindOf(const BinaryContent& chunk) { return chunk.headers().value("kind", ""); }

}  // namespace

// The handlers capture `this` and read the fields when a call arrives, so a test may change the
// fields after construction.
TestContainersToolkit::TestContainersToolkit(RoomToolHost& host) : host_(host) {
  auto json = [](const Json& value) { return std::make_shared<JsonContent>(value); };
  host_.addTool("containers", "run", HostedTool::answering([this, json](HostedToolCall& call) {
                  // Ids count up from "container-1" for each run, scripted or not.
                  const std::string id = "container-" + std::to_string(++runs_);
                  const auto* arguments = contentAs<JsonContent>(call.input());
                  if (scriptRun) {
                    // The script starts before the id is returned. With a zero interval the
                    // container may therefore have exited already when the caller learns its id.
                    if (auto script = scriptRun(arguments ? arguments->json() : Json::object())) {
                      startScript(id, std::move(*script));
                    }
                  }
                  return json({{"container_id", id}});
                }));
  host_.addTool("containers", "list_containers",
                HostedTool::answering([this, json](HostedToolCall&) { return json({{"containers", containers}}); }));
  host_.addTool("containers", "list_images",
                HostedTool::answering([this, json](HostedToolCall&) { return json({{"images", images}}); }));
  host_.addTool("containers", "inspect_image", HostedTool::answering([this, json](HostedToolCall& call) {
                  const auto* content = contentAs<JsonContent>(call.input());
                  const std::string id = content ? content->json().value("image_id", "") : std::string();
                  // An inspection stored for this id wins over the shared `inspection`.
                  return json(inspections.contains(id) ? inspections[id] : inspection);
                }));
  HostedTool waitForExit;
  // An unscripted container gets `exitStatus`, and an exited one its own code. For one still
  // running the call is parked in `waiters`, and `exitScripted` responds to it later.
  waitForExit.onCall = [this, json](HostedToolCall& call) -> std::optional<ContentPtr> {
    const auto container = scripted_.find(containerIdOf(call));
    if (container == scripted_.end()) return json(exitStatus);
    if (container->second.exitCode) return json({{"exit_code", *container->second.exitCode}});
    container->second.waiters.push_back(call.toolCallId());
    return std::nullopt;
  };
  host_.addTool("containers", "wait_for_exit", std::move(waitForExit));
  HostedTool deleteImage;
  deleteImage.onCall = [this](HostedToolCall& call) { return onDeleteImage(call); };
  host_.addTool("containers", "delete_image", std::move(deleteImage));
  HostedTool pullImage;
  pullImage.onCall = [this](HostedToolCall& call) { return onPullImage(call); };
  host_.addTool("containers", "pull_image", std::move(pullImage));
  host_.addTool("containers", "stop_container", HostedTool::answering([this](HostedToolCall& call) -> ContentPtr {
                  const std::string id = containerIdOf(call);
                  if (const auto container = scripted_.find(id); container != scripted_.end()) {
                    stopped_.push_back(id);
                    // A container that has already exited keeps its first exit code, though the
                    // stop is still recorded.
                    if (!container->second.exitCode) exitScripted(id, 137);
                  }
                  return std::make_shared<EmptyContent>();
                }));
  host_.addTool("containers", "delete_container", HostedTool::answering([this](HostedToolCall& call) -> ContentPtr {
                  const std::string id = containerIdOf(call);
                  // Deleting just records the id. The scripted state stays, so `logs` and
                  // `wait_for_exit` go on answering for it.
                  if (scripted_.contains(id)) deleted_.push_back(id);
                  return std::make_shared<EmptyContent>();
                }));
  host_.addTool("containers", "exec", HostedTool::streamed([this](HostedToolCall& call, const ContentPtr& chunk) {
                  return onExecChunk(call, chunk);
                }));
  host_.addTool("containers", "logs", HostedTool::streamed([this](HostedToolCall& call, const ContentPtr& chunk) {
                  return onLogsChunk(call, chunk);
                }));
}

std::optional<ContentPtr> TestContainersToolkit::onDeleteImage(HostedToolCall& call) {
  const auto* content = contentAs<JsonContent>(call.input());
  const std::string image = content ? content->json().value("image", "") : std::string();
  // The key must equal the requested string exactly: a failure stored under an image's id does not
  // apply when the same image is deleted by reference.
  if (const auto failure = deleteFailures.find(image); failure != deleteFailures.end()) {
    return std::make_shared<ErrorContent>(failure->second);
  }
  if (removeDeletedImages) {
    Json kept = Json::array();
    for (const auto& listed : images) {
      // A match on the id or on one reference removes the whole entry. With the sample images,
      // deleting "registry.tandrel.dev/tandrel/cli:latest" also takes away the 1.4.2 reference.
      const bool named = listed.value("id", "") == image ||
                         (listed.contains("references") && listed["references"].is_array() &&
                          std::find(listed["references"].begin(), listed["references"].end(), image) !=
                              listed["references"].end());
      if (!named) kept.push_back(listed);
    }
    images = std::move(kept);
  }
  return std::make_shared<EmptyContent>();
}

std::optional<ContentPtr> TestContainersToolkit::onPullImage(HostedToolCall& call) {
  const auto* content = contentAs<JsonContent>(call.input());
  const std::string tag = content ? content->json().value("tag", "") : std::string();
  for (const auto& [word, failure] : pullFailures) {
    // The key may occur anywhere in the tag, so "denied" fails "team/denied:1". A failure is
    // answered at once, without `pullDelay`.
    if (tag.find(word) != std::string::npos) return std::make_shared<ErrorContent>(failure);
  }
  // Copies the tag and the call's id, since this may run after the handler has returned. If the
  // call is gone by then, no image is added.
  auto answer = [this, tag, alive = std::weak_ptr<char>(alive_), id = call.toolCallId()] {
    if (alive.expired()) return;
    auto pending = host_.findCall(id);
    if (!pending) return;
    if (addPulledImages) {
      // Pads the tag to 64 characters after "sha256:". An 8-character tag gets 56 times "a" in
      // front; a longer tag is cut to 60 and gets 4. Tags that share their first 60 characters
      // share an id. The image is listed before the response goes out, so a client that lists
      // again on the answer finds it.
      images.push_back({{"id", "sha256:" + std::string(64 - std::min<std::size_t>(tag.size(), 60), 'a') +
                                   tag.substr(0, std::min<std::size_t>(tag.size(), 60))},
                        {"references", Json::array({tag})},
                        {"updated_at", "2026-12-16T12:00:00Z"}});
    }
    pending->respond(EmptyContent());
  };
  if (pullDelay.count() <= 0) {
    answer();
  } else {
    QTimer::singleShot(pullDelay, answer);
  }
  return std::nullopt;
}

// The entries differ in shape on purpose of coverage: labels as an object or as a key/value list,
// a label value that is a number, an image without references, and one with "tags" instead.
// `useSampleImages` picks entries 0, 4 and 6 by position, so keep the order when adding more.
Json TestContainersToolkit::sampleImages() {
  // 58 fill characters and a tail of 6 make the 64 digits of a SHA-256 digest.
  auto digest = [](char fill, const char* tail) { return "sha256:" + std::string(58, fill) + tail; };
  return Json::array({
      {{"id", digest('1', "aa11aa")},
       {"references", Json::array({"registry.tandrel.dev/tandrel/cli:1.4.2", "registry.tandrel.dev/tandrel/cli:latest"})},
       {"preferred_ref", "registry.tandrel.dev/tandrel/cli:1.4.2"},
       {"labels", {{"org.opencontainers.image.title", "tandrel cli"}, {"org.opencontainers.image.version", "1.4.2"}}},
       {"created_at", "2026-11-30T09:00:00Z"},
       {"updated_at", "2026-12-15T10:30:00Z"},
       {"target_media_type", "application/vnd.oci.image.index.v1+json"}},
      {{"id", digest('2', "bb22bb")},
       {"references", Json::array({"python:3.12-slim"})},
       {"labels", Json::array({{{"key", "maintainer"}, {"value", "python"}}, {{"key", "skipped"}, {"value", 3}}})},
       {"updated_at", "2026-12-01T08:00:00Z"}},
      {{"id", digest('3', "cc33cc")},
       {"references", Json::array({"localhost:5000/team/notebook:dev"})},
       {"labels", {{"tandrel.private", "true"}, {"participant.id", "participant-1"}, {"participant.name", "ada"}}},
       {"updated_at", "2026-12-16T07:45:00Z"}},
      {{"id", digest('4', "dd44dd")},
       {"references", Json::array({"localhost:5000/team/scratch:grace"})},
       {"labels", Json::array({{{"key", "tandrel.private"}, {"value", "true"}},
                               {{"key", "participant.id"}, {"value", "participant-2"}},
                               {{"key", "participant.name"}, {"value", "ada"}}})},
       {"updated_at", "2026-12-10T16:20:00Z"}},
      {{"id", digest('5', "ee55ee")}, {"labels", Json::object()}},
      {{"id", digest('6', "ff66ff")},
       {"tags", Json::array({"node:20-alpine"})},
       {"updated_at", "2026-10-02T12:00:00Z"}},
      {{"id", digest('7', "0077aa")},
       {"references", Json::array({"ubuntu:24.04"})},
       {"updated_at", "2026-09-12T12:00:00Z"}},
  });
}

void TestContainersToolkit::useSampleImages() {
  // Must come first, as the lines below take ids from `images`.
  images = sampleImages();
  removeDeletedImages = true;
  addPulledImages = true;
  deleteFailures[images[6]["id"].get<std::string>()] = "image is in use by container c8f1a2b3c4d5";
  pullFailures["denied"] = "pull access denied: repository does not exist or may require authorization";
  pullDelay = std::chrono::seconds(3);
  for (const auto& image : images) {
    const std::string id = image["id"].get<std::string>();
    // Holds a copy of the image as it is now; later changes to `images` do not reach the
    // inspection.
    Json inspectionOf = {{"image", image},
                         {"target", {{"digest", id}, {"media_type", "application/vnd.oci.image.index.v1+json"}, {"size", 1536}}},
                         {"layers", Json::array()}};
    if (id == images[0]["id"]) {
      inspectionOf["manifests"] = Json::array(
          {{{"descriptor", {{"digest", "sha256:" + std::string(64, 'a')},
                            {"media_type", "application/vnd.oci.image.manifest.v1+json"},
                            {"size", 1052}}},
            {"platform_os", "linux"},
            {"platform_architecture", "amd64"}},
           {{"descriptor", {{"digest", "sha256:" + std::string(64, 'b')}, {"size", 1052}}},
            {"platform_os", "linux"},
            {"platform_architecture", "arm64"},
            {"platform_variant", "v8"}}});
      inspectionOf["layers"] = Json::array(
          {{{"digest", "sha256:" + std::string(64, 'c')},
            {"media_type", "application/vnd.oci.image.layer.v1.tar+gzip"},
            {"size", 10485760}},
           {{"digest", "sha256:" + std::string(64, 'd')}, {"size", 900}}});
      // The two layers and one manifest descriptor: 10485760 + 900 + 1052 = 10487712.
      inspectionOf["content_size"] = 10487712;
    }
    if (id == images[4]["id"]) inspectionOf.erase("target");  // the client's read fails
    inspections[id] = std::move(inspectionOf);
  }
}

// Gives null both when the tool was not called and when its last input was not JSON.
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

// The status travels as JSON text, for example {"status":137}. The overload taking bytes sends the
// payload unchanged, so a test can also send one that does not parse.
void TestContainersToolkit::sendStatus(HostedToolCall& call, int status) {
  sendStatus(call, QByteArray::fromStdString(Json{{"status", status}}.dump()));
}

// With `shell` set, "start" and "input" chunks go to the shell, even if `echo` is set too. With
// neither set, input is swallowed and the call stays silent. Replies are sent through `call` as
// they arise, hence the null returned on each path.
ContentPtr TestContainersToolkit::onExecChunk(HostedToolCall& call, const ContentPtr& chunk) {
  const auto* binary = contentAs<BinaryContent>(chunk);
  if (shell && binary && kindOf(*binary) == "start") {
    // Each exec call has its own shell state, reset here and keyed by call id.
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
    // "exit 3\n" leaves "3\n", trimmed to 3; text that is not a number gives 0. The test above
    // needs the space, so a bare "exit\n" is echoed instead.
    sendStatus(call, binary->data().mid(5).trimmed().toInt());
  } else if (channel == 1) {
    sendOutput(call, 1, binary->data());
  }
  return nullptr;
}

// The line being typed is kept between chunks, so a command may arrive one byte at a time or
// several in one chunk.
void TestContainersToolkit::onShellInput(HostedToolCall& call, const QByteArray& bytes) {
  auto& state = shells_[call.toolCallId()];
  for (const char byte : bytes) {
    // In full screen, bytes other than "q" are dropped without echo. Bytes after the "q" in the
    // same chunk are treated as shell input again.
    if (state.fullScreen) {
      if (byte == 'q') {
        state.fullScreen = false;
        sendOutput(call, 1, terminal_streams::leaveFullScreen() + kShellPrompt);
      }
      continue;
    }
    if (byte == '\x03') {
      // Clearing the flag makes the next `streamBig` step stop; the half-typed line is dropped as
      // well.
      state.streaming = false;
      state.line.clear();
      sendOutput(call, 1, QByteArray("^C\r\n") + kShellPrompt);
    } else if (byte == '\r' || byte == '\n') {
      sendOutput(call, 1, "\r\n");
      // The line is emptied before the command runs. Since either "\r" or "\n" ends a line, "\r\n"
      // runs the command and then an empty line, which prints one more prompt.
      runShellCommand(call, std::exchange(state.line, {}));
    } else if (byte == '\x7f' || byte == '\b') {
      // On an empty line nothing is sent, so the prompt cannot be erased. Otherwise "\b \b" steps
      // back, overwrites the character with a blank and steps back again.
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

// Commands that return early print no prompt here: "top" gets it on leaving full screen, and "cat
// big" when its output ends or is interrupted.
void TestContainersToolkit::runShellCommand(HostedToolCall& call, const QByteArray& line) {
  const QByteArray command = line.trimmed();
  if (command.startsWith("exit")) {
    // "exit 2" sends 2, while a bare "exit" leaves an empty string, which converts to 0.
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
  // Checked anew for each piece: the call may have ended, or Ctrl-C cleared `streaming`, since the
  // last one.
  if (!call || !call->connection() || !shells_[toolCallId].streaming) return;
  constexpr qsizetype kPiece = 256 * 1024;
  // Built once and cut to exactly 262144 bytes, so a piece can end in the middle of a line or an
  // escape sequence. Colours cycle through 31 to 36.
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
  // Whole pieces are sent, so the total is the first multiple of the piece size that reaches
  // `kBigOutputBytes`.
  if (sent >= kBigOutputBytes) {
    shells_[toolCallId].streaming = false;
    // The colour reset comes first because the cut piece may have left a colour switched on.
    sendOutput(*call, 1, QByteArray("\x1b[0m\r\n") + kShellPrompt);
    return;
  }
  // One piece per turn of the event loop, so that input such as Ctrl-C is handled between pieces.
  QTimer::singleShot(0, [this, alive = std::weak_ptr<char>(alive_), toolCallId, sent] {
    if (!alive.expired()) streamBig(toolCallId, sent);
  });
}

ContentPtr TestContainersToolkit::onLogsChunk(HostedToolCall& call, const ContentPtr& chunk) {
  const auto* binary = contentAs<BinaryContent>(chunk);
  if (!binary || kindOf(*binary) != "start") return nullptr;
  if (const auto container = scripted_.find(binary->headers().value("container_id", std::string()));
      container != scripted_.end()) {
    // Replays the past output before the call becomes a follower, so it gets each chunk once and
    // in order.
    for (const auto& data : container->second.produced) sendOutput(call, 1, data);
    if (container->second.exitCode) {
      endScriptedLog(container->second, call);
    } else {
      container->second.followers.push_back(call.toolCallId());
    }
    return nullptr;
  }
  for (const auto& data : logChunks) sendOutput(call, 1, data);
  // Without `endLogs` the log call stays open after the canned chunks, like a log still being
  // followed.
  if (endLogs) call.close();
  return nullptr;
}

std::string TestContainersToolkit::containerIdOf(const HostedToolCall& call) {
  const auto* content = contentAs<JsonContent>(call.input());
  return content ? content->json().value("container_id", std::string()) : std::string();
}

bool TestContainersToolkit::hasExited(const std::string& containerId) const {
  const auto container = scripted_.find(containerId);
  return container != scripted_.end() && container->second.exitCode.has_value();
}

void TestContainersToolkit::startScript(const std::string& containerId, ContainerScript script) {
  // Copied now, because `script` is moved from on the next line.
  const auto interval = script.interval;
  scripted_[containerId].script = std::move(script);
  // With no interval the whole output is produced at once and `tick` is not used. Without an exit
  // code the container then stays running until it is stopped.
  if (interval.count() <= 0) {
    auto& container = scripted_[containerId];
    for (const auto& chunk : container.script.output) produceScripted(container, chunk);
    container.next = container.script.output.size();
    if (container.script.exitCode) exitScripted(containerId, *container.script.exitCode);
    return;
  }
  QTimer::singleShot(interval, [this, alive = std::weak_ptr<char>(alive_), containerId] {
    if (!alive.expired()) stepScript(containerId);
  });
}

void TestContainersToolkit::stepScript(const std::string& containerId) {
  const auto found = scripted_.find(containerId);
  // `stop_container` may have ended the container between two steps. Returning without a new timer
  // ends the chain.
  if (found == scripted_.end() || found->second.exitCode) return;
  auto& container = found->second;
  // Output comes first, then the exit, then ticks, so a script with an exit code does not tick.
  // The exit takes a step of its own: with two chunks they appear after one and two intervals, and
  // the exit after three. Ticks are numbered from 1.
  if (container.next < container.script.output.size()) {
    produceScripted(container, container.script.output[container.next++]);
  } else if (container.script.exitCode) {
    exitScripted(containerId, *container.script.exitCode);
    return;
  } else if (container.script.tick) {
    produceScripted(container, container.script.tick(++container.ticks));
  }
  QTimer::singleShot(container.script.interval, [this, alive = std::weak_ptr<char>(alive_), containerId] {
    if (!alive.expired()) stepScript(containerId);
  });
}

void TestContainersToolkit::produceScripted(ScriptedContainer& container, const QByteArray& chunk) {
  // Stored even when nobody follows, so that a later `logs` call can replay it.
  container.produced.push_back(chunk);
  for (const auto& id : container.followers) {
    if (auto call = host_.findCall(id); call && call->connection()) sendOutput(*call, 1, chunk);
  }
}

void TestContainersToolkit::endScriptedLog(const ScriptedContainer& container, HostedToolCall& call) {
  // A log failure takes precedence over a malformed end, and a plain close is the default.
  if (container.script.logFailure) {
    call.sendChunk(ErrorContent(*container.script.logFailure));
  } else if (container.script.malformedLogEnd) {
    call.sendChunk(BinaryContent(QByteArray("no channel"), Json::object()));
  } else {
    call.close();
  }
}

void TestContainersToolkit::exitScripted(const std::string& containerId, int code) {
  auto& container = scripted_[containerId];
  // Set before any call is answered, so a `logs` or `wait_for_exit` call arriving from now on is
  // answered directly instead of being parked.
  container.exitCode = code;
  // The list is emptied as it is taken, so each follower is ended once; the waiters below are
  // handled the same way. Calls that have gone or lost their connection are skipped.
  for (const auto& id : std::exchange(container.followers, {})) {
    if (auto call = host_.findCall(id); call && call->connection()) endScriptedLog(container, *call);
  }
  for (const auto& id : std::exchange(container.waiters, {})) {
    if (auto call = host_.findCall(id); call && call->connection()) {
      call->respond(JsonContent(Json{{"exit_code", code}}));
    }
  }
}

}  // namespace tandrel::testing
