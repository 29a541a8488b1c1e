/*
 * Builds deterministic Arrow test data: cell values depend only on the row number, so every run
 * measures the same input. Both generators fill one vector of cells per field, row by row, and
 * wrap each vector with its field as a column. One then serializes batch after batch and splices
 * the results into a single IPC stream; the other returns its batch unserialized.
 */
#include "bench_streams.h"

#include "arrow/ipc_writer.h"
#include "arrow/type_syntax.h"

#include <cstring>

namespace tandrel::bench {

namespace {

ArrowArrayPtr column(const ArrowField& field, std::vector<ArrowValue> values) {
  return std::make_shared<ArrowValueArray>(field, std::move(values));
}

// Pads with dots to a fixed 16 characters, so 42 gives "row-42" and ten dots. Numbers beyond 12
// digits would be cut.
std::string label(std::int64_t i) {
  std::string text = "row-" + std::to_string(i);
  text.resize(16, '.');
  return text;
}

}  // namespace

QByteArray readBenchStream(std::int64_t targetBytes) {
  const ArrowSchema schema({ArrowField("id", parseArrowDataType("int64")), ArrowField("x", parseArrowDataType("float64")),
                            ArrowField("name", parseArrowDataType("utf8")),
                            ArrowField("tags", parseArrowDataType("list<int64>")),
                            ArrowField("score", parseArrowDataType("float64"))});
  constexpr std::int64_t kRows = 65536;
  QByteArray out;
  for (std::int64_t batch = 0; out.size() < targetBytes; ++batch) {
    std::vector<ArrowValue> ids, xs, names, tags, scores;
    for (std::int64_t r = 0; r < kRows; ++r) {
      // Numbering runs on across batches: row 0 of batch 1 is 65536, so ids and names don't
      // repeat.
      const std::int64_t i = batch * kRows + r;
      ids.emplace_back(BigInt(i));
      xs.emplace_back(double(i) * 0.5);
      names.emplace_back(label(i));
      ArrowValue::List items;
      // List lengths cycle from 0 to 7: row 8 gets an empty list, row 10 gets [10, 11].
      for (std::int64_t k = 0; k < i % 8; ++k) items.emplace_back(BigInt(i + k));
      tags.push_back(ArrowValue::list(std::move(items)));
      scores.push_back(i % 7 == 3 ? ArrowValue() : ArrowValue(double(i % 1000) / 8));
    }
    const auto& f = schema.fields();
    const QByteArray stream = writeArrowIpcRecordBatch(
        schema, {column(f[0], std::move(ids)), column(f[1], std::move(xs)), column(f[2], std::move(names)),
                 column(f[3], std::move(tags)), column(f[4], std::move(scores))});
    // Keep the schema message once, then every batch's messages, then one end marker.
    std::int32_t schemaLength;
    // An IPC message opens with a 4-byte continuation marker, then the 4-byte length of its
    // metadata, padding included.
    std::memcpy(&schemaLength, stream.constData() + 4, 4);
    // A schema message has no body, so marker, length and metadata are all there is to skip.
    const qsizetype start = out.isEmpty() ? 0 : 8 + schemaLength;
    // The last 8 bytes are this batch's own end marker; left in, it would stop a reader after the
    // first batch.
    out.append(stream.mid(start, stream.size() - 8 - start));
  }
  arrow_ipc::appendEndOfStream(out);
  return out;
}

ArrowRecordBatch mixedBatch(std::int64_t rows) {
  const std::vector<ArrowField> fields = {
      ArrowField("id", parseArrowDataType("int64")),
      ArrowField("x", parseArrowDataType("float64")),
      ArrowField("name", parseArrowDataType("utf8")),
      ArrowField("flag", parseArrowDataType("bool")),
      ArrowField("at", parseArrowDataType("timestamp[us, \"UTC\"]")),
      ArrowField("n", parseArrowDataType("int32")),
      ArrowField("kind", parseArrowDataType("dictionary<int32, utf8>")),
      ArrowField("tags", parseArrowDataType("list<int32>")),
      ArrowField("pair", parseArrowDataType("struct<a float64, b utf8>")),
  };
  // Indexed in step with the fields above; reordering one means reordering the other.
  std::vector<std::vector<ArrowValue>> values(fields.size());
  static const char* kinds[] = {"alpha", "beta", "gamma", "delta"};
  for (std::int64_t i = 0; i < rows; ++i) {
    values[0].emplace_back(BigInt(i));
    values[1].emplace_back(double(i) / 3);
    values[2].emplace_back(label(i));
    values[3].emplace_back(i % 3 == 0);
    values[4].emplace_back(ArrowTimestampValue(ArrowTimeUnit::microsecond, 1'700'000'000'000'000 + i));
    // Null in every fifth row, starting with row 0.
    values[5].emplace_back(i % 5 == 0 ? ArrowValue() : ArrowValue(std::int64_t(i % 100000)));
    // Cells hold the text itself, four distinct strings in rotation, although the column type is a
    // dictionary.
    values[6].emplace_back(kinds[i % 4]);
    ArrowValue::List items;
    for (std::int64_t k = 0; k < i % 5; ++k) items.emplace_back(std::int64_t(k));
    values[7].push_back(ArrowValue::list(std::move(items)));
    values[8].push_back(ArrowValue::map({{"a", double(i)}, {"b", "pair"}}));
  }
  std::vector<ArrowArrayPtr> columns;
  for (std::size_t c = 0; c < fields.size(); ++c) columns.push_back(column(fields[c], std::move(values[c])));
  return ArrowRecordBatch(ArrowSchema(fields), std::move(columns));
}

}  // namespace tandrel::bench
