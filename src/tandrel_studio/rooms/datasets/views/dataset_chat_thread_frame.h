#pragma once

// StudioDatasetChatThreadView: the frame around a chat thread kept in a room
// dataset table ("dataset://" paths) and around the composer of a thread not
// started yet (any other path, "tmp://new-chat-thread"). A bar above the
// thread offers the agent's model, output modality and voice through the
// thread's model controller; on a dataset path it also has the "chat" and
// "debug" tabs, and "debug" shows the table's raw rows (the debug table) with
// a type filter in place of the model choices. Both the thread and the debug
// table stay alive while the other tab is shown.
//
// The model controller is either given (the chat view keeps one per path:
// the frame never disposes it) or made by the frame, which then disposes it
// when it is replaced or when the frame goes.

#include "components/ui/searchable_select.h"
#include "core/subscription.h"
#include "tandrel_studio/rooms/datasets/views/dataset_thread_debug_table.h"
#include "tandrel_studio/tabs/tabs.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QHBoxLayout;
class QStackedWidget;

namespace tandrel {
class RoomClient;
}

namespace tandrel::chat {
class DatasetChatModelController;
}

namespace tandrel::studio {

enum class StudioDatasetChatThreadTab { chat, debug };

struct StudioDatasetChatThreadViewParams {
  RoomClient* room = nullptr;
  std::string path;
  // The thread (or composer); the frame takes it over. Used when there is
  // no builder or the builder makes nothing.
  QWidget* content = nullptr;
  // Makes the thread for the frame's model controller; called again when
  // the controller or the path changes.
  std::function<QWidget*(chat::DatasetChatModelController& modelController)> contentBuilder;
  // None: the frame makes its own.
  chat::DatasetChatModelController* modelController = nullptr;
  // A file link pressed in the debug table ("data:" addresses).
  std::function<void(const QString& address)> onOpenFile;
};

class StudioDatasetChatThreadView final : public QWidget {
public:
  static constexpr int kTabsWidth = 260;
  static constexpr int kTabsHeight = 34;
  static constexpr int kTypeFilterWidth = 280;
  static constexpr double kLockedOpacity = 0.55;
  static constexpr const char* kAllTypes = "All types";

  explicit StudioDatasetChatThreadView(StudioDatasetChatThreadViewParams params, QWidget* parent = nullptr);
  ~StudioDatasetChatThreadView() override;

  void setParams(StudioDatasetChatThreadViewParams params);
  [[nodiscard]] const StudioDatasetChatThreadViewParams& params() const { return params_; }

  [[nodiscard]] StudioDatasetChatThreadTab tab() const { return tab_; }
  void setTab(StudioDatasetChatThreadTab tab);
  [[nodiscard]] const std::optional<std::string>& selectedType() const { return selectedType_; }
  [[nodiscard]] const std::vector<std::string>& knownTypes() const { return knownTypes_; }
  // The debug table's report of the types it has seen.
  void handleDebugTypesChanged(const std::vector<std::string>& types);

  [[nodiscard]] chat::DatasetChatModelController& modelController() const { return *modelController_; }
  [[nodiscard]] bool ownsModelController() const { return ownedModelController_ != nullptr; }
  [[nodiscard]] bool isDatasetPath() const;

  // What is shown; null while absent.
  [[nodiscard]] QWidget* content() const { return content_; }
  [[nodiscard]] StudioDatasetThreadDebugTable* debugTable() const { return debugTable_; }
  [[nodiscard]] QWidget* selects() const { return selects_; }
  [[nodiscard]] SearchableSelect* modelSelect() const { return modelSelect_; }
  [[nodiscard]] SearchableSelect* outputSelect() const { return outputSelect_; }
  [[nodiscard]] SearchableSelect* voiceSelect() const { return voiceSelect_; }
  [[nodiscard]] SearchableSelect* typeFilter() const { return typeFilter_; }
  [[nodiscard]] Tabs* tabs() const { return tabs_; }
  [[nodiscard]] QWidget* tabButton(StudioDatasetChatThreadTab tab) const;

private:
  void adoptModelController(chat::DatasetChatModelController* given);
  void disposeOwnedModelController();
  void rebuildContent();
  void rebuildBody();
  void rebuildBar();
  void refreshSelects();
  void refreshTypeFilter();
  void refreshTabs();
  [[nodiscard]] StudioDatasetThreadDebugTableParams debugTableParams();

  StudioDatasetChatThreadViewParams params_;
  StudioDatasetChatThreadTab tab_ = StudioDatasetChatThreadTab::chat;
  std::optional<std::string> selectedType_;
  std::vector<std::string> knownTypes_;
  chat::DatasetChatModelController* modelController_ = nullptr;
  std::unique_ptr<chat::DatasetChatModelController> ownedModelController_;
  Subscription modelChanges_;

  QHBoxLayout* barLayout_;
  QWidget* selects_;
  QHBoxLayout* selectsLayout_;
  QPointer<SearchableSelect> modelSelect_;
  QPointer<SearchableSelect> outputSelect_;
  QPointer<SearchableSelect> voiceSelect_;
  QPointer<SearchableSelect> typeFilter_;
  QPointer<Tabs> tabs_;
  std::vector<QPointer<QWidget>> tabButtons_;
  QStackedWidget* body_;
  QPointer<QWidget> content_;
  QPointer<StudioDatasetThreadDebugTable> debugTable_;
  // What each select was made for: a select starts afresh when it changes.
  std::optional<std::string> modelSignature_;
  std::optional<std::string> outputSignature_;
  std::optional<std::string> voiceSignature_;
  std::shared_ptr<char> alive_ = std::make_shared<char>(0);
};

}  // namespace tandrel::studio
