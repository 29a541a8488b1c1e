/*
 * Converts Arrow cell values into text, JSON and image bytes, and byte counts into short sizes.
 * Two recursive walks do the base work: plainJsonOf builds JSON or gives none, and ownTextForm
 * writes text without needing a JSON form. The functions for cells and the viewer try JSON where
 * it fits and fall back to text. No state is kept between calls, so their order does not matter.
 */
#include "components/data_grid/dataset/value_format.h"

#include "components/data_grid/text_form.h"

#include <cmath>

namespace tandrel::data_grid {

namespace {

// Decoding to QString first makes Unicode spaces count as blank, not only the ASCII ones.
bool isBlank(std::string_view text) {
  return QString::fromUtf8(text.data(), qsizetype(text.size())).trimmed().isEmpty();
}

// Bytes of a bytes-like value (lists of integers modulo 256).
QByteArray bytesOf(const ArrowValue& value) {
  if (value.kind() == ArrowValue::Kind::bytes) return value.bytes().toByteArray();
  QByteArray bytes;
  for (const auto& item : value.items()) {
    // The mask keeps the low eight bits, so 256 becomes 0 and -1 becomes 255; an item that yields
    // no 64-bit integer becomes 0.
    bytes.append(char(std::uint8_t(item.asInt64().value_or(0) & 0xff)));
  }
  return bytes;
}

// UTF-8 with malformed sequences replaced by U+FFFD.
std::string utf8TextOf(const ArrowValue& value) { return QString::fromUtf8(bytesOf(value)).toStdString(); }

// A parse error becomes none here, so callers choose a fallback without handling exceptions.
std::optional<Json> parsedJson(const std::string& text) {
  try {
    return json::parse(text);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// The replace handler writes U+FFFD for malformed UTF-8, where the default strict handler would
// throw.
std::string indented(const Json& value) { return value.dump(2, ' ', false, Json::error_handler_t::replace); }

}  // namespace

bool isNumericValue(const ArrowValue& value) {
  using Kind = ArrowValue::Kind;
  const auto kind = value.kind();
  return kind == Kind::integer || kind == Kind::bigInteger || kind == Kind::floating;
}

bool isBytesLike(const ArrowValue& value) {
  if (value.kind() == ArrowValue::Kind::bytes) return true;
  // An empty list has no items to judge by, so it stays a list: jsonValueFromCellValue gives []
  // for it, not an empty text.
  if (value.kind() != ArrowValue::Kind::list || value.items().empty()) return false;
  for (const auto& item : value.items()) {
    if (item.kind() != ArrowValue::Kind::integer && item.kind() != ArrowValue::Kind::bigInteger) return false;
  }
  return true;
}

std::optional<Json> plainJsonOf(const ArrowValue& value) {
  using Kind = ArrowValue::Kind;
  switch (value.kind()) {
    case Kind::null: return Json(nullptr);
    case Kind::boolean: return Json(value.boolean());
    case Kind::integer: return Json(value.integer());
    case Kind::bigInteger: {
      // A JSON number of any size: parsed back as one (unsigned or double
      // beyond the signed range).
      auto parsed = parsedJson(value.bigInteger().toString());
      if (!parsed || !parsed->is_number()) return std::nullopt;
      return parsed;
    }
    case Kind::floating:
      // JSON has no NaN or infinity, and the library would write them as null, which would look
      // like a missing value.
      if (!std::isfinite(value.floating())) return std::nullopt;
      return Json(value.floating());
    case Kind::text: return Json(value.text());
    case Kind::bytes: {
      Json array = Json::array();
      const auto& bytes = value.bytes();
      for (std::size_t i = 0; i < bytes.size(); ++i) array.push_back(int(bytes.data()[i]));
      return array;
    }
    case Kind::list: {
      Json array = Json::array();
      for (const auto& item : value.items()) {
        auto json = plainJsonOf(item);
        // One item without a JSON form rejects the whole list, at any depth, so a partial array is
        // never returned.
        if (!json) return std::nullopt;
        array.push_back(std::move(*json));
      }
      return array;
    }
    case Kind::map: {
      Json object = Json::object();
      for (const auto& entry : value.entries()) {
        if (entry.key.kind() != Kind::text) return std::nullopt;
        auto json = plainJsonOf(entry.value);
        if (!json) return std::nullopt;
        // Assignment lets the last of several equal keys win: entries a: 1 and a: 2 give {"a": 2},
        // while ownTextForm writes both.
        object[entry.key.text()] = std::move(*json);
      }
      return object;
    }
    case Kind::decimal:
    case Kind::timestamp:
    case Kind::date:
    case Kind::dateTime:
      return std::nullopt;
  }
  return std::nullopt;
}

std::string ownTextForm(const ArrowValue& value) {
  using Kind = ArrowValue::Kind;
  // Each level of the recursion has its own try, so a timestamp that throws inside a list falls
  // back to its raw count while its neighbours keep their normal text.
  try {
    switch (value.kind()) {
      case Kind::null: return "null";
      case Kind::boolean: return boolText(value.boolean());
      case Kind::integer: return std::to_string(value.integer());
      case Kind::bigInteger: return value.bigInteger().toString();
      case Kind::floating: return doubleText(value.floating());
      case Kind::text: return value.text();
      // Bytes go through the list case below, so the bytes 1 and 2 read "[1, 2]".
      case Kind::bytes: return ownTextForm(ArrowValue::list([&] {
        ArrowValue::List items;
        const auto& bytes = value.bytes();
        for (std::size_t i = 0; i < bytes.size(); ++i) items.emplace_back(int(bytes.data()[i]));
        return items;
      }()));
      case Kind::list: {
        std::string text = "[";
        bool first = true;
        for (const auto& item : value.items()) {
          if (!first) text += ", ";
          first = false;
          text += ownTextForm(item);
        }
        return text + "]";
      }
      case Kind::map: {
        std::string text = "{";
        bool first = true;
        for (const auto& entry : value.entries()) {
          if (!first) text += ", ";
          first = false;
          text += ownTextForm(entry.key) + ": " + ownTextForm(entry.value);
        }
        return text + "}";
      }
      case Kind::decimal: return value.decimal().toString();
      case Kind::timestamp: return value.timestamp().toString();
      case Kind::date: return value.date().toString();
      case Kind::dateTime: return value.dateTime().toIso8601();
    }
  } catch (const std::exception&) {
    // A timestamp beyond the representable range: its raw count.
    if (value.kind() == Kind::timestamp) return std::to_string(value.timestamp().value());
    if (value.kind() == Kind::date) return std::to_string(value.date().value());
  }
  // Reached when the conversion of another kind throws; rawJsonTextForCellValue turns this empty
  // text into none.
  return {};
}

std::string stringifyTableValue(const ArrowValue& value) {
  using Kind = ArrowValue::Kind;
  switch (value.kind()) {
    case Kind::null:
    case Kind::boolean:
    case Kind::integer:
    case Kind::bigInteger:
    case Kind::floating:
    case Kind::text:
      // These kinds bypass JSON so that a text gets no quotes or escapes and a non-finite number
      // still has a text.
      return ownTextForm(value);
    default:
      break;
  }
  if (auto json = plainJsonOf(value)) return json::dump(*json);
  return ownTextForm(value);
}

std::optional<Json> jsonValueFromCellValue(const ArrowValue& value, bool decode) {
  // This test must come before the plain JSON form, which would keep a list of integers as an
  // array. The list [123, 125] is the text {} instead: an empty object with decode, the JSON
  // string "{}" without.
  if (isBytesLike(value)) {
    std::string text = utf8TextOf(value);
    if (!decode) return Json(std::move(text));
    return parsedJson(text);
  }
  if (value.kind() == ArrowValue::Kind::text) {
    if (!decode) return Json(value.text());
    return parsedJson(value.text());
  }
  return plainJsonOf(value);
}

std::optional<std::string> jsonCompactTextForCellValue(const ArrowValue& value) {
  // Parsing and dumping again drops the spacing of the source, so { "a": 1 } shows as {"a":1}.
  // Text that does not parse goes on to the raw form unchanged.
  if (auto json = jsonValueFromCellValue(value, true)) return json::dump(*json);
  return rawJsonTextForCellValue(value);
}

std::optional<std::string> rawJsonTextForCellValue(const ArrowValue& value) {
  if (value.isNull()) return std::string("null");
  if (value.kind() == ArrowValue::Kind::text) {
    if (isBlank(value.text())) return std::nullopt;
    return value.text();
  }
  if (value.kind() == ArrowValue::Kind::bytes) {
    std::string text = utf8TextOf(value);
    if (isBlank(text)) return std::nullopt;
    return text;
  }
  // Lists of integers arrive here, not in the bytes branch above, and come out as a quoted JSON
  // string: [72, 105] gives "Hi" with its quotes, while the same two values as bytes give Hi.
  if (auto json = jsonValueFromCellValue(value, false)) return indented(*json);
  std::string text = ownTextForm(value);
  if (isBlank(text)) return std::nullopt;
  return text;
}

std::optional<std::string> indentedJsonTextForCellValue(const ArrowValue& value) {
  // A text holding JSON null parses to a present value, not to none, so it is shown as null and
  // does not take the fallback.
  if (auto json = jsonValueFromCellValue(value, true)) return indented(*json);
  return rawJsonTextForCellValue(value);
}

std::optional<ArrowBuffer> imageBytesFromValue(const ArrowValue& value) {
  if (value.kind() == ArrowValue::Kind::bytes) return value.bytes();
  if (value.kind() == ArrowValue::Kind::list) {
    // This differs from isBytesLike in two ways: an empty list passes and gives a buffer of no
    // bytes, and a bigInteger item rejects the list.
    for (const auto& item : value.items()) {
      if (item.kind() != ArrowValue::Kind::integer) return std::nullopt;
    }
    return ArrowBuffer::fromBytes(bytesOf(value));
  }
  return std::nullopt;
}

QString formatBytes(std::int64_t bytes) {
  static const char* const kUnits[] = {"B", "KB", "MB", "GB", "TB"};
  double v = double(bytes);
  int unit = 0;
  // 1536 is divided once to 1.5 and reads "1.50 KB"; from 10 up one decimal is kept. The bound of
  // 4 keeps the index on TB, the last unit, however large the count. A negative count never enters
  // the loop and stays in bytes.
  while (v >= 1024 && unit < 4) {
    v /= 1024;
    ++unit;
  }
  const QString number = unit == 0 ? QString::number(bytes) : QString::number(v, 'f', v >= 10 ? 1 : 2);
  return number + QLatin1Char(' ') + QLatin1String(kUnits[unit]);
}

}  // namespace tandrel::data_grid
