#pragma once

// Who may use a managed agent: the members holding a grant on it, with their
// level ("Admin" or "Member"). Grants are added by e-mail address (always as
// "Member"), edited in a side sheet and removed after a confirmation; every
// change goes straight to the server and the list is read again after it.

#include "async/future.h"
#include "core/json.h"
#include "session/resource.h"
#include "tandrel/account/tandrel_client.h"

#include <QVariant>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

class QPushButton;

namespace tandrel::studio {

class CenteredProgress;
class CenteredText;
template <class T>
class StudioList;

// A member map of the by-agent listing: its "email", else its "id".
[[nodiscard]] QString agentMemberLabel(const Json& member);
[[nodiscard]] std::string agentMemberUserId(const Json& member);
// Whether its "permissions" grant administration (only the value true does).
[[nodiscard]] bool agentMemberIsAdmin(const Json& member);

class EditAgentGrants final : public QWidget {
public:
  EditAgentGrants(QString projectId, ManagedAgent agent, Tandrel client, QWidget* parent = nullptr);
  ~EditAgentGrants() override;

  // Lists the members again.
  void reload();
  [[nodiscard]] StudioList<Json>* list() const { return list_; }
  [[nodiscard]] QPushButton* addButton() const { return add_; }

private:
  void rebuild();
  [[nodiscard]] QWidget* rowMenu(const Json& member);

  QString projectId_;
  ManagedAgent agent_;
  Tandrel client_;
  std::unique_ptr<Resource<ProjectMembersPage>> members_;
  Subscription listening_;
  CenteredProgress* progress_;
  CenteredText* failure_;
  QWidget* content_;
  QPushButton* add_;
  StudioList<Json>* list_;
};

// The row menu of one member: "Edit" opens the edit sheet, "Delete" asks
// first; `onChanged` runs after a change the server took.
[[nodiscard]] QWidget* agentGrantActions(const QString& projectId, const ManagedAgent& agent, const Json& member,
                                         Tandrel client, std::function<void()> onChanged);

// "Edit Agent Grant": the member's admin flag.
async::Future<QVariant> showEditAgentGrantSheet(QWidget* context, const QString& projectId,
                                                const ManagedAgent& agent, const Json& member, Tandrel client,
                                                std::function<void()> onChanged);

// "Add Agent Grant": a member grant for an e-mail address.
async::Future<QVariant> showAddAgentGrantDialog(QWidget* context, const QString& projectId,
                                                const ManagedAgent& agent, Tandrel client);

}  // namespace tandrel::studio
