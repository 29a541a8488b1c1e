#pragma once

// ProjectSecrets: the "secrets" tab. The project's secrets a page at a time
// by type and name only: a content stays on the server until "View Secret"
// (or a press on the row) fetches that one secret and opens it in the
// secret dialog. "New Secret Keys" and "New Image Pull Secret" open the
// dialog for a new secret; "Remove Secret" asks first. Saves go through a
// client of the page's own (taken when the page is made); a failed save
// stays in the dialog, a failed removal or read shows a toast. No content
// is logged, toasted or kept after its dialog closed.

#include "async/future.h"
#include "core/json.h"
#include "tandrel/account/tandrel_client.h"
#include "tandrel_studio/accounts/admin_list_page.h"

#include <QVariant>
#include <QWidget>

class QPushButton;

namespace tandrel::studio {

class ProjectSecrets final : public QWidget {
public:
  using Page = AdminListPage<TandrelSecretsPage, ManagedSecretInfo>;

  ProjectSecrets(Tandrel client, QString projectId, QWidget* parent = nullptr);

  [[nodiscard]] Page* page() const { return page_; }
  [[nodiscard]] QPushButton* newKeysButton() const { return newKeys_; }
  [[nodiscard]] QPushButton* newPullSecretButton() const { return newPullSecret_; }

private:
  [[nodiscard]] std::vector<StudioListColumn<ManagedSecretInfo>> columns();
  void openNew(const char* type);
  void viewSecret(const ManagedSecretInfo& secret);
  void removeSecret(const ManagedSecretInfo& secret);

  Tandrel client_;
  Tandrel saver_;
  QString projectId_;
  QPushButton* newKeys_;
  QPushButton* newPullSecret_;
  Page* page_;
};

struct SecretDialogTexts {
  QString title = QStringLiteral("Secrets");
  QString description = QStringLiteral(
      "Secrets are used by services to provide credentials or sensitive configuration to services. Each key and "
      "its value will be exposed as environment variable when added to a service definition.");
};

// The secret dialog (named "SecretDialog") for `secret` ({"type"} for a new
// one, else {"id", "name", "type", "data"}): "Create Secret" or "Update
// Secret", enabled from the first change; saves through `saver`. True once
// saved.
async::Future<QVariant> showSecret(QWidget* context, Tandrel saver, const QString& projectId, Json secret,
                                   const SecretDialogTexts& texts = {});

}  // namespace tandrel::studio
