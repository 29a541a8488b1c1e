#pragma once

// Generated Arrow data for the benchmarks.

#include "arrow/record_batch.h"

#include <QByteArray>

#include <cstdint>

namespace tandrel::bench {

// Columns id int64, x float64, name utf8, tags list<int64> and score float64
// (null in one row of seven) in batches of 65536 rows, at least
// `targetBytes` of stream, written by this writer.
[[nodiscard]] QByteArray readBenchStream(std::int64_t targetBytes);

// One batch of mixed columns: int64, float64, utf8, bool, timestamp[us],
// int32, dictionary<int32, utf8>, list<int32>, struct<a float64, b utf8>.
[[nodiscard]] ArrowRecordBatch mixedBatch(std::int64_t rows);

}  // namespace tandrel::bench
