/*
 * Turns a "data:" address into text and a file name, and opens that as a read-only in-memory tab.
 * parseVirtualDataFile does all the checking and gives nothing for an address it refuses;
 * openVirtualDataDocument passes that refusal on as false, and otherwise hands the parsed file to
 * the tab's builder, which makes a preview widget from it.
 */
#include "tandrel_studio/rooms/virtual_data_file.h"

#include "components/file_preview/code_preview.h"
#include "conversation/dataset_threads/dataset_chat_thread.h"
#include "core/text_codec.h"

#include <QVBoxLayout>

namespace tandrel::studio {
namespace {

constexpr int kVirtualPreviewTop = 16;

// A parameter's value, percent-decoded by the same strict rules as the data.
std::optional<QString> strictlyPercentDecoded(const QString& text) {
  // The "data:," prefix has no Base64 marker, so the decoder treats the value as plain
  // percent-encoded data.
  const auto decoded = chat::decodeDataUrl("data:," + text.toStdString());
  if (!decoded) return std::nullopt;
  return QString::fromUtf8(decoded->bytes);
}

}  // namespace

std::optional<VirtualDataFile> parseVirtualDataFile(const QString& path) {
  if (!path.startsWith(QLatin1String("data:"))) return std::nullopt;
  const qsizetype comma = path.indexOf(',');
  if (comma < 0) return std::nullopt;
  // The 5 is the length of "data:". From "data:text/csv;name=a.csv,x" this takes
  // "text/csv;name=a.csv".
  const QString metadata = path.mid(5, comma - 5);
  QStringList parts = metadata.split(';', Qt::SkipEmptyParts);
  // The first part counts as a media type only when it has a slash: in "data:;name=a.txt,x" it is
  // "name=a.txt", so the type falls back to "text/plain".
  const QString mediaType = !parts.isEmpty() && parts.front().contains('/') ? parts.front() : QStringLiteral("text/plain");
  std::optional<QString> name;
  for (const auto& part : parts) {
    const qsizetype equalsAt = part.indexOf('=');
    // Skips parts without a key: "base64" gives -1 and "=x" gives 0.
    if (equalsAt < 1) continue;
    const QString key = part.left(equalsAt).trimmed().toLower();
    if (key != QLatin1String("name") && key != QLatin1String("filename")) continue;
    name = strictlyPercentDecoded(part.mid(equalsAt + 1));
    // A name that does not decode refuses the whole address instead of falling back to a default
    // name. The first "name" or "filename" decides; later ones are not read.
    if (!name) return std::nullopt;
    break;
  }
  // The data layer: strict Base64, or strict percent-decoding of UTF-8.
  const auto decoded = chat::decodeDataUrl(path.toStdString());
  if (!decoded || !isValidUtf8(decoded->bytes)) return std::nullopt;
  VirtualDataFile file;
  file.address = path;
  file.text = QString::fromUtf8(decoded->bytes);
  const QString trimmed = name ? name->trimmed() : QString();
  file.fileName = !trimmed.isEmpty() ? trimmed
                  : mediaType.contains(QLatin1String("json")) ? QStringLiteral("data.json")
                                                              : QStringLiteral("data.txt");
  return file;
}

bool openVirtualDataDocument(DocumentsController& documents, const QString& path) {
  auto file = parseVirtualDataFile(path);
  if (!file) return false;
  openDocument(documents, path, [&] {
    OpenDocumentOptions options;
    options.title = file->fileName;
    options.syncRoute = false;
    // The builder holds its own copy of the file, because the local one ends with this call.
    options.builder = [file = *file](QWidget* parent) { return new VirtualDataFilePreview(file, parent); };
    return std::make_shared<OpenDocument>(QStringLiteral("virtual"), path, std::move(options));
  });
  return true;
}

VirtualDataFilePreview::VirtualDataFilePreview(VirtualDataFile file, QWidget* parent)
    : QWidget(parent), file_(std::move(file)) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, kVirtualPreviewTop, 0, 0);
  CodePreviewOptions options;
  options.readOnly = true;
  layout->addWidget(new CodePreview(CodePreviewSource{nullptr, file_.fileName, std::nullopt, file_.text}, options));
}

}  // namespace tandrel::studio
