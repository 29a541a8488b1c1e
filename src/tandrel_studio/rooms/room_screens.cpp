/*
 * Builds the cards that stand in for the workspace, and the animated spinner one of them holds.
 * The cards with a button pass its signal to a callback from their creator and decide nothing
 * themselves. The provisioning card also has state: it remembers which client it follows and holds
 * a subscription to that client's events, so one card can be reused from one rebuild to the next.
 */
#include "tandrel_studio/rooms/room_screens.h"

#include "components/ui/page_views.h"
#include "components/ui/studio_theme.h"
#include "tandrel/client/room_client.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace tandrel::studio {
namespace {

constexpr int kGridCells = 9;

// The stretches on all four sides share the spare space equally, which keeps the card in the
// middle at any size of the owner. The owner must not have a layout yet, as it gets one here.
QWidget* centredCard(QWidget* owner, QFrame* card) {
  auto* outer = new QVBoxLayout(owner);
  outer->addStretch();
  auto* row = new QHBoxLayout;
  row->addStretch();
  row->addWidget(card);
  row->addStretch();
  outer->addLayout(row);
  outer->addStretch();
  return card;
}

}  // namespace

GridSpinner::GridSpinner(int size, QWidget* parent) : QWidget(parent) {
  setFixedSize(size, size);
  // Integer division gives 1200 / 9 = 133 ms a step, so a full cycle really takes 1197 ms.
  timer_.setInterval(kCycleMilliseconds / kGridCells);
  connect(&timer_, &QTimer::timeout, this, [this] {
    // Steps run from 0 to 8 but there are five diagonals: steps 0 to 4 light diagonals 0 to 4,
    // steps 5 to 8 light 0 to 3, and then it starts over.
    step_ = (step_ + 1) % kGridCells;
    update();
  });
}

void GridSpinner::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  timer_.start();
}

void GridSpinner::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  // The step is kept, so a spinner shown again goes on from where it stopped.
  timer_.stop();
}

void GridSpinner::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const double cell = width() / 3.0;
  // At size 75 a cell is 25 wide and the gap 4.5, which leaves squares of 20.5, each inset by
  // 2.25.
  const double gap = cell * 0.18;
  for (int i = 0; i < kGridCells; ++i) {
    // The lit square runs along the diagonals, as the classic grid loader.
    const int distance = ((i / 3) + (i % 3) - step_ % 5 + 10) % 5;
    QColor fill = color(colors::kForeground);
    // At step 2, square 4 has distance (1 + 1 - 2 + 10) % 5 = 0 and is opaque; squares 1 and 5 get
    // 4 and 1, the neighbouring diagonals, at 0.55; square 0 gets 3 and stays at 0.2. The 10 keeps
    // the dividend from going negative.
    fill.setAlphaF(distance == 0 ? 1.0 : distance == 1 || distance == 4 ? 0.55 : 0.2);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(QRectF((i % 3) * cell + gap / 2, (i / 3) * cell + gap / 2, cell - gap, cell - gap), 3, 3);
  }
}

ProvisioningCard::ProvisioningCard(QWidget* parent) : QWidget(parent), line_(new QLabel) {
  auto* card = new QFrame;
  card->setProperty("role", "card");
  card->setFixedSize(400, 450);
  auto* layout = new QVBoxLayout(card);
  layout->setContentsMargins(24, 48, 24, 48);
  // With no spacing of the layout's own, the gaps are just those added below. Margins take 96 of
  // the 450 pixels, gaps and spinner 64 + 75 + 64 + 8 = 211, so the three labels share 143.
  layout->setSpacing(0);
  auto* product = new QLabel(QStringLiteral("Tandrel"));
  setTextStyle(product, "heading");
  product->setAlignment(Qt::AlignCenter);
  auto* title = new QLabel(QStringLiteral("Provisioning Your Room"));
  title->setAlignment(Qt::AlignCenter);
  setTextStyle(title, "title");
  line_->setAlignment(Qt::AlignCenter);
  line_->setWordWrap(true);
  setTextStyle(line_, "muted");
  layout->addWidget(product);
  layout->addSpacing(64);
  layout->addWidget(new GridSpinner(75), 0, Qt::AlignHCenter);
  layout->addSpacing(64);
  layout->addWidget(title);
  layout->addSpacing(8);
  layout->addWidget(line_);
  layout->addStretch();
  centredCard(this, card);
}

void ProvisioningCard::follow(RoomClient* room, const QString& status) {
  // Following the same client again keeps the subscription and the message on display, instead of
  // falling back to the waiting text. Without a client the call goes on, since `status` may have
  // changed.
  if (room == room_ && room) return;
  room_ = room;
  events_ = {};
  if (!room) {
    line_->setText(status);
    return;
  }
  line_->setText(QStringLiteral("This might take a few seconds"));
  events_ = room->events().listen([this](const RoomEventPtr& event) {
    // Events of other types fail the cast and leave the line as it is.
    if (const auto* status = dynamic_cast<const RoomStatusEvent*>(event.get())) {
      line_->setText(QString::fromStdString(status->message()));
    }
  });
}

QString ProvisioningCard::lastLine() const { return line_->text(); }

ProvisioningCard* ProvisioningCard::build(QWidget* previous, RoomClient* room, const QString& status) {
  auto* card = dynamic_cast<ProvisioningCard*>(previous);
  // A null `previous` or a widget of another type gives a new card without a parent, which the
  // caller has to place.
  if (!card) card = new ProvisioningCard;
  card->follow(room, status);
  return card;
}

RoomClosedView::RoomClosedView(bool withError, std::function<void()> onReconnect, QWidget* parent)
    : QWidget(parent),
      text_(new QLabel(withError ? QStringLiteral("You were disconnected from the room")
                                 : QStringLiteral("The room ended"))),
      reconnect_(new QPushButton(QStringLiteral("Reconnect"))) {
  auto* card = new QFrame;
  card->setProperty("role", "card");
  card->setFixedWidth(360);
  setTextStyle(text_, "title");
  text_->setAlignment(Qt::AlignCenter);
  text_->setWordWrap(true);
  setButtonVariant(reconnect_, "primary");
  reconnect_->setCursor(Qt::PointingHandCursor);
  // An empty callback is allowed; the button then does nothing.
  connect(reconnect_, &QPushButton::clicked, this, [fn = std::move(onReconnect)] {
    if (fn) fn();
  });
  auto* layout = new QVBoxLayout(card);
  layout->setContentsMargins(24, 24, 24, 24);
  layout->setSpacing(16);
  layout->addWidget(text_);
  layout->addWidget(reconnect_);
  centredCard(this, card);
}

QString RoomClosedView::text() const { return text_->text(); }

RoomNotFoundCard::RoomNotFoundCard(std::function<void()> onCreate, QWidget* parent)
    : QWidget(parent), card_(new NoticeCard("Not Found", "Would you like to create the room?", "Create Room", nullptr)) {
  // The notice card was given no action of its own, so a click does not run onCreate a second time
  // after the press.
  QObject::connect(card_->button(), &QPushButton::pressed, this, [fn = std::move(onCreate)] {
    if (fn) fn();
  });
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(card_);
}

QPushButton* RoomNotFoundCard::button() const { return card_->button(); }

NoticeCard* roomOutOfCreditsCard(std::function<void()> onSettings) {
  return new NoticeCard("Your account is out of credits.", "Add credits to enable this room", "Go to Settings",
                        std::move(onSettings));
}

}  // namespace tandrel::studio
