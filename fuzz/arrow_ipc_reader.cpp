// Fuzzes the Arrow IPC stream reader: any input must decode or fail with the
// reader's own errors, never crash, hang or trip a sanitizer. Cells are read
// the way a grid reads them: a window of each column (one cell may hold up
// to a million values, so the window is kept small).

#include "arrow/exceptions.h"
#include "arrow/ipc_reader.h"
#include "core/errors.h"
#include "fuzz_support.h"

#include <cstddef>
#include <cstdint>

namespace {

void readCells(const tandrel::ArrowArray& column) {
  const std::int64_t length = column.length();
  for (std::int64_t i = 0; i < length && i < 16; ++i) {
    try {
      (void)tandrel::json::dump(column.at(i).toJson());
      (void)column.isNull(i);
    } catch (const tandrel::ArrowIpcFormatException&) {
    } catch (const tandrel::Error&) {
    }
  }
  if (length > 16) {
    try {
      (void)column.at(length - 1).toJson();
    } catch (const tandrel::ArrowIpcFormatException&) {
    } catch (const tandrel::Error&) {
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
  try {
    const tandrel::ArrowTable table = tandrel::readArrowIpcStream(bytes);
    for (const auto& batch : table.batches()) {
      for (const auto& column : batch.columns()) readCells(*column);
    }
  } catch (const tandrel::ArrowIpcFormatException&) {
  } catch (const tandrel::Error&) {
  }
  try {
    (void)tandrel::readArrowIpcSchema(bytes);
  } catch (const tandrel::ArrowIpcFormatException&) {
  } catch (const tandrel::Error&) {
  }
  return 0;
}
