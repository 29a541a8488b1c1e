/*
 * Keeps the room's tabs, decides which one is active as tabs come and go, and builds the room
 * address that points at a tab. Adding and removing compare tabs by identity or not at all, while
 * the active position and its replacement go by path, so two tabs of one path count as the same
 * there. Listeners are called synchronously from the changing methods, once the list and the
 * active tab are both up to date.
 */
#include "tandrel_studio/rooms/documents/open_document.h"

#include <QUrl>

#include <algorithm>

namespace tandrel::studio {

OpenDocument::OpenDocument(QString kind, QString path, Options options)
    : kind_(std::move(kind)), path_(std::move(path)), options_(std::move(options)) {}

QString OpenDocument::label() const {
  if (options_.title) return *options_.title;
  // Empty parts are skipped, so "/a/b/" is labelled "b"; a path of slashes alone is its own label.
  const auto segments = path_.split('/', Qt::SkipEmptyParts);
  return segments.isEmpty() ? path_ : segments.last();
}

QString extensionKind(const QString& path) {
  // The last segment's extension; a dot that starts the name (".env",
  // ".hidden.md") is no extension, even for a name of one letter ("a.md").
  QString name = path.mid(path.lastIndexOf('/') + 1);
  if (name.startsWith('.')) name.remove(0, 1);
  const int dot = name.lastIndexOf('.');
  // One leading dot is already gone, so ".hidden.md" gives ".md" and ".env" nothing; an index of 0
  // means the name began with two dots, as in "..md".
  return dot <= 0 ? QString() : name.mid(dot);
}

void DocumentsController::setActiveDocument(OpenDocumentPtr document) {
  active_ = std::move(document);
  notifyListeners();
}

void DocumentsController::addDocument(OpenDocumentPtr document) {
  // The list takes its copy first, because the pointer may be moved into active_ below.
  documents_.push_back(document);
  if (!active_) {
    active_ = std::move(document);
    notifyListeners();
  }
  notifyListeners();
}

void DocumentsController::removeDocument(const OpenDocumentPtr& removed) {
  // A copy: the caller's may be the list's own entry, which the erase ends.
  const OpenDocumentPtr document = removed;
  const auto it = std::find(documents_.begin(), documents_.end(), document);
  if (it == documents_.end()) return;
  const auto index = static_cast<std::size_t>(it - documents_.begin());
  documents_.erase(it);
  // Compared by path, so removing one of two tabs with the same path also moves the selection when
  // the other is active.
  if (active_ && active_->path() == document->path()) {
    // After the erase, index already names the right-hand neighbour: of A, B, C, removing B leaves
    // C at 1. Removing C gives index 2 with size 2, so the new last tab B is taken.
    if (index < documents_.size()) {
      active_ = documents_[index];
    } else if (!documents_.empty()) {
      active_ = documents_.back();
    } else {
      active_ = nullptr;
    }
    notifyListeners();
  }
  notifyListeners();
}

OpenDocumentPtr DocumentsController::find(const QString& path, const std::optional<QString>& kind) const {
  for (const auto& document : documents_) {
    if (document->path() == path && (!kind || document->kind() == *kind)) return document;
  }
  return nullptr;
}

bool DocumentsController::contains(const OpenDocumentPtr& document) const {
  return std::find(documents_.begin(), documents_.end(), document) != documents_.end();
}

int DocumentsController::selectedIndex() const {
  if (!active_) return -1;
  for (std::size_t i = 0; i < documents_.size(); ++i) {
    if (documents_[i]->path() == active_->path()) return static_cast<int>(i);
  }
  return -1;
}

OpenDocumentPtr openDocument(DocumentsController& documents, const QString& path,
                             const std::function<OpenDocumentPtr()>& make, bool matchKind, const QString& kind) {
  auto document = documents.find(path, matchKind ? std::optional<QString>(kind) : std::nullopt);
  if (!document) {
    // make runs only when no tab matched, so its work is spared for an open tab.
    document = make();
    documents.addDocument(document);
  }
  documents.setActiveDocument(document);
  return document;
}

namespace {

QString roomPath(const QString& projectId, const QString& roomName) {
  // "/" is escaped too, so a room called "a/b" stays one segment of the address.
  return "/projects/" + QString::fromLatin1(QUrl::toPercentEncoding(projectId)) + "/rooms/" +
         QString::fromLatin1(QUrl::toPercentEncoding(roomName));
}

}  // namespace

QString roomLocationForPath(const QString& projectId, const QString& roomName, const QString& path) {
  // A path that already holds escapes is encoded once more: "orders%2Ev3.lance" becomes
  // "orders%252Ev3.lance", and decoding the query once restores the tab's path.
  return roomPath(projectId, roomName) + "?p=" + QString::fromLatin1(QUrl::toPercentEncoding(path));
}

QString roomLocation(const QString& projectId, const QString& roomName, const OpenDocumentPtr& document) {
  if (!document || !document->syncRoute()) return roomPath(projectId, roomName);
  return roomLocationForPath(projectId, roomName, document->path());
}

}  // namespace tandrel::studio
