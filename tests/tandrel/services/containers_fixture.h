#pragma once

// A started room client whose room serves the test containers toolkit.

#include "support/room_client_fixture.h"

#include "support/peers/test_containers_toolkit.h"
#include "tandrel/services/containers_client.h"

namespace tandrel::testing {

class ContainersFixture : public RoomClientFixture {
protected:
  ContainersClient& containersClient() {
    if (!client) startClient();
    return client->containers();
  }

  // A tool that answers "open" and leaves the rest to the test.
  void manualStreamedTool(const std::string& tool) {
    host.addTool("containers", tool, HostedTool::streamed(nullptr));
  }

  // The n-th call (from 1) of a containers tool, once it has arrived and its
  // first input chunk is in.
  HostedToolCall& streamedCall(const std::string& tool, std::size_t n = 1) {
    EXPECT_TRUE(pumpUntil([&] {
      const auto calls = host.callsOf("containers", tool);
      return calls.size() >= n && !calls[n - 1]->requestChunks().empty();
    }));
    return *host.callsOf("containers", tool).at(n - 1);
  }

  TestContainersToolkit containers{host};
};

}  // namespace tandrel::testing
