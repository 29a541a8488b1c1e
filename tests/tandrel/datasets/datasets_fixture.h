#pragma once

// A started room client whose room serves the in-memory dataset toolkit,
// with helpers to read what the client sent.

#include "support/room_client_fixture.h"

#include "arrow/data_types.h"
#include "arrow/ipc_reader.h"
#include "arrow/ipc_writer.h"
#include "arrow/type_syntax.h"
#include "support/peers/test_dataset_toolkit.h"
#include "tandrel/datasets/datasets_client.h"
#include "tandrel/datasets/datasets_streams.h"

#include <gtest/gtest.h>

namespace tandrel::testing {

class DatasetsFixture : public RoomClientFixture {
protected:
  DatasetsClient& datasets() {
    if (!client) startClient();
    return client->datasets();
  }

  // The JSON arguments (or binary headers) of the last call of `tool`.
  Json argumentsOf(const std::string& tool) {
    const auto calls = host.callsOf("dataset", tool);
    if (calls.empty()) {
      ADD_FAILURE() << "no call of " << tool;
      return nullptr;
    }
    const auto& input = calls.back()->input();
    if (const auto* json = contentAs<JsonContent>(input)) return json->json();
    if (const auto* binary = contentAs<BinaryContent>(input)) return binary->headers();
    return calls.back()->arguments();
  }

  // The start chunk's headers of the last streamed call of `tool`.
  Json startOf(const std::string& tool) {
    const auto calls = host.callsOf("dataset", tool);
    if (calls.empty() || calls.back()->requestChunks().empty()) {
      ADD_FAILURE() << "no start chunk of " << tool;
      return nullptr;
    }
    return contentAs<BinaryContent>(calls.back()->requestChunks().front())->headers();
  }

  // A tool that answers every call with `content`.
  void answer(const std::string& tool, ContentPtr content) {
    host.addTool("dataset", tool, HostedTool::replying(std::move(content)));
  }

  static ArrowSchema peopleSchema() {
    return ArrowSchema({ArrowField("id", parseArrowDataType("utf8")), ArrowField("age", parseArrowDataType("int32"))});
  }
  static TestRows peopleRows() {
    return {{"a", 30}, {"b", 41}, {"c", 52}, {"d", nullptr}, {"e", 7}};
  }

  TestDatasetToolkit toolkit{host};
};

// The "id" column of every row.
inline std::vector<std::string> idsOf(const std::vector<ArrowRow>& rows) {
  std::vector<std::string> ids;
  for (const auto& row : rows) ids.push_back(row["id"].text());
  return ids;
}

}  // namespace tandrel::testing
