/*
 * Parses a created key, reading "id" and "description" only to check them before they are dropped.
 */
#include "tandrel/account/records/account_keys_records.h"

#include "tandrel/common/record_reader.h"

namespace tandrel {

ApiKeyInfo ApiKeyInfo::fromJson(const Json& object) {
  RecordReader r(object);
  (void)r.text("id");
  auto name = r.text("name");
  (void)r.optText("description");
  return {std::move(name), r.text("value")};
}

}  // namespace tandrel
