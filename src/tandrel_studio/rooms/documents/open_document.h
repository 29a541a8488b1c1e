#pragma once

// The room page's open-document tabs. An OpenDocument is one tab: what it
// shows (kind), its identity (path), an optional label and content builder,
// whether its path is the room address's "p" while it is active, and the
// participant whose chat it shows. DocumentsController holds the tabs in
// strip order and the active one; every part of the room that opens a tab
// goes through `openDocument`, which checks for an open tab of that path
// first (the controller itself allows two tabs of one path).

#include "core/change_emitter.h"

#include <QString>

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QWidget;

namespace tandrel::studio {

struct OpenDocumentOptions {
  std::optional<QString> title;
  std::function<QWidget*(QWidget* parent)> builder;
  bool syncRoute = true;
  std::optional<QString> participantId;
  // What the tab's view calls after it renamed what it shows (a table tab
  // tells the list it was opened from).
  std::function<void()> onRenamed;
};

class OpenDocument final {
public:
  using Builder = std::function<QWidget*(QWidget* parent)>;
  using Options = OpenDocumentOptions;

  OpenDocument(QString kind, QString path, Options options = {});

  [[nodiscard]] const QString& kind() const { return kind_; }
  [[nodiscard]] const QString& path() const { return path_; }
  [[nodiscard]] const std::optional<QString>& title() const { return options_.title; }
  [[nodiscard]] const Builder& builder() const { return options_.builder; }
  [[nodiscard]] bool syncRoute() const { return options_.syncRoute; }
  [[nodiscard]] const std::optional<QString>& participantId() const { return options_.participantId; }
  [[nodiscard]] const std::function<void()>& onRenamed() const { return options_.onRenamed; }
  // The title, else the last segment of the path.
  [[nodiscard]] QString label() const;

private:
  QString kind_;
  QString path_;
  Options options_;
};

using OpenDocumentPtr = std::shared_ptr<const OpenDocument>;

// The kind of an ordinary file: the extension of its name, with its dot
// ("" when there is none; a dot that starts the name does not count).
[[nodiscard]] QString extensionKind(const QString& path);

class DocumentsController final : public ChangeEmitter {
public:
  [[nodiscard]] const std::vector<OpenDocumentPtr>& documents() const { return documents_; }
  [[nodiscard]] std::size_t length() const { return documents_.size(); }
  [[nodiscard]] const OpenDocumentPtr& activeDocument() const { return active_; }
  // Stores the active tab (or none) and notifies.
  void setActiveDocument(OpenDocumentPtr document);
  // Stores the active tab without notifying, for openers that notify once
  // after all their changes.
  void storeActiveDocument(OpenDocumentPtr document) { active_ = std::move(document); }

  // Appends the tab; the first one becomes active (and listeners hear of
  // it); then listeners are notified once more in every case.
  void addDocument(OpenDocumentPtr document);
  // Removes the tab (by identity). When the active tab has the removed
  // tab's path, its right-hand neighbour becomes active, else the new last
  // tab, else none (and listeners are notified); then they are notified in
  // every case. A tab not in the list changes nothing.
  void removeDocument(const OpenDocumentPtr& removed);

  // The first open tab with `path` (and `kind`, when given), or null.
  [[nodiscard]] OpenDocumentPtr find(const QString& path, const std::optional<QString>& kind = std::nullopt) const;
  [[nodiscard]] bool contains(const OpenDocumentPtr& document) const;
  // The position of the first tab with the active tab's path, or -1.
  [[nodiscard]] int selectedIndex() const;

private:
  std::vector<OpenDocumentPtr> documents_;
  OpenDocumentPtr active_;
};

// The opening pattern: the open tab of `path` (and `kind` when
// `matchKind`), else `make()` added; it becomes active and listeners are
// notified. Returns the active tab.
OpenDocumentPtr openDocument(DocumentsController& documents, const QString& path,
                             const std::function<OpenDocumentPtr()>& make, bool matchKind = false,
                             const QString& kind = {});

// The room address: "/projects/{project}/rooms/{room}", with "?p=" and the
// path when `document` syncs the route. The room name and the path are
// percent-encoded, so "&", "%", "#" or "/" in them come back unchanged.
[[nodiscard]] QString roomLocation(const QString& projectId, const QString& roomName,
                                   const OpenDocumentPtr& document = nullptr);
[[nodiscard]] QString roomLocationForPath(const QString& projectId, const QString& roomName, const QString& path);

}  // namespace tandrel::studio
