/*
 * Writes tables and namespaces as tab paths, reads those paths back, and finds or adds the tabs
 * they identify. Building and parsing mirror each other: names are percent-encoded one by one
 * before they are joined with "/", and a path is split before its parts are decoded, so a "/"
 * inside a name never acts as a separator. The ensure functions build the path first and use it as
 * the lookup key, so a change to the path format also changes which open tab is found. Titles and
 * labels use the plain names and are not parsed back.
 */
#include "tandrel_studio/rooms/documents/dataset_document_paths.h"

#include "tandrel_studio/rooms/documents/open_document.h"

#include <QRegularExpression>
#include <QStringDecoder>
#include <QStringList>
#include <QUrl>

#include <charconv>

namespace tandrel::studio {
namespace {

// One root is a prefix of the other, so the parsers compare the whole first segment and not just
// the start of the path.
const QString kTablesRoot = QStringLiteral(".datasets");
const QString kBrowserRoot = QStringLiteral(".datasets-browser");

QString encodeSegment(const std::string& segment) { return encodeRouteSegment(segment); }

// A table's version marker ".v<digits>" before ".lance".
const QRegularExpression& versionSuffix() {
  // The first group is greedy, so only the last marker is split off: "a.v1.v2" gives "a.v1" and
  // "2".
  static const QRegularExpression suffix(QStringLiteral("^(.*)\\.v([0-9]+)$"),
                                         QRegularExpression::DotMatchesEverythingOption);
  return suffix;
}

// A table named like a version marker ("orders.v3") has that dot escaped,
// so its path never reads back as version 3 of "orders".
QString encodeTableName(const std::string& table) {
  // Percent-encoding leaves dots alone, so the marker is still visible in the encoded name.
  // "orders.v3" at version 2 becomes "orders%2Ev3.v2.lance", where only ".v2" reads as a version.
  // Escaping the last marker is enough, as the pattern is anchored at the end.
  QString encoded = encodeSegment(table);
  const auto match = versionSuffix().match(encoded);
  if (match.hasMatch()) encoded = match.captured(1) + "%2Ev" + match.captured(2);
  return encoded;
}

int hexDigit(QChar c) {
  const char16_t u = c.unicode();
  if (u >= '0' && u <= '9') return u - '0';
  if (u >= 'a' && u <= 'f') return u - 'a' + 10;
  if (u >= 'A' && u <= 'F') return u - 'A' + 10;
  return -1;
}

// Encoded for paths, plain for titles and labels. In the encoded form a "/" inside a segment is
// "%2F", so the joined text splits back into the same segments.
QString joinSegments(const std::vector<std::string>& segments, bool encoded) {
  QStringList parts;
  for (const auto& segment : segments) parts << (encoded ? encodeSegment(segment) : QString::fromStdString(segment));
  return parts.join('/');
}

}  // namespace

QString encodeRouteSegment(const std::string& segment) {
  // The second argument lists what stays unescaped beyond Qt's own set of letters, digits and
  // "-._~". The result is pure ASCII, so fromLatin1 loses nothing: "a b/c" gives "a%20b%2Fc".
  return QString::fromLatin1(QUrl::toPercentEncoding(QString::fromStdString(segment), "!~*'()"));
}

DatasetNamespace normalizeNamespace(DatasetNamespace namespacePath) {
  // No namespace and an empty list both mean the default one; folding them together gives both the
  // same path and makes parsed routes compare equal.
  if (namespacePath && namespacePath->empty()) return std::nullopt;
  return namespacePath;
}

// Decoding is all or nothing: "%41%zz" comes back as it is, not as "A%zz".
std::string decodeRouteSegment(const QString& segment) {
  const std::string unchanged = segment.toStdString();
  QByteArray bytes;
  for (qsizetype i = 0; i < segment.size(); ++i) {
    const QChar c = segment.at(i);
    // Encoded text is pure ASCII; a wider character would also be cut short by the cast to char
    // below.
    if (c.unicode() > 0x7f) return unchanged;
    if (c != '%') {
      bytes.append(static_cast<char>(c.unicode()));
      continue;
    }
    // Two characters must follow the "%": in "a%2" i is 1 and the size 3, so 3 >= 3 gives up
    // before reading past the end.
    if (i + 2 >= segment.size()) return unchanged;
    const int high = hexDigit(segment.at(i + 1));
    const int low = hexDigit(segment.at(i + 2));
    if (high < 0 || low < 0) return unchanged;
    // For "%2E" this is 2 * 16 + 14 = 46, the dot.
    bytes.append(static_cast<char>(high * 16 + low));
    i += 2;
  }
  // The bytes are decoded together because one character can span several escapes ("%C3%A9" is one
  // letter). Stateless makes a sequence cut off at the end an error instead of leaving it pending.
  QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  // Turning the result into a QString is what runs the decoder, so hasError has to be asked after
  // this line.
  const QString text = decoder(bytes);
  if (decoder.hasError()) return unchanged;
  return text.toStdString();
}

// Defaults are written out, so an absent branch and "main" share one path. Version 12 of "orders"
// in sales/eu without a branch gives ".datasets/main/sales/eu/orders.v12.lance".
QString tableDocumentKey(const std::optional<std::string>& branch, const DatasetNamespace& namespacePath,
                         const std::string& table, std::optional<std::int64_t> version) {
  const auto ns = normalizeNamespace(namespacePath);
  QString path = kTablesRoot + '/' + encodeSegment(branch.value_or("main")) + '/' +
                 (ns ? joinSegments(*ns, true) : QStringLiteral("default")) + '/' + encodeTableName(table);
  if (version) path += ".v" + QString::number(*version);
  return path + ".lance";
}

std::optional<TableDocumentRoute> parseTableDocumentRoute(const QString& path) {
  const QStringList parts = path.split('/');
  // The shortest path has four parts: root, branch, one namespace segment (or "default") and the
  // file.
  if (parts.size() < 4) return std::nullopt;
  if (parts.first() != kTablesRoot || !parts.last().endsWith(".lance")) return std::nullopt;
  TableDocumentRoute route;
  const std::string branch = decodeRouteSegment(parts.at(1));
  // "main" is left unset, so the route has a single form for the main branch.
  if (branch != "main") route.branch = branch;
  std::vector<std::string> segments;
  // Everything between the branch and the file name belongs to the namespace, however deep it is.
  for (qsizetype i = 2; i + 1 < parts.size(); ++i) segments.push_back(decodeRouteSegment(parts.at(i)));
  if (!(segments.size() == 1 && segments.front() == "default")) route.namespacePath = normalizeNamespace(segments);
  // The version is read before the name is decoded: an escaped dot
  // ("orders%2Ev3") is part of the name, not a version marker.
  QString name = parts.last();
  const auto dot = name.lastIndexOf('.');
  if (dot > 0) name.truncate(dot);
  const auto match = versionSuffix().match(name);
  if (match.hasMatch()) {
    const std::string digits = match.captured(2).toStdString();
    std::int64_t version = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), version);
    // Digits too large for 64 bits, such as twenty nines, refuse the whole path; the table is not
    // opened at some other version.
    if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    route.table = decodeRouteSegment(match.captured(1));
    route.version = version;
  } else {
    route.table = decodeRouteSegment(name);
  }
  // ".v3.lance" ends here: the marker takes all of ".v3" and leaves no name.
  if (route.table.empty()) return std::nullopt;
  return route;
}

QString tableDocumentTitle(const std::optional<std::string>& branch, const DatasetNamespace& namespacePath,
                           const std::string& table, std::optional<std::int64_t> version) {
  QStringList words{QString::fromStdString(table)};
  // A branch that is set is shown even when it is "main". Parsing drops "main", so a title made
  // from a parsed path lacks that word.
  if (branch) words << "@" + QString::fromStdString(*branch);
  if (version) words << "v" + QString::number(*version);
  if (const auto ns = normalizeNamespace(namespacePath)) words << "[" + joinSegments(*ns, false) + "]";
  return words.join(' ');
}

QString datasetNamespaceDocumentPath(const DatasetNamespace& namespacePath) {
  const auto ns = normalizeNamespace(namespacePath);
  return ns ? kBrowserRoot + '/' + joinSegments(*ns, true) : kBrowserRoot;
}

std::optional<DatasetNamespaceDocumentRoute> parseDatasetNamespaceDocumentRoute(const QString& path) {
  const QStringList parts = path.split('/');
  // split returns at least one part even for an empty path, so first() is valid.
  if (parts.first() != kBrowserRoot) return std::nullopt;
  std::vector<std::string> segments;
  for (qsizetype i = 1; i < parts.size(); ++i) {
    // Empty parts are skipped, so ".datasets-browser/sales//eu/" reads as sales, eu, and a bare
    // trailing "/" still means the default namespace.
    if (!parts.at(i).isEmpty()) segments.push_back(decodeRouteSegment(parts.at(i)));
  }
  return DatasetNamespaceDocumentRoute{normalizeNamespace(segments)};
}

QString datasetNamespaceDocumentTitle(const DatasetNamespace& namespacePath) {
  const auto ns = normalizeNamespace(namespacePath);
  return ns ? "tables [" + joinSegments(*ns, false) + "]" : QStringLiteral("tables");
}

QString namespaceLabel(const DatasetNamespace& namespacePath) {
  const auto ns = normalizeNamespace(namespacePath);
  return ns ? joinSegments(*ns, false) : QStringLiteral("default namespace");
}

QString versionLabel(std::optional<std::int64_t> version) {
  return version ? "v" + QString::number(*version) : QStringLiteral("latest");
}

// Unlike the title, this spells out every default.
QString tableScopeLabel(const std::optional<std::string>& branch, const DatasetNamespace& namespacePath,
                        std::optional<std::int64_t> version) {
  const QString bullet = QStringLiteral(" \u2022 ");
  return "branch: " + QString::fromStdString(branch.value_or("main")) + bullet +
         "namespace: " + namespaceLabel(namespacePath) + bullet + "version: " + versionLabel(version);
}

QString storagePathJoin(const QString& folder, const QString& name) {
  // Trimming only decides whether the folder is blank; the join keeps its spaces.
  if (folder.trimmed().isEmpty() || name.startsWith('/')) return name;
  return folder.endsWith('/') ? folder + name : folder + '/' + name;
}

OpenDocumentPtr ensureDatasetDocument(DocumentsController& documents, const DatasetNamespace& namespacePath) {
  const QString path = datasetNamespaceDocumentPath(namespacePath);
  // The kind is matched too, so a tab of another kind with this path is not returned.
  if (auto open = documents.find(path, QStringLiteral("tables"))) return open;
  auto document = std::make_shared<const OpenDocument>(
      "tables", path, OpenDocument::Options{.title = datasetNamespaceDocumentTitle(namespacePath)});
  documents.addDocument(document);
  return document;
}

OpenDocumentPtr ensureTableDocument(DocumentsController& documents, const std::optional<std::string>& branch,
                                    const DatasetNamespace& namespacePath, const std::string& table,
                                    std::optional<std::int64_t> version, std::function<void()> onRenamed) {
  const QString path = tableDocumentKey(branch, namespacePath, table, version);
  // The version is part of the path, so the latest table and its version 3 are separate tabs. When
  // one is already open, `onRenamed` is dropped.
  if (auto open = documents.find(path, QStringLiteral("table"))) return open;
  auto document = std::make_shared<const OpenDocument>(
      "table", path,
      OpenDocument::Options{.title = tableDocumentTitle(branch, namespacePath, table, version),
                            .onRenamed = std::move(onRenamed)});
  documents.addDocument(document);
  return document;
}

}  // namespace tandrel::studio
