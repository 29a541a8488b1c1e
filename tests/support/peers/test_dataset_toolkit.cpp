/*
 * Serves a dataset service out of memory for tests: tools registered on a RoomToolHost answer from
 * tables keyed by namespace, branch and name. One-shot tools run through addJsonTool, which turns
 * exceptions into error content; the streamed ones go through onStreamChunk or, for uploads,
 * onCreateTableChunk. A read begins with a start chunk that startRead turns into a ServedStream,
 * and serve() then answers one chunk for one pull. SQL takes two calls: execute_sql stores a
 * result under a query id, and read_sql_query streams it. Tests change tables through insertRows,
 * updateRows and deleteRows, which record a new version first and then queue the change for
 * matching watches.
 */
#include "support/peers/test_dataset_toolkit.h"

#include "arrow/ipc_reader.h"
#include "arrow/ipc_writer.h"
#include "arrow/type_syntax.h"
#include "async/clock.h"
#include "core/errors.h"
#include "core/text_codec.h"

#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <variant>

namespace tandrel::testing {

namespace {

constexpr const char* kToolkit = "dataset";

// A failure of the fake service, answered as error content.
struct ServiceError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A request side ends with a control chunk rather than a binary one, so for a stream already begun
// the handlers test for this before they look at the "kind" header.
bool isClose(const ContentPtr& chunk) {
  const auto* control = contentAs<ControlContent>(chunk);
  return control && control->method() == "close";
}

ContentPtr empty() { return std::make_shared<EmptyContent>(); }
ContentPtr jsonContent(Json object) { return std::make_shared<JsonContent>(std::move(object)); }

// Entries are assigned one after another, so a key given twice keeps its last value.
Json headersWith(std::initializer_list<std::pair<const char*, Json>> entries) {
  Json object = Json::object();
  for (const auto& [key, value] : entries) object[key] = value;
  return object;
}

// An absent argument and one of another type fail alike with a ServiceError, which the tool
// wrappers answer as error content. An empty string passes.
std::string textArg(const Json& arguments, const char* key) {
  const auto f = json::field(arguments, key);
  if (!f.isPresent() || !f.value->is_string()) throw ServiceError(std::string("missing argument ") + key);
  return f.value->get<std::string>();
}

// Flattens a namespace into the text used in table keys: ["a","b"] gives "a/b". Whatever is not an
// array gives the empty text, and so does an empty array, so an absent, null or empty namespace
// all lead to the same tables. Parts that are not strings are written as JSON.
std::string namespaceText(const Json& value) {
  if (!value.is_array()) return {};
  std::string text;
  for (const auto& part : value) {
    if (!text.empty()) text += "/";
    text += part.is_string() ? part.get<std::string>() : part.dump();
  }
  return text;
}

// The reverse direction for the C++ entry points, which take a vector: an empty path becomes null,
// so keyOf treats it like a tool call that names no namespace.
Json namespaceJson(const std::vector<std::string>& namespacePath) {
  return namespacePath.empty() ? Json(nullptr) : Json(namespacePath);
}

// ---- Filters in the client's literal form

// The end of the JSON value starting at `at`.
std::size_t jsonValueEnd(const std::string& text, std::size_t at) {
  // A value ends in one of three ways: a string after its closing quote, an object or array after
  // the bracket that brings the depth back to 0, and a bare number or word before " AND " or at
  // the end of the text. For "3 AND b = 4" from 0 the result is 1. " AND " inside a string or a
  // nested value is passed over.
  int depth = 0;
  bool inString = false;
  for (std::size_t i = at; i < text.size(); ++i) {
    const char c = text[i];
    if (inString) {
      // The character after a backslash is skipped, so an escaped quote does not end the string.
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        inString = false;
        if (depth == 0) return i + 1;
      }
      continue;
    }
    if (c == '"') {
      inString = true;
    } else if (c == '{' || c == '[') {
      ++depth;
    } else if (c == '}' || c == ']') {
      // Braces and brackets share one counter, so this does not check that they pair up; the piece
      // found is handed to json::parse, which judges its syntax.
      if (--depth == 0) return i + 1;
    } else if (depth == 0 && text.compare(i, 5, " AND ") == 0) {
      return i;
    }
  }
  return text.size();
}

using Terms = std::vector<std::pair<std::string, Json>>;

// The end of the SQL text literal whose opening quote is at `at` (a doubled
// quote stands for one), and the text it holds.
std::pair<std::size_t, std::string> sqlTextLiteral(const std::string& text, std::size_t at) {
  // Starts behind the opening quote. For 'it''s' the two quotes in the middle add one to the value
  // and the last one ends it, giving the text it's and the end 7. A literal without a closing
  // quote runs out of the loop and fails.
  std::string value;
  for (std::size_t i = at + 1; i < text.size(); ++i) {
    if (text[i] != '\'') {
      value += text[i];
    } else if (i + 1 < text.size() && text[i + 1] == '\'') {
      value += '\'';
      ++i;
    } else {
      return {i + 1, value};
    }
  }
  throw ServiceError("unsupported filter: " + text);
}

// Reads equality terms joined by an upper-case " AND ", with a value written either as a quoted
// SQL text or as JSON. In "a = 1 AND b = 'x'" the column pattern takes 4 characters, the value
// ends at 5, the joint moves on to 10, and the second term runs from there to the end at 17. Other
// operators fail as unsupported, and an empty text gives no terms, which lets every row pass.
Terms parseFilter(const std::string& text) {
  Terms terms;
  static const QRegularExpression column("^\\s*([A-Za-z_][A-Za-z0-9_]*)\\s*=\\s*");
  std::size_t at = 0;
  while (at < text.size()) {
    const auto match = column.match(QString::fromStdString(text.substr(at)));
    if (!match.hasMatch()) throw ServiceError("unsupported filter: " + text);
    const std::string name = match.captured(1).toStdString();
    // The pattern matches ASCII characters alone, so its length in QChars equals its length in
    // bytes and can be added to a byte offset, even when the text after it holds wider characters.
    at += std::size_t(match.capturedLength(0));
    // JSON has no single-quoted strings, so the first character settles which of the two literal
    // forms follows.
    if (at < text.size() && text[at] == '\'') {
      auto [end, value] = sqlTextLiteral(text, at);
      terms.emplace_back(name, Json(std::move(value)));
      at = end;
    } else {
      const std::size_t end = jsonValueEnd(text, at);
      try {
        terms.emplace_back(name, json::parse(text.substr(at, end - at)));
      } catch (const FormatError&) {
        throw ServiceError("unsupported filter: " + text);
      }
      at = end;
    }
    while (at < text.size() && text[at] == ' ' && text.compare(at, 5, " AND ") != 0) ++at;
    // Blanks behind a value have been skipped up to here, except one that begins " AND ": that
    // blank belongs to the five characters compared next. Anything else left over is an error.
    if (at < text.size()) {
      if (text.compare(at, 5, " AND ") != 0) throw ServiceError("unsupported filter: " + text);
      at += 5;
    }
  }
  return terms;
}

// Compares by the cell's kind without converting between types: an integer cell does not equal the
// literal 1.0, while a floating cell accepts the literal 1. A null cell equals a null literal,
// unlike in SQL. Big integers are compared as decimal text, bytes with an object like {"binary":
// "<base64>"}, and times with their text form. Kinds without a case here do not match.
bool cellMatches(const ArrowValue& cell, const Json& literal) {
  using Kind = ArrowValue::Kind;
  switch (cell.kind()) {
    case Kind::null: return literal.is_null();
    case Kind::boolean: return literal.is_boolean() && literal.get<bool>() == cell.boolean();
    case Kind::integer: return literal.is_number_integer() && literal.get<std::int64_t>() == cell.integer();
    case Kind::bigInteger: return literal.is_number_integer() && literal.dump() == cell.bigInteger().toString();
    case Kind::floating: return literal.is_number() && literal.get<double>() == cell.floating();
    case Kind::text: return literal.is_string() && literal.get<std::string>() == cell.text();
    case Kind::bytes: {
      const auto binary = json::field(literal, "binary");
      return binary.isPresent() && *binary.value == base64Encode(cell.bytes().view());
    }
    case Kind::timestamp: return literal.is_string() && literal.get<std::string>() == cell.timestamp().toString();
    case Kind::dateTime: return literal.is_string() && literal.get<std::string>() == cell.dateTime().toIso8601();
    default: return false;
  }
}

// Matches the exact spelling, and the first field wins if a name occurs twice. Select lists and
// column arguments use this one; filters go through filterFieldIndex instead.
std::optional<std::size_t> fieldIndex(const ArrowSchema& schema, const std::string& name) {
  for (std::size_t i = 0; i < schema.fields().size(); ++i) {
    if (schema.fields()[i].name() == name) return i;
  }
  return std::nullopt;
}

// SQL names ignore case.
std::optional<std::size_t> filterFieldIndex(const ArrowSchema& schema, const std::string& name) {
  // Of two columns that differ in case alone, the one that comes first in the schema is taken.
  for (std::size_t i = 0; i < schema.fields().size(); ++i) {
    if (QString::fromStdString(schema.fields()[i].name()).compare(QString::fromStdString(name), Qt::CaseInsensitive) == 0) {
      return i;
    }
  }
  return std::nullopt;
}

// Whether a row passes `where` (every row without one).
std::function<bool(const std::vector<ArrowValue>&)> rowFilter(const ArrowSchema& schema, const Json& where) {
  // The filter is parsed and its columns looked up once, before a row is seen, so a bad filter or
  // an unknown column fails even on an empty table.
  if (!where.is_string()) return [](const std::vector<ArrowValue>&) { return true; };
  Terms terms = parseFilter(where.get<std::string>());
  std::vector<std::size_t> columns;
  for (const auto& [name, literal] : terms) {
    auto index = filterFieldIndex(schema, name);
    if (!index) throw ServiceError("unknown column " + name);
    columns.push_back(*index);
  }
  // The returned function owns the terms and the positions and keeps no reference to `schema` or
  // `where`. The two lists run in step: columns[t] is the cell that terms[t] is compared with, and
  // the first mismatch rejects the row. Rows must hold one cell per schema field, as the positions
  // are used unchecked.
  return [terms = std::move(terms), columns = std::move(columns)](const std::vector<ArrowValue>& row) {
    for (std::size_t t = 0; t < terms.size(); ++t) {
      if (!cellMatches(row[columns[t]], terms[t].second)) return false;
    }
    return true;
  };
}

// Hands back a copy even when there is no filter; visitRows is the way to go through a long table
// without one.
TestRows filterRows(const ArrowSchema& schema, const TestRows& rows, const Json& where) {
  if (!where.is_string()) return rows;
  const auto passes = rowFilter(schema, where);
  TestRows out;
  for (const auto& row : rows) {
    if (passes(row)) out.push_back(row);
  }
  return out;
}

// The schema and rows of the named columns (all for none).
std::pair<ArrowSchema, TestRows> project(const ArrowSchema& schema, const TestRows& rows,
                                         const std::optional<std::vector<std::string>>& select) {
  if (!select) return {schema, rows};
  // The result follows the order of the request, not of the table: selecting ["b","a"] puts b
  // first, and a name given twice yields two columns. `fields` and `indexes` grow together, so
  // cell n of a row belongs to field n.
  std::vector<ArrowField> fields;
  std::vector<std::size_t> indexes;
  for (const auto& name : *select) {
    auto index = fieldIndex(schema, name);
    if (!index) throw ServiceError("unknown column " + name);
    fields.push_back(schema.fields()[*index]);
    indexes.push_back(*index);
  }
  TestRows out;
  for (const auto& row : rows) {
    std::vector<ArrowValue> cells;
    for (auto index : indexes) cells.push_back(row[index]);
    out.push_back(std::move(cells));
  }
  return {ArrowSchema(std::move(fields)), std::move(out)};
}

// Turns rows into columns, since Arrow stores a batch column by column. Each row must have at
// least as many cells as the schema has fields. Without rows the columns are empty and the schema
// is still passed on.
QByteArray writeRows(const ArrowSchema& schema, const TestRows& rows) {
  std::vector<ArrowArrayPtr> columns;
  for (std::size_t c = 0; c < schema.fields().size(); ++c) {
    std::vector<ArrowValue> values;
    values.reserve(rows.size());
    for (const auto& row : rows) values.push_back(row[c]);
    columns.push_back(std::make_shared<ArrowValueArray>(schema.fields()[c], std::move(values)));
  }
  return writeArrowIpcRecordBatch(schema, columns);
}

// The rows of every batch of a stream, one value per schema field.
TestRows readRows(const ArrowSchema& schema, const QByteArray& stream) {
  // Cells are found by column name, so the stream may order its columns differently from `schema`.
  // A column it lacks becomes null, and one the schema does not know is dropped. That keeps the
  // rule of one cell per field that the row helpers depend on.
  TestRows rows;
  for (const auto& row : readArrowIpcStream(stream).toRows()) {
    std::vector<ArrowValue> cells;
    for (const auto& field : schema.fields()) {
      const ArrowValue* cell = row.find(field.name());
      cells.push_back(cell ? *cell : ArrowValue());
    }
    rows.push_back(std::move(cells));
  }
  return rows;
}

// ---- CSV and TSV files, as the service reads and writes them

std::string importFormatOf(const std::string& format, const std::string& path) {
  if (format == "arrow" || format == "csv" || format == "tsv") return format;
  if (format != "auto") throw ServiceError("unsupported format " + format);
  // For "auto" the text behind the last dot decides, ignoring case: "data/x.CSV" is read as csv. A
  // path without a dot has an empty extension and fails with the path in the message.
  const auto dot = path.rfind('.');
  const QString extension = QString::fromStdString(dot == std::string::npos ? "" : path.substr(dot + 1)).toLower();
  if (extension == "arrow" || extension == "arrows" || extension == "ipc" || extension == "feather") return "arrow";
  if (extension == "csv" || extension == "tsv") return extension.toStdString();
  throw ServiceError("unsupported format " + (extension.isEmpty() ? std::string("of ") + path : extension.toStdString()));
}

// One line's cells: quoted cells may hold the delimiter and doubled quotes.
QStringList splitDelimitedLine(const QString& line, QChar delimiter) {
  // For the line a,"b,""c""", with a comma as delimiter the result is three cells: a, then b,"c",
  // then an empty one. The last cell is added after the loop, so a line gives at least one cell
  // and a trailing delimiter gives an empty one.
  QStringList cells;
  QString cell;
  bool quoted = false;
  for (qsizetype i = 0; i < line.size(); ++i) {
    const QChar c = line[i];
    if (quoted) {
      // A doubled quote must be tested before a single one, or its first half would end the quoted
      // part.
      if (c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
        cell += '"';
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        cell += c;
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == delimiter) {
      cells << cell;
      cell.clear();
    } else {
      cell += c;
    }
  }
  cells << cell;
  return cells;
}

std::pair<ArrowSchema, TestRows> readDelimitedRows(const QByteArray& bytes, char delimiter) {
  QStringList lines = QString::fromUtf8(bytes).split('\n');
  for (auto& line : lines) {
    if (line.endsWith('\r')) line.chop(1);
  }
  while (!lines.isEmpty() && lines.back().isEmpty()) lines.removeLast();
  // Blank lines were dropped at the end of the file alone. One in the middle remains a row with a
  // single empty cell, which fails the width check below unless the header has just one name. A
  // file of nothing but line breaks counts as empty.
  if (lines.isEmpty()) throw ServiceError("empty file");
  const QStringList names = splitDelimitedLine(lines.front(), QChar(delimiter));
  std::vector<QStringList> cells;
  for (qsizetype i = 1; i < lines.size(); ++i) {
    QStringList row = splitDelimitedLine(lines[i], QChar(delimiter));
    if (row.size() != names.size()) {
      throw ServiceError("line " + std::to_string(i + 1) + " has " + std::to_string(row.size()) + " fields, expected " +
                         std::to_string(names.size()));
    }
    cells.push_back(std::move(row));
  }
  std::vector<ArrowField> fields;
  std::vector<char> kinds;  // 'i' int64, 'f' float64, 's' utf8
  for (qsizetype c = 0; c < names.size(); ++c) {
    // A column's type is the narrowest one that all its filled cells fit: 1 and 2 give int64, 1
    // and 2.5 give float64, 1 and x give utf8. Empty cells have no say, so a column with no filled
    // cell ends up as int64. An integer too large for 64 bits moves the column to float64.
    bool integers = true;
    bool numbers = true;
    for (const auto& row : cells) {
      if (row[c].isEmpty()) continue;
      bool ok = false;
      row[c].toLongLong(&ok);
      integers = integers && ok;
      row[c].toDouble(&ok);
      numbers = numbers && ok;
    }
    const char kind = integers ? 'i' : numbers ? 'f' : 's';
    kinds.push_back(kind);
    fields.emplace_back(names[c].toStdString(),
                        parseArrowDataType(kind == 'i' ? "int64" : kind == 'f' ? "float64" : "utf8"));
  }
  TestRows rows;
  for (const auto& row : cells) {
    std::vector<ArrowValue> values;
    for (qsizetype c = 0; c < names.size(); ++c) {
      // An empty cell is null in a number column but an empty string in a text column, as the file
      // form cannot tell those two apart.
      if (row[c].isEmpty() && kinds[std::size_t(c)] != 's') {
        values.emplace_back();
      } else if (kinds[std::size_t(c)] == 'i') {
        values.emplace_back(std::int64_t(row[c].toLongLong()));
      } else if (kinds[std::size_t(c)] == 'f') {
        values.emplace_back(row[c].toDouble());
      } else {
        values.emplace_back(row[c].toStdString());
      }
    }
    rows.push_back(std::move(values));
  }
  return {ArrowSchema(std::move(fields)), std::move(rows)};
}

// Null is written as an empty cell, the form readDelimitedRows turns back into null for number
// columns. Kinds without a plain text form here, such as bytes or timestamps, make the whole
// export fail before a file is stored.
QString delimitedCell(const ArrowValue& value, char delimiter) {
  QString text;
  switch (value.kind()) {
    case ArrowValue::Kind::null: return {};
    case ArrowValue::Kind::boolean: text = value.boolean() ? "true" : "false"; break;
    case ArrowValue::Kind::integer: text = QString::number(value.integer()); break;
    // 17 significant digits are enough for a double to be read back as the same value.
    case ArrowValue::Kind::floating: text = QString::number(value.floating(), 'g', 17); break;
    case ArrowValue::Kind::text: text = QString::fromStdString(value.text()); break;
    default: throw ServiceError("cannot write this column as text");
  }
  // A cell is quoted when it holds something that would split it. The text say "hi", ok becomes
  // "say ""hi"", ok" in a comma file. The quotes inside are doubled before the outer ones are
  // added, so the outer ones stay single.
  if (text.contains(QChar(delimiter)) || text.contains('"') || text.contains('\n')) {
    text = '"' + text.replace("\"", "\"\"") + '"';
  }
  return text;
}

QByteArray writeDelimitedRows(const ArrowSchema& schema, const TestRows& rows, char delimiter) {
  QStringList lines;
  QStringList names;
  for (const auto& field : schema.fields()) names << QString::fromStdString(field.name());
  lines << names.join(QChar(delimiter));
  for (const auto& row : rows) {
    QStringList cells;
    for (const auto& value : row) cells << delimitedCell(value, delimiter);
    lines << cells.join(QChar(delimiter));
  }
  // Each line ends with a line break, the last one included. A table without rows gives its header
  // line alone.
  return (lines.join('\n') + '\n').toUtf8();
}

// Every row of a table, made now for a generated one.
TestRows allRows(const TestDatasetTable& table) {
  // Copies the stored rows or builds the full set, so it suits callers that need the rows
  // together. A generator is asked again for the same index on later reads and must then give the
  // same row, or two reads of one table would differ.
  if (!table.generate) return table.rows;
  TestRows rows;
  rows.reserve(std::size_t(table.generatedRows));
  for (std::int64_t i = 0; i < table.generatedRows; ++i) rows.push_back(table.generate(i));
  return rows;
}

// Calls `visit` with the rows of `table` that pass `where`, in order, until
// it returns false; the rows are read where they are, not copied first.
void visitRows(const ArrowSchema& schema, const TestDatasetTable& table, const Json& where,
               const std::function<bool(const std::vector<ArrowValue>&)>& visit) {
  const auto passes = rowFilter(schema, where);
  // A generated row exists just for its own turn, so counting or searching a very long table holds
  // one row in memory, and no further rows are made after `visit` returns false.
  if (table.generate) {
    for (std::int64_t i = 0; i < table.generatedRows; ++i) {
      const auto row = table.generate(i);
      if (passes(row) && !visit(row)) return;
    }
    return;
  }
  for (const auto& row : table.rows) {
    if (passes(row) && !visit(row)) return;
  }
}

// A bare name as written, a double-quoted one unquoted (doubled quotes
// made single).
std::string unquoteSqlName(const QString& written) {
  const QString name = written.trimmed();
  // The length test keeps a lone quote character, which both starts and ends with a quote, from
  // being taken for a quoted name.
  if (name.size() >= 2 && name.startsWith('"') && name.endsWith('"')) {
    return name.mid(1, name.size() - 2).replace(QStringLiteral("\"\""), QStringLiteral("\"")).toStdString();
  }
  return name.toStdString();
}

// The select list split at commas outside double quotes.
QStringList splitSelectList(const QString& list) {
  QStringList items;
  QString item;
  bool quoted = false;
  for (const QChar c : list) {
    // A doubled quote flips the state twice and so leaves it as it was. In "a"",b", c the first
    // comma stays within the name and the second one splits, which gives two items. The quotes are
    // kept for unquoteSqlName.
    if (c == '"') quoted = !quoted;
    if (c == ',' && !quoted) {
      items << item;
      item.clear();
    } else {
      item += c;
    }
  }
  items << item;
  return items;
}

// The columns of a select list: "*", names (bare or quoted) and
// `<integer> AS <name>` constants.
std::pair<ArrowSchema, TestRows> projectSql(const ArrowSchema& schema, const TestRows& rows, const QString& list) {
  if (list.trimmed() == "*") return {schema, rows};
  static const QRegularExpression constant(QStringLiteral(R"(^\s*(-?\d+)\s+as\s+(.+)$)"),
                                           QRegularExpression::CaseInsensitiveOption |
                                               QRegularExpression::DotMatchesEverythingOption);
  std::vector<ArrowField> fields;
  // One entry per output column, in step with `fields`: either the position to copy from or the
  // constant to repeat.
  std::vector<std::variant<std::size_t, std::int64_t>> sources;
  for (const QString& item : splitSelectList(list)) {
    // Constants are tried before names, as an item like "7 AS n" would otherwise be looked up as a
    // column. It becomes a non-nullable int64 column n that holds 7 in each row.
    if (const auto m = constant.match(item); m.hasMatch()) {
      fields.emplace_back(unquoteSqlName(m.captured(2)), parseArrowDataType("int64"), false);
      sources.emplace_back(std::int64_t(m.captured(1).toLongLong()));
      continue;
    }
    const std::string name = unquoteSqlName(item);
    auto index = fieldIndex(schema, name);
    if (!index) throw ServiceError("unknown column " + name);
    fields.push_back(schema.fields()[*index]);
    sources.emplace_back(*index);
  }
  TestRows out;
  out.reserve(rows.size());
  for (const auto& row : rows) {
    std::vector<ArrowValue> cells;
    for (const auto& from : sources) {
      if (const auto* index = std::get_if<std::size_t>(&from)) {
        cells.push_back(row[*index]);
      } else {
        cells.emplace_back(std::get<std::int64_t>(from));
      }
    }
    out.push_back(std::move(cells));
  }
  return {ArrowSchema(std::move(fields)), std::move(out)};
}

// Writes the form that sqlTextLiteral reads back: it's becomes 'it''s'. deleteRows uses it for the
// predicate that watches receive.
std::string sqlQuoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    out += c;
    if (c == '\'') out += '\'';
  }
  return out + "'";
}

}  // namespace

// One streamed read as the service serves it: chunks waiting for pulls.
struct TestDatasetToolkit::ServedStream {
  HostedToolCallPtr call;
  // The table a watch follows or an upload will create; searches and query reads leave it unset.
  TableKey table;
  bool watch = false;
  // Chunks ready to be sent, oldest first. For create_table it is used the other way round and
  // collects what the client sent, with the start chunk at the front.
  std::deque<ContentPtr> pending;
  // Pulls received and not yet answered. serve() spends one for each chunk it sends.
  int outstanding = 0;
  bool closed = false;
  // After this many chunks the read falls silent: further pulls stay outstanding and serve() does
  // not close the call.
  std::optional<int> chunkLimit;
  std::optional<int> holdAfter;  // until the test releases the read
  int sent = 0;
  // Chunks made on demand once `pending` runs dry (a watch's snapshot: before
  // it); null when there are none.
  std::function<ContentPtr()> more;
  // A watch's "ready" chunk until it is sent: the snapshot is still going.
  ContentPtr snapshotEnd;
  // The last pending chunk while it is an insert, with its rows: inserts made
  // before the client pulls again join it, as a service sends what changed
  // since its last poll as one batch.
  ContentPtr pendingInsert;
  TestRows pendingInsertRows;

  // A mark of 0 holds the read before its first chunk. The mark is compared with chunks sent, not
  // with pulls received.
  [[nodiscard]] bool isHeld() const { return holdAfter && sent >= *holdAfter; }

  // Sends while the client has pulls open. A read with two batches and three pulls sends both
  // batches and closes on the third, so the end is reported when it is asked for and not together
  // with the last batch. A watch that runs dry keeps its open pulls, and the next change is sent
  // against them at once. Whoever adds chunks or pulls, or lifts a hold, must call this again,
  // since nothing else drives the stream.
  void serve() {
    while (!closed && outstanding > 0) {
      if (chunkLimit && sent >= *chunkLimit) break;
      if (isHeld()) break;
      // A watch's snapshot goes before the changes queued behind it.
      if (more && (pending.empty() || watch)) {
        if (auto chunk = more()) {
          pending.push_front(std::move(chunk));
        } else {
          // Null means the source is used up, so it is not asked again. With nothing pending, a
          // plain read goes on to close the call in this same turn.
          more = nullptr;
        }
      }
      if (!pending.empty()) {
        ++sent;
        const auto chunk = std::move(pending.front());
        pending.pop_front();
        // Chunks are recognised by pointer. Clearing this one is what tells watchesInSnapshot that
        // the snapshot is over.
        if (chunk == snapshotEnd) snapshotEnd = nullptr;
        // Once the insert is on its way, later rows can no longer join it; clearing the mark makes
        // notifyWatchersOfInsert begin a new chunk.
        if (chunk == pendingInsert) {
          pendingInsert = nullptr;
          pendingInsertRows.clear();
        }
        call->sendChunk(*chunk);
        --outstanding;
      } else if (!watch) {
        call->close();
        closed = true;
      } else {
        break;
      }
    }
  }
};

TestDatasetToolkit::TestDatasetToolkit(RoomToolHost& host) : host_(host) { installTools(); }

// The handlers on the host capture `this`, so they must be taken off before the object goes, and
// the host must still exist at that point. The list repeats the names registered by installTools;
// a tool added there has to be added here too.
TestDatasetToolkit::~TestDatasetToolkit() {
  for (const char* tool :
       {"list_tables", "inspect", "count", "search", "read_sql_query", "watch_table", "create_table", "execute_sql",
        "cancel_sql_query", "close_sql_query", "add_columns", "update_column_metadata", "drop_columns", "drop_table",
        "rename_table", "stats", "optimize", "import_storage", "export_storage", "create_index", "drop_index",
        "list_indexes", "list_versions", "restore", "create_branch", "delete_branch", "list_branches"}) {
    host_.removeTool(kToolkit, tool);
  }
}

// ---- Tables

TestDatasetToolkit::TableKey TestDatasetToolkit::keyOf(const Json& namespaceValue, const Json& branchValue,
                                                       const std::string& name) {
  // Fills in the defaults: no branch means "main", so the namespace ["a","b"] and the name t give
  // {"a/b", "main", "t"}. Tools and C++ entry points both build their keys here, which is why they
  // reach the same tables.
  return {namespaceText(namespaceValue), branchValue.is_string() ? branchValue.get<std::string>() : "main", name};
}

TestDatasetTable* TestDatasetToolkit::find(const TableKey& key) {
  auto it = tables_.find(key);
  return it == tables_.end() ? nullptr : &it->second;
}

// A missing table is an exception here and null from find(). Inside a tool it becomes error
// content, while a test that calls insertRows and the like on an unknown table gets the exception
// itself.
TestDatasetTable& TestDatasetToolkit::require(const TableKey& key) {
  auto* table = find(key);
  if (!table) throw ServiceError("table not found: " + std::get<2>(key));
  return *table;
}

TestRows TestDatasetVersion::rows() const {
  // Joins the pieces in order into a fresh copy. Counting first allows a single allocation.
  TestRows out;
  std::size_t count = 0;
  for (const auto& piece : rowPieces) count += piece->size();
  out.reserve(count);
  for (const auto& piece : rowPieces) out.insert(out.end(), piece->begin(), piece->end());
  return out;
}

// Records the table as it is now, so it must be called after rows and schema have changed.
// `appended` names the rows just added at the end, and is left null for changes of another sort.
void TestDatasetToolkit::addVersion(TestDatasetTable& table, const TestRows* appended) {
  // With 1000 rows already in pieces and 2 appended, the table must hold 1002 rows for the short
  // way: the old pieces are shared and one piece of 2 is added. If the sum is off, rows changed
  // without a version in between, and the whole table is copied into a single piece. Earlier
  // versions hold their own pointers to the pieces and are not affected either way.
  const bool extends = appended && !table.versions.empty() && table.piecedRows + appended->size() == table.rows.size();
  if (extends) {
    table.rowPieces.push_back(std::make_shared<const TestRows>(*appended));
  } else {
    table.rowPieces = {std::make_shared<const TestRows>(table.rows)};
  }
  table.piecedRows = table.rows.size();
  TestDatasetVersion version;
  // Numbers start at 1 and follow the position, so version v is at versions[v - 1]. The tools that
  // take a version depend on this.
  version.version = std::int64_t(table.versions.size()) + 1;
  version.timestamp = async::now().toIso8601();
  version.metadata = Json{{"rows", table.rows.size()}};
  version.schema = table.schema;
  version.rowPieces = table.rowPieces;
  table.versions.push_back(std::move(version));
}

// Replaces a table of the same key together with its history, so the new one starts again at
// version 1.
void TestDatasetToolkit::putTable(const std::string& name, ArrowSchema schema, TestRows rows,
                                  const std::vector<std::string>& namespacePath, const std::string& branch) {
  TestDatasetTable table;
  table.schema = std::move(schema);
  table.rows = std::move(rows);
  addVersion(table);
  const auto key = keyOf(namespaceJson(namespacePath), branch, name);
  tables_.insert_or_assign(key, std::move(table));
  // A table put on another branch makes that branch, as if created from main.
  auto& created = branches_[std::get<0>(key)];
  // "main" is not recorded here because list_branches adds it itself. Another branch is recorded
  // once, however many tables are put on it.
  if (branch != "main" && std::none_of(created.begin(), created.end(), [&](const Json& b) { return b["name"] == branch; })) {
    created.push_back(Json{{"name", branch},
                           {"parent_branch", "main"},
                           {"parent_version", nullptr},
                           {"created_at", async::now().toIso8601()},
                           {"manifest_size", 512}});
  }
}

// Stores the generator in place of rows: `rows` stays empty and no version is recorded. Code that
// reads rows therefore has to look at `generate` first, as allRows and visitRows do.
void TestDatasetToolkit::putGeneratedTable(const std::string& name, ArrowSchema schema, std::int64_t rowCount,
                                           TestRowGenerator generate) {
  TestDatasetTable table;
  table.schema = std::move(schema);
  table.generatedRows = rowCount;
  table.generate = std::move(generate);
  tables_.insert_or_assign(keyOf(namespaceJson({}), "main", name), std::move(table));
}

void TestDatasetToolkit::putTableStreams(const std::string& name, const QByteArray& schemaStream,
                                         std::vector<QByteArray> batchStreams,
                                         const std::vector<std::string>& namespacePath) {
  // Keeps the table in two forms. The decoded rows serve filters, counts and SQL, while the
  // original bytes are sent unchanged for a search without options, for a watch's snapshot and for
  // the current schema. insertRows, updateRows and deleteRows drop the kept batches, since those
  // no longer show the rows.
  TestDatasetTable table;
  table.schema = readArrowIpcSchema(schemaStream);
  for (const auto& stream : batchStreams) {
    auto rows = readRows(table.schema, stream);
    table.rows.insert(table.rows.end(), rows.begin(), rows.end());
  }
  table.verbatimBatches = std::move(batchStreams);
  table.verbatimSchema = schemaStream;
  addVersion(table);
  tables_.insert_or_assign(keyOf(namespaceJson(namespacePath), "main", name), std::move(table));
}

TestDatasetTable* TestDatasetToolkit::table(const std::string& name, const std::vector<std::string>& namespacePath,
                                            const std::string& branch) {
  return find(keyOf(namespaceJson(namespacePath), branch, name));
}

std::vector<std::string> TestDatasetToolkit::tableNames(const std::vector<std::string>& namespacePath,
                                                        const std::string& branch) const {
  std::vector<std::string> names;
  const auto ns = namespaceText(namespaceJson(namespacePath));
  for (const auto& [key, table] : tables_) {
    if (std::get<0>(key) == ns && std::get<1>(key) == branch) names.push_back(std::get<2>(key));
  }
  return names;
}

// Cuts rows into batches of `batchRows_`: 5 rows with a size of 2 give 2, 2 and 1. Without rows
// there are no batches, so a read of an empty result closes at its first pull. The size must be
// positive, or the loop would not advance.
std::vector<QByteArray> TestDatasetToolkit::batchesOf(const ArrowSchema& schema, const TestRows& rows) const {
  std::vector<QByteArray> batches;
  for (std::size_t at = 0; at < rows.size(); at += std::size_t(batchRows_)) {
    const auto end = std::min(rows.size(), at + std::size_t(batchRows_));
    batches.push_back(writeRows(schema, TestRows(rows.begin() + std::ptrdiff_t(at), rows.begin() + std::ptrdiff_t(end))));
  }
  return batches;
}

std::size_t TestDatasetToolkit::openWatches() const {
  return std::size_t(std::count_if(streams_.begin(), streams_.end(), [](const auto& entry) {
    // A watch whose client has closed its side no longer counts as open, even before the answering
    // side is marked closed.
    return entry.second->watch && !entry.second->closed && !entry.second->call->isInputClosed();
  }));
}

std::size_t TestDatasetToolkit::watchesInSnapshot() const {
  return std::size_t(std::count_if(streams_.begin(), streams_.end(), [](const auto& entry) {
    // The end marker stays set until serve() sends it, so this also counts a watch whose client
    // has not pulled yet.
    return entry.second->watch && !entry.second->closed && entry.second->snapshotEnd;
  }));
}

// The default goes first, so reads started from now on are not held. Each held stream is then
// served at once, which answers the pulls that came in during the hold.
void TestDatasetToolkit::releaseReads() {
  holdAfter_.reset();
  for (auto& [id, stream] : streams_) {
    if (!stream->holdAfter) continue;
    stream->holdAfter.reset();
    stream->serve();
  }
}

int TestDatasetToolkit::heldReads() const {
  return int(std::count_if(streams_.begin(), streams_.end(), [](const auto& entry) {
    const auto& stream = *entry.second;
    // A read counts as held once a pull is actually waiting on it. One that has reached its mark
    // with no pull open is not counted.
    return !stream.closed && stream.outstanding > 0 && stream.isHeld();
  }));
}

// Adds the chunk behind whatever a matching watch still has to send and serves it, so it leaves at
// once when a pull is open and waits otherwise. Watches of the same name on another branch or in
// another namespace do not match.
void TestDatasetToolkit::notifyWatchers(const TableKey& key, ContentPtr chunk) {
  for (auto& [id, stream] : streams_) {
    if (!stream->watch || stream->closed || stream->table != key) continue;
    stream->pending.push_back(chunk);
    stream->serve();
  }
}

void TestDatasetToolkit::notifyWatchersOfInsert(const TableKey& key, const ArrowSchema& schema, const TestRows& rows) {
  const auto insertChunk = [&](const TestRows& inserted) -> ContentPtr {
    return std::make_shared<BinaryContent>(writeRows(schema, inserted),
                                           headersWith({{"kind", "data"}, {"watch_event", "insert"},
                                                        {"phase", "delta"}, {"change_type", "insert"}}));
  };
  for (auto& [id, stream] : streams_) {
    if (!stream->watch || stream->closed || stream->table != key) continue;
    // Rows join the waiting insert just while it is still last in the queue. After insert, update,
    // insert the update is last, so the second insert gets a chunk of its own and the order of
    // changes holds. The empty test must come first, as back() needs an element.
    if (!stream->pending.empty() && stream->pending.back() == stream->pendingInsert) {
      stream->pendingInsertRows.insert(stream->pendingInsertRows.end(), rows.begin(), rows.end());
      // The joined chunk is built anew from all waiting rows: one row and then two more before a
      // pull make a single chunk of three. The queue and the mark must point to the same new
      // object for the next comparison.
      stream->pending.back() = stream->pendingInsert = insertChunk(stream->pendingInsertRows);
    } else {
      stream->pendingInsertRows = rows;
      stream->pending.push_back(stream->pendingInsert = insertChunk(rows));
    }
    stream->serve();
  }
}

void TestDatasetToolkit::insertRows(const std::string& name, TestRows rows,
                                    const std::vector<std::string>& namespacePath) {
  const auto key = keyOf(namespaceJson(namespacePath), "main", name);
  auto& table = require(key);
  // The order matters: addVersion checks that the table already contains the appended rows, and
  // watches are told last, so a client that reads on the event finds the new rows.
  table.rows.insert(table.rows.end(), rows.begin(), rows.end());
  table.verbatimBatches.reset();
  addVersion(table, &rows);
  notifyWatchersOfInsert(key, table.schema, rows);
}

void TestDatasetToolkit::updateRows(const std::string& name, const std::string& keyColumn, TestRows rows,
                                    const std::vector<std::string>& namespacePath) {
  const auto key = keyOf(namespaceJson(namespacePath), "main", name);
  auto& table = require(key);
  const auto index = fieldIndex(table.schema, keyColumn);
  if (!index) throw ServiceError("unknown column " + keyColumn);
  for (const auto& row : rows) {
    for (auto& old : table.rows) {
      // The whole row is replaced wherever the key cell is equal, so a given row must carry a cell
      // for each field, not just the changed ones. A row whose key is not found changes nothing in
      // the table.
      if (old[*index] == row[*index]) old = row;
    }
  }
  table.verbatimBatches.reset();
  addVersion(table);
  notifyWatchers(key, std::make_shared<BinaryContent>(
                          writeRows(table.schema, rows),
                          headersWith({{"kind", "data"}, {"watch_event", "update"}, {"phase", "delta"},
                                       {"change_type", "update"}})));
}

void TestDatasetToolkit::deleteRows(const std::string& name, const std::string& column, const std::string& value,
                                    const std::vector<std::string>& namespacePath) {
  const auto key = keyOf(namespaceJson(namespacePath), "main", name);
  auto& table = require(key);
  const auto index = fieldIndex(table.schema, column);
  if (!index) throw ServiceError("unknown column " + column);
  std::erase_if(table.rows, [&](const auto& row) {
    // Text cells alone are compared, so a column of another type loses no rows.
    return row[*index].kind() == ArrowValue::Kind::text && row[*index].text() == value;
  });
  table.verbatimBatches.reset();
  addVersion(table);
  // The event carries the condition rather than the removed rows: column id and value a'b give id
  // = 'a''b'. It is sent even when no row matched.
  notifyWatchers(key, jsonContent(Json{{"kind", "delete"}, {"phase", "delta"},
                                       {"predicate", column + " = " + sqlQuoted(value)}}));
}

// ---- Tools

void TestDatasetToolkit::addJsonTool(const std::string& tool, std::function<ContentPtr(const Json& arguments)> answer) {
  // The handler proper, kept separate from onCall so a held call can run it later. Arguments come
  // from a JSON input or, when the call carries bytes, from the binary headers. With another kind
  // of input they stay empty, and required ones then fail in textArg.
  auto run = [this, answer = std::move(answer)](HostedToolCall& call) -> ContentPtr {
    Json arguments = Json::object();
    if (const auto* json = contentAs<JsonContent>(call.input())) {
      arguments = json->json();
    } else if (const auto* binary = contentAs<BinaryContent>(call.input())) {
      arguments = binary->headers();
    }
    // Lets an answer reach the call itself, as add_columns does for its binary payload. It is
    // valid during `answer` alone; standard exceptions are caught below, so it is cleared after a
    // failure too.
    answering_ = &call;
    ContentPtr content;
    try {
      content = answer(arguments);
    } catch (const ServiceError& error) {
      content = std::make_shared<ErrorContent>(error.what());
    } catch (const std::exception& error) {
      content = std::make_shared<ErrorContent>(error.what());
    }
    answering_ = nullptr;
    return content;
  };
  HostedTool hosted;
  hosted.onCall = [this, tool, run](HostedToolCall& call) -> std::optional<ContentPtr> {
    // A held call is not looked at yet: its arguments are read and its tables found on release, so
    // the answer shows the state at that time. The host's last call is taken as the owning pointer
    // to `call`, which is just a reference here.
    if (heldTools_.count(tool)) {
      heldAnswers_.push_back({tool, host_.lastCall(), run});
      return std::nullopt;
    }
    return run(call);
  };
  host_.addTool(kToolkit, tool, std::move(hosted));
}

void TestDatasetToolkit::holdAnswers(const std::string& tool) { heldTools_.insert(tool); }

void TestDatasetToolkit::releaseAnswers(const std::string& tool) {
  // The hold is lifted first, so calls that come in from now on are answered directly.
  heldTools_.erase(tool);
  std::vector<HeldAnswer> due;
  std::erase_if(heldAnswers_, [&](HeldAnswer& held) {
    if (held.tool != tool) return false;
    due.push_back(std::move(held));
    return true;
  });
  // The due answers were moved out before this loop, so answering one does not touch the list that
  // is being filtered. They go out in the order the calls arrived.
  for (auto& held : due) {
    const auto content = held.answer(*held.call);
    held.call->respond(*content);
  }
}

std::size_t TestDatasetToolkit::heldAnswers(const std::string& tool) const {
  return std::size_t(std::count_if(heldAnswers_.begin(), heldAnswers_.end(),
                                   [&](const HeldAnswer& held) { return held.tool == tool; }));
}

void TestDatasetToolkit::addStreamedTool(const std::string& tool) {
  HostedTool hosted;
  // Accepts the call without answering it; the open response follows once the start chunk has
  // proved valid, so a bad start can still be answered with a plain error.
  hosted.onCall = [](HostedToolCall& call) -> std::optional<ContentPtr> {
    if (!call.isStreamedInput()) return std::make_shared<ErrorContent>("streamed input required");
    return std::nullopt;  // answered on the start chunk
  };
  hosted.onChunk = [this, tool](HostedToolCall& call, const ContentPtr& chunk) -> ContentPtr {
    try {
      return tool == "create_table" ? onCreateTableChunk(call, chunk) : onStreamChunk(call, chunk);
    } catch (const ServiceError& error) {
      // Before the open response the error is the answer itself; afterwards it has to travel as a
      // chunk of the stream.
      if (!call.hasResponded()) {
        call.respond(ErrorContent(error.what()));
      } else {
        call.sendChunk(ErrorContent(error.what()));
      }
      return nullptr;
    }
  };
  host_.addTool(kToolkit, tool, std::move(hosted));
}

ContentPtr TestDatasetToolkit::onStreamChunk(HostedToolCall& call, const ContentPtr& chunk) {
  auto it = streams_.find(call.toolCallId());
  // The first chunk of an unknown call id must be the start. startRead registers the stream as its
  // last step, so a start that fails leaves no entry behind.
  if (it == streams_.end()) {
    const auto* binary = contentAs<BinaryContent>(chunk);
    if (!binary) throw ServiceError("expected a start chunk");
    startRead(call, binary->headers());
    return nullptr;
  }
  auto& stream = *it->second;
  // When the client closes, the answering side closes as well, and chunks still pending are not
  // sent.
  if (isClose(chunk)) {  // the request side closed
    if (!stream.closed) {
      stream.call->close();
      stream.closed = true;
    }
    return nullptr;
  }
  const auto* binary = contentAs<BinaryContent>(chunk);
  const auto kind = binary ? json::field(binary->headers(), "kind") : json::Field{};
  if (!kind.isPresent() || *kind.value != "pull") throw ServiceError("expected a pull chunk");
  ++pullsReceived_;
  ++stream.outstanding;
  // Measured before serve() spends the pull, so the one just received is included: a client that
  // waits for each chunk reaches 1.
  maxOutstandingPulls_ = std::max(maxOutstandingPulls_, stream.outstanding);
  const auto start = std::chrono::steady_clock::now();
  stream.serve();
  // Adds up the time spent answering pulls, which includes making and encoding batches that `more`
  // builds on demand.
  pullTime_ += std::chrono::steady_clock::now() - start;
  return nullptr;
}

// Prepares what a read will send without sending data; chunks leave later, on pulls. Whatever can
// fail on bad arguments comes before the open response, so the error can still be the answer.
void TestDatasetToolkit::startRead(HostedToolCall& call, const Json& start) {
  auto stream = std::make_shared<ServedStream>();
  stream->call = host_.findCall(call.toolCallId());
  const auto tool = call.tool();
  auto dataChunk = [](const QByteArray& bytes, Json headers) -> ContentPtr {
    return std::make_shared<BinaryContent>(bytes, std::move(headers));
  };
  if (json::field(start, "kind").value == nullptr || *json::field(start, "kind").value != "start") {
    throw ServiceError("expected a start chunk");
  }
  if (tool == "search") {
    // Recorded before the table is looked up, so a search that fails is recorded too.
    searches_.push_back(start);
    const auto key = keyOf(start.value("namespace", Json()), start.value("branch", Json()), textArg(start, "table"));
    auto& table = require(key);
    const Json where = start.value("where", Json());
    const Json select = start.value("select", Json());
    const Json offset = start.value("offset", Json());
    const Json limit = start.value("limit", Json());
    stream->chunkLimit = table.searchChunkLimit;
    const std::size_t skip = offset.is_number_integer() ? std::size_t(std::max<std::int64_t>(0, offset.get<std::int64_t>())) : 0;
    // The original bytes go out just when nothing has to be cut, filtered or left out; otherwise
    // the decoded rows are encoded anew.
    if (table.verbatimBatches && where.is_null() && select.is_null() && limit.is_null() && offset.is_null()) {
      for (const auto& bytes : *table.verbatimBatches) stream->pending.push_back(dataChunk(bytes, {{"kind", "data"}}));
    } else {
      TestRows rows;
      if (table.generate && where.is_null()) {
        // Only the rows sent are made.
        const auto first = std::min<std::int64_t>(std::int64_t(skip), table.generatedRows);
        // The range is clamped to the table: with 100 rows, offset 95 and limit 10 it runs from 95
        // to 100 and makes 5 rows. An offset past the end leaves it empty.
        auto last = table.generatedRows;
        if (limit.is_number_integer()) last = std::min(last, first + std::max<std::int64_t>(0, limit.get<std::int64_t>()));
        for (auto i = first; i < last; ++i) rows.push_back(table.generate(i));
      } else {
        // Only the window's rows are copied.
        std::size_t skipped = 0;
        const std::optional<std::size_t> most =
            limit.is_number_integer() ? std::optional(std::size_t(std::max<std::int64_t>(0, limit.get<std::int64_t>())))
                                      : std::nullopt;
        // The visitor adds a row before it checks the limit, so a limit of 0 must not start the
        // visit at all.
        if (!most || *most > 0) {
          visitRows(table.schema, table, where, [&](const std::vector<ArrowValue>& row) {
            // The offset counts rows that passed the filter, not positions in the table.
            if (skipped < skip) {
              ++skipped;
              return true;
            }
            rows.push_back(row);
            // Returning false ends the visit as soon as the window is full, so the rest of the
            // table is neither read nor generated.
            return !most || rows.size() < *most;
          });
        }
      }
      if (limit.is_number_integer() && rows.size() > limit.get<std::size_t>()) rows.resize(limit.get<std::size_t>());
      auto columns = select.is_array() ? std::optional(select.get<std::vector<std::string>>()) : std::nullopt;
      // Columns are picked after filtering, so `where` may name a column that `select` leaves out.
      auto [schema, projected] = project(table.schema, rows, columns);
      for (const auto& bytes : batchesOf(schema, projected)) stream->pending.push_back(dataChunk(bytes, {{"kind", "data"}}));
    }
  } else if (tool == "read_sql_query") {
    auto query = queries_.find(textArg(start, "query_id"));
    if (query == queries_.end()) throw ServiceError("unknown query " + textArg(start, "query_id"));
    for (const auto& bytes : query->second.batches) stream->pending.push_back(dataChunk(bytes, {{"kind", "data"}}));
    if (auto generated = query->second.generated) {
      stream->more = [generated, dataChunk]() -> ContentPtr {
        auto bytes = generated();
        return bytes ? dataChunk(*bytes, {{"kind", "data"}}) : nullptr;
      };
    }
  } else if (tool == "watch_table") {
    stream->watch = true;
    stream->table = keyOf(start.value("namespace", Json()), start.value("branch", Json()), textArg(start, "table"));
    auto& table = require(stream->table);
    auto initial = [dataChunk](const QByteArray& bytes) {
      return dataChunk(bytes, {{"kind", "data"}, {"watch_event", "data"}, {"phase", "initial"}});
    };
    // The same object is kept as a mark on the stream and goes into the snapshot as its last
    // chunk, which is how serve() recognises it.
    stream->snapshotEnd = jsonContent(Json{{"kind", "ready"}, {"phase", "initial"}});
    if (table.verbatimBatches) {
      for (const auto& bytes : *table.verbatimBatches) stream->pending.push_back(initial(bytes));
      stream->pending.push_back(stream->snapshotEnd);
    } else {
      // The snapshot's batches are made as they are pulled, as a service
      // streams them: a long table does not hold up the other answers.
      auto pieces = table.piecedRows == table.rows.size()
                        ? table.rowPieces
                        : std::vector<std::shared_ptr<const TestRows>>{std::make_shared<const TestRows>(table.rows)};
      // The snapshot is fixed at the start: the function shares the pieces of that moment, and
      // later changes put new pieces into the table without altering these. They reach the client
      // as deltas behind the "ready" chunk. If rows changed without a version, `pieces` is a copy
      // of the present rows instead.
      stream->more = [schema = table.schema, pieces = std::move(pieces), initial, batchRows = std::size_t(batchRows_),
                      ready = stream->snapshotEnd, piece = std::size_t(0), at = std::size_t(0),
                      done = false]() mutable -> ContentPtr {
        if (done) return nullptr;
        TestRows rows;
        // Fills a batch across pieces. Pieces of 3 and 4 rows with a batch size of 5 give batches
        // of 5 (3 + 2) and 2. The break leaves `piece` and `at` in the middle of a piece for the
        // next call, while the loop step moves on from a finished one.
        for (; piece < pieces.size() && rows.size() < batchRows; at = 0, ++piece) {
          const auto& from = *pieces[piece];
          const auto take = std::min(from.size() - at, batchRows - rows.size());
          rows.insert(rows.end(), from.begin() + std::ptrdiff_t(at), from.begin() + std::ptrdiff_t(at + take));
          at += take;
          if (at < from.size()) break;
        }
        if (!rows.empty()) return initial(writeRows(schema, rows));
        // After the last rows comes "ready" once, then null. An empty table answers "ready" at the
        // first pull.
        done = true;
        return ready;
      };
    }
  } else {
    throw ServiceError("unknown streamed tool " + tool);
  }
  // The hold applies to searches and query reads as it stood at their start; watches are left out
  // of it.
  if (!stream->watch) stream->holdAfter = holdAfter_;
  call.respondOpen();
  streams_.insert_or_assign(call.toolCallId(), std::move(stream));
}

// The upload runs opposite to a read: the client sends data, and the service sends pulls to ask
// for it. The start chunk brings the schema as bytes and the arguments as headers, and each data
// chunk is stored and answered with another pull. The table comes into being when the client
// closes.
ContentPtr TestDatasetToolkit::onCreateTableChunk(HostedToolCall& call, const ContentPtr& chunk) {
  auto it = streams_.find(call.toolCallId());
  if (it == streams_.end()) {
    const auto* binary = contentAs<BinaryContent>(chunk);
    if (!binary) throw ServiceError("expected a start chunk");
    const Json& start = binary->headers();
    const auto key = keyOf(start.value("namespace", Json()), start.value("branch", Json()), textArg(start, "name"));
    const std::string mode = textArg(start, "mode");
    // An existing table is refused at the start, before data is asked for.
    if (mode == "create" && find(key)) throw ServiceError("table already exists: " + std::get<2>(key));
    if (mode != "create" && mode != "overwrite" && mode != "create_if_not_exists") {
      throw ServiceError("unknown mode " + mode);
    }
    auto stream = std::make_shared<ServedStream>();
    stream->call = host_.findCall(call.toolCallId());
    stream->table = key;
    // The schema waits in the stream's state until the request side closes.
    stream->pending.push_back(std::make_shared<BinaryContent>(binary->data(), start));
    streams_.insert_or_assign(call.toolCallId(), stream);
    call.respondOpen();
    call.sendChunk(BinaryContent(QByteArray(), headersWith({{"kind", "pull"}})));
    return nullptr;
  }
  auto& stream = *it->second;
  if (isClose(chunk)) {
    const auto* start = contentAs<BinaryContent>(stream.pending.front());
    const std::string mode = start->headers()["mode"];
    // Whether the table exists is checked at the close, so one made during the upload counts too.
    // In "create_if_not_exists" an existing table is kept and the uploaded rows are dropped.
    if (mode != "create_if_not_exists" || !find(stream.table)) {
      TestDatasetTable table;
      table.schema = readArrowIpcSchema(start->data());
      // Index 0 is the start chunk, so the data begins at 1. Decoding waits until now, because the
      // schema that orders the cells is read here.
      for (std::size_t i = 1; i < stream.pending.size(); ++i) {
        auto rows = readRows(table.schema, contentAs<BinaryContent>(stream.pending[i])->data());
        table.rows.insert(table.rows.end(), rows.begin(), rows.end());
      }
      addVersion(table);
      tables_.insert_or_assign(stream.table, std::move(table));
    }
    // Closed after the table is stored, so a client that waits for the close finds it.
    stream.call->close();
    stream.closed = true;
    return nullptr;
  }
  const auto* binary = contentAs<BinaryContent>(chunk);
  const auto kind = binary ? json::field(binary->headers(), "kind") : json::Field{};
  if (!kind.isPresent() || *kind.value != "data") throw ServiceError("expected a data chunk");
  stream.pending.push_back(chunk);
  call.sendChunk(BinaryContent(QByteArray(), headersWith({{"kind", "pull"}})));
  return nullptr;
}

void TestDatasetToolkit::installTools() {
  for (const char* tool : {"search", "read_sql_query", "watch_table", "create_table"}) addStreamedTool(tool);

  addJsonTool("list_tables", [this](const Json& a) {
    Json names = Json::array();
    const std::string ns = namespaceText(a.value("namespace", Json()));
    const Json branch = a.value("branch", Json());
    const std::string branchName = branch.is_string() ? branch.get<std::string>() : "main";
    for (const auto& [key, table] : tables_) {
      if (std::get<0>(key) == ns && std::get<1>(key) == branchName) names.push_back(std::get<2>(key));
    }
    return jsonContent(Json{{"tables", names}});
  });
  addJsonTool("inspect", [this](const Json& a) -> ContentPtr {
    auto& table = require(keyOf(a.value("namespace", Json()), a.value("branch", Json()), textArg(a, "table")));
    const auto version = a.value("version", Json());
    if (version.is_number_integer()) {
      const auto v = version.get<std::int64_t>();
      // Versions run from 1 to the size of the history, so both ends are checked before the index
      // v - 1 is used.
      if (v < 1 || v > std::int64_t(table.versions.size())) throw ServiceError("version not found");
      return std::make_shared<BinaryContent>(writeArrowIpcSchema(table.versions[std::size_t(v - 1)].schema));
    }
    return std::make_shared<BinaryContent>(table.verbatimSchema ? *table.verbatimSchema
                                                                 : writeArrowIpcSchema(table.schema));
  });
  addJsonTool("count", [this](const Json& a) {
    auto& table = require(keyOf(a.value("namespace", Json()), a.value("branch", Json()), textArg(a, "table")));
    // Without a filter the size is already known and no row needs to be made.
    if (table.generate && a.value("where", Json()).is_null()) return jsonContent(Json{{"count", table.generatedRows}});
    std::size_t count = 0;
    visitRows(table.schema, table, a.value("where", Json()), [&](const std::vector<ArrowValue>&) {
      ++count;
      return true;
    });
    return jsonContent(Json{{"count", count}});
  });
  addJsonTool("execute_sql", [this](const Json& a) -> ContentPtr {
    // Line breaks count as blanks; names are bare or double-quoted.
    static const QString name = QStringLiteral(R"(("(?:[^"]|"")+"|[A-Za-z_][A-Za-z0-9_]*))");
    // Group 1 is the select list, 2 the table, 3 the filter and 4 the limit. The filter is matched
    // as short as possible and the pattern runs to the end of the text, so in "where a = 1 limit
    // 5" the limit lands in group 4 and not in the filter.
    static const QRegularExpression select(
        "^\\s*select\\s+(.+?)\\s+from\\s+" + name +
            "(?:\\s+where\\s+(.+?))?(?:\\s+limit\\s+(\\d+))?\\s*;?\\s*$",
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression remove("^\\s*delete\\s+from\\s+" + name + "(?:\\s+where\\s+(.+?))?\\s*;?\\s*$",
                                           QRegularExpression::CaseInsensitiveOption |
                                               QRegularExpression::DotMatchesEverythingOption);
    // The distinct values of a column in the order of their first rows:
    // "select c from t where c is not null group by c order by min(o)".
    static const QRegularExpression groupedByFirst(
        "^\\s*select\\s+" + name + "\\s+from\\s+" + name + "\\s+where\\s+" + name +
            "\\s+is\\s+not\\s+null\\s+group\\s+by\\s+" + name + "\\s+order\\s+by\\s+min\\(\\s*" + name +
            "\\s*\\)\\s*;?\\s*$",
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
    // Recorded before parsing, so requests that are then refused as unsupported can be seen by the
    // test as well.
    sqlRequests_.push_back(a);
    const QString query = QString::fromStdString(textArg(a, "query"));
    Json reference;
    const Json references = a.value("tables", Json::array());
    // A name in the query is first looked for among the request's table references: by alias, or
    // by the table's own name where no alias is given. The match is kept in `reference`, since its
    // version is needed later. Without a match the name is taken in the namespace and on the
    // branch of the request.
    auto resolve = [&](const std::string& name) -> TableKey {
      for (const auto& ref : references) {
        if (ref.value("alias", Json()) == name || (ref.value("alias", Json()).is_null() && ref.value("name", Json()) == name)) {
          reference = ref;
          return keyOf(ref.value("namespace", Json()), ref.value("branch", Json()), ref.value("name", std::string()));
        }
      }
      return keyOf(a.value("namespace", Json()), a.value("branch", Json()), name);
    };
    auto whereOf = [](const QRegularExpressionMatch& m, int group) {
      // An optional part that did not match is captured as empty text and becomes null, which
      // rowFilter takes as no filter.
      return m.captured(group).isEmpty() ? Json(nullptr) : Json(m.captured(group).trimmed().toStdString());
    };
    if (const auto m = remove.match(query); m.hasMatch()) {
      const auto key = resolve(unquoteSqlName(m.captured(1)));
      auto& table = require(key);
      const auto removed = filterRows(table.schema, table.rows, whereOf(m, 2));
      std::erase_if(table.rows, [&](const auto& row) { return std::find(removed.begin(), removed.end(), row) != removed.end(); });
      addVersion(table);
      return jsonContent(Json{{"kind", "statement"}, {"rows_affected", removed.size()}});
    }
    // This form must be tried before the general select, whose filter group would swallow
    // everything after "where" and then fail in parseFilter. The groups are the column, the table,
    // the column twice more and the order column.
    if (const auto m = groupedByFirst.match(query); m.hasMatch()) {
      const auto column = unquoteSqlName(m.captured(1));
      if (unquoteSqlName(m.captured(3)) != column || unquoteSqlName(m.captured(4)) != column) {
        throw ServiceError("unsupported query: " + query.toStdString());
      }
      const auto key = resolve(unquoteSqlName(m.captured(2)));
      auto& table = require(key);
      const auto valueAt = fieldIndex(table.schema, column);
      const auto orderAt = fieldIndex(table.schema, unquoteSqlName(m.captured(5)));
      if (!valueAt || !orderAt) throw ServiceError("column not found: " + column);
      // Each value once, at the least order value of its rows.
      std::vector<std::pair<ArrowValue, ArrowValue>> groups;
      // The rows are read where they are: a long thread table is not copied for its few types.
      visitRows(table.schema, table, Json(), [&](const std::vector<ArrowValue>& row) {
        const auto& value = row[*valueAt];
        if (value.isNull()) return true;
        const auto& order = row[*orderAt];
        auto group = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.first == value; });
        // Keeps the least order value seen per value. Rows (b,3), (a,1), (b,0) leave b at 0 and a
        // at 1, so b comes first in the result. An order cell that is not a number does not
        // replace one already kept.
        if (group == groups.end()) {
          groups.emplace_back(value, order);
        } else if (order.asDouble() && group->second.asDouble() && *order.asDouble() < *group->second.asDouble()) {
          group->second = order;
        }
        return true;
      });
      // The sort is stable, so values with equal order stay as they first appeared. An order that
      // is not a number counts as 0.
      std::stable_sort(groups.begin(), groups.end(), [](const auto& a, const auto& b) {
        return a.second.asDouble().value_or(0) < b.second.asDouble().value_or(0);
      });
      const ArrowSchema projectedSchema({table.schema.fields()[*valueAt]});
      TestRows projected;
      for (const auto& group : groups) projected.push_back({group.first});
      const std::string id = "query-" + std::to_string(nextQuery_++);
      queries_[id] = Query{std::get<2>(key), batchesOf(projectedSchema, projected)};
      return std::make_shared<BinaryContent>(writeArrowIpcSchema(projectedSchema),
                                             headersWith({{"kind", "query"}, {"query_id", id}}));
    }
    const auto m = select.match(query);
    if (!m.hasMatch()) throw ServiceError("unsupported query: " + query.toStdString());
    const auto key = resolve(unquoteSqlName(m.captured(2)));
    auto& table = require(key);
    // A reference's version reads that version's rows.
    const ArrowSchema* schema = &table.schema;
    TestRows source;
    const Json version = reference.is_object() ? reference.value("version", Json()) : Json();
    if (version.is_number_integer()) {
      const auto v = version.get<std::int64_t>();
      if (v < 1 || v > std::int64_t(table.versions.size())) throw ServiceError("version not found");
      // Points into the version list, which stays unchanged for the rest of this call.
      schema = &table.versions[std::size_t(v - 1)].schema;
      source = table.versions[std::size_t(v - 1)].rows();
    } else if (table.generate && m.captured(1).trimmed() == "*" && m.captured(3).isEmpty() && m.captured(4).isEmpty()) {
      // Every row of a generated table: made batch by batch as the reader
      // pulls, so a table of millions costs only what is read.
      const std::string id = "query-" + std::to_string(nextQuery_++);
      // Encoded batches are kept with the table and shared by its later queries, so reading a long
      // table again does not build them twice. Another batch size cuts the rows at other places
      // and needs a new store; a query still running keeps the old one through its own pointer.
      if (!table.generatedBatches || table.generatedBatches->batchRows != batchRows_) {
        table.generatedBatches = std::make_shared<TestGeneratedBatches>(TestGeneratedBatches{batchRows_, {}});
      }
      // Held by pointer so that copies of the function share one position; read_sql_query takes
      // such a copy.
      auto next = std::make_shared<std::size_t>(0);
      queries_[id] = Query{std::get<2>(key), {},
                           [schema = table.schema, generate = table.generate, count = table.generatedRows,
                            made = table.generatedBatches, next]() -> std::optional<QByteArray> {
                             const auto index = (*next)++;
                             // A query counts up from 0 in steps of one, so `index` is at most the
                             // number of batches made so far. That is why adding the new batch at
                             // the end puts it at its own index, even with several queries reading
                             // in turns.
                             if (index < made->batches.size()) return made->batches[index];
                             // With 2500 rows and batches of 1000, index 2 covers rows 2000 to
                             // 2500 and index 3 starts at 3000, past the end, which finishes the
                             // read.
                             const auto first = std::int64_t(index) * made->batchRows;
                             if (first >= count) return std::nullopt;
                             TestRows rows;
                             const auto end = std::min(count, first + std::int64_t(made->batchRows));
                             for (auto i = first; i < end; ++i) rows.push_back(generate(i));
                             made->batches.push_back(writeRows(schema, rows));
                             return made->batches.back();
                           }};
      return std::make_shared<BinaryContent>(writeArrowIpcSchema(table.schema),
                                             headersWith({{"kind", "query"}, {"query_id", id}}));
    } else if (table.generate && m.captured(3).isEmpty() && !m.captured(4).isEmpty()) {
      // A limit without filter makes only the rows it keeps.
      const auto count = std::min<std::int64_t>(table.generatedRows, m.captured(4).toLongLong());
      source.reserve(std::size_t(count));
      for (std::int64_t i = 0; i < count; ++i) source.push_back(table.generate(i));
    } else {
      source = allRows(table);
    }
    // The filter sees the full rows, then the limit cuts, then the columns are picked, so a filter
    // may use a column that the query does not return.
    auto rows = filterRows(*schema, source, whereOf(m, 3));
    // The minimum keeps resize from adding empty rows when the limit exceeds what is there.
    if (!m.captured(4).isEmpty()) rows.resize(std::min(rows.size(), std::size_t(m.captured(4).toULongLong())));
    const auto [projectedSchema, projected] = projectSql(*schema, rows, m.captured(1));
    const std::string id = "query-" + std::to_string(nextQuery_++);
    // The result is encoded now, so changes to the table between this call and the read do not
    // show in it.
    queries_[id] = Query{std::get<2>(key), batchesOf(projectedSchema, projected)};
    return std::make_shared<BinaryContent>(writeArrowIpcSchema(projectedSchema),
                                           headersWith({{"kind", "query"}, {"query_id", id}}));
  });
  addJsonTool("cancel_sql_query", [this](const Json& a) {
    // Just notes the id. The stored result stays readable until close_sql_query, and an unknown id
    // gets the same answer.
    cancelledQueries_.push_back(textArg(a, "query_id"));
    return jsonContent(Json{{"status", "cancelled"}});
  });
  addJsonTool("close_sql_query", [this](const Json& a) {
    const std::string id = textArg(a, "query_id");
    closedQueries_.push_back(id);
    // A later read of this id fails as unknown. A read already running has its own chunks or its
    // own copy of the function and goes on.
    queries_.erase(id);
    return empty();
  });
  addJsonTool("add_columns", [this](const Json& a) -> ContentPtr {
    // The new fields arrive as an Arrow schema in the payload, while `a` holds the headers; hence
    // the way through `answering_`.
    const auto* binary = contentAs<BinaryContent>(answering_->input());
    auto& table = require(keyOf(a.value("namespace", Json()), a.value("branch", Json()), textArg(a, "table")));
    std::vector<ArrowField> fields = table.schema.fields();
    const auto added = readArrowIpcSchema(binary->data());
    for (const auto& field : added.fields()) {
      if (fieldIndex(table.schema, field.name())) throw ServiceError("column exists: " + field.name());
      fields.push_back(field);
      // Existing rows get a null for the new field, so they keep one cell per field.
      for (auto& row : table.rows) row.emplace_back();
    }
    table.schema = ArrowSchema(std::move(fields), table.schema.metadata());
    table.verbatimBatches.reset();
    table.verbatimSchema.reset();
    addVersion(table);
    return empty();
  });
  addJsonTool("update_column_metadata", [this](const Json& a) {
    auto& table = require(keyOf(a.value("namespace", Json()), a.value("branch", Json()), textArg(a, "table")));
    const auto column = textArg(a, "column");
    std::vector<ArrowField> fields = table.schema.fields();
    auto index = fieldIndex(table.schema, column);
    if (!index) throw ServiceError("unknown column " + column);
    ArrowMetadata metadata;
    for (const auto& entry : a.value("metadata", Json::array())) {
      metadata.set(entry.at("key").get<std::string>(), entry.at("value").get<std::string>());
    }
    const auto& old = fields[*index];
    // The metadata is replaced as a whole, not merged, while name, type and nullability are
    // carried over. `old` refers to the element being assigned, which works because the new field
    // is complete before it is stored.
    fields[*index] = ArrowField(old.name(), old.type(), old.nullable(), std::move(metadata));
    table.schema = ArrowSchema(std::move(fields), table.schema.metadata());
    table.verbatimSchema.reset();
    addVersion(table);
    return empty();
  });
  addJsonTool("drop_columns", [this](const Json& a) {
    auto& table = require(keyOf(a.value("namespace", Json()), a.value("branch", Json()), textArg(a, "table")));
    for (const auto& column : a.at("columns")) {
      // Looked up anew for each column, since earlier drops have moved the rest: after dropping a
      // from a, b, c, the column b is at 0.
      auto index = fieldIndex(table.schema, column.get<std::string>());
      if (!index) throw ServiceError("unknown column " + column.get<std::string>());
      std::vector<ArrowField> fields = table.schema.fields();
      fields.erase(fields.begin() + std::ptrdiff_t(*index));
      for (auto& row : table.rows) row.erase(row.begin() + std::ptrdiff_t(*index));
      table.schema = ArrowSchema(std::move(fields), table.schema.metadata());
    }
    table.verbatimBatches.reset();
    table.verbatimSchema.reset();
    addVersion(table);
    return empty();
  });
  addJsonTool("drop_table", [this](const Json& a) {
    const auto key = keyOf(a.value("namespace", Json()), a.value("branch", Json()), textArg(a, "name"));
    if (!tables_.erase(key) && !a.value("ignore_missing", false)) throw ServiceError("table not found: " + std::get<2>(key));
    // Its watches end with the service's answer for a missing table.
    for (auto& [id, stream] : streams_) {
      if (!stream->watch || stream->closed || stream->table != key) continue;
      stream->call->sendChunk(ErrorContent("table not found: " + std::get<2>(key)));
      stream->call->close();
      stream->closed = true;
    }
    return empty();
  });
  addJsonTool("rename_table", [this](const Json& a) {
    const auto key = keyOf(a.value("namespace", Json()), a.value("branch", Json()), textArg(a, "name"));
    // The whole table moves, with its versions and indexes, and takes the place of one already
    // stored under the new name. It is moved out before its old entry is erased.
    auto table = std::move(require(key));
    tables_.erase(key);
    tables_.insert_or_assign(TableKey{std::get<0>(key), std::get<1>(key), textArg(a, "new_name")}, std::move(table));
    return empty();
  });
  addJsonTool("stats", [this](const Json& a) {
    auto& table = require(keyOf(a.value("namespace", Json()), a.value("branch", Json()), textArg(a, "table")));
    // This part goes into the answer as JSON text within a string, so the client has to parse it a
    // second time; `data` is a plain object.
    const Json dataset{{"num_rows", table.rows.size()}, {"num_versions", table.versions.size()}};
    return jsonContent(Json{{"dataset_json", dataset.dump()}, {"data", {{"num_columns", table.schema.fields().size()}}}});
  });
  addJsonTool("optimize", [this](const Json& a) {
    auto& table = require(keyOf(a.value("namespace", Json()), a.value("branch", Json()), textArg(a, "table")));
    const Json config = a.value("config", Json::object());
    const Json compaction{{"fragments_removed", 0}, {"rows", table.rows.size()}};
    // Nothing is compacted and the table is left as it is. The one value that depends on the
    // request is "optimized_indices", which repeats the setting.
    return jsonContent(Json{{"compaction_json", compaction.dump()},
                            {"optimized_indices", config.value("optimize_indices", false)},
                            {"cleanup", nullptr}});
  });
  addJsonTool("export_storage", [this](const Json& a) {
    auto& table = require(keyOf(a.value("namespace", Json()), a.value("branch", Json()), textArg(a, "table")));
    const std::string format = textArg(a, "format");
    const std::string path = textArg(a, "path");
    const auto version = a.value("version", Json());
    const bool old = version.is_number_integer();
    // A version out of range makes at() throw, which addJsonTool answers as an error.
    const auto& schema = old ? table.versions.at(std::size_t(version.get<std::int64_t>() - 1)).schema : table.schema;
    const TestRows oldRows = old ? table.versions.at(std::size_t(version.get<std::int64_t>() - 1)).rows() : TestRows{};
    const auto& rows = old ? oldRows : table.rows;
    QByteArray bytes;
    std::string mimeType = "application/vnd.apache.arrow.stream";
    // "auto" means Arrow here, whereas import_storage goes by the file's extension.
    if (format == "arrow" || format == "auto") {
      bytes = writeRows(schema, rows);
    } else if (format == "csv" || format == "tsv") {
      bytes = writeDelimitedRows(schema, rows, format == "csv" ? ',' : '\t');
      mimeType = format == "csv" ? "text/csv" : "text/tab-separated-values";
    } else {
      throw ServiceError("unsupported format " + format);
    }
    // import_storage reads from the same of the two places, so an exported file can be imported
    // again by its path.
    if (storageFiles_) {
      (*storageFiles_)[path] = StoredFile{bytes, mimeType};
    } else {
      storage_[path] = bytes;
    }
    return empty();
  });
  addJsonTool("import_storage", [this](const Json& a) {
    const auto key = keyOf(a.value("namespace", Json()), a.value("branch", Json()), textArg(a, "table"));
    const std::string path = textArg(a, "path");
    const std::string format = importFormatOf(textArg(a, "format"), path);
    QByteArray bytes;
    if (storageFiles_) {
      auto file = storageFiles_->find(path);
      if (file == storageFiles_->end()) throw ServiceError("file not found: " + path);
      bytes = file->second.data;
    } else {
      auto file = storage_.find(path);
      if (file == storage_.end()) throw ServiceError("file not found: " + path);
      bytes = file->second;
    }
    ArrowSchema schema;
    TestRows rows;
    if (format == "arrow") {
      schema = readArrowIpcSchema(bytes);
      rows = readRows(schema, bytes);
    } else {
      std::tie(schema, rows) = readDelimitedRows(bytes, format == "csv" ? ',' : '\t');
    }
    const std::string mode = textArg(a, "mode");
    auto* existing = find(key);
    // "create" refuses an existing table and "merge" needs one. Other modes go on to replace
    // whatever is there, with a history that starts again at version 1.
    if (mode == "create" && existing) throw ServiceError("table already exists: " + std::get<2>(key));
    if (mode == "merge") {
      if (!existing) throw ServiceError("table not found: " + std::get<2>(key));
      // The position found in the table's schema is used on the imported rows as well, so the file
      // must have its columns in the table's order.
      const auto on = fieldIndex(existing->schema, textArg(a, "on"));
      if (!on) throw ServiceError("unknown column " + textArg(a, "on"));
      for (auto& row : rows) {
        // Searches the rows as they are by now, so of two imported rows with the same new key the
        // second replaces the first instead of being added beside it.
        auto same = std::find_if(existing->rows.begin(), existing->rows.end(),
                                 [&](const auto& old) { return old[*on] == row[*on]; });
        if (same != existing->rows.end()) {
          *same = std::move(row);
        } else {
          existing->rows.push_back(std::move(row));
        }
      }
      addVersion(*existing);
      return empty();
    }
    TestDatasetTable table;
    table.schema = schema;
    table.rows = std::move(rows);
    addVersion(table);
    tables_.insert_or_assign(key, std::move(table));
    return empty();
  });
  addJsonTool("create_index", [this](const Json& a) {
    auto& table = require(keyOf(a.value("namespace", Json()), a.value("branch", Json()), textArg(a, "table")));
    const Json config = a.at("config");
    const std::string column = textArg(config, "column");
    auto field = fieldIndex(table.schema, column);
    if (!field) throw ServiceError("unknown column " + column);
    const std::string name = config.value("name", column + "_idx");
    // No index is built; the entry holds what list_indexes reports. The row count is that of this
    // moment and does not follow later inserts, and the configuration is stored as JSON text.
    table.indexes.push_back(Json{{"name", name},
                                 {"columns", {column}},
                                 {"type", textArg(config, "index_type")},
                                 {"fields", {*field}},
                                 {"num_rows_indexed", double(table.rows.size())},
                                 {"details_json", config.dump()},
                                 {"statistics", {{"num_indices", 1}}}});
    return empty();
  });
  addJsonTool("drop_index", [this](const Json& a) {
    auto& table = require(keyOf(a.value("namespace", Json()), a.value("branch", Json()), textArg(a, "table")));
    const std::string name = textArg(a, "name");
    // erase_if returns how many entries went, so 0 means the name was not there.
    if (!std::erase_if(table.indexes, [&](const Json& index) { return index["name"] == name; })) {
      throw ServiceError("index not found: " + name);
    }
    return empty();
  });
  addJsonTool("list_indexes", [this](const Json& a) {
    auto& table = require(keyOf(a.value("namespace", Json()), a.value("branch", Json()), textArg(a, "table")));
    return jsonContent(Json{{"indexes", table.indexes}});
  });
  addJsonTool("list_versions", [this](const Json& a) {
    auto& table = require(keyOf(a.value("namespace", Json()), a.value("branch", Json()), textArg(a, "table")));
    Json versions = Json::array();
    for (const auto& v : table.versions) {
      versions.push_back(Json{{"version", v.version}, {"timestamp", v.timestamp}, {"metadata_json", v.metadata.dump()}});
    }
    return jsonContent(Json{{"versions", versions}});
  });
  addJsonTool("restore", [this](const Json& a) {
    auto& table = require(keyOf(a.value("namespace", Json()), a.value("branch", Json()), textArg(a, "table")));
    const auto version = a.at("version").get<std::int64_t>();
    if (version < 1 || version > std::int64_t(table.versions.size())) throw ServiceError("version not found");
    // Refers into the version list that addVersion extends below. Schema and rows must be copied
    // out before that call, as growing the list can move its elements.
    const auto& v = table.versions[std::size_t(version - 1)];
    table.schema = v.schema;
    table.rows = v.rows();
    table.verbatimBatches.reset();
    table.verbatimSchema.reset();
    // History goes on instead of being cut back: restoring version 1 of three adds a version 4
    // with the rows of version 1.
    addVersion(table);
    return empty();
  });
  addJsonTool("create_branch", [this](const Json& a) {
    const std::string ns = namespaceText(a.value("namespace", Json()));
    const std::string branch = textArg(a, "branch");
    const Json from = a.value("from_branch", Json());
    const std::string fromName = from.is_string() ? from.get<std::string>() : "main";
    for (const auto& created : branches_[ns]) {
      if (created["name"] == branch) throw ServiceError("branch exists: " + branch);
    }
    // The copies are gathered first, because adding to `tables_` while walking it could disturb
    // the walk. A branch gets its own tables with their history, so later changes on one side do
    // not show on the other.
    std::vector<std::pair<TableKey, TestDatasetTable>> copies;
    for (const auto& [key, table] : tables_) {
      if (std::get<0>(key) == ns && std::get<1>(key) == fromName) copies.emplace_back(TableKey{ns, branch, std::get<2>(key)}, table);
    }
    for (auto& [key, table] : copies) tables_.insert_or_assign(key, std::move(table));
    branches_[ns].push_back(Json{{"name", branch},
                                 {"parent_branch", fromName},
                                 {"parent_version", 1},
                                 {"created_at", async::now().toIso8601()},
                                 {"manifest_size", 512}});
    return empty();
  });
  addJsonTool("delete_branch", [this](const Json& a) {
    const std::string ns = namespaceText(a.value("namespace", Json()));
    const std::string branch = textArg(a, "branch");
    if (!std::erase_if(branches_[ns], [&](const Json& b) { return b["name"] == branch; })) {
      throw ServiceError("branch not found: " + branch);
    }
    // The branch's tables go with its record, so a branch made again under this name does not find
    // the old ones.
    std::erase_if(tables_, [&](const auto& entry) {
      return std::get<0>(entry.first) == ns && std::get<1>(entry.first) == branch;
    });
    return empty();
  });
  addJsonTool("list_branches", [this](const Json& a) {
    // "main" is put in front on each request and is not read from `branches_`, so it is listed
    // even for a namespace without tables.
    Json branches = Json::array({Json{{"name", "main"}, {"parent_branch", nullptr}, {"parent_version", nullptr}}});
    for (const auto& b : branches_[namespaceText(a.value("namespace", Json()))]) branches.push_back(b);
    return jsonContent(Json{{"branches", branches}});
  });
}

}  // namespace tandrel::testing
