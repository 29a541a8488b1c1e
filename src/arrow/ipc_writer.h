#pragma once

// The Arrow IPC stream writer: schema-only streams, and streams of one record
// batch (schema, one DictionaryBatch per dictionary the batch uses, the
// RecordBatch, the end-of-stream marker). Bodies are never compressed, no
// delta dictionaries are written, and everything is little-endian. Metadata
// lengths, bodies and buffer offsets are all multiples of 8.

#include "arrow/arrays.h"
#include "arrow/data_types.h"

#include <QByteArray>
#include <QByteArrayView>

#include <cstdint>
#include <utility>
#include <vector>

namespace tandrel {

// The layout of one encoded batch: its row count, field nodes (length, null
// count), buffer ranges (offset, length) and the size of the body, whose
// bytes the encoder wrote where it was told to (`ArrowBatchEncoder`).
struct ArrowEncodedBatch {
  std::int64_t length = 0;
  std::vector<std::pair<std::int64_t, std::int64_t>> nodes;
  std::vector<std::pair<std::int64_t, std::int64_t>> buffers;
  std::vector<std::int64_t> variadicBufferCounts;
  std::int64_t bodyLength = 0;
};

// The stream of the schema message alone.
[[nodiscard]] QByteArray writeArrowIpcSchema(const ArrowSchema& schema);

// The stream of one batch of `columns` (one per schema field, checked by name
// and length); the schema's types are the ones encoded.
[[nodiscard]] QByteArray writeArrowIpcRecordBatch(const ArrowSchema& schema, const std::vector<ArrowArrayPtr>& columns);

namespace arrow_ipc {

// Message FlatBuffers, unpadded.
[[nodiscard]] std::vector<std::uint8_t> schemaMessage(const ArrowSchema& schema);
[[nodiscard]] std::vector<std::uint8_t> recordBatchMessage(const ArrowEncodedBatch& batch);
[[nodiscard]] std::vector<std::uint8_t> dictionaryBatchMessage(std::int64_t id, const ArrowEncodedBatch& batch);

// Frames one message: continuation marker, padded metadata length, metadata
// padded to 8, then the body (if any) padded to 8.
void appendMessage(QByteArray& out, const std::vector<std::uint8_t>& metadata, QByteArrayView body = {});
void appendEndOfStream(QByteArray& out);

}  // namespace arrow_ipc
}  // namespace tandrel
