// Fuzzes the YAML loader: any text must load or fail with the reader's own
// errors. Round trip: the JSON value of a text, written back as YAML flow
// text (JSON with YAML's own escapes), loads as the same JSON.

#include "core/errors.h"
#include "fuzz_support.h"
#include "yaml/load_yaml.h"

#include <algorithm>
#include <cstdio>

namespace {

using tandrel::Json;

void appendQuoted(std::string& out, const std::string& text) {
  out += '"';
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
      out += char(c);
      ++i;
      continue;
    }
    if (c < 0x80) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\x%02X", c);
      out += escape;
      ++i;
      continue;
    }
    // The text is UTF-8 (the loader checked it): one code point, escaped.
    const int length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
    std::uint32_t cp = c & (0xFF >> (length + 1));
    for (int k = 1; k < length; ++k) cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    char escape[12];
    std::snprintf(escape, sizeof escape, "\\U%08X", unsigned(cp));
    out += escape;
    i += std::size_t(length);
  }
  out += '"';
}

std::size_t depthOf(const Json& value) {
  std::size_t deepest = 0;
  if (value.is_structured()) {
    for (const auto& item : value) deepest = std::max(deepest, depthOf(item));
    return deepest + 1;
  }
  return 0;
}

void appendYaml(std::string& out, const Json& value) {
  switch (value.type()) {
    case Json::value_t::string: appendQuoted(out, value.get_ref<const std::string&>()); return;
    case Json::value_t::array: {
      out += '[';
      bool first = true;
      for (const auto& item : value) {
        if (!first) out += ", ";
        first = false;
        appendYaml(out, item);
      }
      out += ']';
      return;
    }
    case Json::value_t::object: {
      out += '{';
      bool first = true;
      for (const auto& [key, item] : value.items()) {
        if (!first) out += ", ";
        first = false;
        appendQuoted(out, key);
        out += ": ";
        appendYaml(out, item);
      }
      out += '}';
      return;
    }
    default: out += tandrel::json::dump(value); return;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto text = tandrel::fuzz::text(data, size);
  try {
    const auto value = tandrel::loadYaml(text);
    (void)value.toString();
  } catch (const tandrel::Error&) {
  }
  Json json;
  try {
    json = tandrel::loadYamlAsJson(text);
  } catch (const tandrel::Error&) {
    return 0;
  }
  // Near the nesting limit, the flow form (which nests its brackets as well
  // as its values) may be refused where the block form was not.
  if (depthOf(json) > 256) return 0;
  std::string again;
  appendYaml(again, json);
  Json reloaded;
  try {
    reloaded = tandrel::loadYamlAsJson(again);
  } catch (const tandrel::Error& e) {
    tandrel::fuzz::roundTripBroken("YAML text of a loaded value", again, e.what());
  }
  tandrel::fuzz::expectSame("YAML -> JSON -> YAML", tandrel::json::dump(json), tandrel::json::dump(reloaded));
  return 0;
}
