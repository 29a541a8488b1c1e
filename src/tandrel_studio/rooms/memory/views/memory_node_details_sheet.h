#pragma once

// MemoryNodeDetailsSheet: the side sheet of one entity of a memory store,
// "Node Details" with the entity's name. It reloads the entity and its
// relationships when it opens, shows the id, type, score, confidence and
// context, and lists every relationship as a two-pill diagram. From it the
// user copies the id, centres the graph on the node, edits the context,
// edits or deletes a relationship, walks to a related entity (double click
// on its pill or "Details...") and deletes the entity. Changes are reported
// to the graph view through the state's callbacks.

#include "core/subscription.h"
#include "tandrel_studio/rooms/memory/memory_node_details_state.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

class QVBoxLayout;

namespace tandrel {
class RoomClient;
}

namespace tandrel::studio {

class Dialog;

class MemoryNodeDetailsSheet final : public QWidget {
public:
  static constexpr int kWidth = 640;

  struct Inputs {
    RoomClient& room;
    std::string memoryName;
    MemoryNamespace namespacePath;
    MemoryGraphNode node;
    Json initialRecord;
    std::vector<Json> initialRelationships;
    MemoryNodeDetailsCallbacks callbacks;
    std::function<void()> onCenter;
  };

  // Opens the sheet along the right edge of `context`'s window and starts
  // the first reload.
  static MemoryNodeDetailsSheet* open(QWidget* context, Inputs inputs);
  ~MemoryNodeDetailsSheet() override;

  [[nodiscard]] MemoryNodeDetailsState& state() const { return *state_; }
  [[nodiscard]] Dialog* dialog() const { return dialog_; }
  void closeSheet();

  void editContext();
  void editRelationship(const ResolvedRelationship& relationship);
  void deleteRelationship(const ResolvedRelationship& relationship);
  void deleteEntity();

private:
  MemoryNodeDetailsSheet(Inputs& inputs);
  void scheduleRebuild();
  void rebuild();
  [[nodiscard]] QWidget* relationshipEntry(const ResolvedRelationship& relationship);

  std::unique_ptr<MemoryNodeDetailsState> state_;
  std::function<void()> onCenter_;
  Subscription stateChanged_;
  QVBoxLayout* column_;
  QPointer<QWidget> content_;
  QPointer<Dialog> dialog_;
  bool rebuildPending_ = false;
};

}  // namespace tandrel::studio
