// Command-line access to the Arrow IPC reader (and writer) for tests.

#include "arrow/exceptions.h"
#include "arrow/record_batch.h"
#include "core/json.h"

#include <QFile>

#include <cstdio>
#include <exception>
#include <iostream>
#include <string>

namespace {

using namespace tandrel;

int usage() {
  std::cerr << "usage: arrow_ipc rows FILE | arrow_ipc schema FILE | arrow_ipc write < JSON > STREAM\n";
  return 2;
}

QByteArray readFile(const char* path) {
  QFile file(QString::fromLocal8Bit(path));
  if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error(std::string("cannot read ") + path);
  return file.readAll();
}

int rows(const char* path) {
  const auto batch = ArrowRecordBatch::fromIpcBytes(readFile(path));
  Json out = Json::array();
  for (const auto& row : batch.toRows()) out.push_back(row.toJson());
  std::cout << json::dump(out) << "\n";
  return 0;
}

int schema(const char* path) {
  const auto batch = ArrowRecordBatch::fromIpcBytes(readFile(path));
  for (const auto& field : batch.schema().fields()) {
    std::cout << field.name() << " " << field.type()->className() << (field.nullable() ? "" : " not null") << "\n";
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage();
  const std::string command = argv[1];
  try {
    if (command == "rows" && argc == 3) return rows(argv[2]);
    if (command == "schema" && argc == 3) return schema(argv[2]);
    return usage();
  } catch (const std::exception& error) {
    std::cerr << error.what() << "\n";
    return 1;
  }
}
