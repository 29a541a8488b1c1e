#pragma once

// FeedSubscriptionsConfig: the body of a feed's subscriptions sheet. Every
// subscription of the feed at once (no filter, no paging); on a room's page
// only those whose room is exactly that room. "Room" (project-wide only),
// "Path", "Filename" (the format, or "default"), "Id" and a row menu with
// "Edit" and "Delete"; a row opens the edit dialog too. Whenever a dialog
// closes, the page reloads.

#include "tandrel/account/tandrel_client.h"
#include "tandrel_studio/accounts/admin_list_page.h"

#include <QString>
#include <QWidget>

#include <optional>
#include <vector>

class QPushButton;

namespace tandrel::studio {

// The subscriptions a page shows: all, or those of exactly `roomName`.
[[nodiscard]] std::vector<FeedSubscription> subscriptionsInRoom(std::vector<FeedSubscription> subscriptions,
                                                                const std::optional<QString>& roomName);

class FeedSubscriptionsConfig final : public QWidget {
public:
  using Page = AdminListPage<std::vector<FeedSubscription>, FeedSubscription>;

  FeedSubscriptionsConfig(Tandrel client, QString projectId, Feed feed, std::optional<QString> roomName = std::nullopt,
                          QWidget* parent = nullptr);

  [[nodiscard]] Page* page() const { return page_; }
  [[nodiscard]] QPushButton* newButton() const { return new_; }

  void edit(const FeedSubscription& subscription);
  void remove(const FeedSubscription& subscription);

private:
  [[nodiscard]] std::vector<StudioListColumn<FeedSubscription>> columns();

  Tandrel client_;
  QString projectId_;
  Feed feed_;
  std::optional<QString> roomName_;
  QPushButton* new_;
  Page* page_;
};

}  // namespace tandrel::studio
