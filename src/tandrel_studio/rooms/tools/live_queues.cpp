/*
 * Shows a room's queues as a column of buttons, each with a context menu, and runs the menu's
 * actions as coroutines. A polling loop started by the constructor stores each answer in queues_
 * and has rebuild() replace the whole content, so the line widgets last only until the next
 * answer. The actions run apart from that loop, each pairing one request with a dialog and
 * reporting a failed request as a toast. They leave queues_ alone, so their effect on the counts
 * appears with a later answer of the loop.
 */
#include "tandrel_studio/rooms/tools/live_queues.h"

#include "async/clock.h"
#include "components/ui/context_menu.h"
#include "components/ui/dialog.h"
#include "components/ui/page_views.h"
#include "components/ui/studio_fonts.h"
#include "components/ui/studio_theme.h"
#include "components/ui/toast.h"
#include "core/errors.h"
#include "core/json.h"
#include "tandrel/services/queues_client.h"
#include "tandrel_studio/rooms/tools/room_tools.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace tandrel::studio {
namespace {

constexpr auto kQueueRefreshDelay = std::chrono::seconds(1);

// A confirmation with a cancel and a confirm button; true when confirmed.
async::Future<bool> confirmQueueAction(QWidget* context, const QString& title, const QString& text,
                                       const QString& cancel, const QString& confirm) {
  auto* dialog = new Dialog(context);
  dialog->setObjectName("queueConfirmation");
  dialog->setTitle(title);
  dialog->setDescription(text);
  dialog->addAction(cancel, "secondary", [dialog] { dialog->dismiss(); });
  dialog->addAction(confirm, "destructive", [dialog] { dialog->finish(true); });
  // Only the confirm button finishes with true. A dismissed dialog gives no valid value, and
  // toBool() on an invalid QVariant is false, so closing it counts as a refusal.
  return dialog->open().then([](const QVariant& result) { return result.toBool(); });
}

}  // namespace

// The first rebuild() runs while queues_ is still unset, which puts the progress view up before
// refresh() asks for the list.
LiveQueues::LiveQueues(RoomClient& client, QWidget* parent)
    : QWidget(parent), client_(client), layout_(new QVBoxLayout(this)) {
  setObjectName("liveQueues");
  layout_->setContentsMargins(0, 0, 0, 0);
  rebuild();
  refresh().ignore();
}

// Polls until a request fails, the one exit in the loop's own code. After that nothing here starts
// it again, and the lines shown last remain along with their menus.
async::Task<void> LiveQueues::refresh() {
  co_await async::bind(this);
  for (;;) {
    std::vector<Queue> queues;
    try {
      queues = co_await client_.queues().list();
    } catch (...) {
      // The last list stays; the loop ends here.
      co_return;
    }
    queues_ = std::move(queues);
    rebuild();
    // Never overlapping: the next request goes one second after this answer.
    co_await async::delay(kQueueRefreshDelay);
  }
}

void LiveQueues::rebuild() {
  auto* next = new QWidget;
  auto* column = new QVBoxLayout(next);
  column->setContentsMargins(0, 0, 0, 0);
  column->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  // An unset list and an empty one differ: the first means that no answer has come yet, the second
  // that the room answered with no queues.
  if (!queues_) {
    column->addWidget(new CenteredProgress);
  } else if (queues_->empty()) {
    auto* empty = new QLabel("There are no queues currently in the room");
    empty->setObjectName("queuesEmpty");
    setTextStyle(empty, "muted");
    column->addWidget(empty);
  } else {
    for (const auto& queue : *queues_) {
      const QString name = QString::fromStdString(queue.name);
      auto* line = new QPushButton;
      line->setObjectName("queueLineButton");
      setButtonVariant(line, "ghost");
      auto* lineLayout = new QHBoxLayout(line);
      lineLayout->setContentsMargins(8, 4, 8, 4);
      // The label renders rich text for the bold name, so the name is escaped; otherwise a "<" in
      // it would be read as markup.
      auto* text = new QLabel(QStringLiteral("<b>%1</b> (%2)").arg(name.toHtmlEscaped()).arg(queue.size));
      text->setObjectName("queueLine");
      text->setTextFormat(Qt::RichText);
      // Lets presses on the label fall through to the button beneath, which would otherwise not
      // see clicks on its own text.
      text->setAttribute(Qt::WA_TransparentForMouseEvents);
      lineLayout->addWidget(text);
      // A push button takes its size hint from its own text and icon, not from a layout placed
      // inside it, so the minimum is set by hand. The extra 16 and 8 are the layout's margins on
      // both sides: a label of 100 by 20 needs a button of at least 116 by 28.
      line->setMinimumWidth(text->sizeHint().width() + 16);
      line->setMinimumHeight(text->sizeHint().height() + 8);
      // The menu actions hold the view weakly and the name as a copy, because the queue in this
      // loop is a reference into queues_, which the next answer replaces.
      QPointer<LiveQueues> self(this);
      const std::string queueName = queue.name;
      MenuItems items{
          MenuItem::action("Drain", icons::kTrash, [self, queueName] { if (self) self->drain(queueName).ignore(); }),
          MenuItem::action("Send", icons::kArrowUp, [self, queueName] { if (self) self->sendTo(queueName).ignore(); }),
          MenuItem::action("Receive", icons::kDownload,
                           [self, queueName] { if (self) self->receiveFrom(queueName).ignore(); }),
          MenuItem::action("Close", icons::kClose, [self, queueName] { if (self) self->closeQueue(queueName).ignore(); }),
      };
      auto* region = new ContextMenuRegion(line, std::move(items));
      region->setObjectName("queueMenuRegion");
      // A click opens the same menu as a secondary press, under the line.
      connect(line, &QPushButton::clicked, region, [region, line] {
        region->handlePress(line->mapToGlobal(QPointF(12, line->height())), Qt::RightButton);
      });
      column->addWidget(region);
    }
  }
  swapChild(layout_, content_, next);
}

// Without a toast host for this view the failure is dropped silently.
void LiveQueues::showFailure(const QString& title, std::exception_ptr error) {
  if (auto* host = ToastHost::of(this)) {
    host->showToast({ToastVariant::destructive, title, QString::fromStdString(describeError(error))});
  }
}

// The queue name is taken by value here and in the other actions: it then lives in the coroutine's
// frame across each wait, where a reference could outlast the menu action that passed it.
async::Task<void> LiveQueues::sendTo(std::string queue) {
  co_await async::bind(this);
  auto* dialog = new Dialog(this);
  dialog->setObjectName("queueSendDialog");
  dialog->setTitle("Message to Send (JSON)");
  auto* body = new QWidget;
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(0, 0, 0, 0);
  auto* editor = new QPlainTextEdit("{}");
  editor->setObjectName("queueMessageEditor");
  editor->setMaximumHeight(300);
  QFont code(kCodeFontFamily);
  code.setStyleHint(QFont::Monospace);
  editor->setFont(code);
  column->addWidget(editor);
  auto* problem = new QLabel;
  problem->setObjectName("queueMessageError");
  problem->setWordWrap(true);
  problem->setStyleSheet(QStringLiteral("color: %1;").arg(colors::kDestructive));
  problem->hide();
  column->addWidget(problem);
  dialog->setBody(body);
  dialog->setExtent(480);
  dialog->addAction("Cancel", "secondary", [dialog] { dialog->dismiss(); });
  dialog->addAction("Send", "primary", [dialog, editor, problem] {
    // A message that would not be sent keeps the dialog open with the reason.
    try {
      // Parsing checks the syntax and is_object() the shape: "[1]" parses but is refused with the
      // message below. The initial "{}" passes both, so pressing Send at once sends an empty
      // object.
      const Json message = json::parse(editor->toPlainText().toStdString());
      if (!message.is_object()) throw FormatError("The message must be a JSON object");
      dialog->finish(QString::fromStdString(message.dump()));
    } catch (const std::exception& e) {
      problem->setText(QString::fromUtf8(e.what()));
      problem->show();
    }
  });
  const QVariant text = co_await dialog->open();
  // A cancelled dialog yields an invalid value and nothing is sent. Otherwise the value is the
  // JSON text that the Send button checked and dumped, which is why it is parsed again for the
  // request.
  if (!text.isValid()) co_return;
  std::exception_ptr failure;
  try {
    co_await client_.queues().send(queue, json::parse(text.toString().toStdString()));
  } catch (...) {
    // The menu ignores the returned task, so a failure has to be caught and shown here for the
    // user to hear of it.
    failure = std::current_exception();
  }
  if (failure) showFailure("Unable to send the message", failure);
}

// Asks the room first and opens a dialog only for the answer, so a failed request shows just a
// toast.
async::Task<void> LiveQueues::receiveFrom(std::string queue) {
  co_await async::bind(this);
  std::optional<Json> message;
  std::exception_ptr failure;
  try {
    message = co_await client_.queues().receive(queue);
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    showFailure("Unable to receive a message", failure);
    co_return;
  }
  auto* dialog = new Dialog(this);
  dialog->setObjectName("queueReceiveDialog");
  // No message is a normal answer rather than a failure: the queue had nothing to give.
  if (!message) {
    dialog->setTitle("No messagees");
    dialog->setDescription("The queue was empty");
    co_await dialog->open();
    co_return;
  }
  dialog->setTitle("Message Received");
  // Indents by two spaces and keeps non-ASCII characters readable. The replace handler puts a
  // replacement character where a string holds invalid UTF-8; the default handler would throw
  // there.
  auto* text = new QLabel(QString::fromStdString(message->dump(2, ' ', false, Json::error_handler_t::replace)));
  text->setObjectName("queueMessageText");
  text->setTextInteractionFlags(Qt::TextSelectableByMouse);
  text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  QFont code(kCodeFontFamily);
  code.setStyleHint(QFont::Monospace);
  text->setFont(code);
  text->setContentsMargins(12, 12, 12, 12);
  auto* scroll = new QScrollArea;
  scroll->setWidgetResizable(true);
  scroll->setWidget(text);
  scroll->setMaximumHeight(400);
  scroll->setStyleSheet("QScrollArea, QScrollArea > QWidget > QWidget { background: black; border-radius: 8px; }");
  dialog->setBody(scroll);
  dialog->setExtent(740);
  dialog->addAction("Close", "secondary", [dialog] { dialog->dismiss(); });
  co_await dialog->open();
}

// The request goes out only after the confirmation, and any other way out of the dialog ends the
// coroutine with the queue untouched.
async::Task<void> LiveQueues::drain(std::string queue) {
  co_await async::bind(this);
  const QString name = QString::fromStdString(queue);
  const bool confirmed = co_await confirmQueueAction(
      this, "Are you sure you want to drain the queue " + name + "?",
      "Draining the queue will remove all the messages currently in the queue", "Don't Drain", "Drain Queue");
  if (!confirmed) co_return;
  std::exception_ptr failure;
  try {
    co_await client_.queues().drain(queue);
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) showFailure("Unable to drain the queue", failure);
}

// Follows the same steps as drain(). The queue's line is not removed here; it goes when an answer
// to refresh() no longer lists the queue.
async::Task<void> LiveQueues::closeQueue(std::string queue) {
  co_await async::bind(this);
  const QString name = QString::fromStdString(queue);
  const bool confirmed = co_await confirmQueueAction(
      this, "Are you sure you want to close the queue " + name + "?",
      "Closing the queue will empty it and remove it from the room", "Don't Close", "Close Queue");
  if (!confirmed) co_return;
  std::exception_ptr failure;
  try {
    co_await client_.queues().close(queue);
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) showFailure("Unable to close the queue", failure);
}

QWidget* buildLiveQueues(RoomClient& client, QWidget* parent) { return new LiveQueues(client, parent); }

}  // namespace tandrel::studio
