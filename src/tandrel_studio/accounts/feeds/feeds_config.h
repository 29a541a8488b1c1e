#pragma once

// FeedsConfig: the "feeds" tab (the project's feeds) and, given a room, the
// body of that room's feeds sheet (the feeds the server lists for it). A
// page at a time, the filter applied on Enter: "Name", "Visibility",
// "Paused", "Id" and a row menu with "Edit", "Subscriptions", "Send
// Message", "Import JSONL" and "Delete". A row opens the feed's
// subscriptions sheet. The page reloads after the feed dialogs and the
// sheet close, not after a publish.

#include "tandrel/account/tandrel_client.h"
#include "tandrel_studio/accounts/admin_list_page.h"

#include <QString>
#include <QWidget>

#include <optional>

class QPushButton;

namespace tandrel::studio {

class Dialog;

// The subscriptions sheet of `feed`: "<name> subscriptions", at most 900 wide.
Dialog* openFeedSubscriptionsSheet(QWidget* context, Tandrel client, QString projectId, Feed feed,
                                   std::optional<QString> roomName);

class FeedsConfig final : public QWidget {
public:
  using Page = AdminListPage<FeedsPage, Feed>;

  FeedsConfig(Tandrel client, QString projectId, std::optional<QString> roomName = std::nullopt,
              QWidget* parent = nullptr);

  [[nodiscard]] Page* page() const { return page_; }
  [[nodiscard]] QPushButton* newButton() const { return new_; }
  [[nodiscard]] const std::optional<QString>& roomName() const { return roomName_; }

  void edit(const Feed& feed);
  void openSubscriptions(const Feed& feed);
  void sendMessage(const Feed& feed);
  void importMessages(const Feed& feed);
  void remove(const Feed& feed);

private:
  [[nodiscard]] std::vector<StudioListColumn<Feed>> columns();

  Tandrel client_;
  QString projectId_;
  std::optional<QString> roomName_;
  QPushButton* new_;
  Page* page_;
};

}  // namespace tandrel::studio
