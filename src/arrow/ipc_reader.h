#pragma once

// The Arrow IPC stream reader: framing (with or without continuation
// markers), the schema, dictionary batches (with deltas), record batches and
// LZ4-frame or Zstandard bodies. Every size, count and offset from the stream
// is checked before anything is allocated or read; failures are
// ArrowIpcFormatException (reads of buffer contents past their end while a
// cell is decoded: RangeError). Buffers stay windows of `bytes`.

#include "arrow/record_batch.h"

#include <QByteArray>

namespace tandrel {

// Field nesting deeper than this fails the read.
inline constexpr int kMaxArrowFieldDepth = 64;
// A schema with more fields than this, children included, fails the read.
inline constexpr std::int64_t kMaxArrowSchemaFields = 100000;
// Decimal scales beyond ±this fail the read (a cell's text has that many
// digits).
inline constexpr int kMaxArrowDecimalScale = 1024;
// A dictionary delta is materialised; a result longer than this fails.
inline constexpr std::int64_t kMaxArrowDictionaryDeltaLength = std::int64_t(1) << 24;

// The whole stream: schema, dictionaries and every record batch in order.
[[nodiscard]] ArrowTable readArrowIpcStream(const QByteArray& bytes);

// The schema of bytes whose first message is a schema (nothing after it is
// looked at).
[[nodiscard]] ArrowSchema readArrowIpcSchema(const QByteArray& bytes);

}  // namespace tandrel
