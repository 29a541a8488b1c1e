/*
 * Fills one list page with a feed's subscriptions and ties its button, rows and row menus to the
 * subscription dialogs. The constructor packs the behaviour into a Page::Spec: load fetches the
 * whole list and narrows it through subscriptionsInRoom(), columns() lays out the cells, and a
 * tapped row goes to edit(). The room name fixed at construction steers the filter, the presence
 * of the room column and what the create and edit dialogs receive. Rows are not patched locally:
 * creating, editing and deleting all end in page_->reload().
 */
#include "tandrel_studio/accounts/feeds/feed_subscriptions_config.h"

#include "components/ui/glyph_icon.h"
#include "components/ui/studio_fonts.h"
#include "components/ui/studio_theme.h"
#include "tandrel_studio/accounts/admin_row_menu.h"
#include "tandrel_studio/accounts/feeds/feed_subscription_dialogs.h"
#include "tandrel_studio/shell/elided_label.h"

#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace tandrel::studio {
namespace {

StudioListColumn<FeedSubscription> subscriptionsTextColumn(const QString& header,
                                                           std::function<QString(const FeedSubscription&)> text,
                                                           double width) {
  StudioListColumn<FeedSubscription> column;
  column.header = header;
  column.cellBuilder = [text = std::move(text)](QWidget*, const FeedSubscription& subscription) {
    return new ElidedLabel(text(subscription));
  };
  // The constraints are ignored, so the column keeps its pixel width however wide the list is.
  column.width = [width](const StudioListConstraints&) -> std::optional<StudioListExtent> {
    return StudioListExtent::fixed(width);
  };
  return column;
}

}  // namespace

std::vector<FeedSubscription> subscriptionsInRoom(std::vector<FeedSubscription> subscriptions,
                                                  const std::optional<QString>& roomName) {
  // The match is exact and case-sensitive: for "lobby", a subscription in "lobby" stays while
  // "Lobby" and "lobby/2" go. The remaining ones keep their order, and without a room name the
  // list passes through untouched.
  if (roomName) {
    const std::string room = roomName->toStdString();
    std::erase_if(subscriptions, [&room](const FeedSubscription& subscription) { return subscription.room != room; });
  }
  return subscriptions;
}

FeedSubscriptionsConfig::FeedSubscriptionsConfig(Tandrel client, QString projectId, Feed feed,
                                                 std::optional<QString> roomName, QWidget* parent)
    : QWidget(parent),
      client_(std::move(client)),
      projectId_(std::move(projectId)),
      feed_(std::move(feed)),
      roomName_(std::move(roomName)) {
  setObjectName(QStringLiteral("FeedSubscriptionsConfig"));
  new_ = new QPushButton(glyphIcon(icons::kPlus), QStringLiteral("New Subscription"), this);
  setButtonVariant(new_, "secondary");
  // The handler reads page_ through this when it runs, so it can be connected before page_ is
  // assigned below. The dialog's result is ignored: the reload follows a cancelled dialog as well
  // as a created subscription.
  connect(new_, &QPushButton::clicked, this, [this] {
    showNewFeedSubscriptionDialog(this, client_, projectId_, feed_, roomName_)
        .then(this, [this](const std::optional<FeedSubscription>&) { page_->reload(); });
  });
  Page::Spec spec;
  // Captures copies rather than this, so a running load does not read the widget's members.
  // Offset, count and filter go unused because one call returns the whole list, and the room is
  // applied here on the client side.
  spec.load = [client = client_, project = projectId_.toStdString(), feedId = feed_.id, room = roomName_](
                  long long, int, const QString&) {
    return client.listFeedSubscriptions(project, feedId).then([room](std::vector<FeedSubscription> subscriptions) {
      return subscriptionsInRoom(std::move(subscriptions), room);
    });
  };
  spec.rows = [](const std::vector<FeedSubscription>& subscriptions) { return subscriptions; };
  spec.emptyText = QStringLiteral("No subscriptions found");
  spec.actions = {new_};
  spec.columns = [this] { return columns(); };
  spec.onRowTap = [this](const FeedSubscription& subscription) { edit(subscription); };
  page_ = new Page(std::move(spec));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(page_);
}

std::vector<StudioListColumn<FeedSubscription>> FeedSubscriptionsConfig::columns() {
  std::vector<StudioListColumn<FeedSubscription>> columns;
  // On a room's page each row would repeat the same room, so the column is left out there.
  if (!roomName_) {
    columns.push_back(subscriptionsTextColumn(
        QStringLiteral("Room"), [](const FeedSubscription& s) { return QString::fromStdString(s.room); }, 180));
  }
  columns.push_back(subscriptionsTextColumn(
      QStringLiteral("Path"), [](const FeedSubscription& s) { return QString::fromStdString(s.path); }, 220));
  // "default" is only display text for a subscription without a format; the subscription itself is
  // not changed.
  columns.push_back(subscriptionsTextColumn(
      QStringLiteral("Filename"),
      [](const FeedSubscription& s) { return QString::fromStdString(s.filenameDatetimeFormat.value_or("default")); },
      220));
  columns.push_back(subscriptionsTextColumn(
      QStringLiteral("Id"), [](const FeedSubscription& s) { return QString::fromStdString(s.id); }, 280));
  // The actions copy the subscription, since the reference given to the cell builder need not
  // outlive the call, while a menu entry is chosen later.
  columns.push_back(rowMenuColumn<FeedSubscription>([this](QWidget*, const FeedSubscription& subscription) -> QWidget* {
    return adminRowMenu(
        {MenuItem::action(QStringLiteral("Edit"), icons::kPencil, [this, subscription] { edit(subscription); }),
         removalMenuItem(QStringLiteral("Delete"), [this, subscription] { remove(subscription); })});
  }));
  return columns;
}

void FeedSubscriptionsConfig::edit(const FeedSubscription& subscription) {
  showEditFeedSubscriptionDialog(this, client_, projectId_, feed_, subscription, roomName_)
      .then(this, [this](const std::optional<FeedSubscription>&) { page_->reload(); });
}

void FeedSubscriptionsConfig::remove(const FeedSubscription& subscription) {
  confirmDeleteFeedSubscription(this, client_, projectId_, feed_, subscription).then(this, [this](bool) {
    page_->reload();
  });
}

}  // namespace tandrel::studio
