#pragma once

// MailboxesConfig: the "mail" tab (the project's mailboxes, with their
// rooms) and, given a room, the body of that room's mailboxes sheet (its
// mailboxes only; new and edited ones stay in it). A page at a time, the
// filter applied on Enter: "Address", "Room" (project-wide only), "Queue",
// "Public" and a row menu with "Edit" and "Delete". A row opens the edit
// dialog too; whenever a dialog closes, the page reloads.

#include "tandrel/account/tandrel_client.h"
#include "tandrel_studio/accounts/admin_list_page.h"

#include <QString>
#include <QWidget>

#include <optional>

class QPushButton;

namespace tandrel::studio {

class MailboxesConfig final : public QWidget {
public:
  using Page = AdminListPage<MailboxesPage, Mailbox>;

  MailboxesConfig(Tandrel client, QString projectId, std::optional<QString> roomName = std::nullopt,
                  QWidget* parent = nullptr);

  [[nodiscard]] Page* page() const { return page_; }
  [[nodiscard]] QPushButton* newButton() const { return new_; }
  [[nodiscard]] const std::optional<QString>& roomName() const { return roomName_; }

  void edit(const Mailbox& mailbox);
  void remove(const Mailbox& mailbox);

private:
  [[nodiscard]] std::vector<StudioListColumn<Mailbox>> columns();

  Tandrel client_;
  QString projectId_;
  std::optional<QString> roomName_;
  QPushButton* new_;
  Page* page_;
};

}  // namespace tandrel::studio
