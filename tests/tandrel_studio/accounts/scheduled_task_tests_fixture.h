#pragma once

// A room for the scheduled task tests: a test room server (greeting every
// connection unless told not to) with the test queues and containers
// toolkits, and the test account server handing out connections to it for
// the room "ops" of project "p1" ("POST …/rooms/ops/connect"); other rooms
// are answered with 404. Waits of the code under test go to the fake clock.
// A window 1000 × 700 hosts the dialogs.

#include "async/async.h"
#include "support/peers/room_tool_host.h"
#include "support/peers/test_account_server.h"
#include "support/peers/test_containers_toolkit.h"
#include "support/peers/test_queues_toolkit.h"
#include "support/peers/test_room_server.h"
#include "support/test_support.h"
#include "support/window_input.h"
#include "tandrel/account/tandrel_client.h"
#include "tandrel_studio/accounts/scheduled_task_container_test_dialog.h"
#include "tandrel_studio/accounts/scheduled_task_tests.h"
#include "tandrel_studio/shell/shell_test_support.h"

#include <QApplication>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace tandrel::studio::task_tests {

using namespace std::chrono_literals;
using testing::HostedToolCallPtr;
using testing::HttpAnswer;
using testing::HttpRequest;
using testing::pumpUntil;
using testing::waitFor;

class ScheduledTaskTestsFixture : public ::testing::Test {
protected:
  static constexpr const char* kProject = "p1";
  static constexpr const char* kRoom = "ops";

  ScheduledTaskTestsFixture() {
    roomServer.setOnConnection([this](testing::RoomServerConnection& connection) {
      if (greets) testing::greetRoomClient(connection);
    });
    account.setResponder([this](const HttpRequest& request) -> std::optional<HttpAnswer> {
      const std::string path = request.path().toStdString();
      if (request.method != "POST" || !path.ends_with("/connect")) return std::nullopt;
      if (path != std::string("/accounts/projects/") + kProject + "/rooms/" + kRoom + "/connect") {
        return HttpAnswer::text(404, "no such room");
      }
      return HttpAnswer::json(200, Json{{"jwt", "participant-jwt"},
                                        {"room_name", kRoom},
                                        {"project_id", kProject},
                                        {"room_url", roomServer.url("/rooms/ops").toString().toStdString()}});
    });
    window = std::make_unique<QWidget>();
    window->resize(1000, 700);
  }
  ~ScheduledTaskTestsFixture() override {
    window.reset();
    shell_test::flushDeletes();
    async::drainMicrotasks();
  }

  [[nodiscard]] Tandrel client() const { return Tandrel(account.baseUrl().toStdString(), "user-token"); }

  void showWindow() {
    window->show();
    testing::windowOf(window.get());
  }

  // Starts a container test from the window; the dialog it opened, or null.
  ScheduledTaskContainerTestDialog* startContainerTest(const ContainerSpec& container, const QString& room = kRoom) {
    shell_test::flushDeletes();  // the dialogs closed before
    closed = testScheduledTaskContainer(window.get(), client(), kProject, room, container);
    const auto found = window->findChildren<QWidget*>(QStringLiteral("containerTestDialog"));
    return found.isEmpty() ? nullptr : dynamic_cast<ScheduledTaskContainerTestDialog*>(found.back());
  }

  // Runs the test to its end: the events, and the fake clock's short waits
  // (the pause after the exit) as they come up.
  bool runToEnd(ScheduledTaskContainerTestDialog* dialog) {
    return pumpUntil([&] {
      if (!dialog->state().running) return true;
      if (const auto next = clock.nextDelay(); next && *next <= async::Duration(300ms)) clock.advance(*next);
      return false;
    });
  }

  // Every room connection that was opened has been closed by the client.
  [[nodiscard]] bool roomReleased() const {
    const auto connections = roomServer.connections();
    for (const auto* connection : connections) {
      if (connection->isOpen()) return false;
    }
    return true;
  }
  bool waitForRelease() { return pumpUntil([&] { return !roomServer.connections().empty() && roomReleased(); }); }

  // The connect requests the account server received.
  [[nodiscard]] std::vector<HttpRequest> connectRequests() const {
    std::vector<HttpRequest> out;
    for (const auto& request : account.requests()) {
      if (request.path().endsWith("/connect")) out.push_back(request);
    }
    return out;
  }

  [[nodiscard]] std::vector<std::string> containerTools() const {
    std::vector<std::string> out;
    for (const auto& call : host.calls()) {
      if (call->toolkit() == "containers") out.push_back(call->tool());
    }
    return out;
  }

  [[nodiscard]] static ContainerSpec containerFor(const std::string& image, const std::string& command = "run") {
    ContainerSpec container;
    container.image = image;
    container.command = command;
    return container;
  }

  // A script that prints `output` and exits with `code`.
  void script(std::vector<QByteArray> output, std::optional<int> code,
              std::function<void(testing::TestContainersToolkit::ContainerScript&)> more = {}) {
    containers.scriptRun = [output, code, more](const Json&) {
      testing::TestContainersToolkit::ContainerScript script;
      script.output = output;
      script.exitCode = code;
      if (more) more(script);
      return std::optional(script);
    };
  }

  async::FakeClock clock;
  async::ScopedClock scopedClock{clock};
  testing::TestAccountServer account;
  testing::TestRoomServer roomServer;
  testing::RoomToolHost host{roomServer};
  testing::TestContainersToolkit containers{host};
  testing::TestQueuesToolkit queues{host};
  bool greets = true;
  std::unique_ptr<QWidget> window;
  async::Future<void> closed;
};

}  // namespace tandrel::studio::task_tests
