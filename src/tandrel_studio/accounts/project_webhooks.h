#pragma once

// ProjectWebhooks: the "webhooks" tab. The project's webhooks a page at a
// time (rows 75 high): "Name", "Description", "Url", "Triggers", "Created"
// and a row menu with "Edit", "Copy URL", "Copy Secret" and "Remove
// Webhook". Adding, changing and removing are for project administrators:
// the dialog reads the user's role first, and so does a removal, which
// then asks. The list reloads whenever the dialog has closed. A webhook's
// secret goes only to the clipboard, on request.

#include "async/future.h"
#include "core/json.h"
#include "tandrel/account/tandrel_client.h"
#include "tandrel_studio/accounts/admin_list_page.h"

#include <QVariant>
#include <QWidget>

#include <optional>
#include <string>

class QPushButton;

namespace tandrel::studio {

class ProjectWebhooks final : public QWidget {
public:
  using Page = AdminListPage<TandrelWebhooksPage, Json>;

  ProjectWebhooks(Tandrel client, QString projectId, QWidget* parent = nullptr);

  [[nodiscard]] Page* page() const { return page_; }
  [[nodiscard]] QPushButton* addButton() const { return add_; }

private:
  [[nodiscard]] std::vector<StudioListColumn<Json>> columns();
  void edit(const Json& webhook);
  void remove(const Json& webhook);

  Tandrel client_;
  Tandrel saver_;
  QString projectId_;
  QPushButton* add_;
  Page* page_;
};

// What the dialog changes; no `webhookId`: a new webhook.
struct WebhookDraft {
  std::optional<std::string> webhookId;
  std::string name;
  std::string url;
  std::string description;
  std::optional<TextList> events;
  std::optional<std::string> action;  // none: passthrough
  std::optional<std::string> payload;
};

// AddProjectWebhookDialog (named so): "New Webhook" or "Edit Webhook", for
// administrators only. Trigger and action start as the webhook has them
// ("room.started" and "call" for a new one); a webhook's events go back
// unchanged unless another trigger is chosen. A refused save stays in the
// dialog under "Unable to save webhook: ". True once saved.
async::Future<QVariant> showAddWebhookDialog(QWidget* context, const QString& projectId, Tandrel client,
                                             WebhookDraft draft = {});

}  // namespace tandrel::studio
