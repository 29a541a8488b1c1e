/*
 * Shows the mailboxes in a paged, filterable list and opens the dialogs that change them. The
 * constructor describes the list in a Page::Spec, whose callbacks load pages, build columns and
 * react to row taps. The optional room steers everything: which client call loads, whether the
 * room column appears, and which room the dialogs fix. The new, edit and remove paths each end in
 * a reload, whatever the dialog returned.
 */
#include "tandrel_studio/accounts/mailboxes/mailboxes_config.h"

#include "components/ui/glyph_icon.h"
#include "components/ui/studio_fonts.h"
#include "components/ui/studio_theme.h"
#include "tandrel_studio/accounts/admin_row_menu.h"
#include "tandrel_studio/accounts/mailboxes/mailbox_dialogs.h"
#include "tandrel_studio/shell/elided_label.h"

#include <QPushButton>
#include <QVBoxLayout>

namespace tandrel::studio {
namespace {

// The text function is moved into the cell builder because it is called later, for each cell. The
// width ignores the list's constraints.
StudioListColumn<Mailbox> mailboxesTextColumn(const QString& header, std::function<QString(const Mailbox&)> text,
                                              double width) {
  StudioListColumn<Mailbox> column;
  column.header = header;
  column.cellBuilder = [text = std::move(text)](QWidget*, const Mailbox& mailbox) { return new ElidedLabel(text(mailbox)); };
  column.width = [width](const StudioListConstraints&) -> std::optional<StudioListExtent> {
    return StudioListExtent::fixed(width);
  };
  return column;
}

}  // namespace

MailboxesConfig::MailboxesConfig(Tandrel client, QString projectId, std::optional<QString> roomName, QWidget* parent)
    : QWidget(parent), client_(std::move(client)), projectId_(std::move(projectId)), roomName_(std::move(roomName)) {
  setObjectName(QStringLiteral("MailboxesConfig"));
  new_ = new QPushButton(glyphIcon(icons::kPlus), QStringLiteral("New Mailbox"), this);
  setButtonVariant(new_, "secondary");
  // page_ isn't assigned yet at this point; the lambda reads it only after a click, once the
  // constructor is done.
  connect(new_, &QPushButton::clicked, this, [this] {
    showNewMailboxDialog(this, client_, projectId_, roomName_).then(this, [this](const std::optional<Mailbox>&) {
      page_->reload();
    });
  });
  Page::Spec spec;
  // Captures copies rather than this. The list passes offset before count while the client takes
  // count before offset: load(40, 20, filter) becomes listMailboxesPage(project, 20, 40, filter).
  spec.load = [client = client_, project = projectId_.toStdString(), room = roomName_](long long offset, int count,
                                                                                      const QString& filter) {
    if (room) return client.listRoomMailboxesPage(project, room->toStdString(), count, offset, filter.toStdString());
    return client.listMailboxesPage(project, count, offset, filter.toStdString());
  };
  spec.rows = [](const MailboxesPage& page) { return page.mailboxes; };
  spec.total = [](const MailboxesPage& page) { return (long long)page.total; };
  spec.emptyText = QStringLiteral("No mailboxes found");
  spec.filterPlaceholder = QStringLiteral("Filter mailboxes");
  spec.actions = {new_};
  spec.columns = [this] { return columns(); };
  spec.onRowTap = [this](const Mailbox& mailbox) { edit(mailbox); };
  // Created without a parent; adding it to this widget's layout below makes this widget its owner.
  page_ = new Page(std::move(spec));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(page_);
}

std::vector<StudioListColumn<Mailbox>> MailboxesConfig::columns() {
  std::vector<StudioListColumn<Mailbox>> columns;
  columns.push_back(mailboxesTextColumn(
      QStringLiteral("Address"), [](const Mailbox& mailbox) { return QString::fromStdString(mailbox.address); }, 280));
  // Within one room this column would repeat the same name in every row. The text columns take 730
  // in width with it and 530 without.
  if (!roomName_) {
    columns.push_back(mailboxesTextColumn(
        QStringLiteral("Room"), [](const Mailbox& mailbox) { return QString::fromStdString(mailbox.room); }, 200));
  }
  columns.push_back(mailboxesTextColumn(
      QStringLiteral("Queue"), [](const Mailbox& mailbox) { return QString::fromStdString(mailbox.queue); }, 160));
  columns.push_back(mailboxesTextColumn(
      QStringLiteral("Public"), [](const Mailbox& mailbox) { return mailbox.isPublic ? QStringLiteral("yes") : QStringLiteral("no"); },
      90));
  // The menu actions run after this builder has returned, so they hold the mailbox by value, not
  // by the reference passed in.
  columns.push_back(rowMenuColumn<Mailbox>([this](QWidget*, const Mailbox& mailbox) -> QWidget* {
    return adminRowMenu({MenuItem::action(QStringLiteral("Edit"), icons::kPencil, [this, mailbox] { edit(mailbox); }),
                         removalMenuItem(QStringLiteral("Delete"), [this, mailbox] { remove(mailbox); })});
  }));
  return columns;
}

// Passing roomName_ keeps an edited mailbox in this room on a room-scoped page.
void MailboxesConfig::edit(const Mailbox& mailbox) {
  showEditMailboxDialog(this, client_, projectId_, mailbox, roomName_).then(this, [this](const std::optional<Mailbox>&) {
    page_->reload();
  });
}

void MailboxesConfig::remove(const Mailbox& mailbox) {
  confirmDeleteMailbox(this, client_, projectId_, mailbox).then(this, [this](bool) { page_->reload(); });
}

}  // namespace tandrel::studio
