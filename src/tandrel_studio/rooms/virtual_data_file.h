#pragma once

// A document carried inside a "data:" address, shown as a read-only tab of
// its own. The address is read strictly: Base64 that is not Base64, a
// percent escape that is cut or not hexadecimal, or bytes that are not
// UTF-8 make it no data file at all (the pane then chooses its viewer as
// for any path). Its media type is "text/plain" unless the first parameter
// names one; its file name is the "name" or "filename" parameter
// (percent-decoded, trimmed), else "data.json" for a JSON type, else
// "data.txt".

#include "tandrel_studio/rooms/documents/open_document.h"

#include <QString>
#include <QWidget>

#include <optional>

namespace tandrel::studio {

struct VirtualDataFile {
  QString address;
  QString fileName;
  QString text;
  friend bool operator==(const VirtualDataFile&, const VirtualDataFile&) = default;
};

[[nodiscard]] std::optional<VirtualDataFile> parseVirtualDataFile(const QString& path);

// Opens the address as an in-memory tab (kind "virtual", titled by its file
// name, not written into the room address), or selects its open tab; false
// when it is no data file.
bool openVirtualDataDocument(DocumentsController& documents, const QString& path);

// The decoded text in the read-only code view, coloured by the file name.
class VirtualDataFilePreview final : public QWidget {
public:
  explicit VirtualDataFilePreview(VirtualDataFile file, QWidget* parent = nullptr);
  [[nodiscard]] const VirtualDataFile& file() const { return file_; }

private:
  VirtualDataFile file_;
};

}  // namespace tandrel::studio
