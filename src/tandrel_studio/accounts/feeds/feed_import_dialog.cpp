/*
 * Takes one JSONL file from the platform's file picker to a feed, batch by batch, in a dialog that
 * can pick up again after a refused batch. Both buttons start runFeedImport: a fresh run picks,
 * reads and plans the file, a resumed one goes straight to sending, and both end in
 * publishRemainingBatches. The click handlers and the running coroutine share one FeedImportState,
 * whose nextBatch records how far the feed has got. The dialog may be destroyed during any wait,
 * so the code looks at its pointer after waiting and before it touches the widgets again.
 */
#include "tandrel_studio/accounts/feeds/feed_import_dialog.h"

#include "components/ui/dialog.h"
#include "core/format_exception.h"
#include "engine/method_channel.h"
#include "tandrel_studio/accounts/failure_display.h"
#include "tandrel_studio/accounts/feeds/feed_dialogs.h"
#include "tandrel_studio/accounts/feeds/feed_messages.h"

#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>

namespace tandrel::studio {
namespace {

// Shared by the click handlers, the running coroutine and the dialog's result callback, so it can
// outlive the widgets. It refers to them through QPointer, which turns null when a widget is
// destroyed and creates no ownership cycle.
struct FeedImportState {
  FeedImportState(Tandrel client, std::string projectId, Feed feed)
      : client(std::move(client)), projectId(std::move(projectId)), feed(std::move(feed)) {}

  Tandrel client;
  std::string projectId;
  Feed feed;
  QPointer<Dialog> dialog;
  QPointer<QLabel> selected;
  QPointer<FormFailureAlert> alert;
  QPointer<QLabel> progress;
  QPointer<QPushButton> choose;
  QPointer<QPushButton> resume;
  // Keeps messages, plan and nextBatch in the hands of one run at a time.
  bool running = false;
  // What the last file left to send: its messages and the first batch not yet accepted.
  std::shared_ptr<const JsonlMessages> messages;
  std::vector<JsonlBatch> plan;
  // Counts from 0, while the texts shown to the user count from 1. Every batch before it has been
  // accepted.
  std::size_t nextBatch = 0;
};

void feedImportSetRunning(FeedImportState& state, bool running) {
  state.running = running;
  if (state.choose) state.choose->setEnabled(!running);
  if (state.resume) state.resume->setEnabled(!running);
}

// A batch is left only while messages is set and nextBatch lies inside the plan, so the button
// stays hidden before the first file, after an unreadable one and after a complete import. With
// nextBatch at 2 in a plan of 5, the label reads "Resume from batch 3".
void feedImportShowResume(FeedImportState& state) {
  if (!state.resume) return;
  const bool left = state.messages && state.nextBatch < state.plan.size();
  state.resume->setVisible(left);
  if (left) state.resume->setText("Resume from batch " + QString::number(state.nextBatch + 1));
}

// Decimal megabytes with one digit, the same base as kLargeJsonlBytes: 52,400,000 bytes reads
// "52.4 MB".
QString feedImportMegabytes(qint64 bytes) { return QString::number(double(bytes) / 1e6, 'f', 1) + QStringLiteral(" MB"); }

async::Future<bool> askToReadLargeFile(QWidget* context, const QString& name, qint64 bytes) {
  auto* dialog = new Dialog(context);
  dialog->setObjectName(QStringLiteral("LargeJsonlQuestion"));
  dialog->setTitle(QStringLiteral("Large file"));
  dialog->setDescription(name + QStringLiteral(" is ") + feedImportMegabytes(bytes) +
                         QStringLiteral(". The whole file is read into memory before it is published. Read it?"));
  dialog->addAction(QStringLiteral("Cancel"), "outline", [dialog] { dialog->finish(false); });
  dialog->addAction(QStringLiteral("Read File"), "primary", [dialog] { dialog->finish(true); });
  // A dialog that ends without a valid result counts as a refusal, so the file is read only after
  // an explicit yes.
  return dialog->open().then([](const QVariant& result) { return result.isValid() && result.toBool(); });
}

// The picked file's path; none when the user picked nothing.
async::Task<std::optional<QString>> pickJsonlFile() {
  Json arguments = {{"acceptedTypeGroups", Json::array({{{"label", "JSONL"}, {"extensions", Json::array({"jsonl"})}}})},
                    {"multiple", false}};
  const Json answer = co_await engine::MethodChannel(QString::fromLatin1(kFileSelectorChannel))
                          .invokeMethod("openFile", std::move(arguments));
  // An answer that is not an array, is empty or does not start with a string is treated like a
  // cancelled picker, not as an error.
  if (!answer.is_array() || answer.empty() || !answer.front().is_string()) co_return std::nullopt;
  co_return QString::fromStdString(answer.front().get<std::string>());
}

// Sends the batches from `nextBatch` on; true when all were accepted.
async::Task<bool> publishRemainingBatches(std::shared_ptr<FeedImportState> state) {
  const std::size_t total = state->plan.size();
  while (state->nextBatch < total) {
    // Looked at before each send, so closing the dialog stops the import between batches; a
    // request already under way is not cancelled here.
    if (!state->dialog) co_return false;
    const JsonlBatch batch = state->plan[state->nextBatch];
    if (state->progress) {
      state->progress->setText("batch " + QString::number(state->nextBatch + 1) + " of " + QString::number(total));
      state->progress->show();
    }
    try {
      co_await state->client.publishFeedBatch(state->projectId, state->feed.id,
                                              state->messages->values(batch.first, batch.count));
    } catch (const std::exception&) {
      const auto failure = std::current_exception();
      if (!state->dialog) co_return false;
      // Batches are consecutive and sent in order, so the first index of the failed one equals the
      // number of messages already accepted. With 250 messages and a failure in the third batch
      // {200, 50}, the text says 200 of 250.
      const QString published = QString::number(batch.first);
      const QString text = "Published " + published + " of " + QString::number(state->messages->size()) +
                           " messages; batch " + QString::number(state->nextBatch + 1) + " failed: " +
                           failureText(failure);
      if (state->alert) state->alert->showFailure("Unable to import JSONL: " + text);
      if (state->progress) state->progress->hide();
      co_return false;
    }
    // Advances only after the request has succeeded. A failed batch therefore stays the next one,
    // and resuming sends it again in full.
    ++state->nextBatch;
  }
  co_return true;
}

async::Task<void> runFeedImport(std::shared_ptr<FeedImportState> state, bool resume) {
  // Disabled buttons already block a second click; this check also holds if a run is started some
  // other way, which would otherwise move nextBatch under the first one.
  if (state->running) co_return;
  feedImportSetRunning(*state, true);
  if (state->alert) state->alert->clear();
  try {
    if (!resume) {
      const std::optional<QString> path = co_await pickJsonlFile();
      if (!state->dialog) co_return;
      // Cancelling here, or declining the large file below, returns before the old messages and
      // plan are cleared, so an earlier unfinished import can still be resumed.
      if (!path) {
        feedImportSetRunning(*state, false);
        co_return;
      }
      const QFileInfo info(*path);
      // Strictly above the limit: a file of exactly 50,000,000 bytes is read without a question.
      if (info.size() > kLargeJsonlBytes) {
        const bool read = co_await askToReadLargeFile(state->dialog, info.fileName(), info.size());
        if (!state->dialog) co_return;
        if (!read) {
          feedImportSetRunning(*state, false);
          co_return;
        }
      }
      // Dropped before the new file is opened. If reading or checking it then fails, no batch of
      // the previous file can be resumed under the new file's name.
      state->messages.reset();
      state->plan.clear();
      state->nextBatch = 0;
      if (state->selected) {
        state->selected->setText("Selected: " + info.fileName());
        state->selected->show();
      }
      QFile file(*path);
      if (!file.open(QIODevice::ReadOnly)) throw FormatException("Unable to read file bytes");
      const QByteArray bytes = file.readAll();
      // readAll reports a failure only through error(); without this check a partly read file
      // could pass as a shorter one.
      if (file.error() != QFileDevice::NoError) throw FormatException("Unable to read file bytes");
      // Every line is checked here, before the first batch goes out, so a bad last line stops the
      // import with nothing published.
      auto messages = std::make_shared<const JsonlMessages>(readJsonlFile(bytes.toStdString()));
      // The size must be taken before the next line moves the pointer away.
      state->plan = jsonlBatchPlan(messages->size());
      state->messages = std::move(messages);
    }
    feedImportShowResume(*state);
    // Hidden while batches are being sent; once the run stops, the label and visibility are worked
    // out again from nextBatch.
    if (state->resume) state->resume->hide();
    const bool done = co_await publishRemainingBatches(state);
    if (!state->dialog) co_return;
    feedImportSetRunning(*state, false);
    feedImportShowResume(*state);
    if (done) state->dialog->finish(true);
  } catch (const std::exception&) {
    const auto failure = std::current_exception();
    if (!state->dialog) co_return;
    // Catches what the picker, the reading or the JSON check throws. Refused batches do not arrive
    // here, since publishRemainingBatches reports them itself and returns false.
    if (state->alert) state->alert->showFailure("Unable to import JSONL: " + failureText(failure));
    feedImportSetRunning(*state, false);
    feedImportShowResume(*state);
  }
}

}  // namespace

async::Future<bool> showImportFeedMessagesDialog(QWidget* context, Tandrel client, QString projectId, Feed feed) {
  // Built before feed is moved into the state below.
  const QString title = "Import JSONL to " + QString::fromStdString(feed.name);
  auto state = std::make_shared<FeedImportState>(std::move(client), projectId.toStdString(), std::move(feed));
  auto* dialog = new Dialog(context);
  dialog->setObjectName(QStringLiteral("ImportFeedMessagesDialog"));
  dialog->setTitle(title);
  dialog->setDescription(QStringLiteral("Pick a JSONL file and publish each line as one feed message."));
  dialog->setExtent(560);
  auto* body = new QWidget;
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(12);
  auto* selected = new QLabel;
  selected->setObjectName(QStringLiteral("ImportSelectedFile"));
  selected->hide();
  column->addWidget(selected);
  auto* alert = new FormFailureAlert;
  column->addWidget(alert);
  auto* note = new QLabel(feedBatchingNote());
  note->setProperty("role", "muted");
  note->setWordWrap(true);
  column->addWidget(note);
  auto* progress = new QLabel;
  progress->setObjectName(QStringLiteral("ImportProgress"));
  progress->hide();
  column->addWidget(progress);
  dialog->setBody(body);
  state->dialog = dialog;
  state->selected = selected;
  state->alert = alert;
  state->progress = progress;
  // The actions get empty callbacks; their clicks are connected further down, once the state holds
  // both buttons and runFeedImport can disable them.
  state->resume = dialog->addAction(QStringLiteral("Resume"), "secondary", {});
  state->resume->hide();
  state->choose = dialog->addAction(QStringLiteral("Choose File"), "primary", {});
  // The dialog is the context object, so the connection ends with it. The coroutine takes its own
  // copy of the shared pointer and keeps the state alive while it waits.
  QObject::connect(state->choose, &QPushButton::clicked, dialog, [state] { runFeedImport(state, false).ignore(); });
  QObject::connect(state->resume, &QPushButton::clicked, dialog, [state] { runFeedImport(state, true).ignore(); });
  return dialog->open().then([state](const QVariant& result) { return result.toBool(); });
}

}  // namespace tandrel::studio
