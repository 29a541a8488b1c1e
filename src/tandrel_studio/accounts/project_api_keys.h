#pragma once

// ProjectApiKeys: the "api-keys" tab. The project's keys a page at a time
// ("Name", "Description", "Created"), "New API Key", and "Remove Key" in
// each row's menu, which asks first; a failed removal shows the server's
// explanation in a toast and the list stays as it was.
//
// A new key's value is shown once, in the key display that opens after the
// creation: masked until "Show Key", put on the clipboard by "Copy". It
// lives only in that open display: it is not logged, toasted or kept by
// the page, and closing the display in any other way discards it.

#include "async/future.h"
#include "core/json.h"
#include "tandrel/account/tandrel_client.h"
#include "tandrel_studio/accounts/admin_list_page.h"

#include <QVariant>
#include <QWidget>

class QPushButton;

namespace tandrel::studio {

class ProjectApiKeys final : public QWidget {
public:
  using Page = AdminListPage<TandrelApiKeysPage, Json>;

  ProjectApiKeys(Tandrel client, QString projectId, QWidget* parent = nullptr);

  [[nodiscard]] Page* page() const { return page_; }
  [[nodiscard]] QPushButton* newKeyButton() const { return newKey_; }

private:
  [[nodiscard]] std::vector<StudioListColumn<Json>> columns();
  void openNewKey();
  void removeKey(const Json& key);

  Tandrel client_;
  QString projectId_;
  QPushButton* newKey_;
  Page* page_;
};

// "New API Key": "Name" (required) and "Description". A refusal stays in the
// dialog, above the typed values; a success shows the key display and
// closes once it has. The result is true after a key was made.
async::Future<QVariant> showAddProjectApiKeyDialog(QWidget* context, Tandrel client, const QString& projectId);

// The key display over `context`; completes when it has closed.
async::Future<QVariant> showApiKey(QWidget* context, ApiKeyInfo key);

}  // namespace tandrel::studio
