// Fuzzes the Arrow type text parser: any text must parse or fail with
// ArrowSchemaParseException. Round trip: the canonical text of a parsed type
// parses to the same canonical text (equal types where the syntax can
// express them; formatting never fails).

#include "arrow/exceptions.h"
#include "arrow/type_syntax.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  tandrel::ArrowDataTypePtr type;
  try {
    type = tandrel::parseArrowDataType(tandrel::fuzz::text(data, size));
  } catch (const tandrel::ArrowSchemaParseException&) {
    return 0;
  }
  const std::string canonical = tandrel::formatArrowDataType(*type);
  tandrel::ArrowDataTypePtr again;
  try {
    again = tandrel::parseArrowDataType(canonical);
  } catch (const tandrel::ArrowSchemaParseException&) {
    // The forms the syntax cannot express (see type_syntax.h) need not
    // parse again.
    return 0;
  }
  tandrel::fuzz::expectSame("canonical type text", canonical, tandrel::formatArrowDataType(*again));
  return 0;
}
