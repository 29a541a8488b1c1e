// The platform's scheduled tasks and their runs, read and changed through
// the application's own account client.

#include "platform_test_support.h"
#include "tandrel/account/tandrel_client.h"

namespace tandrel::testing {
namespace {

using loopback::LoopbackPlatform;

// Signs in to a loopback platform of its own and follows one scheduled task through listing,
// switching off, creation and deletion by way of the account client. The constructor needs the
// running platform first, since both the address and the access token come from it. The expected
// numbers rest on the platform's starting data, so the steps build on one another and their order
// matters.
class LoopbackScheduledTasksTest : public ::testing::Test {
protected:
  LoopbackScheduledTasksTest()
      : client(platform.apiUrl().toStdString(), signInTo(platform)["access_token"].get<std::string>()) {}

  [[nodiscard]] const std::string& research() const { return platform.data().projects.at(0).id; }

  // Declared before the client because members are built in this order, and the client's
  // initialiser already asks the platform for its address and a token.
  LoopbackPlatform platform;
  Tandrel client;
};

TEST_F(LoopbackScheduledTasksTest, TasksPageByRoomAndFilterChangeAndKeepTheirRuns) {
  const auto first = waitFor(client.listScheduledTasksPage(research(), 50, 0, std::nullopt, ""));
  EXPECT_EQ(first.total, 63);
  EXPECT_EQ(first.tasks.size(), 50u);
  // The second page holds what is left after the first: 63 tasks less 50 gives 13.
  EXPECT_EQ(waitFor(client.listScheduledTasksPage(research(), 50, 50, std::nullopt, "")).tasks.size(), 13u);
  const std::string lobbyId = platform.data().projects.at(0).rooms.at(0).id;
  const auto inLobby = waitFor(client.listScheduledTasksPage(research(), 100, 0, lobbyId, ""));
  for (const auto& task : inLobby.tasks) EXPECT_EQ(task.roomId, lobbyId);
  EXPECT_EQ(waitFor(client.listScheduledTasksPage(research(), 100, 0, std::nullopt, "reports:2")).tasks.size(), 1u);

  // Refers into the first listing, which is not fetched again, so the later comparisons see the
  // task as it was before the update.
  const auto& report = first.tasks.at(1);
  ASSERT_TRUE(report.container);
  EXPECT_EQ(report.container->pullSecret, "registry-pull");
  waitFor(client.updateScheduledTask(research(), report.id, report.spec.copyWith(false)));
  const auto changed = waitFor(client.listScheduledTasksPage(research(), 2, 0, std::nullopt, ""));
  EXPECT_FALSE(changed.tasks.at(1).active);
  // Switching the task off must leave the rest of its specification as it was, the container
  // included.
  EXPECT_EQ(changed.tasks.at(1).spec.container(), report.spec.container());
  EXPECT_NE(errorOf(client.updateScheduledTask(research(), "task-locked-cleanup",
                                               first.tasks.at(2).spec.copyWith(true))).find("locked"),
            std::string::npos);

  ScheduledTaskSpec::Fields fields;
  fields.schedule = "0 * * * *";
  fields.queue = ScheduledTaskQueueSpec{"q", Json::object(), std::nullopt};
  const std::string id = waitFor(client.createScheduledTask(research(), "lobby", ScheduledTaskSpec(fields)));
  // A new task is listed first, so a page of one is enough to find it.
  EXPECT_EQ(waitFor(client.listScheduledTasksPage(research(), 1, 0, std::nullopt, "")).tasks.at(0).id, id);
  EXPECT_NE(errorOf(client.createScheduledTask(research(), "nowhere", ScheduledTaskSpec(fields)).then([](const std::string&) {}))
                .find("room not found"),
            std::string::npos);

  const auto runs = waitFor(client.listScheduledTaskRunsPage(research(), report.id, 50, 0));
  EXPECT_EQ(runs.total, 7);
  EXPECT_EQ(runs.runs.at(3).error, "scheduled task run exceeded retry limit");
  waitFor(client.deleteScheduledTask(research(), id));
  // Back to the starting total, which shows that the refused creation in "nowhere" left no task
  // behind.
  EXPECT_EQ(waitFor(client.listScheduledTasksPage(research(), 100, 0, std::nullopt, "")).total, 63);
}

}  // namespace
}  // namespace tandrel::testing
