#pragma once

// MemoryViewer: the "memories" tab of the room page. A toolbar ("New Memory
// Bank", "Refresh", the namespace and "Change") over the memory stores of
// one namespace, each row opening the store's "memory" tab and carrying a
// menu ("Inspect", "Optimize", "Drop"). The namespace can be switched
// inside the tab; the tab keeps its path. A failed listing shows only its
// alert. A failed create, drop, optimise or inspect is a destructive toast
// and leaves the list as it was.

#include "core/subscription.h"
#include "session/resource.h"
#include "tandrel/services/memory_records.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <memory>
#include <string>
#include <utility>
#include <vector>

class QAbstractButton;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace tandrel {
class RoomClient;
}

namespace tandrel::studio {

class DocumentsController;
class ShadMenuButton;

class MemoryViewer final : public QWidget {
public:
  using MemoriesResource = Resource<std::vector<std::string>>;

  MemoryViewer(RoomClient& room, DocumentsController& documents, MemoryNamespace namespacePath,
               QWidget* parent = nullptr);
  ~MemoryViewer() override;

  // None for the default namespace.
  [[nodiscard]] const MemoryNamespace& namespacePath() const { return namespace_; }
  [[nodiscard]] MemoriesResource& memoriesResource() { return *memories_; }
  // Opens (or re-activates) the store's tab in the current namespace.
  void openMemory(const std::string& name);

  // The views a user presses, for tests and the gallery.
  [[nodiscard]] QPushButton* newButton() const { return new_; }
  [[nodiscard]] QPushButton* refreshButton() const { return refresh_; }
  [[nodiscard]] QPushButton* changeButton() const { return change_; }
  [[nodiscard]] QLabel* namespaceLabel() const { return namespaceLabel_; }
  [[nodiscard]] QWidget* toolbar() const { return toolbar_; }
  [[nodiscard]] QWidget* listView() const { return list_; }
  [[nodiscard]] QAbstractButton* rowOf(const std::string& name) const;
  [[nodiscard]] ShadMenuButton* rowMenuOf(const std::string& name) const;

private:
  void showNamespace();
  void showMemories();
  [[nodiscard]] QWidget* buildRows(const std::vector<std::string>& names);
  void createMemory();
  void changeNamespace();
  void inspect(const std::string& name);
  void optimize(const std::string& name);
  void drop(const std::string& name);

  RoomClient& room_;
  DocumentsController& documents_;
  MemoryNamespace namespace_;
  std::unique_ptr<MemoriesResource> memories_;
  Subscription memoriesChanged_;
  QWidget* toolbar_;
  QPushButton* new_;
  QPushButton* refresh_;
  QLabel* namespaceLabel_;
  QPushButton* change_;
  QVBoxLayout* column_;
  QPointer<QWidget> list_;
  std::vector<std::pair<std::string, QPointer<QAbstractButton>>> rows_;
  std::vector<std::pair<std::string, QPointer<ShadMenuButton>>> menus_;
};

}  // namespace tandrel::studio
