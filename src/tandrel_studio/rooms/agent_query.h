#pragma once

// AgentQuery: the documents pane's content for a tab without a builder of
// its own that is neither a table nor a dataset namespace: the whole area
// given to a DocumentPane for the tab's path.

#include <QString>
#include <QWidget>

namespace tandrel {
class RoomClient;
}

namespace tandrel::studio {

class DocumentPane;
class DocumentsController;

class AgentQuery final : public QWidget {
public:
  AgentQuery(RoomClient* room, DocumentsController& documents, const QString& path, QWidget* parent = nullptr);
  [[nodiscard]] DocumentPane* pane() const { return pane_; }

private:
  DocumentPane* pane_;
};

}  // namespace tandrel::studio
