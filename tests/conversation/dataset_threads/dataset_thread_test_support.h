#pragma once

// Rows and values for the dataset-thread tests, written as JSON.

#include "conversation/dataset_threads/dataset_chat_thread.h"
#include "conversation/dataset_threads/dataset_thread_values.h"

#include <string>

namespace tandrel::testing {

// The time of the rows below unless a test gives another.
inline constexpr Timestamp kRowTime = Timestamp::fromMillis(1'700'000'000'000);

inline ArrowValue value(const char* json) { return chat::arrowValueFromJson(Json::parse(json)); }

// A row with the given item id, sequence (null when negative) and data.
inline chat::DatasetThreadRow threadRow(const char* itemId, std::int64_t sequence, const char* dataJson,
                                        ArrowValue timestamp = ArrowValue(kRowTime)) {
  chat::DatasetThreadRow row;
  row.itemId = itemId ? ArrowValue(itemId) : ArrowValue();
  if (sequence >= 0) row.sequence = ArrowValue(sequence);
  row.timestamp = std::move(timestamp);
  row.data = value(dataJson);
  return row;
}

}  // namespace tandrel::testing
