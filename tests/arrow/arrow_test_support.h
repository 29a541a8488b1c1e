#pragma once

// Helpers of the Arrow tests: files, processes (node peers, the arrow_ipc
// tool) and byte builders for hand-made IPC streams.

#include "arrow/record_batch.h"
#include "core/json.h"

#include <QByteArray>

#include <cstdint>
#include <string>
#include <vector>

namespace tandrel::testing {

[[nodiscard]] QByteArray readBinaryFile(const std::string& path);
void writeBinaryFile(const std::string& path, const QByteArray& bytes);

struct ProcessResult {
  int exitCode = -1;
  QByteArray out;
  QByteArray err;
};

// Runs a program to completion (real-time bound of two minutes), feeding
// `input` to its standard input.
[[nodiscard]] ProcessResult runProcess(const std::string& program, const std::vector<std::string>& arguments,
                                       const QByteArray& input = {}, const std::vector<std::string>& environment = {});

// Runs `node tests/arrow/<script> arguments...`.
[[nodiscard]] ProcessResult runNodeScript(const std::string& script, const std::vector<std::string>& arguments,
                                          const QByteArray& input = {});

// The rows of every batch in the stream, in their JSON form.
[[nodiscard]] Json rowsJson(const QByteArray& stream);

// Little-endian byte builder for hand-made messages.
class Bytes final {
public:
  Bytes& u8(std::uint8_t v);
  Bytes& i16(std::int16_t v);
  Bytes& i32(std::int32_t v);
  Bytes& u32(std::uint32_t v);
  Bytes& i64(std::int64_t v);
  Bytes& raw(const QByteArray& bytes);
  Bytes& zeros(int count);
  Bytes& padTo(int alignment);
  [[nodiscard]] const QByteArray& bytes() const { return bytes_; }
  [[nodiscard]] int size() const { return int(bytes_.size()); }

private:
  QByteArray bytes_;
};

}  // namespace tandrel::testing

#include "arrow/flatbuffer_builder.h"

#include <functional>
#include <optional>

namespace tandrel::testing {

// Little-endian values as bytes.
template <class T>
[[nodiscard]] QByteArray le(std::initializer_list<T> values) {
  QByteArray out;
  for (T v : values) out.append(reinterpret_cast<const char*>(&v), sizeof v);
  return out;
}
// A validity bitmap (least significant bit first).
[[nodiscard]] QByteArray bitmap(std::initializer_list<int> bits);

// A record batch body: buffers placed 8-aligned, their ranges recorded.
class IpcBody final {
public:
  IpcBody& add(const QByteArray& buffer);
  [[nodiscard]] const QByteArray& bytes() const { return bytes_; }
  [[nodiscard]] const std::vector<std::pair<std::int64_t, std::int64_t>>& ranges() const { return ranges_; }

private:
  QByteArray bytes_;
  std::vector<std::pair<std::int64_t, std::int64_t>> ranges_;
};

struct TestBatch {
  std::int64_t length = 0;
  std::vector<std::pair<std::int64_t, std::int64_t>> nodes;
  IpcBody body;
  std::optional<std::vector<std::pair<std::int64_t, std::int64_t>>> buffers;  // replaces body ranges
  std::optional<std::vector<std::int64_t>> variadicBufferCounts;
  std::optional<std::pair<int, int>> compression;  // codec, method
};

[[nodiscard]] QByteArray schemaFrame(const ArrowSchema& schema);
[[nodiscard]] QByteArray recordBatchFrame(const TestBatch& batch);
// `data` false leaves out the nested record batch.
[[nodiscard]] QByteArray dictionaryBatchFrame(std::int64_t id, const TestBatch& batch, bool isDelta,
                                              bool data = true);
[[nodiscard]] QByteArray endOfStream();
// Frames metadata (and a body) as the writer does.
[[nodiscard]] QByteArray frame(const std::vector<std::uint8_t>& metadata, const QByteArray& body = {});

// A schema field written field by field, for tables that leave parameters out.
struct RawField {
  std::string name;
  std::uint8_t typeTag = 0;
  // Writes the type table (none when it returns nullopt).
  std::function<std::optional<std::int64_t>(arrow_fb::ForwardBuilder&)> typeTable;
  std::vector<RawField> children;
  std::function<std::optional<std::int64_t>(arrow_fb::ForwardBuilder&)> dictionary;
  bool nullable = true;
};
[[nodiscard]] QByteArray rawSchemaFrame(const std::vector<RawField>& fields);

}  // namespace tandrel::testing

#include "arrow/exceptions.h"

namespace tandrel::testing {

// The message of the ArrowIpcFormatException that `run` throws; "no error"
// or "<other> what()" otherwise.
template <class F>
[[nodiscard]] std::string ipcErrorOf(F&& run) {
  try {
    run();
  } catch (const ArrowIpcFormatException& error) {
    return error.message();
  } catch (const std::exception& error) {
    return std::string("<other> ") + error.what();
  }
  return "no error";
}

// The one-column int32 schema "a" and the batch 1, null, 3 of it.
[[nodiscard]] ArrowSchema int32Schema();
[[nodiscard]] TestBatch int32Batch();

}  // namespace tandrel::testing
