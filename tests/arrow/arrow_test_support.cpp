/*
 * Supports the Arrow tests by running peer programs and by building IPC streams, well-formed or
 * deliberately odd. Buffers go into an IpcBody, which tracks their ranges; a TestBatch adds nodes
 * and options, and the frame functions turn it into FlatBuffers metadata followed by the body. A
 * test joins a schema frame, batch frames and the end marker into one stream, which rowsJson can
 * decode or runProcess can feed to another program. Field descriptions take a separate path
 * through rawSchemaFrame, which bypasses the schema writer.
 */
#include "arrow_test_support.h"

#include "support/test_support.h"

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>

#include <stdexcept>

namespace tandrel::testing {

QByteArray readBinaryFile(const std::string& path) {
  QFile file(QString::fromStdString(path));
  if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error("cannot read " + path);
  return file.readAll();
}

void writeBinaryFile(const std::string& path, const QByteArray& bytes) {
  QFile file(QString::fromStdString(path));
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) throw std::runtime_error("cannot write " + path);
  // The QFile destructor flushes and closes the file on return, so a process started afterwards
  // can open it.
  file.write(bytes);
}

ProcessResult runProcess(const std::string& program, const std::vector<std::string>& arguments,
                         const QByteArray& input, const std::vector<std::string>& environment) {
  QProcess process;
  QStringList args;
  for (const auto& a : arguments) args << QString::fromStdString(a);
  // Entries are laid over the inherited environment, so PATH and the rest stay available unless an
  // entry replaces them.
  auto env = QProcessEnvironment::systemEnvironment();
  for (const auto& entry : environment) {
    // Splits at the first '=' so that a value may contain more of them: "A=b=c" sets A to "b=c".
    const auto at = entry.find('=');
    env.insert(QString::fromStdString(entry.substr(0, at)), QString::fromStdString(entry.substr(at + 1)));
  }
  process.setProcessEnvironment(env);
  process.start(QString::fromStdString(program), args);
  if (!process.waitForStarted(30000)) throw std::runtime_error("cannot start " + program);
  if (!input.isEmpty()) process.write(input);
  // Signals end of input once the pending bytes are written; a child that reads to the end would
  // otherwise wait until the timeout. It is needed for empty input too.
  process.closeWriteChannel();
  if (!process.waitForFinished(120000)) {
    process.kill();
    // Reaps the killed child before the exception destroys the QProcess.
    process.waitForFinished();
    throw std::runtime_error(program + " did not finish");
  }
  ProcessResult result;
  // Qt defines exitCode() only for a normal exit, so a crash is reported as -1.
  result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
  result.out = process.readAllStandardOutput();
  result.err = process.readAllStandardError();
  return result;
}

ProcessResult runNodeScript(const std::string& script, const std::vector<std::string>& arguments,
                            const QByteArray& input) {
  std::vector<std::string> args{sourceDir() + "/tests/arrow/" + script};
  args.insert(args.end(), arguments.begin(), arguments.end());
  return runProcess("node", args, input);
}

Json rowsJson(const QByteArray& stream) {
  // Starts as an array so that a stream without rows yields [] and not null.
  Json out = Json::array();
  for (const auto& row : ArrowRecordBatch::fromIpcBytes(stream).toRows()) out.push_back(row.toJson());
  return out;
}

Bytes& Bytes::u8(std::uint8_t v) {
  bytes_.append(char(v));
  return *this;
}
// Copies the value's memory as it stands, as the wider appenders below do, so little-endian output
// relies on a little-endian host: i16(4) appends 04 00.
Bytes& Bytes::i16(std::int16_t v) {
  bytes_.append(reinterpret_cast<const char*>(&v), 2);
  return *this;
}
Bytes& Bytes::i32(std::int32_t v) {
  bytes_.append(reinterpret_cast<const char*>(&v), 4);
  return *this;
}
Bytes& Bytes::u32(std::uint32_t v) {
  bytes_.append(reinterpret_cast<const char*>(&v), 4);
  return *this;
}
Bytes& Bytes::i64(std::int64_t v) {
  bytes_.append(reinterpret_cast<const char*>(&v), 8);
  return *this;
}
Bytes& Bytes::raw(const QByteArray& bytes) {
  bytes_.append(bytes);
  return *this;
}
Bytes& Bytes::zeros(int count) {
  bytes_.append(QByteArray(count, '\0'));
  return *this;
}
// Alignment counts from the start of this builder and must not be zero. Five bytes padded to 8
// gain three zeros; eight gain none.
Bytes& Bytes::padTo(int alignment) {
  while (bytes_.size() % alignment) bytes_.append('\0');
  return *this;
}

}  // namespace tandrel::testing

#include "arrow/ipc_writer.h"

namespace tandrel::testing {

QByteArray bitmap(std::initializer_list<int> bits) {
  // Rounds up to whole bytes: no bits give no bytes, eight give one, nine give two. The bits {1,
  // 0, 1} set positions 0 and 2, giving the byte 5.
  QByteArray out(qsizetype((bits.size() + 7) / 8), '\0');
  int i = 0;
  for (int bit : bits) {
    if (bit) out[i / 8] = char(out[i / 8] | (1 << (i % 8)));
    ++i;
  }
  return out;
}

IpcBody& IpcBody::add(const QByteArray& buffer) {
  // Records the offset before appending and the size before padding, so the range covers only real
  // data. Adding 1 byte and then 12 gives ranges (0, 1) and (8, 12) in a 24-byte body.
  ranges_.emplace_back(bytes_.size(), buffer.size());
  bytes_.append(buffer);
  while (bytes_.size() % 8) bytes_.append('\0');
  return *this;
}

QByteArray frame(const std::vector<std::uint8_t>& metadata, const QByteArray& body) {
  QByteArray out;
  arrow_ipc::appendMessage(out, metadata, body);
  return out;
}

QByteArray schemaFrame(const ArrowSchema& schema) { return frame(arrow_ipc::schemaMessage(schema)); }

QByteArray endOfStream() {
  QByteArray out;
  arrow_ipc::appendEndOfStream(out);
  return out;
}

namespace {

using arrow_fb::ForwardBuilder;
using arrow_fb::TableWriter;

// Writes the table ahead of its children and fills in their offsets afterwards, because
// FlatBuffers offsets are unsigned and can only point forward. Absent options leave their slots
// unset.
std::int64_t recordBatchTable(ForwardBuilder& b, const TestBatch& batch) {
  TableWriter table = b.table(5, 32, {8, 16, 20, 24, 28});
  table.setInt64(0, batch.length);
  table.setUOffset(1, b.fieldNodeVector(batch.nodes));
  // Explicit buffers are written unchecked, so a test can declare ranges that disagree with the
  // body.
  table.setUOffset(2, b.fieldNodeVector(batch.buffers ? *batch.buffers : batch.body.ranges()));
  if (batch.compression) {
    TableWriter compression = b.table(2, 8, {4, 5});
    compression.setUint8(0, std::uint8_t(batch.compression->first));
    compression.setUint8(1, std::uint8_t(batch.compression->second));
    table.setUOffset(3, compression.position());
  }
  if (batch.variadicBufferCounts) table.setUOffset(4, b.int64Vector(*batch.variadicBufferCounts));
  return table.position();
}

}  // namespace

QByteArray recordBatchFrame(const TestBatch& batch) {
  ForwardBuilder b;
  TableWriter message = b.table(4, 24, {4, 6, 8, 16});
  // In Arrow's format, 4 is metadata version V5, and the next slot's tag names the header table: 3
  // for a record batch, 2 for a dictionary batch, 1 for a schema.
  message.setInt16(0, 4);
  message.setUint8(1, 3);
  // The body length includes the padding after the last buffer.
  message.setInt64(3, batch.body.bytes().size());
  message.setUOffset(2, recordBatchTable(b, batch));
  b.setRoot(message.position());
  return frame(b.toBytes(), batch.body.bytes());
}

QByteArray dictionaryBatchFrame(std::int64_t id, const TestBatch& batch, bool isDelta, bool data) {
  ForwardBuilder b;
  TableWriter message = b.table(4, 24, {4, 6, 8, 16});
  message.setInt16(0, 4);
  message.setUint8(1, 2);
  message.setInt64(3, batch.body.bytes().size());
  TableWriter dictionary = b.table(3, 24, {8, 16, 20});
  dictionary.setInt64(0, id);
  // Without data only the nested table is left out; the body and its declared length are still
  // written.
  if (data) dictionary.setUOffset(1, recordBatchTable(b, batch));
  dictionary.setBool(2, isDelta);
  message.setUOffset(2, dictionary.position());
  b.setRoot(message.position());
  return frame(b.toBytes(), batch.body.bytes());
}

namespace {

// Declared early because fields and their child vectors recurse into each other.
std::int64_t rawField(ForwardBuilder& b, const RawField& field);

std::int64_t rawFieldVector(ForwardBuilder& b, const std::vector<RawField>& fields) {
  // Reserves a slot for each field first, then fills it once that field's table has been written
  // behind the vector.
  auto vector = b.tableVector(int(fields.size()));
  for (std::size_t i = 0; i < fields.size(); ++i) vector.set(int(i), rawField(b, fields[i]));
  return vector.position();
}

std::int64_t rawField(ForwardBuilder& b, const RawField& field) {
  TableWriter table = b.table(7, 32, {4, 8, 12, 16, 20, 24, 28});
  table.setUOffset(0, b.string(field.name));
  table.setBool(1, field.nullable);
  table.setUint8(2, field.typeTag);
  // The tag is already written, so a field can carry a type tag with no type table. The function
  // is tested before the call because invoking an empty std::function throws.
  if (field.typeTable) {
    if (auto position = field.typeTable(b)) table.setUOffset(3, *position);
  }
  if (field.dictionary) {
    if (auto position = field.dictionary(b)) table.setUOffset(4, *position);
  }
  if (!field.children.empty()) table.setUOffset(5, rawFieldVector(b, field.children));
  return table.position();
}

}  // namespace

QByteArray rawSchemaFrame(const std::vector<RawField>& fields) {
  ForwardBuilder b;
  TableWriter message = b.table(4, 24, {4, 6, 8, 16});
  message.setInt16(0, 4);
  message.setUint8(1, 1);
  // Offset 0 marks a field as absent in a FlatBuffers vtable, so the last slot takes no space in
  // the 16-byte table.
  TableWriter schema = b.table(4, 16, {4, 8, 12, 0});
  schema.setUOffset(1, rawFieldVector(b, fields));
  message.setUOffset(2, schema.position());
  b.setRoot(message.position());
  return frame(b.toBytes());
}

}  // namespace tandrel::testing

namespace tandrel::testing {

ArrowSchema int32Schema() {
  return ArrowSchema({ArrowField("a", std::make_shared<ArrowIntType>(32, true), true)});
}

TestBatch int32Batch() {
  TestBatch batch;
  batch.length = 3;
  // One node per column, as length and null count: three rows, one null. The count must match the
  // zero bits in the bitmap below.
  batch.nodes = {{3, 1}};
  // The validity bitmap comes before the values, as Arrow orders them. The null row still occupies
  // four bytes, here 0.
  batch.body.add(bitmap({1, 0, 1})).add(le<std::int32_t>({1, 0, 3}));
  return batch;
}

}  // namespace tandrel::testing
