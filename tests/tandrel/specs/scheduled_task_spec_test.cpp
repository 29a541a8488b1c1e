/*
 * Checks scheduled tasks: reading from JSON, writing back, building in code and switching the
 * active flag. A task has one target, a queue or a container, and the tests hold both fromJson and
 * the constructor to that rule. Two error types are kept apart: ArgumentError for a wrong number
 * of targets, TypeError for missing or mistyped values.
 */
#include "tandrel/specs/scheduled_task_spec.h"

#include "core/errors.h"

#include <gtest/gtest.h>

namespace tandrel {
namespace {

constexpr const char* kExactlyOne = "ScheduledTaskSpec requires exactly one of queue or container";

TEST(ScheduledTaskSpec, ReadsAndWritesTheTask) {
  // Missing version, kind, active and once are filled in as v1, ScheduledTask, true and false,
  // while given ones are written back as read, even v9 and Other. Null metadata becomes an object
  // with empty annotations, and a null inside the payload survives.
  const std::pair<const char*, const char*> cases[] = {
      {R"({"schedule": "0 * * * *", "queue": {"name": "q"}})",
       R"({"version":"v1","kind":"ScheduledTask","metadata":{"annotations":{}},"schedule":"0 * * * *",)"
       R"("active":true,"once":false,"queue":{"name":"q","payload":{}}})"},
      {R"({"version": "v9", "kind": "Other", "metadata": null, "schedule": "s", "active": false, "once": true,
           "queue": {"storage_write_path": "/out", "payload": {"b": [1], "a": null}, "name": "q"}})",
       R"({"version":"v9","kind":"Other","metadata":{"annotations":{}},"schedule":"s","active":false,"once":true,)"
       R"("queue":{"name":"q","payload":{"b":[1],"a":null},"storage_write_path":"/out"}})"},
      {R"({"container": {"image": "img", "environment": [{"name": "T", "token": {"identity": "bot", "role": "agent"}}]},
           "schedule": "s", "metadata": {"annotations": {"k": "v"}}})",
       R"({"version":"v1","kind":"ScheduledTask","metadata":{"annotations":{"k":"v"}},"schedule":"s","active":true,)"
       R"("once":false,"container":{"image":"img","environment":[{"name":"T","token":{"identity":"bot","api":null,)"
       R"("role":"agent"},"secret":null}]}})"},
  };
  for (const auto& [in, out] : cases) {
    EXPECT_EQ(json::dump(ScheduledTaskSpec::fromJson(Json::parse(in)).toJson()), out) << in;
  }
}

TEST(ScheduledTaskSpec, RequiresExactlyOneTarget) {
  // A null target counts as absent, so two nulls break the rule just like two missing keys.
  const char* bothOrNeither[] = {
      R"({"schedule": "s", "queue": {"name": "q"}, "container": {"image": "img"}})",
      R"({"schedule": "s"})",
      R"({"schedule": "s", "queue": null, "container": null})",
  };
  for (const char* in : bothOrNeither) {
    try {
      (void)ScheduledTaskSpec::fromJson(Json::parse(in));
      // Reached when nothing was thrown; without it such a row would pass unnoticed.
      ADD_FAILURE() << in;
    } catch (const ArgumentError& e) {
      EXPECT_STREQ(e.what(), kExactlyOne);
    }
  }
  // The constructor enforces the rule itself, so code that skips fromJson cannot build a task with
  // no target or two.
  EXPECT_THROW(ScheduledTaskSpec({.schedule = "s"}), ArgumentError);
  EXPECT_THROW(ScheduledTaskSpec({.schedule = "s",
                                  .queue = ScheduledTaskQueueSpec{.name = "q"},
                                  .container = ContainerSpec{.image = "i"}}),
               ArgumentError);
  const ScheduledTaskSpec built({.schedule = "s", .queue = ScheduledTaskQueueSpec{.name = "q"}});
  EXPECT_TRUE(built.active());
  EXPECT_EQ(built.version(), "v1");
  EXPECT_EQ(built.kind(), "ScheduledTask");
}

TEST(ScheduledTaskSpec, FailsOnMissingRequiredValuesAndWrongTypes) {
  // In the last row a target is present, so the count is right and the failure comes from the
  // container lacking its image: a TypeError, not an ArgumentError.
  const char* failing[] = {
      R"({"queue": {"name": "q"}})",
      R"({"schedule": 5, "queue": {"name": "q"}})",
      R"({"schedule": "s", "queue": {}})",
      R"({"schedule": "s", "queue": {"name": "q", "payload": []}})",
      R"({"schedule": "s", "queue": "q"})",
      R"({"schedule": "s", "queue": {"name": "q"}, "metadata": {"annotations": {"k": 1}}})",
      R"({"schedule": "s", "queue": {"name": "q"}, "metadata": []})",
      R"({"schedule": "s", "queue": {"name": "q"}, "active": "yes"})",
      R"({"schedule": "s", "queue": {"name": "q"}, "version": 1})",
      R"({"schedule": "s", "container": {}})",
  };
  for (const char* in : failing) {
    EXPECT_THROW((void)ScheduledTaskSpec::fromJson(Json::parse(in)), TypeError) << in;
  }
}

TEST(ScheduledTaskSpec, CopyWithFlipsOnlyTheActiveFlag) {
  const auto task = ScheduledTaskSpec::fromJson(Json::parse(
      R"({"schedule": "0 9 * * 1", "once": true, "metadata": {"annotations": {"k": "v"}},
          "container": {"image": "img"}})"));
  const auto inactive = task.copyWith(false);
  EXPECT_FALSE(inactive.active());
  // The expected value is the original's JSON with one key changed, so any other written member
  // the copy lost or altered shows up as a difference.
  Json expected = task.toJson();
  expected["active"] = false;
  EXPECT_EQ(inactive.toJson(), expected);
  EXPECT_EQ(inactive.copyWith(true), task);
}

}  // namespace
}  // namespace tandrel
