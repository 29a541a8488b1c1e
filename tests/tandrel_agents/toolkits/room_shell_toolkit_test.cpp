// The room shell toolkit against shared test rooms whose containers toolkit
// runs a scripted shell: argument checks, command sequences with exit
// statuses, time-outs and kills (on the fake clock), output caps and
// decoding, failed commands, and the container's lifecycle.

#include "tandrel_agents/toolkits/room_shell_toolkit.h"

#include <gtest/gtest.h>

#include "core/errors.h"
#include "room_toolkit_fixture.h"
#include "support/peers/test_containers_toolkit.h"
#include "support/peers/test_login_shell.h"
#include "tandrel/room/room_server_exception.h"

namespace tandrel::testing {
namespace {

// The rooms' scripted shell (support/peers/test_login_shell.h).
using ScriptedShell = TestLoginShell;

// Runs the room shell toolkit against a test room whose containers toolkit and scripted shell
// record what they are asked to do. A call passes its argument checks, connects to the room, finds
// or starts that room's container, and then runs its commands one after another, each as a
// separate start in the shell. Tests compare the JSON results with the recorded starts, kills and
// container calls. Where time matters, they wait for a pending timer, advance the fake clock, and
// use round trips to show that nothing further was sent. The toolkit remembers one container id
// per room, which later calls reuse and dispose clears.
Json runningContainer(const std::string& id) {
  return Json{{"id", id},
              {"image", "tandrel/python:default"},
              {"started_by", {{"id", "p"}, {"name", "user"}}},
              {"state", "running"},
              {"private", false}};
}

class RoomShellToolkitTest : public RoomToolkitFixture {
 protected:
  // Waits for the disposal while the room and its peers, which are members, still exist to answer
  // it. A test that has already disposed the toolkit makes this a second call, so dispose must
  // tolerate being repeated.
  ~RoomShellToolkitTest() override { waitFor(toolkit.dispose()); }

  // Returns the future without waiting, so that a test can move the clock while the call is
  // running. The room and the commands are written last and win over the same keys in extra.
  [[nodiscard]] async::Future<ContentPtr> shell(Json commands, Json extra = Json::object()) {
    extra["room_name"] = "a";
    extra["commands"] = std::move(commands);
    return run(toolkit, "container_shell", std::move(extra));
  }
  // A round trip on every open connection of the room: what the calls would
  // send or receive by now has arrived.
  [[nodiscard]] bool roundTrips() {
    for (auto* connection : room("a").server.connections()) {
      // Connections that are already closed are skipped, since they can carry nothing more.
      if (connection->isOpen() && !connection->roundTrip()) return false;
    }
    return true;
  }
  // Uses EXPECT because gtest's ASSERT macros cannot be used in a function that returns a value.
  // Content of another kind is reported and gives a null Json.
  [[nodiscard]] static Json results(const ContentPtr& content) {
    const auto* json = contentAs<JsonContent>(content);
    EXPECT_NE(json, nullptr);
    return json ? json->json()["results"] : Json();
  }

  // The names are trimmed, blanks are dropped and repeats are merged, which leaves "a" and "b". Of
  // these only "a" is set up as a room here.
  RoomShellToolkit toolkit{accountClient(), kProject, {" a ", "a", "b", ""}};
  SharedTestRoom& roomA = addRoom("a");
  TestContainersToolkit containers{roomA.host};
  ScriptedShell shellPeer{roomA.host};
};

TEST_F(RoomShellToolkitTest, DescribesItsTool) {
  EXPECT_EQ(toolkit.name(), "room_shell");
  EXPECT_EQ(toolkit.title(), "room shell");
  EXPECT_EQ(toolkit.description(), "execute shell commands in containers for explicitly shared rooms");
  ASSERT_EQ(toolkit.tools().size(), 1u);
  const auto& tool = toolkit.tools()[0];
  EXPECT_EQ(tool->name(), "container_shell");
  EXPECT_EQ(tool->title(), "container shell");
  // Compared as text, so the order of the keys is pinned as well. The enum holds the cleaned room
  // names, not the list passed to the constructor.
  EXPECT_EQ(
      json::dump(*tool->inputSchema()),
      R"({"type":"object","additionalProperties":false,)"
      R"("required":["room_name","commands","max_output_length","timeout_ms"],"properties":{)"
      R"("room_name":{"type":"string","enum":["a","b"],"description":"The shared room where the shell should run."},)"
      R"("commands":{"type":"array","minItems":1,"items":{"type":"string"},"description":"Shell commands to execute."},)"
      R"("max_output_length":{"type":["integer","null"],"description":"Optional maximum number of characters to return per output stream."},)"
      R"("timeout_ms":{"type":["integer","null"],"description":"Optional timeout per command in milliseconds."}}})");
  EXPECT_EQ(json::dump(defaultRoomShellMounts().toJson()), R"({"room":[{"path":"/data"}]})");
  // The whole command is wrapped in single quotes for bash. A quote inside it becomes '"'"', which
  // closes the string, adds a quote held in double quotes, and opens the string again.
  EXPECT_EQ(roomShellCommandLine("echo 'a b'"), R"(bash -lc 'echo '"'"'a b'"'"'')");
  // With nothing but blank names no room remains to share, and the constructor refuses that.
  EXPECT_THROW(RoomShellToolkit(accountClient(), kProject, {"  "}), ArgumentError);
}

TEST_F(RoomShellToolkitTest, RefusesBadArgumentsBeforeConnecting) {
  struct Row {
    Json arguments;
    std::string message;
  };
  // The limits are not converted: 2.5 and the string "100" are refused just like 0. One empty or
  // non-string command spoils the whole list, so "ls" does not run on its own.
  const std::vector<Row> rows = {
      {{{"commands", {"ls"}}}, "room_name is required."},
      {{{"room_name", "c"}, {"commands", {"ls"}}}, "room 'c' is not shared with this toolkit."},
      {{{"room_name", "a"}, {"commands", Json::array()}}, "commands must be a non-empty string array."},
      {{{"room_name", "a"}, {"commands", {"ls", ""}}}, "commands must be a non-empty string array."},
      {{{"room_name", "a"}, {"commands", {"ls", 3}}}, "commands must be a non-empty string array."},
      {{{"room_name", "a"}, {"commands", "ls"}}, "commands must be a non-empty string array."},
      {{{"room_name", "a"}, {"commands", {"ls"}}, {"max_output_length", 0}},
       "max_output_length must be a positive integer."},
      {{{"room_name", "a"}, {"commands", {"ls"}}, {"max_output_length", 2.5}},
       "max_output_length must be a positive integer."},
      {{{"room_name", "a"}, {"commands", {"ls"}}, {"timeout_ms", 0}}, "timeout_ms must be a positive integer."},
      {{{"room_name", "a"}, {"commands", {"ls"}}, {"timeout_ms", "100"}}, "timeout_ms must be a positive integer."},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(json::dump(row.arguments));
    const auto result = run(toolkit, "container_shell", row.arguments);
    EXPECT_EQ(errorOf(result), row.message);
    EXPECT_NE(errorAs<RoomServerException>(result.error()), nullptr);
  }
  // No request went out for any of the rows, so the checks come before the toolkit asks for access
  // to a room.
  EXPECT_TRUE(account.requests().empty());
}

TEST_F(RoomShellToolkitTest, RunsCommandsInOrderInTheRoomsContainer) {
  // A non-zero exit status is an ordinary result: "exit 3" is reported and the next command still
  // runs.
  const auto out = waitFor(shell({"echo one", "exit 3", "echo 'a b'"}));
  EXPECT_EQ(json::dump(results(out)), R"([{"outcome":{"type":"exit","exit_code":0},"stdout":"one\n","stderr":""},)"
                                      R"({"outcome":{"type":"exit","exit_code":3},"stdout":"","stderr":""},)"
                                      R"({"outcome":{"type":"exit","exit_code":0},"stdout":"a b\n","stderr":""}])");
  EXPECT_EQ(account.lastRequest().jsonBody(), (Json{{"client", "room-shell-toolkit"}}));

  const Json run = containers.lastArguments("run");
  EXPECT_EQ(run["image"], "tandrel/python:default");
  // Keeps the container alive with nothing to do, so that commands can be started in it one at a
  // time.
  EXPECT_EQ(run["command"], "sleep infinity");
  EXPECT_EQ(json::dump(run["mounts"]), R"({"room":[{"path":"/data"}]})");
  EXPECT_EQ(run["writable_root_fs"], true);
  ASSERT_EQ(shellPeer.starts.size(), 3u);
  for (const auto& start : shellPeer.starts) {
    EXPECT_EQ(start["container_id"], "container-1");
    EXPECT_EQ(start["tty"], false);
  }
  EXPECT_EQ(shellPeer.starts[2]["command"], R"(bash -lc 'echo '"'"'a b'"'"'')");
  EXPECT_EQ(toolkit.containerIds(), (std::map<std::string, std::string>{{"a", "container-1"}}));
}

TEST_F(RoomShellToolkitTest, ReusesItsContainerWhileTheRoomListsIt) {
  waitFor(shell({"echo first"}));
  // This is what the room reports as running. The toolkit uses its remembered id only while it
  // appears here, so the second call starts no new container.
  containers.containers = Json::array({runningContainer("container-1")});
  waitFor(shell({"echo second"}));
  EXPECT_EQ(room("a").host.callsOf("containers", "run").size(), 1u);

  // The remembered container-1 is no longer listed, and a container the toolkit did not start is
  // not taken over. A second run follows and its id replaces the first.
  containers.containers = Json::array({runningContainer("someone-elses")});
  waitFor(shell({"echo third"}));
  EXPECT_EQ(room("a").host.callsOf("containers", "run").size(), 2u);
  EXPECT_EQ(shellPeer.starts.back()["container_id"], "container-2");
  EXPECT_EQ(toolkit.containerIds().at("a"), "container-2");
}

TEST_F(RoomShellToolkitTest, OverlappingFirstCallsShareOneContainer) {
  // The room answers "run" only when told to.
  std::vector<HostedToolCallPtr> held;
  HostedTool holdingRun;
  // Keeps the call and returns no content, which leaves "run" unanswered until the test responds
  // to it.
  holdingRun.onCall = [&](HostedToolCall& call) -> std::optional<ContentPtr> {
    held.push_back(room("a").host.findCall(call.toolCallId()));
    return std::nullopt;
  };
  room("a").host.addTool("containers", "run", holdingRun);
  containers.containers = Json::array({runningContainer("shared-1")});

  const auto first = shell({"echo 1"});
  const auto second = shell({"echo 2"});
  // Two connections with one held "run" mean that both calls have reached the room while the
  // container is still being started.
  ASSERT_TRUE(pumpUntil([&] { return held.size() == 1 && room("a").server.connections().size() == 2; }));
  // A second "run" would have arrived by the end of these round trips, so the count is checked
  // again after them.
  ASSERT_TRUE(roundTrips());
  EXPECT_EQ(held.size(), 1u);
  // This one answer releases both calls, and both commands then start in shared-1.
  held[0]->respond(JsonContent(Json{{"container_id", "shared-1"}}));
  waitFor(first);
  waitFor(second);
  EXPECT_EQ(held.size(), 1u);
  ASSERT_EQ(shellPeer.starts.size(), 2u);
  EXPECT_EQ(shellPeer.starts[1]["container_id"], "shared-1");
}

TEST_F(RoomShellToolkitTest, ATimeOutKillsTheCommandAndEndsTheSequence) {
  const auto out = shell({"sleep 5", "echo never"}, {{"timeout_ms", 100}});
  // The timer must exist before the clock moves, or the advance would pass without counting
  // towards the time-out.
  ASSERT_TRUE(pumpUntil([&] { return shellPeer.starts.size() == 1 && clock.pendingTimers() > 0; }));
  // At 99 of the 100 ms nothing may happen yet; the last millisecond below sends the kill.
  clock.advance(std::chrono::milliseconds(99));
  ASSERT_TRUE(roundTrips());
  EXPECT_EQ(shellPeer.kills, 0);
  EXPECT_FALSE(out.isDone());
  clock.advance(std::chrono::milliseconds(1));
  const auto done = waitFor(out);
  // There is one result, not two: after a time-out the remaining commands are neither run nor
  // reported.
  EXPECT_EQ(json::dump(results(done)), R"([{"outcome":{"type":"timeout"},"stdout":"","stderr":""}])");
  EXPECT_EQ(shellPeer.kills, 1);
  EXPECT_EQ(shellPeer.starts.size(), 1u);
}

TEST_F(RoomShellToolkitTest, TheWaitForOutputAfterAKillIsBounded) {
  // The command does not end when it is killed, so the call can finish only through the toolkit's
  // own limit on the wait.
  shellPeer.ignoreKill = true;
  const auto out = shell({"sleep 5"}, {{"timeout_ms", 10}});
  ASSERT_TRUE(pumpUntil([&] { return shellPeer.starts.size() == 1 && clock.pendingTimers() > 0; }));
  clock.advance(std::chrono::milliseconds(10));
  ASSERT_TRUE(pumpUntil([&] { return shellPeer.kills == 1; }));
  // Stops one millisecond short of the grace period, which is counted from the kill and not from
  // the start of the command. The call must still be open here and finish with the next
  // millisecond.
  clock.advance(RoomShellToolkit::kKillGrace - std::chrono::milliseconds(1));
  ASSERT_TRUE(roundTrips());
  EXPECT_FALSE(out.isDone());
  clock.advance(std::chrono::milliseconds(1));
  EXPECT_EQ(json::dump(results(waitFor(out))), R"([{"outcome":{"type":"timeout"},"stdout":"","stderr":""}])");
}

TEST_F(RoomShellToolkitTest, CapsAndDecodesOutput) {
  struct Row {
    std::string command;
    Json maxLength;
    std::string stdoutText;
    std::string stderrText;
  };
  // A null limit means no cap, and output that fits exactly, such as "abcde" with 5, gets no
  // marker. The limit counts characters rather than bytes: "caf\xC3\xA9" is five bytes but fits in
  // 4. Bytes that are not valid UTF-8 decode to the replacement character. With a limit of 3, the
  // emoji takes two units and "x" the third.
  const std::vector<Row> rows = {
      {"printf abcdefgh", 5, "abcde\n... truncated ...", ""}, {"printf abcde", 5, "abcde", ""},
      {"utf8", nullptr, "caf\xC3\xA9 \xEF\xBF\xBD!", ""},     {"utf8", 4, "caf\xC3\xA9\n... truncated ...", ""},
      {"warn oops", 2, "", "oo\n... truncated ..."},
      // A character outside the basic plane is two code units, kept whole or not at all.
      {"printf \xF0\x9F\x98\x80xyz", 1, "\n... truncated ...", ""},
      {"printf \xF0\x9F\x98\x80xyz", 3, "\xF0\x9F\x98\x80x\n... truncated ...", ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.command);
    const auto out = results(waitFor(shell({row.command}, {{"max_output_length", row.maxLength}})));
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0]["stdout"], row.stdoutText);
    // Each stream is cut against the limit on its own, so "warn oops" shortens stderr and leaves
    // stdout empty.
    EXPECT_EQ(out[0]["stderr"], row.stderrText);
  }
}

TEST_F(RoomShellToolkitTest, AFailedCommandEndsTheSequenceWithItsError) {
  const auto out = results(waitFor(shell({"break", "echo never"})));
  // The command itself fails here instead of exiting, which is reported as exit code 1 with the
  // output so far kept and the error text in stderr. Unlike a plain non-zero exit, this ends the
  // sequence.
  EXPECT_EQ(json::dump(out), R"([{"outcome":{"type":"exit","exit_code":1},"stdout":"partial","stderr":"exec broke"}])");
  EXPECT_EQ(shellPeer.starts.size(), 1u);
}

TEST_F(RoomShellToolkitTest, ConnectionAndContainerFailuresFailTheCall) {
  // The toolkit shares "gone", so the name passes the argument check, but no such room was added
  // and connecting fails.
  RoomShellToolkit elsewhere(accountClient(), kProject, {"gone"});
  const auto missing = run(elsewhere, "container_shell", {{"room_name", "gone"}, {"commands", {"ls"}}});
  EXPECT_EQ(errorOf(missing), "HttpException: Room not found");

  room("a").host.addTool("containers", "run",
                         HostedTool::replying(std::make_shared<ErrorContent>("no capacity for containers")));
  // The room's own error text reaches the caller unchanged, and no command is started.
  EXPECT_EQ(errorOf(shell({"ls"})), "no capacity for containers");
  EXPECT_TRUE(shellPeer.starts.empty());
}

TEST_F(RoomShellToolkitTest, DisposingStopsTheContainersItStarted) {
  waitFor(shell({"echo hi"}));
  waitFor(toolkit.dispose());
  const auto stops = room("a").host.callsOf("containers", "stop_container");
  ASSERT_EQ(stops.size(), 1u);
  // The container stopped is the one the toolkit started for the first call.
  EXPECT_EQ(contentAs<JsonContent>(stops[0]->input())->json()["container_id"], "container-1");
  EXPECT_TRUE(toolkit.containerIds().empty());
  // A disposed toolkit refuses further calls instead of starting a new container that nothing
  // would stop.
  EXPECT_EQ(errorOf(shell({"echo again"})), "room shell toolkit was disposed");
}

}  // namespace
}  // namespace tandrel::testing
