#pragma once

// ProjectOAuthClients: the "oauth" tab. The project's OAuth clients a page
// at a time, with a filter applied on Enter: "Name", "Redirect URIs",
// "Grant Types", "Response Types" and a row menu with "Copy Client ID",
// "Edit" and "Delete" (which asks first). "New OAuth Client" opens the add
// dialog; a created client's secret, which the server answers only once,
// is shown by the secret dialog and kept nowhere else.

#include "async/future.h"
#include "core/json.h"
#include "tandrel/account/tandrel_client.h"
#include "tandrel_studio/accounts/admin_list_page.h"

#include <QVariant>
#include <QWidget>

class QPushButton;

namespace tandrel::studio {

class ProjectOAuthClients final : public QWidget {
public:
  using Page = AdminListPage<OAuthClientsPage, Json>;

  ProjectOAuthClients(Tandrel client, QString projectId, QWidget* parent = nullptr);

  [[nodiscard]] Page* page() const { return page_; }
  [[nodiscard]] QPushButton* newClientButton() const { return new_; }

private:
  [[nodiscard]] std::vector<StudioListColumn<Json>> columns();
  async::Task<void> create();
  void edit(const Json& client);
  void remove(const Json& client);

  Tandrel client_;
  QString projectId_;
  QPushButton* new_;
  Page* page_;
};

// "New OAuth Client" (named "OAuthClientDialog"): a new client starts with
// the grant types "authorization_code" and "refresh_token" and the response
// type "code". Closes with the created client's map (its secret included).
async::Future<QVariant> showAddOAuthClientDialog(QWidget* context, const QString& projectId, Tandrel client);
// "Edit OAuth Client": the client's metadata goes back with only "name"
// replaced. True once saved.
async::Future<QVariant> showEditOAuthClientDialog(QWidget* context, Tandrel client, const QString& projectId,
                                                  Json oauthClient);
// "OAuth Client Created" (named "OAuthClientSecretDialog"): the id, the
// secret masked until "Show Secret", and the shell snippet; "Copy" puts the
// snippet, secret included, on the clipboard and closes.
async::Future<QVariant> showOAuthClientSecretDialog(QWidget* context, const Json& oauthClient);

}  // namespace tandrel::studio
