/*
 * Answers each query on a batch from the stored schema and columns if they exist, and otherwise
 * from a table decoded out of the IPC bytes. schema(), columns() and toRows() fall back on
 * decodedTable(), which runs the reader on first need and keeps the result in the State that
 * copies share. Rows are finally built by arrowRowsFromColumns, one batch at a time, and
 * ArrowTable::toRows joins them.
 */
#include "arrow/record_batch.h"

#include "arrow/exceptions.h"
#include "arrow/ipc_reader.h"
#include "arrow/ipc_writer.h"

namespace tandrel {

struct ArrowRecordBatch::State {
  // An empty optional means absent, which differs from present but empty: a zero-length byte array
  // still goes to the reader.
  std::optional<QByteArray> bytes;
  std::optional<ArrowSchema> schema;
  std::optional<std::vector<ArrowArrayPtr>> columns;
  // Once set it is not replaced, so references returned by schema() and columns() hold as long as
  // some handle keeps this State alive.
  std::shared_ptr<const ArrowTable> decoded;
};

ArrowRecordBatch::ArrowRecordBatch() : state_(std::make_shared<State>()) {}

ArrowRecordBatch ArrowRecordBatch::fromIpcBytes(QByteArray bytes) {
  ArrowRecordBatch batch;
  batch.state_->bytes = std::move(bytes);
  return batch;
}

ArrowRecordBatch::ArrowRecordBatch(ArrowSchema schema, std::vector<ArrowArrayPtr> columns)
    : state_(std::make_shared<State>()) {
  state_->schema = std::move(schema);
  state_->columns = std::move(columns);
}

const ArrowTable& ArrowRecordBatch::decodedTable() const {
  if (state_->decoded) return *state_->decoded;
  if (!state_->bytes) {
    throw ArrowIpcFormatException("record batch was created from native columns and has not been serialized");
  }
  state_->decoded = std::make_shared<const ArrowTable>(readArrowIpcStream(*state_->bytes));
  return *state_->decoded;
}

const ArrowSchema& ArrowRecordBatch::schema() const {
  if (state_->schema) return *state_->schema;
  return decodedTable().schema();
}

const std::vector<ArrowArrayPtr>& ArrowRecordBatch::columns() const {
  // The method returns a reference, so the empty answer needs an object that outlives the call.
  static const std::vector<ArrowArrayPtr> none;
  if (state_->columns) return *state_->columns;
  const ArrowTable& table = decodedTable();
  if (table.batches().empty()) return none;
  // For a stream with batches of 3 and 2 rows, length() therefore gives 3 while toRows() gives 5.
  return table.batches().front().columns();
}

std::int64_t ArrowRecordBatch::length() const {
  const auto& cols = columns();
  return cols.empty() ? 0 : cols.front()->length();
}

std::vector<ArrowRow> ArrowRecordBatch::toRows() const {
  if (state_->columns) return arrowRowsFromColumns(*state_->columns);
  return decodedTable().toRows();
}

bool ArrowRecordBatch::hasIpcBytes() const { return state_->bytes.has_value(); }

QByteArray ArrowRecordBatch::ipcBytes() const {
  if (state_->bytes) return *state_->bytes;
  return writeArrowIpcRecordBatch(schema(), columns());
}

std::vector<ArrowRow> ArrowTable::toRows() const {
  std::vector<ArrowRow> rows;
  for (const auto& batch : batches_) {
    auto more = batch.toRows();
    if (rows.empty()) {
      rows = std::move(more);
    } else {
      rows.insert(rows.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
    }
  }
  return rows;
}

ArrowSchema ArrowIpcSchema::schema() const { return readArrowIpcSchema(bytes_); }

ArrowIpcSchema ArrowIpcSchema::fromSchema(const ArrowSchema& schema) { return ArrowIpcSchema(writeArrowIpcSchema(schema)); }

std::vector<ArrowRow> arrowRowsFromColumns(const std::vector<ArrowArrayPtr>& columns) {
  std::vector<ArrowRow> rows;
  if (columns.empty()) return rows;
  // Names once per batch: a repeated name maps to the slot of its first use.
  auto names = std::make_shared<std::vector<std::string>>();
  std::vector<std::size_t> slotOf;
  for (const auto& column : columns) {
    std::size_t slot = names->size();
    // Columns named a, b, a give names {a, b} and slotOf {0, 1, 0}.
    for (std::size_t i = 0; i < names->size(); ++i) {
      if ((*names)[i] == column->name()) {
        slot = i;
        break;
      }
    }
    if (slot == names->size()) names->push_back(column->name());
    slotOf.push_back(slot);
  }
  // The rows of this call share one name list, const from here on.
  std::shared_ptr<const std::vector<std::string>> shared = std::move(names);
  const std::int64_t count = columns.front()->length();
  rows.reserve(std::size_t(count));
  for (std::int64_t i = 0; i < count; ++i) {
    std::vector<ArrowValue> values(shared->size());
    for (std::size_t c = 0; c < columns.size(); ++c) {
      // Columns write in order, so a later one replaces an earlier one in the same slot, even with
      // null.
      if (i < columns[c]->length()) values[slotOf[c]] = columns[c]->at(i);
      else values[slotOf[c]] = ArrowValue();
    }
    rows.emplace_back(shared, std::move(values));
  }
  return rows;
}

}  // namespace tandrel
