#pragma once

// Record batches, tables and schema-only IPC bytes.
//
// An `ArrowRecordBatch` is a cheap handle in one of three states: IPC bytes
// only (as received from the dataset service), a schema and columns (built in
// memory, or produced by the decoder), or bytes with the table decoded from
// them. Decoding happens on the first call of `schema`, `columns`, `length`
// or `toRows`; the result is cached and shared by every copy of the handle. A
// failed decode caches nothing, so the next access fails the same way.
// Decoded arrays are views of the bytes: reading one cell converts one cell.

#include "arrow/arrays.h"
#include "arrow/data_types.h"
#include "arrow/values.h"

#include <QByteArray>

#include <memory>
#include <optional>
#include <vector>

namespace tandrel {

class ArrowTable;

class ArrowRecordBatch final {
public:
  // Holds nothing; every access fails as for a batch without bytes.
  ArrowRecordBatch();
  // A batch received as IPC stream bytes (not decoded yet).
  [[nodiscard]] static ArrowRecordBatch fromIpcBytes(QByteArray bytes);
  // A batch of columns, one per schema field, in schema order.
  ArrowRecordBatch(ArrowSchema schema, std::vector<ArrowArrayPtr> columns);

  // The stored schema, else that of the decoded table.
  [[nodiscard]] const ArrowSchema& schema() const;
  // The stored columns, else those of the first batch in the bytes (none
  // when the stream holds no record batch).
  [[nodiscard]] const std::vector<ArrowArrayPtr>& columns() const;
  // 0 without columns, else the length of the first column.
  [[nodiscard]] std::int64_t length() const;
  // Rows of the stored columns, else of every record batch in the bytes.
  [[nodiscard]] std::vector<ArrowRow> toRows() const;

  [[nodiscard]] bool hasIpcBytes() const;
  // The stored bytes; for a batch of columns, a stream of schema,
  // dictionaries and this one batch, encoded again at each call.
  [[nodiscard]] QByteArray ipcBytes() const;

  // The table decoded from the bytes (cached). ArrowIpcFormatException "record
  // batch was created from native columns and has not been serialized" for a
  // batch without bytes; the reader's errors otherwise.
  [[nodiscard]] const ArrowTable& decodedTable() const;

private:
  struct State;
  std::shared_ptr<State> state_;
};

class ArrowTable final {
public:
  ArrowTable(ArrowSchema schema, std::vector<ArrowRecordBatch> batches)
      : schema_(std::move(schema)), batches_(std::move(batches)) {}
  [[nodiscard]] const ArrowSchema& schema() const { return schema_; }
  [[nodiscard]] const std::vector<ArrowRecordBatch>& batches() const { return batches_; }
  // The rows of every batch in order.
  [[nodiscard]] std::vector<ArrowRow> toRows() const;

private:
  ArrowSchema schema_;
  std::vector<ArrowRecordBatch> batches_;
};

// The bytes of an IPC stream that holds only a schema message.
class ArrowIpcSchema final {
public:
  explicit ArrowIpcSchema(QByteArray bytes) : bytes_(std::move(bytes)) {}
  // The schema-only stream of `schema`.
  [[nodiscard]] static ArrowIpcSchema fromSchema(const ArrowSchema& schema);

  [[nodiscard]] const QByteArray& bytes() const { return bytes_; }
  // Parses the bytes at each call.
  [[nodiscard]] ArrowSchema schema() const;

private:
  QByteArray bytes_;
};

// Row i maps each column's name, in column order, to cell i (null past the
// end of a shorter column); the first column's length is the row count, and
// a repeated name keeps its first position and takes the later column.
[[nodiscard]] std::vector<ArrowRow> arrowRowsFromColumns(const std::vector<ArrowArrayPtr>& columns);

}  // namespace tandrel
