/*
 * Runs lists of shell commands in a container of a chosen room and returns their outcomes and
 * output as JSON. A tool call goes through runShell, which checks the arguments, gets the room's
 * container from containerFor and passes the commands one after another to runCommand. Containers
 * are started on first use and reused by later calls; their ids live in a State shared by the
 * toolkit, its tool and the running coroutines. stopContainers marks that state as disposed, after
 * which new calls fail, and force-stops the recorded containers.
 */
#include "tandrel_agents/toolkits/room_shell_toolkit.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "async/waiting.h"
#include "core/errors.h"
#include "core/logging.h"
#include "tandrel/client/room_client.h"
#include "tandrel/room/room_server_exception.h"
#include "tandrel/services/containers_client.h"
#include "tandrel/services/exec_session.h"
#include "tandrel_agents/toolkits/room_shell_output.h"
#include "tandrel_agents/toolkits/room_toolkit_access.h"

namespace tandrel {

// Held through shared_ptr by the toolkit, the tool's function and the coroutines, so a call or a
// stop still running can outlive the toolkit object.
struct RoomShellToolkit::State {
  std::shared_ptr<const ToolkitRoomAccess> access;
  std::map<std::string, std::string> containerIds;
  // The container start under way for a room, so that the next one waits.
  std::map<std::string, std::pair<std::uint64_t, async::Future<void>>> starts;
  // Raised before use, so the first start has serial 1; it tells a start's own entry in the map
  // from a later one.
  std::uint64_t nextStart = 0;
  // Set once by stopContainers and not reset. Code that suspends has to test it again afterwards.
  bool disposed = false;
};

namespace {

using State = RoomShellToolkit::State;

const Logger& log() {
  static const Logger logger("room_shell_toolkit");
  return logger;
}

// One bad item refuses the whole list: ["ls", ""] is cleared and ends in the same error as a value
// that is no array or an empty one, so no part of it runs.
std::vector<std::string> requireCommands(const Json& arguments) {
  const Json& value = toolArgument(arguments, "commands");
  std::vector<std::string> commands;
  if (value.is_array()) {
    for (const Json& item : value) {
      if (!item.is_string() || item.get_ref<const std::string&>().empty()) {
        commands.clear();
        break;
      }
      commands.push_back(item.get<std::string>());
    }
  }
  if (commands.empty() || commands.size() != value.size()) {
    throw RoomServerException("commands must be a non-empty string array.");
  }
  return commands;
}

// Completes when the stream ends; fails (and stops listening) on its error.
async::Future<void> collectOutput(const async::Stream<QByteArray>& stream,
                                  std::shared_ptr<ShellOutputAccumulator> accumulator) {
  // Error and end may both arrive; with the try variants the first one settles the future and the
  // other does nothing.
  async::Completer<void> done;
  auto subscription = std::make_shared<Subscription>();
  *subscription = stream.listen([accumulator](const QByteArray& chunk) { accumulator->add(chunk); },
                                [done](std::exception_ptr error) mutable { done.tryCompleteError(error); },
                                [done]() mutable { done.tryComplete(); }, true);
  auto future = done.future();
  // The stream drops its listener when it ends; the handle only has to live
  // that long.
  future.listen([subscription](const async::Future<void>&) { subscription->release(); });
  return future;
}

// Both collections, their failures ignored; at most `bound` when given.
async::Task<void> finishOutputTasks(async::Future<void> first, async::Future<void> second,
                                    std::optional<async::Duration> bound) {
  // settled turns a failure into a value, so an error on one stream does not cut short the wait
  // for the other. The outer settled does the same for the time-out, which therefore ends the wait
  // without throwing.
  auto both = async::whenAll(std::vector<async::Future<std::exception_ptr>>{async::settled(first), async::settled(second)});
  auto bounded = async::withTimeout(both, bound);
  auto finished = async::settled(bounded);
  (void)co_await finished;
}

struct CommandOutcome {
  Json result;
  // True when the commands after this one must not run.
  bool last = false;
};

// The error text comes ready-made because a failed session puts its failure message there instead
// of the collected stream. Call this after the streams have been waited for: finish closes the
// accumulator and later chunks are dropped.
Json commandResult(Json outcome, ShellOutputAccumulator& out, const QString& err) {
  Json result = Json::object();
  result["outcome"] = std::move(outcome);
  result["stdout"] = out.finish().toStdString();
  result["stderr"] = err.toStdString();
  return result;
}

Json exitOutcome(std::int64_t status) { return Json{{"type", "exit"}, {"exit_code", status}}; }

async::Task<CommandOutcome> runCommand(RoomClient& client, std::string containerId, std::string command,
                                       std::int64_t maxLength, async::Duration timeout) {
  const auto session = client.containers().exec(roomShellCommandLine(command), containerId, false);
  auto out = std::make_shared<ShellOutputAccumulator>(maxLength);
  auto err = std::make_shared<ShellOutputAccumulator>(maxLength);
  // Both streams are collected from before the wait for the exit status, so output is taken in
  // while the command runs.
  auto outDone = collectOutput(session->standardOutput(), out);
  auto errDone = collectOutput(session->standardError(), err);

  // The exit status, none at the time-out.
  std::optional<std::int64_t> status;
  // The exception is kept and handled below because C++ does not allow co_await inside a catch
  // handler.
  std::exception_ptr failure;
  try {
    auto exit = session->exitCode();
    auto waiting = async::withTimeout(exit, timeout);
    status = co_await waiting;
  } catch (const async::TimeoutError&) {
    // No status: the command ran out of time.
  } catch (...) {
    failure = std::current_exception();
  }

  // The session itself failed, so there is no real status: the result says exit code 1, and the
  // remaining commands are skipped.
  if (failure) {
    auto finishing = finishOutputTasks(outDone, errDone, std::nullopt);
    co_await finishing;
    co_return CommandOutcome{commandResult(exitOutcome(1), *out, QString::fromStdString(failureTextForm(failure))),
                             true};
  }
  // A non-zero status is an ordinary result and does not stop the list: after false, which exits
  // with 1, the next command still runs.
  if (status) {
    auto finishing = finishOutputTasks(outDone, errDone, std::nullopt);
    co_await finishing;
    co_return CommandOutcome{commandResult(exitOutcome(*status), *out, err->finish()), false};
  }
  // The kill is not awaited and its failure is ignored; the bounded wait for the streams below
  // limits how long this takes.
  auto killing = session->kill();
  killing.ignore();
  // A room that never ends the streams after the kill must not hold the call.
  auto finishing = finishOutputTasks(outDone, errDone, RoomShellToolkit::kKillGrace);
  co_await finishing;
  co_return CommandOutcome{commandResult(Json{{"type", "timeout"}}, *out, err->finish()), true};
}

// Returns the remembered container if the room still lists it, else starts a new one and remembers
// that. Callers go through containerFor, since two calls at once could both find no container and
// start one each.
async::Task<std::string> resolveContainer(std::shared_ptr<State> state, RoomClient& client, std::string room) {
  if (state->disposed) throw StateError("room shell toolkit was disposed");
  if (const auto known = state->containerIds.find(room); known != state->containerIds.end()) {
    // Copied before the co_await: while this coroutine is suspended the map can change and
    // invalidate the iterator.
    const std::string id = known->second;
    auto listing = client.containers().list();
    const auto containers = co_await listing;
    for (const auto& container : containers) {
      if (container.id == id) co_return id;
    }
  }
  // The toolkit may have been disposed during the listing, and a container must not be started
  // after that.
  if (state->disposed) throw StateError("room shell toolkit was disposed");
  ContainerRunRequest request;
  request.image = RoomShellToolkit::kImage;
  // Keeps the container's main process alive, so that commands can be executed in it one by one
  // and by later calls.
  request.command = "sleep infinity";
  request.mounts = defaultRoomShellMounts();
  request.writableRootFs = true;
  auto running = client.containers().run(std::move(request));
  const std::string id = co_await running;
  state->containerIds[room] = id;
  co_return id;
}

// One container start per room at a time: a call waits for the start under
// way, then finds the container that start made.
async::Task<std::string> containerFor(std::shared_ptr<State> state, RoomClient& client, std::string room) {
  async::Completer<void> mine;
  const std::uint64_t serial = ++state->nextStart;
  std::optional<async::Future<void>> previous;
  // Taken before the entry is overwritten. Each call waits for the one that came just before it:
  // with A, B and C, B waits for A and C for B.
  if (const auto it = state->starts.find(room); it != state->starts.end()) previous = it->second.second;
  state->starts.insert_or_assign(room, std::make_pair(serial, mine.future()));
  if (previous) {
    auto waiting = async::settled(*previous);
    (void)co_await waiting;
  }
  std::exception_ptr failure;
  std::string id;
  try {
    auto resolving = resolveContainer(state, client, room);
    id = co_await resolving;
  } catch (...) {
    failure = std::current_exception();
  }
  // Completed after a failure too, otherwise the next call for this room would wait forever. That
  // call does not inherit the failure but makes its own attempt.
  mine.complete();
  // Only the newest start removes the entry: if start 1 ends while 2 is queued, the map holds
  // serial 2 and must keep it for a third call to wait on.
  if (const auto it = state->starts.find(room); it != state->starts.end() && it->second.first == serial) {
    state->starts.erase(it);
  }
  if (failure) std::rethrow_exception(failure);
  co_return id;
}

async::Task<ContentPtr> runShell(std::shared_ptr<State> state, Json arguments) {
  const auto room = state->access->requireRoomField(arguments, "room_name");
  const auto commands = requireCommands(arguments);
  const auto maxLength = toolInteger(arguments, "max_output_length", 1, RoomShellToolkit::kDefaultMaxOutputLength);
  const auto timeoutMs = toolInteger(
      arguments, "timeout_ms", 1,
      std::chrono::duration_cast<std::chrono::milliseconds>(RoomShellToolkit::kDefaultTimeout).count());
  if (state->disposed) throw StateError("room shell toolkit was disposed");
  // Timers reach about 24 days; a longer time-out waits that long.
  const async::Duration timeout =
      std::chrono::milliseconds(std::min<std::int64_t>(timeoutMs, std::numeric_limits<std::int32_t>::max()));
  // A lambda coroutine reads its captures from the closure, not from its own frame, so the action
  // object has to stay alive until its task ends.
  ToolkitRoomAccess::Action action = [state, room, commands, maxLength,
                                      timeout](RoomClient& client) -> async::Task<ContentPtr> {
    auto resolving = containerFor(state, client, room);
    const std::string containerId = co_await resolving;
    Json results = Json::array();
    // All commands share the container but each has its own bash, so files carry over from one to
    // the next while cd and variables do not.
    for (const auto& command : commands) {
      auto running = runCommand(client, containerId, command, maxLength, timeout);
      CommandOutcome outcome = co_await running;
      results.push_back(std::move(outcome.result));
      // The stopping command's result is kept: if the second of three times out, the caller gets
      // two results.
      if (outcome.last) break;
    }
    co_return std::make_shared<JsonContent>(Json{{"results", std::move(results)}});
  };
  const auto access = state->access;
  co_return co_await access->withRoom(room, std::move(action));
}

async::Task<void> stopContainers(std::shared_ptr<State> state) {
  if (state->disposed) co_return;
  // Set before the first suspension, so a second call returns at once, without waiting for the
  // stops of the first. The ids are taken out with it, which leaves containerIds empty from here
  // on.
  state->disposed = true;
  const auto ids = std::exchange(state->containerIds, {});
  for (const auto& room : state->access->rooms()) {
    const auto it = ids.find(room);
    if (it == ids.end()) continue;
    const std::string id = it->second;
    ToolkitRoomAccess::Action stop = [id](RoomClient& client) -> async::Task<ContentPtr> {
      auto stopping = client.containers().stop(id, true);
      co_await stopping;
      co_return std::make_shared<EmptyContent>();
    };
    // Rooms are handled one by one, and a failure is only logged so that the containers of the
    // remaining rooms are still stopped.
    try {
      auto stopping = state->access->withRoom(room, std::move(stop));
      co_await stopping;
    } catch (...) {
      log().warning("unable to stop container " + id + " of room " + room + ": " +
                    failureTextForm(std::current_exception()));
    }
  }
}

// Checks the rooms before anything else is built; a list that normalizes to nothing throws from
// the constructor.
std::shared_ptr<State> makeState(Tandrel account, std::string projectId, const std::vector<std::string>& rooms) {
  auto allowed = normalizeToolkitRooms(rooms);
  if (allowed.empty()) throw ArgumentError("rooms", "RoomShellToolkit requires at least one allowed room.");
  auto state = std::make_shared<State>();
  state->access = std::make_shared<const ToolkitRoomAccess>(std::move(account), std::move(projectId),
                                                            std::move(allowed), "room-shell-toolkit");
  return state;
}

ToolPtr shellTool(const std::shared_ptr<State>& state) {
  Json properties = Json::object();
  properties["room_name"] = state->access->roomProperty("The shared room where the shell should run.");
  Json commands = Json::object();
  commands["type"] = "array";
  commands["minItems"] = 1;
  commands["items"] = Json{{"type", "string"}};
  commands["description"] = "Shell commands to execute.";
  properties["commands"] = std::move(commands);
  const Json integer = Json::array({"integer", "null"});
  properties["max_output_length"] =
      toolProperty(integer, "Optional maximum number of characters to return per output stream.");
  properties["timeout_ms"] = toolProperty(integer, "Optional timeout per command in milliseconds.");

  ToolInfo info;
  info.name = "container_shell";
  info.description = "execute shell commands in a container for explicitly shared room storage";
  info.title = "container shell";
  info.inputSchema =
      toolInputSchema({"room_name", "commands", "max_output_length", "timeout_ms"}, std::move(properties));
  info.outputSpec = ToolContentSpec({ToolContentType::json});
  // The function keeps the state alive, so a tool held longer than the toolkit still finds the
  // disposed flag and fails with a StateError.
  return std::make_shared<FunctionTool>(std::move(info),
                                        [state](Json arguments) { return runShell(state, std::move(arguments)); });
}

}  // namespace

const ContainerMountSpec& defaultRoomShellMounts() {
  static const ContainerMountSpec mounts = [] {
    ContainerMountSpec spec;
    RoomStorageMountSpec data;
    data.path = "/data";
    spec.room = std::vector<RoomStorageMountSpec>{data};
    return spec;
  }();
  return mounts;
}

// Inside single quotes bash takes everything literally except the quote itself. So each ' closes
// the string, adds a double-quoted ' and opens it again: echo 'a' becomes bash -lc 'echo
// '"'"'a'"'"''.
std::string roomShellCommandLine(const std::string& command) {
  std::string quoted;
  quoted.reserve(command.size() + 2);
  for (const char c : command) {
    if (c == '\'') {
      quoted += "'\"'\"'";
    } else {
      quoted += c;
    }
  }
  return "bash -lc '" + quoted + "'";
}

RoomShellToolkit::RoomShellToolkit(Tandrel account, std::string projectId, const std::vector<std::string>& rooms)
    : RoomShellToolkit(makeState(std::move(account), std::move(projectId), rooms)) {}

// The base class is initialized before state_, so shellTool reads the parameter before it is moved
// from.
RoomShellToolkit::RoomShellToolkit(std::shared_ptr<State> state)
    : Toolkit("room_shell", "room shell", "execute shell commands in containers for explicitly shared rooms",
              {shellTool(state)}),
      state_(std::move(state)) {}

// A destructor cannot wait, so the stop is left to run with its own reference to the state and its
// result is ignored. Call dispose and await it to know that the stops have been tried.
RoomShellToolkit::~RoomShellToolkit() {
  if (state_->disposed) return;
  auto stopping = stopContainers(state_);
  stopping.ignore();
}

const std::vector<std::string>& RoomShellToolkit::allowedRooms() const { return state_->access->rooms(); }

std::map<std::string, std::string> RoomShellToolkit::containerIds() const { return state_->containerIds; }

async::Task<void> RoomShellToolkit::dispose() { return stopContainers(state_); }

}  // namespace tandrel
