#pragma once

// AgentList: the "agents" tab. The managed agents the user holds a grant on
// ("My Agents") or, for developers and admins, every agent of the project
// ("All Agents"), filtered and paged by the server, with their models. As in
// the room list, filter typing waits for a pause and only the newest load's
// answer is shown. A row opens the agent's chat page; its menu edits the
// specification, the grants, the secrets and the routes, or deletes it.

#include "async/clock.h"
#include "session/resource.h"
#include "tandrel/account/tandrel_client.h"

#include <QPointer>
#include <QWidget>

#include <memory>
#include <vector>

class QLineEdit;

namespace tandrel::studio {

template <class T>
class StudioList;
class ChoiceTabs;
class ElidedLabel;

enum class AgentView { my, all };

struct AgentListPage {
  std::vector<ManagedAgent> agents;
  std::int64_t total = 0;
};

class AgentList final : public QWidget {
public:
  static constexpr auto kFilterDebounce = std::chrono::milliseconds(250);

  AgentList(Tandrel client, QString projectId, QWidget* parent = nullptr);
  ~AgentList() override;

  [[nodiscard]] StudioList<ManagedAgent>* list() const { return list_; }
  [[nodiscard]] AgentView view() const { return view_; }
  [[nodiscard]] std::int64_t offset() const { return offset_; }
  [[nodiscard]] int pageSize() const { return pageSize_; }
  // The stored filter: the field's text lower-cased, untrimmed.
  [[nodiscard]] const QString& filter() const { return filter_; }
  [[nodiscard]] ChoiceTabs* viewTabs() const { return tabs_; }
  void reload();

private:
  async::Future<AgentListPage> load();
  void setView(AgentView view);
  void filterChanged(const QString& text);
  void rebuild();
  void openEdit(const ManagedAgent& agent);
  void openSheet(const ManagedAgent& agent, const QString& title, const QString& description, int width,
                 QWidget* body);
  void openDelete(const ManagedAgent& agent);
  [[nodiscard]] QWidget* rowMenu(const ManagedAgent& agent);

  Tandrel client_;
  QString projectId_;
  AgentView view_ = AgentView::my;
  std::int64_t offset_ = 0;
  int pageSize_ = 100;
  QString filter_;
  QPointer<QLineEdit> filterField_;
  std::unique_ptr<Resource<ProjectRole>> role_;
  std::unique_ptr<Resource<AgentListPage>> agents_;
  std::vector<Subscription> listening_;
  async::Timer debounce_;
  StudioList<ManagedAgent>* list_;
  QPointer<QWidget> newAgent_;
  QWidget* trailing_ = nullptr;
  ElidedLabel* roleError_ = nullptr;
  ChoiceTabs* tabs_ = nullptr;
};

}  // namespace tandrel::studio
