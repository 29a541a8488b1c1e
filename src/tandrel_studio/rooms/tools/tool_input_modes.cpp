/*
 * Matches a tool's declared input with the ways a user can feed it, and converts typed lines to
 * content chunks and contents back to log text. Typed text passes through splitStreamLines,
 * trimStreamLine and parseStreamLine in that order, and the parser counts on the line being
 * trimmed already. Supporting stream mode does not mean taking every chunk type, so a sender
 * checks each parsed chunk with _toolAllowsStreamChunk as well. No state is kept between calls,
 * and input that cannot be parsed surfaces as a FormatError.
 */
#include "tandrel_studio/rooms/tools/tool_input_modes.h"

#include "core/errors.h"
#include "core/json.h"

#include <QStringList>

#include <algorithm>

namespace tandrel::studio {
namespace {

// Tests one UTF-16 unit. U+FEFF counts as space here although QString::trimmed() keeps it, so a
// pasted byte order mark does not hide a prefix such as "json:".
bool isStreamLineSpace(QChar c) {
  const char16_t u = c.unicode();
  return (u >= 0x09 && u <= 0x0D) || u == 0x20 || u == 0x85 || u == 0xA0 || u == 0x1680 || (u >= 0x2000 && u <= 0x200A) ||
         u == 0x2028 || u == 0x2029 || u == 0x202F || u == 0x205F || u == 0x3000 || u == 0xFEFF;
}

QString trimLeadingStreamSpace(const QString& text) {
  qsizetype start = 0;
  while (start < text.size() && isStreamLineSpace(text[start])) ++start;
  return text.mid(start);
}

bool hasType(const ToolContentSpec& spec, ToolContentType type) {
  return std::find(spec.types().begin(), spec.types().end(), type) != spec.types().end();
}

// LF, CR and CRLF each end one line. A trailing break yields a last empty line, and empty text
// yields one empty line, so the result is never empty.
QStringList splitStreamLines(const QString& text) {
  QStringList lines;
  QString current;
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text[i];
    if (c == '\n' || c == '\r') {
      lines.push_back(current);
      current.clear();
      // Takes the LF of a CRLF along with its CR; otherwise "a\r\nb" would give three lines and
      // shift the line numbers in error messages.
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      current.push_back(c);
    }
  }
  lines.push_back(current);
  return lines;
}

// Keywords are case-sensitive and must start the line. "text: hi" gives "hi", while "text:empty"
// sends the word itself instead of an empty chunk, and "text:" alone gives an empty text.
ContentPtr parseStreamLine(const QString& line) {
  if (line == QLatin1String("empty")) return std::make_shared<EmptyContent>();
  if (line.startsWith(QLatin1String("text:"))) {
    return std::make_shared<TextContent>(trimLeadingStreamSpace(line.mid(5)).toStdString());
  }
  if (line.startsWith(QLatin1String("json:"))) {
    const Json value = json::parse(trimLeadingStreamSpace(line.mid(5)).toStdString());
    if (!value.is_object()) throw FormatError("json: lines must decode to a JSON object");
    return std::make_shared<JsonContent>(value);
  }
  return std::make_shared<TextContent>(line.toStdString());
}

}  // namespace

QString trimStreamLine(const QString& text) {
  qsizetype start = 0;
  qsizetype end = text.size();
  while (start < end && isStreamLineSpace(text[start])) ++start;
  while (end > start && isStreamLineSpace(text[end - 1])) --end;
  return text.mid(start, end - start);
}

QString _toolContentTypesLabel(const std::vector<ToolContentType>& types) {
  QStringList names;
  for (const auto type : types) names.push_back(QString::fromUtf8(wireName(type).data(), qsizetype(wireName(type).size())));
  return names.join(QStringLiteral(" | "));
}

QString _toolContentTypeLabel(const std::optional<ToolContentSpec>& spec) {
  if (!spec) return QStringLiteral("not declared");
  return (spec->stream() ? QStringLiteral("stream ") : QStringLiteral("single ")) + _toolContentTypesLabel(spec->types());
}

// Request mode sends one JSON object, so a single-content spec has to list json among its types.
bool _toolSupportsRequestMode(const ToolDescription& tool) {
  if (!tool.inputSpec) return true;
  if (tool.inputSpec->stream()) return false;
  return hasType(*tool.inputSpec, ToolContentType::json);
}

// One typeable kind is enough. A stream spec that lists none of json, text and empty supports
// neither this mode nor request mode.
bool _toolSupportsStreamMode(const ToolDescription& tool) {
  if (!tool.inputSpec) return true;
  if (!tool.inputSpec->stream()) return false;
  return hasType(*tool.inputSpec, ToolContentType::json) || hasType(*tool.inputSpec, ToolContentType::text) ||
         hasType(*tool.inputSpec, ToolContentType::empty);
}

bool _toolAllowsStreamChunk(const ToolDescription& tool, const Content& chunk) {
  if (!tool.inputSpec) return true;
  if (!tool.inputSpec->stream()) return false;
  switch (chunk.kind()) {
    case ContentKind::json:
      return hasType(*tool.inputSpec, ToolContentType::json);
    case ContentKind::text:
      return hasType(*tool.inputSpec, ToolContentType::text);
    case ContentKind::empty:
      return hasType(*tool.inputSpec, ToolContentType::empty);
    default:
      return false;
  }
}

std::vector<ContentPtr> _parseStreamInputChunks(const QString& text) {
  std::vector<ContentPtr> chunks;
  const QStringList lines = splitStreamLines(text);
  for (qsizetype i = 0; i < lines.size(); ++i) {
    const QString line = trimStreamLine(lines[i]);
    if (line.isEmpty()) continue;
    try {
      chunks.push_back(parseStreamLine(line));
    } catch (const std::exception& e) {
      throw FormatError("Invalid stream line " + std::to_string(i + 1) + ": " + e.what());
    }
  }
  return chunks;
}

ContentPtr _parseStreamInputChunk(const QString& text) {
  auto chunks = _parseStreamInputChunks(text);
  if (chunks.empty()) throw FormatError("Stream input line cannot be empty");
  if (chunks.size() > 1) throw FormatError("Only one stream chunk can be sent at a time");
  return chunks.front();
}

QString _formatChunkSummary(const Content& content) {
  if (const auto* control = dynamic_cast<const ControlContent*>(&content)) {
    return "[control] " + QString::fromStdString(control->method());
  }
  if (dynamic_cast<const EmptyContent*>(&content)) return QStringLiteral("[empty]");
  // The replace handler substitutes invalid UTF-8 where the default one would throw, so odd bytes
  // from a tool cannot break logging.
  if (const auto* json = dynamic_cast<const JsonContent*>(&content)) return QString::fromStdString(json->json().dump(2, ' ', false, Json::error_handler_t::replace));
  if (const auto* error = dynamic_cast<const ErrorContent*>(&content)) {
    return "[error] " + QString::fromStdString(error->text());
  }
  if (const auto* text = dynamic_cast<const TextContent*>(&content)) return QString::fromStdString(text->text());
  if (const auto* file = dynamic_cast<const FileContent*>(&content)) {
    return QStringLiteral("[file] %1 (%2, %3 bytes)")
        .arg(QString::fromStdString(file->name()), QString::fromStdString(file->mimeType()))
        .arg(file->data().size());
  }
  return QString::fromStdString(content.toString());
}

}  // namespace tandrel::studio
