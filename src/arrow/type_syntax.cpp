/*
 * Converts Arrow types to a text syntax and parses such text back into type objects. Formatting is
 * a recursion between formatArrowDataType and formatArrowField, which call each other for nested
 * types. Parsing is recursive descent over UTF-16 text: a Parser holds one cursor, pos_, which its
 * methods advance, and parseDataTypeBody picks the reader for the rest of a type by its name. The
 * parser accepts more spellings than the formatter writes, such as aliases, other brackets,
 * comments and optional colons, so formatting a parsed text gives a normalized form. Errors leave
 * as ArrowSchemaParseException.
 */
#include "arrow/type_syntax.h"

#include "arrow/exceptions.h"

#include <optional>
#include <variant>

namespace tandrel {

// --- Formatting -------------------------------------------------------------

namespace {

const char* timeUnitText(ArrowTimeUnit unit) {
  switch (unit) {
    case ArrowTimeUnit::second: return "s";
    case ArrowTimeUnit::millisecond: return "ms";
    case ArrowTimeUnit::microsecond: return "us";
    case ArrowTimeUnit::nanosecond: return "ns";
  }
  // Reached only if the enum holds a value outside its named units.
  return "s";
}

// Plain ranges keep this independent of the locale, and the bytes of a multi-byte UTF-8 character
// fall outside them, so names with such characters get quoted.
bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Writes the name bare if it is made of ASCII letters, digits and underscores and does not start
// with a digit; otherwise it is quoted. This is stricter than isIdentPart, which also takes '-'
// and '.', so unit-price is written as "unit-price". An empty name becomes a pair of quotes.
std::string formatIdentifier(const std::string& name) {
  bool bare = !name.empty() && (isAsciiLetter(name[0]) || name[0] == '_');
  for (char c : name) bare = bare && (isAsciiLetter(c) || (c >= '0' && c <= '9') || c == '_');
  if (bare) return name;
  std::string out = "\"";
  for (char c : name) {
    // Only the backslash and the double quote need escaping, because parseString takes the
    // character after a backslash literally. The name a"b is written as "a\"b".
    if (c == '\\' || c == '"') out.push_back('\\');
    out.push_back(c);
  }
  out.push_back('"');
  return out;
}

std::string formatMap(const ArrowMapType& type) {
  const std::string option = type.keysSorted() ? ", keys_sorted=true" : "";
  // The short form with two types needs an entries struct with at least two fields. It writes
  // their types alone, without names or nullability, as in map<int32, utf8, keys_sorted=true>. Any
  // other layout prints the entries field whole.
  const auto* entries = type.entries().type()->as<ArrowStructType>();
  if (entries && entries->fields().size() >= 2) {
    return "map<" + formatArrowDataType(*entries->fields()[0].type()) + ", " +
           formatArrowDataType(*entries->fields()[1].type()) + option + ">";
  }
  return "map<" + formatArrowField(type.entries()) + option + ">";
}

}  // namespace

std::string formatArrowField(const ArrowField& field) {
  // Nullable is the parser's default, so only the opposite is spelled out: a required int64 field
  // id gives id int64 not null.
  return formatIdentifier(field.name()) + " " + formatArrowDataType(*field.type()) + (field.nullable() ? "" : " not null");
}

// Builds the text of a type, calling itself or formatArrowField for the types inside it. Aliases
// are lost: a type parsed from uuid prints as fixed_size_binary[16], and one parsed from json
// prints as utf8.
std::string formatArrowDataType(const ArrowDataType& type) {
  switch (type.typeId()) {
    case ArrowTypeId::null: return "null";
    case ArrowTypeId::boolean: return "bool";
    case ArrowTypeId::integer: {
      const auto& t = *type.as<ArrowIntType>();
      return std::string(t.isSigned() ? "int" : "uint") + std::to_string(t.bitWidth());
    }
    case ArrowTypeId::floatingPoint:
      switch (type.as<ArrowFloatingPointType>()->precision()) {
        case ArrowFloatingPointPrecision::half: return "float16";
        case ArrowFloatingPointPrecision::single: return "float32";
        case ArrowFloatingPointPrecision::doublePrecision: return "float64";
      }
      // A precision without a case leaves the inner switch and ends at the className() fallback
      // below, as does an interval unit further down.
      break;
    case ArrowTypeId::utf8: {
      const auto& t = *type.as<ArrowUtf8Type>();
      return t.view() ? "utf8_view" : t.large() ? "large_utf8" : "utf8";
    }
    case ArrowTypeId::binary: {
      const auto& t = *type.as<ArrowBinaryType>();
      return t.view() ? "binary_view" : t.large() ? "large_binary" : "binary";
    }
    case ArrowTypeId::fixedSizeBinary:
      return "fixed_size_binary[" + std::to_string(type.as<ArrowFixedSizeBinaryType>()->byteWidth()) + "]";
    case ArrowTypeId::date: return type.as<ArrowDateType>()->unit() == ArrowDateUnit::day ? "date32" : "date64";
    case ArrowTypeId::time: {
      const auto& t = *type.as<ArrowTimeType>();
      return "time" + std::to_string(t.bitWidth()) + "[" + timeUnitText(t.unit()) + "]";
    }
    case ArrowTypeId::timestamp: {
      const auto& t = *type.as<ArrowTimestampType>();
      if (!t.timezone()) return std::string("timestamp[") + timeUnitText(t.unit()) + "]";
      // The zone is quoted because names such as Europe/Berlin contain a slash, which cannot be
      // part of a bare identifier.
      return std::string("timestamp[") + timeUnitText(t.unit()) + ", \"" + *t.timezone() + "\"]";
    }
    case ArrowTypeId::duration: return std::string("duration[") + timeUnitText(type.as<ArrowDurationType>()->unit()) + "]";
    case ArrowTypeId::interval:
      switch (type.as<ArrowIntervalType>()->unit()) {
        case ArrowIntervalUnit::yearMonth: return "interval[year_month]";
        case ArrowIntervalUnit::dayTime: return "interval[day_time]";
        case ArrowIntervalUnit::monthDayNano: return "interval[month_day_nano]";
      }
      break;
    case ArrowTypeId::decimal: {
      const auto& t = *type.as<ArrowDecimalType>();
      return "decimal" + std::to_string(t.bitWidth()) + "(" + std::to_string(t.precision()) + ", " +
             std::to_string(t.scale()) + ")";
    }
    case ArrowTypeId::list: {
      const auto& t = *type.as<ArrowListType>();
      // The two flags are independent and give four names; large and view together give
      // large_list_view.
      const char* name = t.view() ? (t.large() ? "large_list_view" : "list_view") : (t.large() ? "large_list" : "list");
      return std::string(name) + "<" + formatArrowField(t.field()) + ">";
    }
    case ArrowTypeId::fixedSizeList: {
      const auto& t = *type.as<ArrowFixedSizeListType>();
      return "fixed_size_list[" + std::to_string(t.listSize()) + "]<" + formatArrowField(t.field()) + ">";
    }
    case ArrowTypeId::structType: {
      std::string out = "struct<";
      const auto& fields = type.as<ArrowStructType>()->fields();
      for (std::size_t i = 0; i < fields.size(); ++i) out += (i ? ", " : "") + formatArrowField(fields[i]);
      return out + ">";
    }
    case ArrowTypeId::map: return formatMap(*type.as<ArrowMapType>());
    case ArrowTypeId::unionType: {
      const auto& t = *type.as<ArrowUnionType>();
      std::string out = t.mode() == ArrowUnionMode::sparse ? "union<sparse, " : "union<dense, ";
      for (std::size_t i = 0; i < t.fields().size(); ++i) {
        // A field without a type id of its own is given its position: with ids {5} and two fields,
        // the text shows 5 and then 1.
        const std::int32_t id = i < t.typeIds().size() ? t.typeIds()[i] : std::int32_t(i);
        out += (i ? ", " : "") + std::to_string(id) + " " + formatArrowField(t.fields()[i]);
      }
      return out + ">";
    }
    case ArrowTypeId::dictionary: {
      const auto& t = *type.as<ArrowDictionaryType>();
      // The id is written even when it is 0, while ordered appears only when true, since the
      // parser takes false as its default.
      return "dictionary<" + formatArrowDataType(*t.indexType()) + ", " + formatArrowDataType(*t.valueType()) +
             ", id=" + std::to_string(t.id()) + (t.ordered() ? ", ordered=true" : "") + ">";
    }
    case ArrowTypeId::runEndEncoded: {
      const auto& t = *type.as<ArrowRunEndEncodedType>();
      return "run_end_encoded<" + formatArrowField(t.runEnds()) + ", " + formatArrowField(t.values()) + ">";
    }
  }
  // Fallback for values that no case above turned into text.
  return type.className();
}

std::string formatArrowSchema(const ArrowSchema& schema) {
  std::string out;
  // One field per line, separated by a comma and a newline; a schema without fields gives an empty
  // string. The Parser below reads a single type, not such a list.
  for (std::size_t i = 0; i < schema.fields().size(); ++i) out += (i ? ",\n" : "") + formatArrowField(schema.fields()[i]);
  return out;
}

// --- Parsing ----------------------------------------------------------------

namespace {

// Type nesting deeper than this fails instead of exhausting the stack.
constexpr int kMaxTypeDepth = 64;

bool isWhiteSpace(char16_t c) {
  // The first range includes the line feed, so the newline that ends a comment is skipped as
  // space. 0xFEFF is the byte order mark, so text that starts with one still parses.
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) ||
         c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000 || c == 0xFEFF;
}
bool isIdentStart(char16_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
// The hyphen lets large-utf8 be read as one word, which lowerTypeName then maps to large_utf8. It
// also means a keyword directly followed by '-' or '.' is not recognized as that keyword.
bool isIdentPart(char16_t c) { return isIdentStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.'; }

// Makes type names insensitive to case and to the choice of hyphen or underscore: Large-List
// becomes large_list.
std::string lowerTypeName(const QString& name) { return name.toLower().replace('-', '_').toStdString(); }

// The 66 type names.
bool isTypeName(const std::string& n) {
  // Must list each name that parseDataTypeBody accepts, because parseChildField uses it to tell a
  // bare type from a field name. A name known only there would fail inside a list: the word would
  // be taken as the field's name, and the type expected after it would be missing.
  static const char* names[] = {
      "null",       "na",           "bool",         "boolean",     "int8",         "uint8",         "u8",
      "int16",      "uint16",       "u16",          "int32",       "int",          "integer",       "uint32",
      "u32",        "int64",        "bigint",       "uint64",      "u64",          "float16",       "halffloat",
      "float32",    "float",        "float64",      "double",      "utf8",         "string",        "text",
      "json",       "large_utf8",   "large_string", "large_text",  "utf8_view",    "string_view",   "binary",
      "jsonb",      "large_binary", "binary_view",  "fixed_size_binary", "fixed_binary", "uuid",     "date32",
      "date",       "date64",       "time32",       "time64",      "timestamp",    "duration",      "interval",
      "decimal128", "decimal",      "decimal256",   "list",        "large_list",   "list_view",     "large_list_view",
      "fixed_size_list", "fixed_list", "vector",    "struct",      "map",          "union",         "dictionary",
      "dict",       "run_end_encoded", "ree"};
  for (const char* name : names) {
    if (n == name) return true;
  }
  return false;
}

std::shared_ptr<const ArrowIntType> intType(int bits, bool isSigned) {
  return std::make_shared<const ArrowIntType>(bits, isSigned);
}

// Recursive descent parser for one text. The cursor pos_ only moves forward, except where
// parseMapType and parseChildField return to a saved start after looking ahead, and where
// expectInt32 steps back to report an error. The reading methods skip leading space and comments
// themselves, so callers need not.
class Parser final {
public:
  explicit Parser(QString text) : text_(std::move(text)) {}

  ArrowDataTypePtr parseDataTypeOnly() {
    ArrowDataTypePtr type = parseDataType();
    skipSpace();
    // The whole text must be used: int32 followed by spaces or a comment is accepted, but int32 x
    // fails at offset 6.
    if (pos_ < text_.size()) fail("unexpected input");
    return type;
  }

private:
  // The reported offset is the current pos_, so callers set the cursor to the place to blame
  // before calling. Being noreturn, it can also end methods that return a value.
  [[noreturn]] void fail(const std::string& message) const {
    throw ArrowSchemaParseException(message + " at offset " + std::to_string(pos_));
  }
  // Leaves the offset out of the message, unless the caller writes one into it.
  [[noreturn]] static void failPlain(const std::string& message) { throw ArrowSchemaParseException(message); }

  // Gives 0 past the end, so looking one character ahead, as skipSpace does for the second slash,
  // needs no check of its own.
  char16_t at(qsizetype i) const { return i < text_.size() ? text_[i].unicode() : 0; }

  void skipSpace() {
    while (pos_ < text_.size()) {
      const char16_t c = at(pos_);
      if (isWhiteSpace(c)) {
        // A comment starts with '#' or two slashes and runs to the end of the line. The newline is
        // left for the next turn of the loop, which skips it as space; a comment may also end the
        // text.
        ++pos_;
      } else if (c == '#' || (c == '/' && at(pos_ + 1) == '/')) {
        while (pos_ < text_.size() && at(pos_) != '\n') ++pos_;
      } else {
        break;
      }
    }
  }

  // Takes the character if it comes next after space. On a miss the cursor may still have moved
  // past space and comments, which does not matter to the next reader, as it would skip them too.
  bool consume(char c) {
    skipSpace();
    if (pos_ < text_.size() && at(pos_) == char16_t(c)) {
      ++pos_;
      return true;
    }
    return false;
  }

  void expect(char c) {
    if (!consume(c)) fail(std::string("expected \"") + c + "\"");
  }

  // Matches without regard to case and takes nothing but leading space on a miss, so callers can
  // try several keywords in turn.
  bool consumeKeyword(std::string_view keyword) {
    skipSpace();
    const qsizetype n = qsizetype(keyword.size());
    if (pos_ + n > text_.size()) return false;
    if (text_.mid(pos_, n).compare(QLatin1StringView(keyword.data(), n), Qt::CaseInsensitive) != 0) return false;
    // The keyword must end where the word ends; without this check, not would match the start of a
    // word like notes.
    if (pos_ + n < text_.size() && isIdentPart(at(pos_ + n))) return false;
    pos_ += n;
    return true;
  }

  void expectKeyword(std::string_view keyword) {
    if (!consumeKeyword(keyword)) fail("expected \"" + std::string(keyword) + "\"");
  }

  std::int64_t expectInt() {
    skipSpace();
    const qsizetype start = pos_;
    qsizetype i = pos_;
    // The sign must be directly followed by a digit: "- 5" fails with "expected integer".
    if (at(i) == '+' || at(i) == '-') ++i;
    const qsizetype digits = i;
    while (i < text_.size() && at(i) >= '0' && at(i) <= '9') ++i;
    // Until the number is accepted pos_ stays at its first character, so both errors here point at
    // its start.
    if (i == digits) fail("expected integer");
    bool ok = false;
    const QString number = text_.mid(start, i - start);
    // toLongLong reports overflow through ok, so a value outside 64 bits fails instead of
    // wrapping.
    const qlonglong value = (number.startsWith('+') ? number.mid(1) : number).toLongLong(&ok);
    if (!ok) fail("integer out of range");
    pos_ = i;
    return value;
  }

  std::int32_t expectInt32() {
    const qsizetype start = pos_;
    const std::int64_t value = expectInt();
    if (value < INT32_MIN || value > INT32_MAX) {
      // expectInt has already moved past the number, so the cursor goes back to its first
      // character for the message. In "fixed_size_binary[ 3000000000]" the reported offset is 19.
      pos_ = start;
      skipSpace();
      fail("integer out of range");
    }
    return std::int32_t(value);
  }

  // Reads a bare word or a quoted string and returns nothing if neither comes next. Callers cannot
  // tell the two forms apart, so a quoted "int32" also works as a type name.
  std::optional<QString> tryParseIdentifierOrString() {
    skipSpace();
    const char16_t c = at(pos_);
    if (pos_ < text_.size() && isIdentStart(c)) {
      const qsizetype start = pos_;
      while (pos_ < text_.size() && isIdentPart(at(pos_))) ++pos_;
      return text_.mid(start, pos_ - start);
    }
    if (pos_ < text_.size() && (c == '"' || c == '\'')) return parseString();
    return std::nullopt;
  }

  QString parseString() {
    // The opening quote decides the closing one, so the other kind can stand inside unescaped, as
    // in "it's".
    const char16_t quote = at(pos_++);
    QString out;
    while (true) {
      if (pos_ >= text_.size()) {
        // Errors for text that ends too early are reported at the end of the text.
        pos_ = text_.size();
        fail("unterminated string");
      }
      const char16_t c = at(pos_);
      if (c == '\\') {
        if (pos_ + 1 >= text_.size()) {
          pos_ = text_.size();
          fail("unterminated escape");
        }
        // The character after a backslash is kept as it is, with no special escapes: \n gives the
        // letter n, and \" gives a quote that does not end the string.
        out.append(text_[pos_ + 1]);
        pos_ += 2;
        continue;
      }
      ++pos_;
      if (c == quote) return out;
      out.append(QChar(c));
    }
  }

  QString expectIdentifier() {
    auto name = tryParseIdentifierOrString();
    if (!name) fail("expected identifier");
    return *name;
  }

  // Accepts true and false in any case; other words and numbers such as 1 fail.
  bool expectBoolean() {
    if (consumeKeyword("true")) return true;
    if (consumeKeyword("false")) return false;
    fail("expected boolean");
  }

  ArrowTimeUnit parseTimeUnit() {
    const QString unit = expectIdentifier();
    // Units are compared in lower case, so MS means milliseconds. The error message keeps the
    // spelling from the text.
    const std::string u = unit.toLower().toStdString();
    if (u == "s" || u == "sec" || u == "second" || u == "seconds") return ArrowTimeUnit::second;
    if (u == "ms" || u == "milli" || u == "millisecond" || u == "milliseconds") return ArrowTimeUnit::millisecond;
    if (u == "us" || u == "micro" || u == "microsecond" || u == "microseconds") return ArrowTimeUnit::microsecond;
    if (u == "ns" || u == "nano" || u == "nanosecond" || u == "nanoseconds") return ArrowTimeUnit::nanosecond;
    failPlain("unsupported time unit \"" + unit.toStdString() + "\"");
  }

  // "[" or "(", and the close that matches it.
  std::optional<char> openBracket() {
    if (consume('[')) return ']';
    if (consume('(')) return ')';
    return std::nullopt;
  }

  ArrowTimeUnit parseBracketedTimeUnit(ArrowTimeUnit fallback) {
    // Without a bracket the caller's default applies: time32 alone gets seconds, time64 and
    // duration get microseconds.
    const auto close = openBracket();
    if (!close) return fallback;
    const ArrowTimeUnit unit = parseTimeUnit();
    // The close must match the open: time32[ms] and time32(ms) mean the same, while time32[ms)
    // fails.
    expect(*close);
    return unit;
  }

  ArrowIntervalUnit parseBracketedIntervalUnit() {
    const auto close = openBracket();
    // A bare interval means month_day_nano.
    if (!close) return ArrowIntervalUnit::monthDayNano;
    const std::string u = expectIdentifier().toLower().toStdString();
    ArrowIntervalUnit unit;
    if (u == "year_month" || u == "yearmonth") unit = ArrowIntervalUnit::yearMonth;
    else if (u == "day_time" || u == "daytime") unit = ArrowIntervalUnit::dayTime;
    else if (u == "month_day_nano" || u == "monthdaynano") unit = ArrowIntervalUnit::monthDayNano;
    else failPlain("unsupported interval unit \"" + u + "\"");
    expect(*close);
    return unit;
  }

  // Unlike the units, the number has no default, so fixed_size_binary without brackets is an
  // error.
  std::int32_t parseBracketedInt() {
    const auto close = openBracket();
    if (!close) fail("expected bracketed integer");
    const std::int32_t value = expectInt32();
    expect(*close);
    return value;
  }

  // Both numbers are required. decimal(10, 2) gives a 128-bit type with precision 10 and scale 2,
  // which prints as decimal128(10, 2).
  ArrowDataTypePtr parseDecimalType(int bitWidth) {
    const auto close = openBracket();
    if (!close) fail("decimal type requires precision and scale");
    const std::int32_t precision = expectInt32();
    expect(',');
    const std::int32_t scale = expectInt32();
    expect(*close);
    return std::make_shared<const ArrowDecimalType>(bitWidth, precision, scale);
  }

  ArrowDataTypePtr parseTimestampType() {
    const auto close = openBracket();
    if (!close) return std::make_shared<const ArrowTimestampType>(ArrowTimeUnit::microsecond);
    const ArrowTimeUnit unit = parseTimeUnit();
    std::optional<std::string> timezone;
    if (consume(',')) {
      // The label and its '=' are optional, so timestamp[us, UTC], timestamp[us, tz=UTC] and
      // timestamp[us, timezone "UTC"] give the same type.
      if (consumeKeyword("timezone") || consumeKeyword("tz")) consume('=');
      auto name = tryParseIdentifierOrString();
      if (!name) fail("expected identifier or string");
      timezone = name->toStdString();
    }
    expect(*close);
    return std::make_shared<const ArrowTimestampType>(unit, std::move(timezone));
  }

  // Shorthand for a fixed size list whose items are not nullable. vector(3) prints as
  // fixed_size_list[3]<item float32 not null>, vector[3, float64] changes the element type, and
  // vector alone uses the defaults set here.
  ArrowDataTypePtr parseVectorType() {
    std::int32_t size = 1536;
    ArrowDataTypePtr element = std::make_shared<const ArrowFloatingPointType>(ArrowFloatingPointPrecision::single);
    if (const auto close = openBracket()) {
      size = expectInt32();
      if (consume(',')) element = parseDataType();
      expect(*close);
    }
    return std::make_shared<const ArrowFixedSizeListType>(ArrowField("item", std::move(element), false), size);
  }

  ArrowField withNullability(std::string name, ArrowDataTypePtr type) {
    bool nullable = true;
    // Reads the suffix after a field's type. Once not is read, null must follow. No suffix and
    // nullable mean the same, so the result of that last check is dropped.
    if (consumeKeyword("not")) {
      expectKeyword("null");
      nullable = false;
    } else if (consumeKeyword("required")) {
      nullable = false;
    } else {
      (void)consumeKeyword("nullable");
    }
    return ArrowField(std::move(name), std::move(type), nullable);
  }

  // A struct or union member: the name is required.
  ArrowField parseMemberField() {
    auto name = tryParseIdentifierOrString();
    if (!name) fail("expected field name");
    // The colon is optional: a: int32 and a int32 are equal. As the first word is taken as the
    // name in any case, struct<int32 utf8> has a field called int32.
    consume(':');
    ArrowDataTypePtr type = parseDataType();
    return withNullability(name->toStdString(), std::move(type));
  }

  // A child field: a name if one stands there, else a bare type under the
  // position's default name.
  ArrowField parseChildField(const std::string& defaultName) {
    skipSpace();
    const qsizetype start = pos_;
    if (auto name = tryParseIdentifierOrString()) {
      // A word followed by a colon is a name even if it is also a type, so list<int32: utf8> has a
      // child called int32. Without a colon, a word that is a type name is taken as the type
      // itself, and other words are names: list<x utf8> names the child x.
      if (consume(':') || !isTypeName(lowerTypeName(*name))) {
        ArrowDataTypePtr type = parseDataType();
        return withNullability(name->toStdString(), std::move(type));
      }
      // The word was a type, so the cursor returns to it and parseDataType reads it again along
      // with its arguments.
      pos_ = start;
    }
    // No nullability suffix is read after a bare type; the field is nullable.
    return ArrowField(defaultName, parseDataType(), true);
  }

  ArrowDataTypePtr parseStructType() {
    expect('<');
    std::vector<ArrowField> fields;
    // struct<> is valid, but needs this early exit because parseMemberField insists on a name. For
    // the same reason a comma right before the closing bracket fails.
    if (consume('>')) return std::make_shared<const ArrowStructType>(std::move(fields));
    do {
      fields.push_back(parseMemberField());
    } while (consume(','));
    expect('>');
    return std::make_shared<const ArrowStructType>(std::move(fields));
  }

  using MapItem = std::variant<ArrowField, bool>;  // a child field, or the keys_sorted option

  ArrowDataTypePtr parseMapType() {
    expect('<');
    std::vector<MapItem> items;
    do {
      skipSpace();
      const qsizetype start = pos_;
      // Looks ahead for an option, which is a name followed by '='. Anything else is a child
      // field, so the cursor goes back to the start and the item is read again.
      if (auto name = tryParseIdentifierOrString(); name && consume('=')) {
        if (name->toLower() != "keys_sorted") fail("unknown map option \"" + name->toStdString() + "\"");
        items.emplace_back(expectBoolean());
        // In a do-while loop, continue jumps to the condition, so the comma after an option is
        // still consumed.
        continue;
      }
      pos_ = start;
      items.emplace_back(parseChildField(items.empty() ? "key" : "value"));
    } while (consume(','));
    expect('>');
    if (items.size() < 2) fail("map requires key and item types");
    auto typeOf = [](const MapItem& item) -> ArrowDataTypePtr {
      if (const auto* field = std::get_if<ArrowField>(&item)) return field->type();
      if (std::get<bool>(item)) return ArrowBoolType::instance();
      return ArrowNullType::instance();
    };
    // Only an option in third place sets the flag, as in map<int32, utf8, keys_sorted=true>; left
    // out, it is false.
    const bool keysSorted = items.size() >= 3 && std::holds_alternative<bool>(items[2]) && std::get<bool>(items[2]);
    // Only the types of the first two items are used. The fields are rebuilt as a required key and
    // a nullable value, whatever names or suffixes the text gave them.
    auto entries = std::make_shared<const ArrowStructType>(std::vector<ArrowField>{
        ArrowField("key", typeOf(items[0]), false), ArrowField("value", typeOf(items[1]), true)});
    return std::make_shared<const ArrowMapType>(ArrowField("entries", std::move(entries), false), keysSorted);
  }

  ArrowDataTypePtr parseUnionType() {
    expect('<');
    const std::string mode = expectIdentifier().toLower().toStdString();
    if (mode != "sparse" && mode != "dense") failPlain("unsupported union mode \"" + mode + "\"");
    std::vector<std::int32_t> typeIds;
    std::vector<ArrowField> fields;
    while (consume(',')) {
      // Each member adds one id and one field, so the two lists keep equal length. union<dense, 0
      // a int32, 5 b utf8> gives ids {0, 5}.
      typeIds.push_back(expectInt32());
      fields.push_back(parseMemberField());
    }
    expect('>');
    return std::make_shared<const ArrowUnionType>(mode == "sparse" ? ArrowUnionMode::sparse : ArrowUnionMode::dense,
                                                  std::move(typeIds), std::move(fields));
  }

  ArrowDataTypePtr parseDictionaryType() {
    expect('<');
    ArrowDataTypePtr index = parseDataType();
    const auto* indexType = index->as<ArrowIntType>();
    // The index is read as a full type and checked afterwards, so the offset in this error lies
    // behind it.
    if (!indexType) fail("dictionary index type must be an integer type");
    expect(',');
    ArrowDataTypePtr value = parseDataType();
    std::int64_t id = 0;
    bool ordered = false;
    // Options may come in either order, and a repeated one overrides the earlier value. Left out,
    // id is 0 and ordered is false.
    while (consume(',')) {
      const std::string option = expectIdentifier().toLower().toStdString();
      expect('=');
      if (option == "id") {
        id = expectInt();
      } else if (option == "ordered") {
        ordered = expectBoolean();
      } else {
        fail("unknown dictionary option \"" + option + "\"");
      }
    }
    expect('>');
    // indexType is a plain pointer into index, so intType makes an equal type that is held by a
    // shared_ptr of the integer class.
    return std::make_shared<const ArrowDictionaryType>(id, intType(indexType->bitWidth(), indexType->isSigned()),
                                                       std::move(value), ordered);
  }

  ArrowDataTypePtr parseDataType() {
    // Nested types pass through here, so depth_ counts the open levels: list<int32> reaches 2. The
    // 65th level fails. A throw skips the decrement, which does no harm because each parse uses a
    // new Parser.
    if (++depth_ > kMaxTypeDepth) fail("type nesting is deeper than " + std::to_string(kMaxTypeDepth) + " levels");
    ArrowDataTypePtr type = parseDataTypeBody();
    --depth_;
    return type;
  }

  // Maps a name to its type or to the method that reads its arguments. Names added here must be
  // added to isTypeName too.
  ArrowDataTypePtr parseDataTypeBody() {
    const QString written = expectIdentifier();
    const std::string name = lowerTypeName(written);
    using P = ArrowFloatingPointPrecision;
    if (name == "null" || name == "na") return ArrowNullType::instance();
    if (name == "bool" || name == "boolean") return ArrowBoolType::instance();
    if (name == "int8") return intType(8, true);
    if (name == "uint8" || name == "u8") return intType(8, false);
    if (name == "int16") return intType(16, true);
    if (name == "uint16" || name == "u16") return intType(16, false);
    if (name == "int32" || name == "int" || name == "integer") return intType(32, true);
    if (name == "uint32" || name == "u32") return intType(32, false);
    if (name == "int64" || name == "bigint") return intType(64, true);
    if (name == "uint64" || name == "u64") return intType(64, false);
    if (name == "float16" || name == "halffloat") return std::make_shared<const ArrowFloatingPointType>(P::half);
    if (name == "float32" || name == "float") return std::make_shared<const ArrowFloatingPointType>(P::single);
    if (name == "float64" || name == "double") return std::make_shared<const ArrowFloatingPointType>(P::doublePrecision);
    if (name == "utf8" || name == "string" || name == "text" || name == "json") return ArrowUtf8Type::plain();
    if (name == "large_utf8" || name == "large_string" || name == "large_text") return ArrowUtf8Type::largeType();
    if (name == "utf8_view" || name == "string_view") return ArrowUtf8Type::viewType();
    if (name == "binary" || name == "jsonb") return ArrowBinaryType::plain();
    if (name == "large_binary") return ArrowBinaryType::largeType();
    if (name == "binary_view") return ArrowBinaryType::viewType();
    if (name == "fixed_size_binary" || name == "fixed_binary") {
      return std::make_shared<const ArrowFixedSizeBinaryType>(parseBracketedInt());
    }
    if (name == "uuid") return std::make_shared<const ArrowFixedSizeBinaryType>(16);
    if (name == "date32" || name == "date") return std::make_shared<const ArrowDateType>(ArrowDateUnit::day);
    if (name == "date64") return std::make_shared<const ArrowDateType>(ArrowDateUnit::millisecond);
    if (name == "time32") return std::make_shared<const ArrowTimeType>(parseBracketedTimeUnit(ArrowTimeUnit::second), 32);
    if (name == "time64") {
      return std::make_shared<const ArrowTimeType>(parseBracketedTimeUnit(ArrowTimeUnit::microsecond), 64);
    }
    if (name == "timestamp") return parseTimestampType();
    if (name == "duration") {
      return std::make_shared<const ArrowDurationType>(parseBracketedTimeUnit(ArrowTimeUnit::microsecond));
    }
    if (name == "interval") return std::make_shared<const ArrowIntervalType>(parseBracketedIntervalUnit());
    if (name == "decimal128" || name == "decimal") return parseDecimalType(128);
    if (name == "decimal256") return parseDecimalType(256);
    if (name == "list" || name == "large_list" || name == "list_view" || name == "large_list_view") {
      expect('<');
      ArrowField child = parseChildField("item");
      expect('>');
      // The two flags come from the name itself: large_list_view gives both, list_view only the
      // second and list neither.
      return std::make_shared<const ArrowListType>(std::move(child), name.starts_with("large"),
                                                   name.ends_with("view"));
    }
    if (name == "fixed_size_list" || name == "fixed_list") {
      const std::int32_t size = parseBracketedInt();
      expect('<');
      ArrowField child = parseChildField("item");
      expect('>');
      return std::make_shared<const ArrowFixedSizeListType>(std::move(child), size);
    }
    if (name == "vector") return parseVectorType();
    if (name == "struct") return parseStructType();
    if (name == "map") return parseMapType();
    if (name == "union") return parseUnionType();
    if (name == "dictionary" || name == "dict") return parseDictionaryType();
    if (name == "run_end_encoded" || name == "ree") {
      expect('<');
      // The default names apply to bare types, so ree<int32, utf8> gets fields run_ends and
      // values.
      ArrowField runEnds = parseChildField("run_ends");
      expect(',');
      ArrowField values = parseChildField("values");
      expect('>');
      return std::make_shared<const ArrowRunEndEncodedType>(std::move(runEnds), std::move(values));
    }
    // The position added here is the one behind the name, which has already been read.
    failPlain("unsupported Arrow type \"" + written.toLower().toStdString() + "\" at " + std::to_string(pos_));
  }

  QString text_;
  qsizetype pos_ = 0;
  int depth_ = 0;
};

}  // namespace

// A new Parser for each call starts with the cursor and the depth at zero.
ArrowDataTypePtr parseArrowDataType(const QString& text) { return Parser(text).parseDataTypeOnly(); }

ArrowDataTypePtr parseArrowDataType(std::string_view utf8Text) {
  // Offsets in error messages count UTF-16 units of the converted text, not bytes of the input: é
  // counts as one, though it takes two bytes in UTF-8.
  return parseArrowDataType(QString::fromUtf8(utf8Text.data(), qsizetype(utf8Text.size())));
}

}  // namespace tandrel
