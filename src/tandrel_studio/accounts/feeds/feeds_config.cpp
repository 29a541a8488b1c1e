/*
 * Lists feeds page by page, either for a whole project or for one room, and leads from each row to
 * the dialogs that act on that feed. The constructor hands a Page::Spec to the list page; its load
 * callback chooses the client call by whether a room was given, and the same room travels on into
 * the subscriptions sheet. Row taps and menu entries end in the small methods at the bottom, which
 * open a dialog and, where the listed data may have changed, reload the page when it closes.
 * openFeedSubscriptionsSheet() stands apart from the class and only builds the sheet, leaving its
 * opening to the caller.
 */
#include "tandrel_studio/accounts/feeds/feeds_config.h"

#include "components/ui/dialog.h"
#include "components/ui/glyph_icon.h"
#include "components/ui/studio_fonts.h"
#include "components/ui/studio_theme.h"
#include "tandrel_studio/accounts/admin_row_menu.h"
#include "tandrel_studio/accounts/feeds/feed_dialogs.h"
#include "tandrel_studio/accounts/feeds/feed_import_dialog.h"
#include "tandrel_studio/accounts/feeds/feed_subscriptions_config.h"
#include "tandrel_studio/shell/elided_label.h"

#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace tandrel::studio {
namespace {

// Upper limit for the sheet, and also its width when there is no window to measure.
constexpr int kFeedSubscriptionsSheetMaxWidth = 900;

StudioListColumn<Feed> feedsTextColumn(const QString& header, std::function<QString(const Feed&)> text, double width) {
  StudioListColumn<Feed> column;
  column.header = header;
  // The text callback is moved into the builder and run for each cell, so it must depend only on
  // the feed it is given and on what it captured by value.
  column.cellBuilder = [text = std::move(text)](QWidget*, const Feed& feed) { return new ElidedLabel(text(feed)); };
  column.width = [width](const StudioListConstraints&) -> std::optional<StudioListExtent> {
    return StudioListExtent::fixed(width);
  };
  return column;
}

}  // namespace

Dialog* openFeedSubscriptionsSheet(QWidget* context, Tandrel client, QString projectId, Feed feed,
                                   std::optional<QString> roomName) {
  auto* dialog = new Dialog(context, DialogPlacement::sheetRight);
  dialog->setObjectName(QStringLiteral("FeedSubscriptionsSheet"));
  // The title and description read feed, so they must be set before setBody() moves it into the
  // sheet's content.
  dialog->setTitle(QString::fromStdString(feed.name) + QStringLiteral(" subscriptions"));
  dialog->setDescription("Manage storage subscriptions for " + QString::fromStdString(feed.id) + ".");
  dialog->setBody(new FeedSubscriptionsConfig(std::move(client), std::move(projectId), std::move(feed),
                                              std::move(roomName)));
  // The sheet never gets wider than the window it opens from: a 1200 px window gives 900, a 640 px
  // window gives 640, and a null context gives 900.
  const int windowWidth = context && context->window() ? context->window()->width() : kFeedSubscriptionsSheetMaxWidth;
  dialog->setExtent(std::min(kFeedSubscriptionsSheetMaxWidth, windowWidth));
  // The dialog is returned unopened; the caller has to call open(), as openSubscriptions() does,
  // and can chain on its result.
  return dialog;
}

FeedsConfig::FeedsConfig(Tandrel client, QString projectId, std::optional<QString> roomName, QWidget* parent)
    : QWidget(parent), client_(std::move(client)), projectId_(std::move(projectId)), roomName_(std::move(roomName)) {
  setObjectName(QStringLiteral("FeedsConfig"));
  new_ = new QPushButton(glyphIcon(icons::kPlus), QStringLiteral("New Feed"), this);
  setButtonVariant(new_, "secondary");
  connect(new_, &QPushButton::clicked, this, [this] {
    showNewFeedDialog(this, client_, projectId_).then(this, [this](const std::optional<Feed>&) { page_->reload(); });
  });
  Page::Spec spec;
  // The choice depends on whether a room is set, not on its text, so an empty name would still go
  // to the room listing; registerFeedRoutes() therefore turns an empty argument into no room. Note
  // the order: the page passes offset before count, while both client calls take count before
  // offset.
  spec.load = [client = client_, project = projectId_.toStdString(), room = roomName_](long long offset, int count,
                                                                                      const QString& filter) {
    if (room) return client.listRoomFeedsPage(project, room->toStdString(), count, offset, filter.toStdString());
    return client.listFeedsPage(project, count, offset, filter.toStdString());
  };
  spec.rows = [](const FeedsPage& page) { return page.feeds; };
  // A load holds just one page of feeds, so the overall number has to come from the response and
  // not from the size of the rows.
  spec.total = [](const FeedsPage& page) { return (long long)page.total; };
  spec.emptyText = roomName_ ? QStringLiteral("No feeds in this room found") : QStringLiteral("No feeds found");
  spec.filterPlaceholder = QStringLiteral("Filter feeds");
  spec.actions = {new_};
  spec.columns = [this] { return columns(); };
  spec.onRowTap = [this](const Feed& feed) { openSubscriptions(feed); };
  page_ = new Page(std::move(spec));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(page_);
}

std::vector<StudioListColumn<Feed>> FeedsConfig::columns() {
  std::vector<StudioListColumn<Feed>> columns;
  columns.push_back(
      feedsTextColumn(QStringLiteral("Name"), [](const Feed& feed) { return QString::fromStdString(feed.name); }, 240));
  columns.push_back(feedsTextColumn(
      QStringLiteral("Visibility"), [](const Feed& feed) { return QString::fromStdString(feed.visibility); }, 120));
  columns.push_back(feedsTextColumn(
      QStringLiteral("Paused"), [](const Feed& feed) { return feed.paused ? QStringLiteral("yes") : QStringLiteral("no"); },
      90));
  columns.push_back(
      feedsTextColumn(QStringLiteral("Id"), [](const Feed& feed) { return QString::fromStdString(feed.id); }, 280));
  // Each action holds its own copy of the feed, because it runs long after the cell builder's
  // reference was handed in.
  columns.push_back(rowMenuColumn<Feed>([this](QWidget*, const Feed& feed) -> QWidget* {
    return adminRowMenu(
        {MenuItem::action(QStringLiteral("Edit"), icons::kPencil, [this, feed] { edit(feed); }),
         MenuItem::action(QStringLiteral("Subscriptions"), icons::kFolder, [this, feed] { openSubscriptions(feed); }),
         MenuItem::action(QStringLiteral("Send Message"), icons::kArrowUp, [this, feed] { sendMessage(feed); }),
         MenuItem::action(QStringLiteral("Import JSONL"), icons::kFileText, [this, feed] { importMessages(feed); }),
         removalMenuItem(QStringLiteral("Delete"), [this, feed] { remove(feed); })});
  }));
  return columns;
}

void FeedsConfig::edit(const Feed& feed) {
  showEditFeedDialog(this, client_, projectId_, feed).then(this, [this](const std::optional<Feed>&) {
    page_->reload();
  });
}

void FeedsConfig::openSubscriptions(const Feed& feed) {
  // Passing roomName_ on means a sheet opened from a room's list shows only the subscriptions of
  // that room, without the room column.
  openFeedSubscriptionsSheet(this, client_, projectId_, feed, roomName_)->open().then(this, [this](const QVariant&) {
    page_->reload();
  });
}

// The result is dropped on purpose with ignore() and no reload follows: the columns show the name,
// visibility, paused state and id, not messages.
void FeedsConfig::sendMessage(const Feed& feed) { showSendFeedMessageDialog(this, client_, projectId_, feed).ignore(); }

void FeedsConfig::importMessages(const Feed& feed) {
  showImportFeedMessagesDialog(this, client_, projectId_, feed).ignore();
}

void FeedsConfig::remove(const Feed& feed) {
  // The answer is not looked at, so a declined deletion reloads the page too.
  confirmDeleteFeed(this, client_, projectId_, feed).then(this, [this](bool) { page_->reload(); });
}

}  // namespace tandrel::studio
