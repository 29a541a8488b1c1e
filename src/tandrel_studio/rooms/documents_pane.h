#pragma once

// DocumentsPane: the room's open tabs. Under a 10-pixel gap, a tab strip 50
// pixels high (with a blank of the given width before the tabs) and below it
// the contents: every tab's content stays built while its tab is open, only
// the active one shown (the others hidden: not painted, not hit, and their
// animations paused by their own hide events). A press on a tab makes it
// active and rewrites the room address; a press on its close button closes
// it and writes the address of the tab that is active then.

#include "tandrel_studio/rooms/documents/open_document.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <map>

class QStackedWidget;

namespace tandrel {
class RoomClient;
}

namespace tandrel::studio {

class Tabs;

class DocumentsPane final : public QWidget {
public:
  DocumentsPane(RoomClient* room, DocumentsController& documents, QString projectId, QString roomName,
                int leadingBlank, QWidget* parent = nullptr);

  void setLeadingBlank(int pixels);
  [[nodiscard]] Tabs* strip() const { return strip_; }
  // The content of `document`'s tab, or null when it has none built.
  [[nodiscard]] QWidget* contentOf(const OpenDocumentPtr& document) const;
  // The tab (its pressable box) and close button of `document`, or null.
  [[nodiscard]] QWidget* tabOf(const OpenDocumentPtr& document) const;
  [[nodiscard]] QWidget* closeButtonOf(const OpenDocumentPtr& document) const;

  // What a tab without a builder shows, chosen from its path: a table, a
  // namespace's tables, else the document of that path.
  [[nodiscard]] static QWidget* buildDocument(RoomClient* room, DocumentsController& documents,
                                              const OpenDocument& document, QWidget* parent);

private:
  struct TabViews {
    QPointer<QWidget> tab;
    QPointer<QWidget> close;
    QPointer<QWidget> label;
    QPointer<QWidget> content;
  };

  void rebuild();
  void press(const OpenDocumentPtr& document);
  void close(const OpenDocumentPtr& document);
  [[nodiscard]] TabViews& viewsOf(const OpenDocumentPtr& document);

  RoomClient* room_;
  DocumentsController& documents_;
  QString projectId_;
  QString roomName_;
  QWidget* leading_;
  Tabs* strip_;
  QStackedWidget* contents_;
  QWidget* empty_;
  std::map<const OpenDocument*, std::pair<OpenDocumentPtr, TabViews>> views_;
  Subscription changes_;
};

}  // namespace tandrel::studio
