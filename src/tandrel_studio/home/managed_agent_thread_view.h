#pragma once

// The body of the managed agent's chat page: the agent's thread list (280
// wide) on the left; on the right a header with the model, output and voice
// selects (tab "chat") or a filter of the debug rows by type (tab "debug"),
// above either the new-thread composer with its thread or the table of the
// thread's raw rows. Both bodies stay alive, so switching tabs keeps the
// composer's draft. The client and the controllers belong to the page.

#include "components/chat/thread/new_chat_thread.h"
#include "conversation/dataset_threads/dataset_thread_debug_rows.h"
#include "core/subscription.h"
#include "tandrel_studio/home/managed_agent_chat_rules.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QGraphicsOpacityEffect;
class QHBoxLayout;
class QLabel;
class QStackedLayout;

namespace tandrel {
class BaseChatClient;
}

namespace tandrel::chat {
class ChatThreadListView;
class DatasetChatModelController;
}  // namespace tandrel::chat

namespace tandrel::data_grid {
class InMemoryTable;
class InMemoryTableRow;
}  // namespace tandrel::data_grid

namespace tandrel::studio {

class ChoiceTabs;
class SearchableSelect;

enum class ManagedAgentChatTab { chat, debug };

// A select over one of ManagedAgentSelectContent's contents, drawn faded and
// inert while the model controller is locked or changing.
class ManagedAgentThreadSelect final : public QWidget {
public:
  enum class Kind { model, output, voice };
  ManagedAgentThreadSelect(Kind kind, chat::DatasetChatModelController& models, QWidget* parent = nullptr);
  [[nodiscard]] const ManagedAgentSelectContent& content() const { return content_; }
  [[nodiscard]] SearchableSelect* select() const { return select_; }
  [[nodiscard]] bool isInert() const { return inert_; }

private:
  void refresh();
  void choose(const QString& value);

  Kind kind_;
  chat::DatasetChatModelController& models_;
  ManagedAgentSelectContent content_;
  bool inert_ = false;
  SearchableSelect* select_;
  QGraphicsOpacityEffect* opacity_;
  Subscription listening_;
};

// The raw rows of the thread as a grid as tall as the room it has, "No
// in-memory thread messages" when none is left after the filter, and the
// thread's path under it. Rows come as the thread's whole list each time:
// those already shown (by address) cost nothing, and each row's texts (its
// data's JSON) are made once.
class ManagedAgentThreadDebugTable final : public QWidget {
public:
  // Columns are fitted on the first rows only, so a long thread stays quick.
  static constexpr std::int64_t kFittedRows = 200;

  explicit ManagedAgentThreadDebugTable(QWidget* parent = nullptr);
  void setRows(const std::string& threadPath, const std::vector<chat::DatasetChatDebugRowPtr>& rows,
               const std::optional<std::string>& filter);
  [[nodiscard]] data_grid::InMemoryTable* table() const { return table_; }
  [[nodiscard]] QLabel* emptyLabel() const { return empty_; }
  [[nodiscard]] QLabel* pathLabel() const { return path_; }

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  struct CachedRow {
    chat::DatasetChatDebugRowPtr row;
    std::shared_ptr<const data_grid::InMemoryTableRow> texts;  // made when first shown
    bool shown = false;
  };

  void fitHeight();

  data_grid::InMemoryTable* table_;
  QWidget* room_;
  QLabel* empty_;
  QLabel* path_;
  // The rows last given, in order, and those of them shown.
  std::vector<CachedRow> cached_;
  std::optional<std::string> filter_;
  std::vector<std::shared_ptr<const data_grid::InMemoryTableRow>> shown_;
};

struct ManagedAgentChatThreadViewParams {
  // The selected thread's path, or kManagedAgentNewThreadPath.
  std::string threadPath;
  std::string agentName;
  BaseChatClient* chatClient = nullptr;
  std::optional<std::string> selectedThreadPath;
  std::function<void(const std::optional<std::string>& path)> onSelectedThreadPathChanged;
  std::function<void(const std::optional<std::string>& path, const std::optional<std::string>& name)>
      onThreadSelected;
  // The composer; a new key makes a new one.
  QString composerKey;
  chat::NewChatThreadParams composer;
  chat::DatasetChatModelController* modelController = nullptr;
  std::vector<chat::DatasetChatDebugRowPtr> debugRows;
};

class ManagedAgentChatThreadView final : public QWidget {
public:
  static constexpr int kListWidth = 280;
  static constexpr int kTabsWidth = 260;
  static constexpr int kFilterWidth = 280;

  explicit ManagedAgentChatThreadView(ManagedAgentChatThreadViewParams params, QWidget* parent = nullptr);
  ~ManagedAgentChatThreadView() override;

  void setParams(ManagedAgentChatThreadViewParams params);
  [[nodiscard]] const ManagedAgentChatThreadViewParams& params() const { return params_; }

  [[nodiscard]] ManagedAgentChatTab tab() const { return tab_; }
  void setTab(ManagedAgentChatTab tab);
  [[nodiscard]] const std::optional<std::string>& debugFilter() const { return filter_; }
  void setDebugFilter(std::optional<std::string> filter);
  [[nodiscard]] std::vector<std::string> debugTypes() const { return managedAgentDebugTypes(params_.debugRows); }

  [[nodiscard]] chat::ChatThreadListView* threadList() const { return list_; }
  [[nodiscard]] chat::NewChatThread* composer() const { return composer_.data(); }
  [[nodiscard]] ChoiceTabs* tabs() const { return tabs_; }
  [[nodiscard]] ManagedAgentThreadSelect* modelSelect() const { return model_; }
  [[nodiscard]] ManagedAgentThreadSelect* outputSelect() const { return output_; }
  [[nodiscard]] ManagedAgentThreadSelect* voiceSelect() const { return voice_; }
  [[nodiscard]] SearchableSelect* debugFilterSelect() const { return filterSelect_; }
  [[nodiscard]] ManagedAgentThreadDebugTable* debugTable() const { return table_; }

private:
  void applyParams();
  void refreshHeader();
  void refreshDebug();

  ManagedAgentChatThreadViewParams params_;
  ManagedAgentChatTab tab_ = ManagedAgentChatTab::chat;
  std::optional<std::string> filter_;

  chat::ChatThreadListView* list_;
  QWidget* chatHeader_;
  QWidget* debugHeader_;
  ManagedAgentThreadSelect* model_ = nullptr;
  ManagedAgentThreadSelect* output_ = nullptr;
  ManagedAgentThreadSelect* voice_ = nullptr;
  SearchableSelect* filterSelect_;
  ChoiceTabs* tabs_;
  QStackedLayout* bodies_;
  QWidget* chatBody_;
  QPointer<chat::NewChatThread> composer_;
  std::vector<QPointer<chat::NewChatThread>> retired_;
  QString composerKey_;
  ManagedAgentThreadDebugTable* table_;
};

}  // namespace tandrel::studio
