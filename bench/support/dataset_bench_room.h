#pragma once

// What the benchmarks of dataset views share: a test room server on loopback
// serving the test dataset toolkit, seeded by the benchmark, with a started
// room client; and whether a table view holds the windows of the rows in view.

#include "components/data_grid/dataset/shared_grid.h"
#include "components/data_grid/dataset/vuduri_table_view.h"
#include "components/data_grid/widgets/sliver_vuduri_table.h"
#include "support/peers/room_tool_host.h"
#include "support/peers/test_dataset_toolkit.h"
#include "support/peers/test_room_server.h"
#include "support/test_support.h"
#include "tandrel/client/room_client.h"
#include "tandrel/wire/protocol.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>

namespace tandrel::bench {

struct DatasetBenchRoom {
  explicit DatasetBenchRoom(const std::function<void(testing::TestDatasetToolkit& toolkit)>& seed) {
    server.setKeepMessages(false);
    server.setOnConnection([](testing::RoomServerConnection& connection) { testing::greetRoomClient(connection); });
    seed(toolkit);
    client = std::make_unique<RoomClient>(
        [this] { return std::make_shared<WebSocketClientProtocol>(server.url(), "token"); });
    auto started = client->start();
    if (!testing::pumpUntil([&] { return started.isDone(); }, std::chrono::minutes(2)) || started.hasError()) {
      throw std::runtime_error("the room client did not start");
    }
  }
  testing::TestRoomServer server;
  testing::RoomToolHost host{server};
  testing::TestDatasetToolkit toolkit{host};
  std::unique_ptr<RoomClient> client;
};

// The rows in view are held (and some rows are in view): in table mode the
// windows covering them; an SQL result is put into the grid whole once read,
// so its rows are held once the grid shows it.
inline bool datasetRowsInViewHeld(data_grid::VuduriTableView* view) {
  if (!view || !view->grid()) return false;
  const data_grid::Range rows = view->grid()
                                    ->table()
                                    .viewportContext()
                                    .getAxisContextFor(data_grid::Axis::vertical)
                                    .value()
                                    .scrollableRange;
  if (rows.end <= rows.start) return false;
  if (view->loader().isSql()) {
    return !view->loader().isStreaming() && rows.end <= view->loader().loadedRows();
  }
  const auto held = view->loader().heldWindows();
  const auto size = view->loader().windowRows();
  for (auto w = rows.start / size; w * size < rows.end; ++w) {
    if (std::find(held.begin(), held.end(), w) == held.end()) return false;
  }
  return true;
}

}  // namespace tandrel::bench
