#pragma once

// A managed agent's own secrets: named opaque values the server keeps for
// that agent. The sheet lists their types and names (never values); a
// secret's value is fetched only to edit it and lives only in the open
// editor. Removing a secret asks first, naming it.

#include "async/future.h"
#include "core/json.h"
#include "session/resource.h"
#include "tandrel/account/tandrel_client.h"

#include <QByteArray>
#include <QString>
#include <QVariant>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

class QPushButton;

namespace tandrel::studio {

template <class T>
class StudioList;

inline constexpr int kAgentSecretNameMaxLength = 36;

// 1 to 63 lower-case letters, digits, "-" and ".", beginning and ending with
// a letter or digit.
[[nodiscard]] bool isValidSecretName(const QString& name);
// The text's UTF-8 bytes.
[[nodiscard]] QByteArray encodeSecretValue(const QString& text);
// The editor map of a fetched secret: "id", "name", "type" and "value", the
// text of its bytes. A stored value that is not Base64 or not UTF-8 fails
// with a FormatError.
[[nodiscard]] Json decodeSecret(const ManagedSecret& secret);

class AgentSecretsSheet final : public QWidget {
public:
  AgentSecretsSheet(QString projectId, ManagedAgent agent, Tandrel client, QWidget* parent = nullptr);
  ~AgentSecretsSheet() override;

  void refresh();
  // Fetches the secret and opens the editor with its value; a failure is a
  // destructive toast and no editor.
  void editSecret(const ManagedSecretInfo& secret);
  [[nodiscard]] StudioList<ManagedSecretInfo>* list() const { return list_; }

private:
  async::Task<void> fetchAndEdit(ManagedSecretInfo secret);
  void confirmRemove(const ManagedSecretInfo& secret);
  void rebuild();

  QString projectId_;
  ManagedAgent agent_;
  Tandrel client_;
  std::unique_ptr<Resource<std::vector<ManagedSecretInfo>>> secrets_;
  Subscription listening_;
  QPushButton* newSecret_;
  StudioList<ManagedSecretInfo>* list_;
};

// The secret editor over an editor map ({"type": "opaque"} for a new
// secret): "Create Secret" or "Update Secret" while the name is valid within
// 36 characters and the value is not empty. A failed save stays open with
// its text; `onSaved` runs after a save the server took.
async::Future<QVariant> showSecretEditor(QWidget* context, const Json& editorMap, Tandrel client,
                                         const QString& projectId, const std::string& agentId,
                                         std::function<void()> onSaved);

}  // namespace tandrel::studio
