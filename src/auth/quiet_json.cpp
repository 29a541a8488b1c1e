/*
 * Rebuilds the JSON library's parse failures as FormatErrors that carry the caller's label and at
 * most a byte position, because the library's own message can quote the input.
 */
#include "auth/quiet_json.h"

#include "core/errors.h"

namespace tandrel::auth {

Json parseJsonQuietly(std::string_view text, const std::string& what) {
  try {
    return json::parseWithinDepth(text);
  } catch (const FormatError& e) {
    throw FormatError(what + " is not valid JSON (" + e.what() + ")");
  } catch (const Json::parse_error& e) {
    throw FormatError(what + " is not valid JSON (at byte " + std::to_string(e.byte) + ")");
  } catch (const Json::exception&) {
    throw FormatError(what + " is not valid JSON");
  }
}

}  // namespace tandrel::auth
