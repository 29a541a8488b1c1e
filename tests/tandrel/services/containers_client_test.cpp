// The containers client's one-shot operations against the test containers
// toolkit over real sockets, and its records' reading rules.

#include "containers_fixture.h"

#include <gtest/gtest.h>

namespace tandrel::testing {
namespace {

using ContainersClientTest = ContainersFixture;

// A complete, well-formed record that other tests copy and then change in one or a few places, so
// that the changed key explains the result. The stats leave out the timestamp on purpose of
// nothing else being missing there.
Json fullContainer() {
  return Json{{"id", "c1"},
              {"image", "python:3"},
              {"image_id", "sha256:1"},
              {"name", "worker"},
              {"ports", {{{"container_port", 80}, {"host_port", 8080}}}},
              {"started_by", {{"id", "p1"}, {"name", "Ada"}}},
              {"state", "running"},
              {"private", true},
              {"service_id", "svc"},
              {"stats", {{"cpu_usage_nano_cores", 5}, {"memory_usage_bytes", 6}}},
              {"exit_status", {{"exit_code", 1}, {"reason", "Error"}, {"oom_killed", false}}}};
}

TEST(ContainersRecords, ContainersReadEveryField) {
  const auto container = RoomContainer::fromJson(fullContainer());
  EXPECT_EQ(container.id, "c1");
  EXPECT_EQ(container.imageId, "sha256:1");
  EXPECT_EQ(container.ports, (std::vector<RoomContainerPort>{{80, 8080}}));
  EXPECT_EQ(container.startedBy, (ParticipantInfo{"p1", "Ada"}));
  EXPECT_TRUE(container.private_);
  ASSERT_TRUE(container.stats);
  EXPECT_EQ(container.stats->cpuUsageNanoCores, 5);
  // The record's stats have no timestamp, so the field stays empty while the rest of the stats are
  // read.
  EXPECT_FALSE(container.stats->timestampNs);
  ASSERT_TRUE(container.exitStatus);
  EXPECT_EQ(container.exitStatus->exitCode, 1);
  EXPECT_EQ(container.exitStatus->oomKilled, false);

  // Some faults are tolerated. A status that is not an object, stats given as a list, null ports
  // and a missing name are read as absent or empty instead of failing the whole record.
  Json lenient = fullContainer();
  lenient["exit_status"] = "exited";
  lenient["stats"] = Json::array();
  lenient["ports"] = nullptr;
  lenient.erase("name");
  const auto read = RoomContainer::fromJson(lenient);
  EXPECT_FALSE(read.exitStatus);
  EXPECT_FALSE(read.stats);
  EXPECT_TRUE(read.ports.empty());
  EXPECT_FALSE(read.name);

  // These faults are not tolerated: a missing or incomplete starter, a flag that is not a boolean,
  // a port entry that is not an object, and a null state. A name may be missing, as above, but a
  // name of 5 is an error. Each pass starts from a fresh full record, so the faults do not add up.
  for (const auto& [key, value] : std::vector<std::pair<std::string, Json>>{
           {"started_by", nullptr}, {"started_by", {{"id", "p1"}}}, {"private", "yes"}, {"ports", {1}},
           {"name", 5}, {"state", nullptr}}) {
    Json broken = fullContainer();
    broken[key] = value;
    EXPECT_THROW((void)RoomContainer::fromJson(broken), TypeError) << key << "=" << value.dump();
  }
}

TEST(ContainersRecords, ImagesReadReferencesLabelsAndTimes) {
  const auto bare = ContainerImage::fromJson(Json{{"id", "i1"}});
  EXPECT_TRUE(bare.references.empty());
  EXPECT_FALSE(bare.preferredRef);
  EXPECT_TRUE(bare.labels.empty());

  // References that are not a list are ignored and the tags take their place. With no preferred
  // reference given, the first entry is chosen, here "a:1".
  const auto tagged = ContainerImage::fromJson(Json{{"id", "i1"}, {"references", "x"}, {"tags", {"a:1", "a:2"}}});
  EXPECT_EQ(tagged.references, (std::vector<std::string>{"a:1", "a:2"}));
  EXPECT_EQ(tagged.preferredRef, "a:1");
  // A preferred reference that is given wins over the first entry and need not occur in the list.
  EXPECT_EQ(ContainerImage::fromJson(Json{{"id", "i"}, {"references", {"r"}}, {"preferred_ref", "p"}}).preferredRef,
            "p");

  // In the list form, entries that are not a key with a text value are skipped, so of three
  // entries only a=b remains. A time that is not text, such as 17, is read as no time.
  const auto labelled = ContainerImage::fromJson(
      Json{{"id", "i1"},
           {"labels", {{{"key", "a"}, {"value", "b"}}, {{"key", "c"}, {"value", 1}}, 7}},
           {"created_at", "2025-02-03T04:05:06Z"},
           {"updated_at", 17}});
  EXPECT_EQ(labelled.labels, (TextMap{{"a", "b"}}));
  EXPECT_EQ(labelled.createdAt, Timestamp::parseIso8601("2025-02-03T04:05:06Z"));
  EXPECT_FALSE(labelled.updatedAt);
  // Labels may also come as a plain object from key to value. Anything that is neither a list nor
  // an object gives no labels.
  EXPECT_EQ(ContainerImage::fromJson(Json{{"id", "i"}, {"labels", {{"x", "y"}}}}).labels, (TextMap{{"x", "y"}}));
  EXPECT_TRUE(ContainerImage::fromJson(Json{{"id", "i"}, {"labels", 3}}).labels.empty());
  // The object form is stricter than the list form: a number as a value fails here, where a list
  // entry with one is merely skipped.
  EXPECT_THROW((void)ContainerImage::fromJson(Json{{"id", "i"}, {"labels", {{"x", 1}}}}), TypeError);
  // Text that is not a time is an error, unlike the number above, which leaves the field empty.
  EXPECT_THROW((void)ContainerImage::fromJson(Json{{"id", "i"}, {"created_at", "soon"}}), FormatError);
}

TEST(ContainersRecords, InspectionsNeedTheirImageAndTarget) {
  // Shared by target, manifest, layers and config, which are all read from the same shape of
  // record.
  const Json descriptor = {{"digest", "sha256:d"}, {"size", 10}, {"annotations", {{"k", "v"}}}};
  // A null manifest and missing lists are accepted and leave the matching fields empty, since only
  // the image and the target are required.
  const auto inspection = ContainerImageInspection::fromJson(
      Json{{"image", {{"id", "i"}}}, {"target", descriptor}, {"selected_manifest", nullptr}, {"content_size", 99}});
  EXPECT_EQ(inspection.target.digest, "sha256:d");
  EXPECT_EQ(inspection.target.annotations, (TextMap{{"k", "v"}}));
  EXPECT_FALSE(inspection.selectedManifest);
  EXPECT_TRUE(inspection.manifests.empty());
  EXPECT_TRUE(inspection.layers.empty());
  EXPECT_EQ(inspection.contentSize, 99);

  const auto full = ContainerImageInspection::fromJson(
      Json{{"image", {{"id", "i"}}},
           {"target", descriptor},
           {"manifests", {{{"descriptor", descriptor}, {"platform_os", "linux"}, {"platform_architecture", "arm64"}}}},
           {"layers", {descriptor, descriptor}},
           {"config", descriptor}});
  // The first manifest is read by index below, so the count has to hold before that.
  ASSERT_EQ(full.manifests.size(), 1u);
  EXPECT_EQ(full.manifests[0].platformArchitecture, "arm64");
  EXPECT_FALSE(full.manifests[0].platformVariant);
  EXPECT_EQ(full.layers.size(), 2u);
  EXPECT_TRUE(full.config);
  EXPECT_THROW((void)ContainerImageInspection::fromJson(Json{{"image", {{"id", "i"}}}}), TypeError);
  // A target must have its digest. A size alone does not make a descriptor.
  EXPECT_THROW((void)ContainerImageInspection::fromJson(Json{{"image", {{"id", "i"}}}, {"target", {{"size", 1}}}}),
               TypeError);
}

TEST(ContainersRecords, CredentialsWriteTheirTwoForms) {
  const DockerSecret secret{.username = "u", .password = "p", .registry = "r", .email = "e"};
  // The full form holds all four fields. The credential form drops the email and puts the registry
  // first, and it is the one that a pull request is expected to carry further down.
  EXPECT_EQ(secret.toJson().dump(), R"({"username":"u","password":"p","registry":"r","email":"e"})");
  EXPECT_EQ(secret.credentialJson().dump(), R"({"registry":"r","username":"u","password":"p"})");
}

TEST_F(ContainersClientTest, RunSendsItsFifteenKeys) {
  auto& containersApi = containersClient();
  // The mount leaves out read_only, and reading it fills in false, which is why the request below
  // contains a value that was not set here.
  const auto mounts = ContainerMountSpec::fromJson(Json{{"empty_dirs", {{{"path", "/scratch"}}}}});
  const auto id = waitFor(containersApi.run({.image = "python:3",
                                             .command = "sleep infinity",
                                             .mounts = mounts,
                                             .writableRootFs = true,
                                             .env = TextMap{{"B", "2"}, {"A", "1"}},
                                             .private_ = true,
                                             .template_ = "agent",
                                             .workingDir = "/work"}));
  EXPECT_EQ(id, "container-1");
  // The dump compares key order too. The environment becomes a list of pairs in the order given, B
  // before A, and is not sorted by name.
  EXPECT_EQ(containers.lastArguments("run").dump(),
            R"({"image":"python:3","command":"sleep infinity","working_dir":"/work",)"
            R"("env":[{"key":"B","value":"2"},{"key":"A","value":"1"}],"mount_path":null,"mount_subpath":null,)"
            R"("role":null,"participant_name":null,"ports":[],"credentials":[],"name":null,)"
            R"("mounts":{"empty_dirs":[{"path":"/scratch","read_only":false}]},"template":"agent",)"
            R"("writable_root_fs":true,"private":true})");
  (void)waitFor(containersApi.run({.image = "alpine", .command = "true"}));
  // Options left unset are still sent, so the room receives the same fifteen keys each time. Lists
  // become [], the writable root flag becomes false, and the private flag becomes null, which
  // keeps "not said" apart from "no".
  EXPECT_EQ(containers.lastArguments("run").dump(),
            R"({"image":"alpine","command":"true","working_dir":null,"env":[],"mount_path":null,)"
            R"("mount_subpath":null,"role":null,"participant_name":null,"ports":[],"credentials":[],"name":null,)"
            R"("mounts":null,"template":null,"writable_root_fs":false,"private":null})");
}

TEST_F(ContainersClientTest, ListsStopsDeletesAndWaits) {
  auto& containersApi = containersClient();
  // The toolkit answers list requests with this array, so the client reads the same full record
  // that the record tests use.
  containers.containers = Json::array({fullContainer()});
  auto listed = waitFor(containersApi.list());
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].name, "worker");
  // Without an argument the filter is sent as null rather than false, which leaves the choice to
  // the room.
  EXPECT_EQ(containers.lastArguments("list_containers").dump(), R"({"all":null})");
  (void)waitFor(containersApi.list(true));
  EXPECT_EQ(containers.lastArguments("list_containers").dump(), R"({"all":true})");

  waitFor(containersApi.stop("c1"));
  // Stopping is not forced unless asked for, and the flag is sent either way.
  EXPECT_EQ(containers.lastArguments("stop_container").dump(), R"({"container_id":"c1","force":false})");
  waitFor(containersApi.stop("c1", true));
  EXPECT_EQ(containers.lastArguments("stop_container").dump(), R"({"container_id":"c1","force":true})");
  waitFor(containersApi.deleteContainer("c1"));
  EXPECT_EQ(containers.lastArguments("delete_container").dump(), R"({"container_id":"c1"})");

  containers.exitStatus = {{"exit_code", 3}, {"reason", "Error"}, {"message", "boom"}};
  // Both waiting methods call the same tool. This one reduces the answer to its exit code, while
  // the other returns the whole status with reason and message.
  EXPECT_EQ(waitFor(containersApi.waitForExit("c1")), 3);
  const auto status = waitFor(containersApi.waitForExitStatus("c1"));
  EXPECT_EQ(status.reason, "Error");
  EXPECT_EQ(status.message, "boom");
  EXPECT_EQ(containers.lastArguments("wait_for_exit").dump(), R"({"container_id":"c1"})");
}

TEST_F(ContainersClientTest, PullsListsInspectsAndDeletesImages) {
  auto& containersApi = containersClient();
  // The email is set here but missing from the expected request, because the credential form
  // leaves it out.
  waitFor(containersApi.pullImage("registry.test/app:1",
                                  {{.username = "u", .password = "p", .registry = "registry.test", .email = "e"}}));
  EXPECT_EQ(containers.lastArguments("pull_image").dump(),
            R"({"tag":"registry.test/app:1","credentials":[{"registry":"registry.test","username":"u","password":"p"}]})");
  // The image has no preferred reference, so the client is expected to derive it from the first of
  // its references.
  containers.images = Json::array({Json{{"id", "i1"}, {"references", {"app:1"}}}});
  const auto images = waitFor(containersApi.listImages());
  ASSERT_EQ(images.size(), 1u);
  EXPECT_EQ(images[0].preferredRef, "app:1");
  // The request has no parameters and is sent as an empty object, not as null.
  EXPECT_EQ(containers.lastArguments("list_images"), Json::object());
  containers.inspection = {{"image", {{"id", "i1"}}}, {"target", {{"digest", "sha256:t"}}}};
  EXPECT_EQ(waitFor(containersApi.inspectImage("i1")).target.digest, "sha256:t");
  EXPECT_EQ(containers.lastArguments("inspect_image").dump(), R"({"image_id":"i1"})");
  waitFor(containersApi.deleteImage("app:1"));
  EXPECT_EQ(containers.lastArguments("delete_image").dump(), R"({"image":"app:1"})");
}

TEST_F(ContainersClientTest, AnswersOfTheWrongShapeFailWithTheOperationsWord) {
  auto& containersApi = containersClient();
  // Puts a tool with a fixed answer on the host under the containers toolkit, so that each step
  // below can choose the reply its operation gets.
  auto reply = [&](const char* tool, ContentPtr content) { host.addTool("containers", tool, HostedTool::replying(content)); };
  auto json = [](Json value) { return std::make_shared<JsonContent>(std::move(value)); };
  const auto text = std::make_shared<TextContent>("?");

  // Both an object holding an id and a plain text are the wrong shape for run, and both give the
  // same message.
  reply("run", json({{"id", "c"}}));
  EXPECT_EQ(roomErrorOf(containersApi.run({.image = "i", .command = "c"})).message(),
            "unexpected return type from containers.run");
  reply("run", text);
  EXPECT_EQ(roomErrorOf(containersApi.run({.image = "i", .command = "c"})).message(),
            "unexpected return type from containers.run");
  // The key is there but holds an object where a list is expected, so checking for the key alone
  // would not be enough.
  reply("list_containers", json({{"containers", {{"not", "a list"}}}}));
  EXPECT_EQ(roomErrorOf(containersApi.list()).message(), "unexpected return type from containers.list");
  reply("list_images", text);
  EXPECT_EQ(roomErrorOf(containersApi.listImages()).message(), "unexpected return type from containers.list_images");
  reply("inspect_image", text);
  EXPECT_EQ(roomErrorOf(containersApi.inspectImage("i")).message(),
            "unexpected return type from containers.inspect_image");
  // An exit code sent as text is refused and not converted, even though "0" would parse as a
  // number.
  reply("wait_for_exit", json({{"exit_code", "0"}}));
  EXPECT_EQ(roomErrorOf(containersApi.waitForExit("c")).message(),
            "unexpected return type from containers.wait_for_exit");
  reply("wait_for_exit", text);
  // The message names the tool, wait_for_exit, and not the method that was called, so both waiting
  // methods fail with the same text. The error is kept in a variable because its retry flag is
  // checked too: asking again would not change the shape of the answer.
  const auto error = roomErrorOf(containersApi.waitForExitStatus("c"));
  EXPECT_EQ(error.message(), "unexpected return type from containers.wait_for_exit");
  EXPECT_FALSE(error.retryable());

  // Operations that return nothing accept any answer; the room's errors
  // carry its text; malformed records fail with TypeError.
  reply("stop_container", text);
  waitFor(containersApi.stop("c"));
  reply("delete_container", std::make_shared<ErrorContent>("no such container"));
  EXPECT_EQ(roomErrorOf(containersApi.deleteContainer("c")).message(), "no such container");
  // Here the outer shape is right and a single record lacks its required fields. The failure
  // therefore comes from reading the record, and its type differs from the room errors above.
  reply("list_containers", json({{"containers", {{{"id", "c"}}}}}));
  auto malformed = containersApi.list();
  // The failure is not a room error, so the test waits for completion itself and then checks the
  // type of the error it finds.
  ASSERT_TRUE(pumpUntil([&] { return malformed.isDone(); }));
  EXPECT_TRUE(errorAs<TypeError>(malformed.error()));
}

TEST_F(ContainersClientTest, DisposingTheRoomFailsAWaitInProgress) {
  auto& containersApi = containersClient();
  HostedTool silent;
  // Returning no content leaves the call unanswered, which keeps the wait pending for as long as
  // the test needs.
  silent.onCall = [](HostedToolCall&) -> std::optional<ContentPtr> { return std::nullopt; };
  host.addTool("containers", "wait_for_exit", silent);
  auto waiting = containersApi.waitForExit("c1");
  // The request must have reached the host before the client is disposed of. Otherwise the test
  // might close a client that has nothing in progress.
  ASSERT_TRUE(host.waitForCalls(1));
  client->dispose();
  // Disposing completes the pending wait with an error, so a caller is not left waiting for an
  // answer that can no longer arrive.
  EXPECT_EQ(roomErrorOf(waiting).message(), "room client was closed before request completed");
}

}  // namespace
}  // namespace tandrel::testing
