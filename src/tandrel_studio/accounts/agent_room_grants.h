#pragma once

// Agent room grants: the managed agents that may enter a room, with their
// permission sets (a room sheet's "Agents" tab). Several agents are granted
// at once in AddAgentRoomGrantDialog; one agent's permissions are edited in
// a sheet; a grant is deleted after a confirmation.

#include "async/future.h"
#include "components/forms/multi_select_controller.h"
#include "tandrel/account/tandrel_client.h"
#include "tandrel_studio/accounts/admin_list_page.h"

#include <QSet>
#include <QStringList>
#include <QVariant>
#include <QWidget>

#include <functional>
#include <set>
#include <string>
#include <vector>

class QLineEdit;

namespace tandrel::studio {

class MultiSelectAutocomplete;

class EditAgentRoomGrants final : public QWidget {
public:
  EditAgentRoomGrants(QString projectId, Room room, Tandrel client, QWidget* parent = nullptr);

  [[nodiscard]] EmbeddedAdminList<ProjectAgentRoomGrant>* list() const { return list_; }
  [[nodiscard]] QPushButton* addButton() const { return add_; }
  void reload() { list_->reload(); }

private:
  void openAdd();

  QString projectId_;
  Room room_;
  Tandrel client_;
  EmbeddedAdminList<ProjectAgentRoomGrant>* list_;
  QPointer<QPushButton> add_;
};

// The agents chosen in the add dialog: the selected names, then the typed
// text (trimmed) when there is any, each name once; by name among the
// offered agents (for equal names the later agent wins). Fails with
// "Select at least one agent." or "Unknown agent: " and the name.
[[nodiscard]] std::vector<ManagedAgent> chosenAgents(const std::vector<ManagedAgent>& offered,
                                                     const QStringList& selected, const QString& typed);

// Accepts exactly the offered names.
class SelectAgentsController final : public MultiSelectController {
public:
  explicit SelectAgentsController(QStringList offered) : offered_(offered.begin(), offered.end()) {}

protected:
  [[nodiscard]] async::Future<bool> validate(const QString& value) override;

private:
  QSet<QString> offered_;
};

// The agent-name chip picker: suggestions are the offered names containing
// the query in any letter case (all of them for an empty query).
class SelectAgents final : public QWidget {
public:
  SelectAgents(QStringList names, std::function<void(const QStringList&)> onChanged, QLineEdit* input,
               QWidget* parent = nullptr);
  ~SelectAgents() override;

  [[nodiscard]] MultiSelectAutocomplete* autocomplete() const { return autocomplete_; }
  [[nodiscard]] SelectAgentsController& controller() { return controller_; }

private:
  QStringList names_;
  SelectAgentsController controller_;
  MultiSelectAutocomplete* autocomplete_;
};

[[nodiscard]] QWidget* agentRoomGrantActions(const QString& projectId, const Room& room,
                                             const ProjectAgentRoomGrant& grant, Tandrel client,
                                             std::function<void()> reload);

// "Edit Agent Grant": the agent (read-only) and its permissions. True once saved.
async::Future<QVariant> showEditAgentRoomGrantSheet(QWidget* context, const QString& projectId, const Room& room,
                                                    const ProjectAgentRoomGrant& grant, Tandrel client,
                                                    std::function<void()> reload);

// "Add Agent Grant": agents without a grant on the room (`granted` holds the
// ids of those with one). True once the grants were made.
async::Future<QVariant> showAddAgentRoomGrantDialog(QWidget* context, const QString& projectId, const Room& room,
                                                    Tandrel client, std::set<std::string> granted);

}  // namespace tandrel::studio
