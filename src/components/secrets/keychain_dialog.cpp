/*
 * Shows the connections a room has stored, in a Dialog over the caller's window, and deletes those
 * the user confirms. open places the widget in the dialog and calls reload, whose reply leads to
 * showList or showFailure; both build a Card and hand it to showCard. Loading, failure and list
 * are separate pages: the new one replaces page_ in the stack, and card_ and buttons_ are kept in
 * step with it. A row's trash button leads through askToDelete to deleteSecret, which on success
 * runs reload again instead of removing the row itself.
 */
#include "components/secrets/keychain_dialog.h"

#include "components/ui/badge.h"
#include "components/ui/dialog.h"
#include "components/ui/glyph_icon.h"
#include "components/ui/page_views.h"
#include "components/ui/spinner.h"
#include "components/ui/studio_fonts.h"
#include "components/ui/studio_theme.h"
#include "components/ui/toast.h"
#include "core/errors.h"
#include "tandrel/client/room_client.h"

#include <QGridLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace tandrel::studio {

namespace {

constexpr int kBodyWidth = 760;
constexpr int kBodyHeight = 420;
constexpr int kMaxDialogWidth = 860;
constexpr int kMaxDialogHeight = 560;

// The body's size: 760 × 420 where the window has room, less where not.
class KeychainBody final : public QWidget {
public:
  explicit KeychainBody(QWidget* content) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(content);
    setMaximumSize(kBodyWidth, kBodyHeight);
  }
  [[nodiscard]] QSize sizeHint() const override { return {kBodyWidth, kBodyHeight}; }
  // Without this override the minimum would come from the content through the layout, and the body
  // could not shrink that far in a small window.
  [[nodiscard]] QSize minimumSizeHint() const override { return {160, 120}; }
};

// One line, cut with an ellipsis when it does not fit.
class ElidedLabel final : public QLabel {
public:
  explicit ElidedLabel(QString text) : full_(std::move(text)) {
    setToolTip(full_);
    setMinimumWidth(0);
    // Ignored keeps the text's length out of the column's width: a long name would otherwise widen
    // its column and upset the 2:2:1 stretch of the table.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    setText(full_);
  }

protected:
  void resizeEvent(QResizeEvent* event) override {
    QLabel::resizeEvent(event);
    // The cut is made from full_, not from the text shown, so a label that grows again gets its
    // letters back.
    setText(fontMetrics().elidedText(full_, Qt::ElideRight, width()));
  }

private:
  QString full_;
};

QString textOf(const std::exception_ptr& error) { return QString::fromStdString(describeError(error)); }

}  // namespace

async::Future<QVariant> KeychainDialog::open(QWidget* context, RoomClient& room) {
  // The keychain draws its own frame: while it loads there is none.
  auto* dialog = new Dialog(context, DialogPlacement::fill);
  auto* keychain = new KeychainDialog(room, dialog);
  dialog->setBody(keychain);
  auto closed = dialog->open();
  keychain->reload();
  return closed;
}

KeychainDialog::KeychainDialog(RoomClient& room, Dialog* dialog)
    : room_(room), dialog_(dialog), stack_(new QStackedLayout(this)) {
  setObjectName(QStringLiteral("KeychainDialog"));
}

// Finds a button only while a list is shown: showLoading empties buttons_, so from a reload until
// the next showList the answer is null for known ids too.
QPushButton* KeychainDialog::deleteButton(const std::string& secretId) const {
  for (const auto& [id, button] : buttons_) {
    if (id == secretId) return button;
  }
  return nullptr;
}

// While loading, card_ is null and a press that reaches this widget closes the dialog. Otherwise
// the position is first mapped into the page, because geometry() is relative to the card's parent
// and not to this widget.
void KeychainDialog::mousePressEvent(QMouseEvent* event) {
  // A press beside the frame closes the keychain, as on a dialog's scrim.
  if ((!card_ || !card_->geometry().contains(card_->parentWidget()->mapFrom(this, event->pos()))) && dialog_) {
    dialog_->dismiss();
    return;
  }
  QWidget::mousePressEvent(event);
}

void KeychainDialog::reload() {
  // The number ties a reply to its request. If two reloads overlap as 1 and 2, request_ is already
  // 2 when the first reply arrives, so its list or error is dropped and cannot replace the newer
  // page.
  const int request = ++request_;
  showLoading();
  room_.secrets().listSecrets().then(
      this,
      [this, request](const std::vector<SecretInfo>& secrets) {
        if (request != request_) return;
        secrets_ = secrets;
        showList();
      },
      [this, request](std::exception_ptr error) {
        if (request != request_) return;
        showFailure(error);
      });
}

// Empties what refers to the old page's widgets before that page goes. secrets_ is left alone, so
// secrets() still returns the former list until a new one arrives.
void KeychainDialog::showLoading() {
  state_ = State::loading;
  card_ = nullptr;
  buttons_.clear();
  auto* progress = new CenteredProgress;
  if (page_) page_->deleteLater();
  page_ = progress;
  stack_->addWidget(progress);
  stack_->setCurrentWidget(progress);
}

void KeychainDialog::showFailure(const std::exception_ptr& error) {
  state_ = State::failed;
  auto* card = new Card(QStringLiteral("Keychain"), "Failed to load saved connections: " + textOf(error));
  card->setMaximumWidth(kMaxDialogWidth);
  showCard(card);
}

void KeychainDialog::showCard(Card* card) {
  auto* close = new QPushButton(QStringLiteral("Close"));
  setButtonVariant(close, "primary");
  connect(close, &QPushButton::clicked, this, [this] {
    if (dialog_) dialog_->dismiss();
  });
  card->addFooter(close);
  auto* page = new QWidget;
  auto* layout = new QGridLayout(page);
  // Centring lets the card keep its own size instead of filling the page; the space left around it
  // is where mousePressEvent sees a press as outside.
  layout->addWidget(card, 0, 0, Qt::AlignCenter);
  if (page_) page_->deleteLater();
  page_ = page;
  card_ = card;
  stack_->addWidget(page);
  stack_->setCurrentWidget(page);
}

void KeychainDialog::showList() {
  state_ = State::loaded;
  buttons_.clear();
  auto* card = new Card(QStringLiteral("Keychain"),
                        QStringLiteral("If you connect this room to an external application, you can remove the "
                                       "connection from here."));
  card->setMaximumSize(kMaxDialogWidth, kMaxDialogHeight);
  QWidget* body = nullptr;
  if (secrets_.empty()) {
    auto* empty = new CenteredText(QStringLiteral("No connectors found."));
    setTextStyle(empty->findChild<QLabel*>(), "muted");
    body = empty;
  } else {
    body = tableOf(secrets_);
  }
  card->addContent(new KeychainBody(body));
  showCard(card);
}

QWidget* KeychainDialog::tableOf(const std::vector<SecretInfo>& secrets) {
  auto* table = new QWidget;
  auto* grid = new QGridLayout(table);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setHorizontalSpacing(12);
  grid->setVerticalSpacing(6);
  grid->setColumnStretch(0, 2);
  grid->setColumnStretch(1, 2);
  grid->setColumnStretch(2, 1);
  const char* headings[] = {"Name", "Delegated To", ""};
  for (int column = 0; column < 3; ++column) {
    auto* label = new QLabel(QString::fromUtf8(headings[column]));
    auto font = label->font();
    font.setBold(true);
    label->setFont(font);
    grid->addWidget(label, 0, column);
  }
  int row = 1;
  for (const auto& secret : secrets) {
    grid->addWidget(new ElidedLabel(QString::fromStdString(secret.name)), row, 0);
    grid->addWidget(new ElidedLabel(secret.delegatedTo ? QString::fromStdString(*secret.delegatedTo)
                                                       : QStringLiteral("N/A")),
                    row, 1);
    auto* button = glyphButton(icons::kTrash, 16, "icon-sm", QStringLiteral("Delete ") +
                                                                 QString::fromStdString(secret.name),
                               QColor(colors::kForeground));
    // The lambda holds its own copy of the secret, since a reload replaces secrets_ and a
    // reference into it would dangle.
    connect(button, &QPushButton::clicked, this, [this, secret] { askToDelete(secret); });
    grid->addWidget(button, row, 2, Qt::AlignRight);
    buttons_.emplace_back(secret.id, button);
    ++row;
  }
  // The row after the last secret takes the spare height, so the rows stay together at the top.
  // With three secrets, rows 1 to 3 are filled and row 4 stretches.
  grid->setRowStretch(row, 1);

  auto* scroll = new QScrollArea;
  scroll->setWidget(table);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The rows lie on the card itself.
  scroll->viewport()->setAutoFillBackground(false);
  table->setAutoFillBackground(false);
  return scroll;
}

void KeychainDialog::askToDelete(const SecretInfo& secret) {
  auto* confirm = new Dialog(this);
  confirm->setTitle(QStringLiteral("Remove connection?"));
  confirm->setDescription(QStringLiteral("\"%1\" will be removed from this room's keychain. Agents that use it "
                                         "will have to be connected again.")
                              .arg(QString::fromStdString(secret.name)));
  confirm->setExtent(420);
  confirm->addAction(QStringLiteral("Cancel"), "outline", [confirm] { confirm->finish(false); });
  confirm->addAction(QStringLiteral("Remove"), "destructive", [confirm] { confirm->finish(true); });
  confirm->open().then(this, [this, secret](const QVariant& answer) {
    // An answer that does not convert to true, such as an empty QVariant, leaves the secret in
    // place.
    if (answer.toBool()) deleteSecret(secret);
  });
}

void KeychainDialog::deleteSecret(const SecretInfo& secret) {
  // The button is looked up again by id because the list may have been reloaded while the question
  // was open. No button means the row is gone; a disabled one means its deletion is already
  // running.
  auto* button = deleteButton(secret.id);
  if (!button || !button->isEnabled()) return;
  // Busy: the trash icon gives way to a progress indicator, presses do nothing.
  button->setEnabled(false);
  button->setIcon(QIcon());
  auto* busy = new Spinner(16, button);
  // Centres the 16-pixel spinner: in a button 32 wide it starts at x = 8.
  busy->move((button->width() - 16) / 2, (button->height() - 16) / 2);
  busy->show();
  QPointer<QPushButton> guard(button);
  room_.secrets().deleteSecret(secret.id, secret.delegatedTo).then(
      this, [this] { reload(); },
      [this, guard, busy = QPointer<Spinner>(busy), secret](std::exception_ptr error) {
        // A reload during the deletion may have destroyed the row. The spinner is the button's
        // child and went with it, so the row is restored only if the button still exists, while
        // the toast below is shown in either case.
        if (guard) {
          delete busy.data();
          guard->setIcon(glyphIcon(icons::kTrash, QColor(colors::kForeground)));
          guard->setEnabled(true);
        }
        if (auto* host = ToastHost::of(this)) {
          host->showToast({ToastVariant::destructive,
                           QStringLiteral("Unable to remove \"%1\"").arg(QString::fromStdString(secret.name)),
                           textOf(error)});
        }
      });
}

}  // namespace tandrel::studio
