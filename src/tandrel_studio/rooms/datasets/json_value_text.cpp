/*
 * Turns JSON into indented text, dumping strictly first and replacing invalid UTF-8 only when that
 * throws.
 */
#include "tandrel_studio/rooms/datasets/json_value_text.h"

namespace tandrel::studio {

QString jsonValueToString(const Json& value) {
  try {
    return QString::fromStdString(value.dump(2));
  } catch (const Json::exception&) {
    return QString::fromStdString(value.dump(2, ' ', false, Json::error_handler_t::replace));
  }
}

}  // namespace tandrel::studio
