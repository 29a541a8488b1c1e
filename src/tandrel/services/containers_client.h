#pragma once

// ContainersClient: the room client's client of the room's "containers"
// toolkit. Created by the room client's constructor
// (`RoomClient::containers()`).
//
// Containers are started from images (`run`), listed, stopped, deleted and
// waited for; images are pulled, listed, inspected and deleted; a
// container's log is followed (`logs`, a LogStream) and commands run inside
// it (`exec`, an ExecSession). Every operation is one tool call; the
// one-shot ones carry one JSON argument map.
//
// Failures are RoomServerExceptions (not retryable, no code): error content
// carries the room's text; an answer of the wrong shape is "unexpected return
// type from containers." followed by "run", "list", "list_images",
// "inspect_image" or "wait_for_exit". Reading a record that does not follow
// its rules fails with TypeError (or FormatError for a time that is no time).
// Operations that return nothing accept any answer. Its ChangeEmitter
// listeners are never notified.

#include "async/future.h"
#include "core/change_emitter.h"
#include "tandrel/services/containers_records.h"
#include "tandrel/services/exec_session.h"
#include "tandrel/services/log_stream.h"
#include "tandrel/specs/container_spec.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tandrel {

class RoomConnection;

// What `run` starts: named fields, so that the image and the command cannot
// be swapped by accident.
struct ContainerRunRequest {
  std::string image;
  std::string command;
  std::optional<ContainerMountSpec> mounts;
  bool writableRootFs = false;
  TextMap env;  // sent as {"key", "value"} objects in this order
  std::optional<bool> private_;
  std::optional<std::string> template_;
  std::optional<std::string> workingDir;
};

class ContainersClient final : public ChangeEmitter {
public:
  explicit ContainersClient(RoomConnection& room);
  ~ContainersClient() override;

  [[nodiscard]] RoomConnection& room() const { return room_; }

  // The new container's id. Sends the fifteen keys the room expects, the
  // ones this client never sets as null or empty lists.
  [[nodiscard]] async::Task<std::string> run(ContainerRunRequest request);
  // "all" is sent as given, null when not given.
  [[nodiscard]] async::Task<std::vector<RoomContainer>> list(std::optional<bool> all = std::nullopt);
  [[nodiscard]] async::Task<void> stop(std::string containerId, bool force = false);
  [[nodiscard]] async::Task<void> deleteContainer(std::string containerId);
  [[nodiscard]] async::Task<ContainerExitStatus> waitForExitStatus(std::string containerId);
  [[nodiscard]] async::Task<std::int64_t> waitForExit(std::string containerId);

  // Credentials go out as {"registry", "username", "password"}.
  [[nodiscard]] async::Task<void> pullImage(std::string tag, std::vector<DockerSecret> credentials);
  [[nodiscard]] async::Task<std::vector<ContainerImage>> listImages();
  [[nodiscard]] async::Task<void> deleteImage(std::string image);
  [[nodiscard]] async::Task<ContainerImageInspection> inspectImage(std::string imageId);

  // Returned at once; the call runs in the background.
  [[nodiscard]] std::shared_ptr<ExecSession> exec(std::string command, std::string containerId, bool tty = false);
  [[nodiscard]] LogStream logs(std::string containerId);

private:
  // The JSON result of `tool`; "unexpected return type from containers.<word>"
  // for anything else.
  async::Task<Json> invokeForJson(std::string tool, Json arguments, std::string word);
  async::Task<void> invokeIgnoringResult(std::string tool, Json arguments);

  RoomConnection& room_;
  async::Lifetime lifetime_;
};

}  // namespace tandrel
