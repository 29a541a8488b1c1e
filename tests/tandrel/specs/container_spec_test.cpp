/*
 * Checks how container specifications and their storage mounts are read from JSON and written
 * back. Most tests run over tables: fromJson builds a typed record from a row's text, toJson
 * writes it, and the dumped text is compared whole, so key order and left-out keys count as much
 * as values. Rows of bad input must end in a TypeError. Single records are used to check copying
 * and the printable form of environment variables.
 */
#include "tandrel/specs/container_spec.h"

#include "core/errors.h"

#include <gtest/gtest.h>

#include <sstream>

namespace tandrel {
namespace {

// Entries of "secrets" that are not text are dropped instead of refused: ["a", 5, null, "b"] is
// written as ["a","b"]. Empty lists and null storage vanish, but a storage object whose lists are
// all empty still comes out as {}.
TEST(ContainerSpec, ReadsAndWritesByItsTables) {
  // Unset members are not treated alike when written. A variable's "secret" and a token's "api"
  // come out as null, while "value", "token" and "role" are left out, so
  // {"name":"T","token":{"identity":"bot"}} gains "api":null and "secret":null.
  const std::pair<const char*, const char*> cases[] = {
      {R"({"image": "img"})", R"({"image":"img"})"},
      {R"({"image": "img", "secrets": ["a", 5, null, "b"]})", R"({"image":"img","secrets":["a","b"]})"},
      {R"({"image": "img", "environment": [], "secrets": [], "storage": null})", R"({"image":"img"})"},
      {R"({"image": "img", "storage": {"room": []}})", R"({"image":"img","storage":{}})"},
      // Written in the fixed key order whatever the order read.
      {R"({"private": false, "writable_root_fs": true, "on_demand": true, "storage": {},
           "pull_secret": "ps", "secrets": ["s"], "environment": [{"name": "A", "value": "1"}],
           "image": "img", "working_dir": "/w", "command": "run", "unknown": 1})",
       R"({"command":"run","working_dir":"/w","image":"img","environment":[{"name":"A","value":"1","secret":null}],)"
       R"("secrets":["s"],"pull_secret":"ps","storage":{},"on_demand":true,"writable_root_fs":true,"private":false})"},
      {R"({"image": "img", "environment": [{"name": "T", "token": {"identity": "bot"}},
           {"name": "S", "secret": {"id": "sid", "identity": "me"}},
           {"name": "R", "token": {"role": "agent", "api": {"storage": {}}, "identity": "bot"}}]})",
       R"({"image":"img","environment":[{"name":"T","token":{"identity":"bot","api":null},"secret":null},)"
       R"({"name":"S","secret":{"identity":"me","id":"sid"}},)"
       R"({"name":"R","token":{"identity":"bot","api":{"storage":{}},"role":"agent"},"secret":null}]})"},
  };
  for (const auto& [in, out] : cases) {
    EXPECT_EQ(json::dump(ContainerSpec::fromJson(Json::parse(in)).toJson()), out) << in;
  }
  // The written text cannot tell an empty list from a missing one, so the record itself is
  // checked: missing lists read as empty, missing storage as no value.
  const auto spec = ContainerSpec::fromJson(Json::parse(R"({"image": "img"})"));
  EXPECT_TRUE(spec.environment.empty());
  EXPECT_TRUE(spec.secrets.empty());
  EXPECT_EQ(spec.storage, std::nullopt);
}

TEST(ContainerSpec, FailsOnMissingRequiredValuesAndWrongTypes) {
  // A null required value fails just as a missing one does. Each row has one defect; a token
  // without an identity, or a secret lacking either identity or id, is enough to refuse the whole
  // container.
  const char* failing[] = {
      "{}",
      R"({"image": null})",
      R"({"image": 1})",
      R"({"image": "i", "secrets": "s"})",
      R"({"image": "i", "on_demand": "yes"})",
      R"({"image": "i", "environment": [{}]})",
      R"({"image": "i", "environment": ["A=1"]})",
      R"({"image": "i", "environment": [{"name": "A", "token": {}}]})",
      R"({"image": "i", "environment": [{"name": "A", "token": {"identity": "b", "api": {"queues": 1}}}]})",
      R"({"image": "i", "environment": [{"name": "A", "secret": {"identity": "me"}}]})",
      R"({"image": "i", "environment": [{"name": "A", "secret": {"id": "x"}}]})",
      R"({"image": "i", "storage": []})",
      R"({"image": "i", "storage": {"room": [{}]}})",
  };
  for (const char* in : failing) {
    EXPECT_THROW((void)ContainerSpec::fromJson(Json::parse(in)), TypeError) << in;
  }
}

// Defaults for read_only differ by kind: project and file mounts write true, empty directories
// write false, and a room mount leaves the key out when unset. A config mount may omit its path
// and then gets /var/run/tandrel, whereas a room mount without one is refused.
TEST(ContainerMountSpec, EachKindHasItsDefaultsAndKeyOrder) {
  const std::pair<const char*, const char*> cases[] = {
      {"{}", "{}"},
      {R"({"room": [{"path": "/data"}]})", R"({"room":[{"path":"/data"}]})"},
      {R"({"room": [{"read_only": false, "subpath": "s", "path": "/data"}]})",
       R"({"room":[{"path":"/data","subpath":"s","read_only":false}]})"},
      {R"({"project": [{"path": "/p"}]})", R"({"project":[{"path":"/p","read_only":true}]})"},
      {R"({"images": [{"image": "i", "read_only": false, "subpath": "s", "path": "/i"}]})",
       R"({"images":[{"path":"/i","subpath":"s","read_only":false,"image":"i"}]})"},
      {R"({"files": [{"text": "hello", "path": "/f"}]})", R"({"files":[{"path":"/f","read_only":true,"text":"hello"}]})"},
      {R"({"empty_dirs": [{"path": "/data"}]})", R"({"empty_dirs":[{"path":"/data","read_only":false}]})"},
      {R"({"configs": [{}]})", R"({"configs":[{"path":"/var/run/tandrel"}]})"},
      // Empty lists are left out; the others come in the fixed order.
      {R"({"configs": [{"path": "/c"}], "room": [], "project": [], "empty_dirs": [{"path": "/e"}]})",
       R"({"empty_dirs":[{"path":"/e","read_only":false}],"configs":[{"path":"/c"}]})"},
  };
  for (const auto& [in, out] : cases) {
    const auto mounts = ContainerMountSpec::fromJson(Json::parse(in));
    ASSERT_TRUE(mounts.has_value()) << in;
    EXPECT_EQ(json::dump(mounts->toJson()), out) << in;
  }
  // JSON null means no mounts at all, whereas {} in the table gives a record with no lists set.
  EXPECT_EQ(ContainerMountSpec::fromJson(Json()), std::nullopt);
  // A missing list stays missing; an empty one is kept (though not written).
  const auto mounts = ContainerMountSpec::fromJson(Json::parse(R"({"room": []})"));
  EXPECT_EQ(mounts->project, std::nullopt);
  ASSERT_TRUE(mounts->room.has_value());
  EXPECT_TRUE(mounts->room->empty());
  EXPECT_EQ(mounts->room, std::vector<RoomStorageMountSpec>{});

  // One bad entry fails the whole list, even after a good one, as in [{"path": "/a"}, 1].
  const char* failing[] = {
      "[]",
      R"({"room": {}})",
      R"({"room": ["/data"]})",
      R"({"room": [{"path": "/a"}, 1]})",
      R"({"room": [{"subpath": "s"}]})",
      R"({"project": [{"path": "/p", "read_only": "no"}]})",
      R"({"images": [{"path": "/i"}]})",
      R"({"images": [{"image": "i"}]})",
      R"({"files": [{"path": "/f"}]})",
      R"({"empty_dirs": [{}]})",
      R"({"configs": [{"path": 1}]})",
  };
  for (const char* in : failing) {
    EXPECT_THROW((void)ContainerMountSpec::fromJson(Json::parse(in)), TypeError) << in;
  }
}

TEST(ContainerMountSpec, CopyWithReplacesGivenMembersAndCarriesTheRest) {
  const RoomStorageMountSpec room{.path = "/a", .subpath = "s"};
  EXPECT_EQ(room.copyWith({}), room);
  EXPECT_EQ(room.copyWith({.readOnly = true}), (RoomStorageMountSpec{.path = "/a", .subpath = "s", .readOnly = true}));
  EXPECT_EQ(room.copyWith({.path = "/b"}), (RoomStorageMountSpec{.path = "/b", .subpath = "s"}));

  const ProjectStorageMountSpec project{.path = "/p"};
  // The record starts with readOnly true by default, so a given false has to be told apart from a
  // member that was not given.
  EXPECT_EQ(project.copyWith({.subpath = "x", .readOnly = false}),
            (ProjectStorageMountSpec{.path = "/p", .subpath = "x", .readOnly = false}));
  EXPECT_EQ(project.copyWith({}).readOnly, true);
}

TEST(EnvironmentVariable, TextFormNeverShowsTheLiteralValue) {
  const auto variable = EnvironmentVariable::fromJson(Json::parse(R"({"name": "API_KEY", "value": "sk-live-123"})"));
  std::ostringstream out;
  out << variable;
  EXPECT_EQ(out.str(), "EnvironmentVariable(name: API_KEY, value: <hidden>)");
  // A variable backed by a secret shows the secret's id; its identity "me" is left out of the
  // text.
  EXPECT_EQ(EnvironmentVariable::fromJson(Json::parse(R"({"name": "S", "secret": {"identity": "me", "id": "sid"}})"))
                .toString(),
            "EnvironmentVariable(name: S, secret: sid)");
}

}  // namespace
}  // namespace tandrel
