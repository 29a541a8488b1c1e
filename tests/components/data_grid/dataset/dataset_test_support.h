#pragma once

// A started room client whose room serves the in-memory dataset toolkit,
// and helpers to read what the dataset grid holds.

#include "support/room_client_fixture.h"

#include "arrow/type_syntax.h"
#include "components/data_grid/dataset/shared_cell_data.h"
#include "components/data_grid/dataset/table_loader.h"
#include "components/data_grid/dataset/value_format.h"
#include "support/peers/test_dataset_toolkit.h"
#include "tandrel/datasets/datasets_client.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace tandrel::testing {

class DatasetGridFixture : public RoomClientFixture {
public:
  RoomClient& room() {
    if (!client) startClient();
    return *client;
  }

  data_grid::VuduriTableSource tableSource(std::string table, std::optional<std::string> filter = {}) {
    data_grid::VuduriTableSource source;
    source.room = &room();
    source.table = std::move(table);
    source.filter = std::move(filter);
    return source;
  }
  data_grid::VuduriTableSource sqlSource(std::string query) {
    data_grid::VuduriTableSource source;
    source.room = &room();
    source.sqlQuery = std::move(query);
    return source;
  }

  // Until the loader has stopped loading and reading.
  static void settle(const data_grid::VuduriTableLoader& loader) {
    EXPECT_TRUE(pumpUntil([&] { return !loader.isLoading() && !loader.isStreaming(); }));
  }

  // The preview of the cell at (column, row), "<none>" without a cell.
  static std::string cellText(const data_grid::VuduriTableLoader& loader, std::int64_t column, std::int64_t row) {
    const auto& controller = loader.controller();
    if (!controller) return "<no controller>";
    const auto cell = controller->cellsController().cellMatrixReadOnly().elementAt(column, row);
    const auto* shared = data_grid::asSharedCell(cell.get());
    return shared ? shared->preview().toStdString() : "<none>";
  }
  // The previews of one column over rows [0, rows).
  static std::vector<std::string> columnTexts(const data_grid::VuduriTableLoader& loader, std::int64_t column,
                                              std::int64_t rows) {
    std::vector<std::string> out;
    for (std::int64_t y = 0; y < rows; ++y) out.push_back(cellText(loader, column, y));
    return out;
  }

  // "search" windows read so far, as (offset, limit).
  std::vector<std::pair<std::int64_t, std::int64_t>> windowsRead() const {
    std::vector<std::pair<std::int64_t, std::int64_t>> out;
    for (const auto& start : toolkit.searches()) {
      out.emplace_back(start.value("offset", Json(-1)).get<std::int64_t>(), start.value("limit", Json(-1)).get<std::int64_t>());
    }
    return out;
  }

  static ArrowField field(const char* name, const char* type, ArrowMetadata metadata = {}) {
    return ArrowField(name, parseArrowDataType(type), true, std::move(metadata));
  }

  // Rows "r0" … of a table (id, type, n).
  static TestRows keyedRows(int count, const std::string& type = "note") {
    TestRows rows;
    for (int i = 0; i < count; ++i) rows.push_back({"r" + std::to_string(i), type, i});
    return rows;
  }
  static ArrowSchema keyedSchema() {
    return ArrowSchema({field("id", "utf8"), field("type", "utf8"), field("n", "int32")});
  }

  TestDatasetToolkit toolkit{host};
};

}  // namespace tandrel::testing
