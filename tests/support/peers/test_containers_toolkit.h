#pragma once

// The room's "containers" toolkit for tests, on a RoomToolHost: scripted
// answers for the one-shot tools, and the streamed "exec" and "logs" calls
// whose output the test drives (or, for exec, an echoing command).
//
// One-shot tools answer with the JSON set here; their arguments are the
// host's record of the call. "run" answers {"container_id": "container-<n>"}.
//
// Streamed calls answer "open" and record every input chunk on the host's
// call (start chunk first). `sendOutput` / `sendStatus` answer on a call.
// With `echo`, exec sends every standard-input chunk back on channel 1,
// ends with status N when the input is "exit N", and with 137 on a kill.
// With `shell`, exec is a scripted shell instead: a prompt, typed input
// echoed, and commands that answer recorded VT streams (`ls --color`,
// `progress`, `top` until "q", `cat big`: kBigOutputBytes in chunks over
// turns of the event loop until Ctrl+C, `exit N`; anything else is not
// found). `logChunks` are sent on channel 1 once a log's start chunk
// arrives, followed by a close when `endLogs` is set.

#include "core/json.h"
#include "support/peers/room_tool_host.h"

#include <QByteArray>

#include <chrono>
#include <functional>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tandrel::testing {

class TestContainersToolkit final {
public:
  explicit TestContainersToolkit(RoomToolHost& host);

  Json containers = Json::array();
  Json images = Json::array();
  Json inspection = Json::object();
  Json exitStatus = Json{{"exit_code", 0}};

  static constexpr qsizetype kBigOutputBytes = 64 * 1024 * 1024;

  // "inspect_image" answers the entry of its image id here when there is
  // one, else `inspection`.
  Json inspections = Json::object();
  // "delete_image" of these images fails with the text; with
  // `removeDeletedImages` a deleted one leaves `images` (matched by id or
  // reference).
  std::map<std::string, std::string> deleteFailures;
  bool removeDeletedImages = false;
  // "pull_image" of a tag holding one of these fails with the text; any
  // other answers after `pullDelay` of real time (none: at once) and, with
  // `addPulledImages`, lists the tag as a new image.
  std::map<std::string, std::string> pullFailures;
  std::chrono::milliseconds pullDelay{0};
  bool addPulledImages = false;

  // Seven images (labels as a list and as an object, private ones of two
  // participants, one without references, one whose delete fails), their
  // inspections with manifests and layers, a pull of a few seconds and one
  // that fails ("denied" in the tag).
  void useSampleImages();
  [[nodiscard]] static Json sampleImages();

  // Containers that act like programs. `scriptRun` is asked about every
  // "run" (given its JSON arguments); a script makes that container produce
  // its `output` chunks one every `interval` of real time (all at once
  // without one) and then exit with `exitCode`; without an exit code it runs
  // until "stop_container", producing `tick(n)` (n from 1) every interval.
  // Its "logs" calls get what it produced so far on channel 1, follow it,
  // and end once it exited: with a close, or with `logFailure` as error
  // content, or with a chunk without a channel (`malformedLogEnd`).
  // "wait_for_exit" of it answers once it has exited (137 when stopped).
  struct ContainerScript {
    std::vector<QByteArray> output;
    std::chrono::milliseconds interval{0};
    std::optional<int> exitCode = 0;
    std::function<QByteArray(int n)> tick;
    std::optional<std::string> logFailure;
    bool malformedLogEnd = false;
  };
  std::function<std::optional<ContainerScript>(const Json& runArguments)> scriptRun;
  // Scripted containers that "stop_container" / "delete_container" named, in order.
  [[nodiscard]] const std::vector<std::string>& stoppedContainers() const { return stopped_; }
  [[nodiscard]] const std::vector<std::string>& deletedContainers() const { return deleted_; }
  // Whether the scripted container has exited.
  [[nodiscard]] bool hasExited(const std::string& containerId) const;

  bool echo = false;
  bool shell = false;
  std::vector<QByteArray> logChunks;
  bool endLogs = false;

  // The streamed calls received, in order.
  [[nodiscard]] std::vector<HostedToolCallPtr> execCalls() const { return host_.callsOf("containers", "exec"); }
  [[nodiscard]] std::vector<HostedToolCallPtr> logCalls() const { return host_.callsOf("containers", "logs"); }
  // The JSON arguments of the last call of a one-shot tool.
  [[nodiscard]] Json lastArguments(const std::string& tool) const;

  static void sendOutput(HostedToolCall& call, Json channel, const QByteArray& data);
  // A status chunk (channel 3) with this payload.
  static void sendStatus(HostedToolCall& call, const QByteArray& payload);
  static void sendStatus(HostedToolCall& call, int status);

private:
  std::optional<ContentPtr> onDeleteImage(HostedToolCall& call);
  std::optional<ContentPtr> onPullImage(HostedToolCall& call);
  ContentPtr onExecChunk(HostedToolCall& call, const ContentPtr& chunk);
  ContentPtr onLogsChunk(HostedToolCall& call, const ContentPtr& chunk);
  void onShellInput(HostedToolCall& call, const QByteArray& bytes);
  void runShellCommand(HostedToolCall& call, const QByteArray& line);
  void streamBig(const std::string& toolCallId, qsizetype sent);

  struct ScriptedContainer {
    ContainerScript script;
    std::vector<QByteArray> produced;
    std::size_t next = 0;
    int ticks = 0;
    std::optional<int> exitCode;
    std::vector<std::string> followers;  // "logs" calls
    std::vector<std::string> waiters;    // "wait_for_exit" calls
  };
  void startScript(const std::string& containerId, ContainerScript script);
  void stepScript(const std::string& containerId);
  void produceScripted(ScriptedContainer& container, const QByteArray& chunk);
  void exitScripted(const std::string& containerId, int code);
  void endScriptedLog(const ScriptedContainer& container, HostedToolCall& call);
  [[nodiscard]] static std::string containerIdOf(const HostedToolCall& call);
  std::map<std::string, ScriptedContainer> scripted_;
  std::vector<std::string> stopped_;
  std::vector<std::string> deleted_;

  struct ShellState {
    QByteArray line;
    bool fullScreen = false;
    bool streaming = false;
  };
  std::map<std::string, ShellState> shells_;
  std::shared_ptr<char> alive_ = std::make_shared<char>(0);

  RoomToolHost& host_;
  int runs_ = 0;
};

}  // namespace tandrel::testing
