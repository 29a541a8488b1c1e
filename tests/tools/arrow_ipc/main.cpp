// Command-line access to the Arrow IPC reader (and writer) for tests.

#include "arrow/arrays.h"
#include "arrow/exceptions.h"
#include "arrow/record_batch.h"
#include "arrow/type_syntax.h"
#include "core/errors.h"
#include "core/json.h"

#include <QFile>

#include <cstdio>
#include <exception>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using namespace tandrel;

// Exit code 2 marks a wrong command line; failures while working give 1.
int usage() {
  std::cerr << "usage: arrow_ipc rows FILE | arrow_ipc schema FILE | arrow_ipc write < JSON > STREAM\n";
  return 2;
}

// A file that cannot be opened throws, which main() turns into a message and exit code 1.
QByteArray readFile(const char* path) {
  QFile file(QString::fromLocal8Bit(path));
  if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error(std::string("cannot read ") + path);
  return file.readAll();
}

// Prints one JSON array after every row has been converted, so a file that fails to decode leaves
// standard output empty.
int rows(const char* path) {
  const auto batch = ArrowRecordBatch::fromIpcBytes(readFile(path));
  Json out = Json::array();
  for (const auto& row : batch.toRows()) out.push_back(row.toJson());
  std::cout << json::dump(out) << "\n";
  return 0;
}

int schema(const char* path) {
  std::cout << formatArrowSchema(ArrowRecordBatch::fromIpcBytes(readFile(path)).schema()) << "\n";
  return 0;
}

// {"schema": [{"name", "type": type text, "nullable"}], "rows": [{name: value}]}
// with values in the JSON form of cell values.
int write() {
  const std::string input((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
  const Json document = json::parse(input);
  std::vector<ArrowField> fields;
  for (const auto& entry : json::reqArray(document, "schema")) {
    // A field without "nullable" counts as nullable.
    const bool nullable = json::optBool(entry, "nullable").value_or(true);
    fields.emplace_back(json::reqString(entry, "name"), parseArrowDataType(json::reqString(entry, "type")), nullable);
  }
  const Json& rows = json::reqArray(document, "rows");
  std::vector<ArrowArrayPtr> columns;
  // Turns rows into columns. For fields a and b, the rows {"a": 1} and {"b": 2} give a = [1,
  // empty] and b = [empty, 2]. Keys that the schema does not name are ignored.
  for (const auto& field : fields) {
    std::vector<ArrowValue> values;
    values.reserve(rows.size());
    for (const auto& row : rows) {
      if (!row.is_object()) throw TypeError("every row must be an object");
      const auto cell = row.find(field.name());
      values.push_back(cell == row.end() ? ArrowValue() : ArrowValue::fromJson(*cell));
    }
    columns.push_back(std::make_shared<ArrowValueArray>(field, std::move(values)));
  }
  // The fields are moved only here, because the loop above still reads them.
  const QByteArray bytes = ArrowRecordBatch(ArrowSchema(std::move(fields)), std::move(columns)).ipcBytes();
  std::cout.write(bytes.constData(), bytes.size());
  std::cout.flush();
  return 0;
}

}  // namespace

// The count is checked before argv[1] is read. Each command also needs its exact number of
// arguments, so "write" with a file name prints the usage text.
int main(int argc, char** argv) {
  if (argc < 2) return usage();
  const std::string command = argv[1];
  try {
    if (command == "rows" && argc == 3) return rows(argv[2]);
    if (command == "schema" && argc == 3) return schema(argv[2]);
    if (command == "write" && argc == 2) return write();
    return usage();
  } catch (const std::exception& error) {
    std::cerr << error.what() << "\n";
    return 1;
  }
}
