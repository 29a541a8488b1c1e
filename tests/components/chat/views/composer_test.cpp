// The composer over a thread controller in a room of the test room server:
// the key table, the send slot, hand-overs that succeed, are cancelled or
// fail (with and without new typing), the refusal toast and the tooltips,
// focus kept through accessory clicks, the chips and the narrow pill.

#include "components/chat/composer/chat_thread_input.h"

#include "components/chat/composer/composer_attachment_row.h"
#include "components/chat/composer/composer_send_slot.h"
#include "components/chat/composer/composer_text_field.h"
#include "components/file_preview/attachment_cards.h"
#include "components/ui/toast.h"
#include "components/ui/tooltip.h"
#include "conversation/attachments/file_upload.h"
#include "conversation/chat_room_fixture.h"
#include "conversation/threads/pending_send_wait.h"
#include "support/test_support.h"
#include "support/window_input.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace tandrel::chat {
namespace {

using namespace std::chrono_literals;
using testing::pumpUntil;
using testing::waitFor;

// Records the key presses that the composer passed on and its field ignored.
class KeyRecorder final : public QWidget {
public:
  std::vector<int> keys;

protected:
  // The event stays accepted because nothing here ignores it, so the press ends at this window. A
  // key in `keys` was therefore ignored by the field and by each widget between it and the window.
  void keyPressEvent(QKeyEvent* event) override { keys.push_back(event->key()); }
};

struct Sent {
  QString text;
  std::vector<FileAttachmentPtr> attachments;
};

// The window owns the composer as a child widget, while `input` points to it for the tests. The
// controller outlives each composer and holds the draft, so a test that makes several composers
// deletes the old one, nulls `input` and, where a draft may remain, clears the controller.
class Composer : public testing::ChatRoomFixture {
protected:
  // The base and the controller come first because parameters() reads both `client` and
  // `controller`. The window is shown and made active since a field reports hasFocus() only inside
  // the active window.
  void SetUp() override {
    ChatRoomFixture::SetUp();
    startController();
    window.resize(1000, 400);
    window.setLayout(new QVBoxLayout());
    window.show();
    QApplication::setActiveWindow(&window);
  }
  // Deletes the composer while the members its callbacks use still exist. Left to the window, it
  // would go only after `handOver` and `sent`, since members are destroyed in reverse order. Tests
  // that already deleted it have set the pointer to null, which makes this a no-op.
  void TearDown() override { delete input; }

  ChatThreadInputParameters parameters() {
    ChatThreadInputParameters p;
    p.controller = controller.get();
    p.placeholder = "Message the agent";
    // The token counts by address alone. The controller's address is the same in each call, so two
    // parameter sets from here carry the same token.
    p.autoFocusToken = controller.get();
    p.clearOnSend = true;
    p.room = client.get();
    // The composer gets the future of whichever completer `handOver` holds at the moment of the
    // send. A test therefore assigns a fresh completer before the key press, and the hand-over
    // stays pending until the test completes it.
    p.onSend = [this](const QString& text, std::vector<FileAttachmentPtr> attachments) {
      sent.push_back({text, std::move(attachments)});
      return handOver.future();
    };
    return p;
  }
  // Overwrites `input` without deleting the composer it pointed to, so callers delete that one
  // first. The processEvents() call lets the work queued by showing the widget run before the test
  // looks at it.
  ChatThreadInput& make(ChatThreadInputParameters p) {
    input = new ChatThreadInput(std::move(p), &window);
    window.layout()->addWidget(input);
    input->show();
    QApplication::processEvents();
    return *input;
  }
  ChatThreadInput& make() { return make(parameters()); }
  void type(const QString& text) { testing::type(input->field(), text); }
  void press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, bool repeat = false) {
    if (repeat) {
      testing::pressRepeatedKey(input->field(), Qt::Key(key), modifiers);
    } else {
      testing::pressKey(input->field(), Qt::Key(key), modifiers);
    }
  }
  // An upload that stays "uploading" until `source` closes.
  FileAttachmentPtr startUpload(const std::string& path) {
    // The controller is kept in the fixture so that the stream stays open after this returns. The
    // declared size of 4 matches the four bytes of "data" that finishUpload() sends later.
    sources.emplace_back();
    return waitFor(controller->uploadFile(path, sources.back().stream(), 4));
  }
  // Lets the upload fed by `source` end, its download address included.
  void finishUpload(async::StreamController<QByteArray>& source, const FileAttachmentPtr& attachment) {
    source.add("data");
    source.close();
    auto* upload = dynamic_cast<TandrelFileUpload*>(attachment.get());
    // ASSERT_NE returns from this helper only, not from the test that called it, and it requires
    // the helper to return void.
    ASSERT_NE(upload, nullptr);
    EXPECT_TRUE(pumpUntil([&] { return upload->downloadUrl().isDone(); }));
    EXPECT_EQ(attachment->status(), UploadStatus::completed);
  }
  FileAttachmentPtr completedUpload(const std::string& path) {
    // A local source is enough because the upload ends before this returns. It also leaves
    // `sources` alone, so sources.back() is still the upload last begun by startUpload().
    async::StreamController<QByteArray> source;
    auto attachment = waitFor(controller->uploadFile(path, source.stream(), 4));
    finishUpload(source, attachment);
    return attachment;
  }
  // Gives one string for each toast, its labels joined by " | ", so a title and a body read as
  // "Unable to send message | the agent is away". Without a toast host the list is empty.
  [[nodiscard]] std::vector<QString> toastTexts() {
    std::vector<QString> out;
    if (auto* host = studio::ToastHost::of(&window)) {
      for (auto* toast : host->toasts()) {
        QStringList labels;
        for (auto* label : toast->findChildren<QLabel*>()) labels << label->text();
        out.push_back(labels.join(" | "));
      }
    }
    return out;
  }
  [[nodiscard]] std::vector<std::string> attachedPaths() const {
    std::vector<std::string> out;
    for (const auto& a : controller->attachmentUploads()) out.push_back(a->path());
    return out;
  }

  KeyRecorder window;
  ChatThreadInput* input = nullptr;
  std::vector<Sent> sent;
  async::Completer<void> handOver;
  std::vector<async::StreamController<QByteArray>> sources;
};

TEST_F(Composer, KeyTable) {
  struct Case {
    const char* name;
    int key;
    Qt::KeyboardModifiers modifiers;
    bool repeat;
    bool withInterrupt;
    // How often each callback runs for this single key press; the counters start from zero in each
    // row.
    int sends, clears, interrupts;
    QString textAfter;  // the field's text after "hi" and the key
    bool passedOn;      // the event went past the field to its parent
  };
  const std::vector<Case> cases = {
      {"Enter hands over", Qt::Key_Return, Qt::NoModifier, false, false, 1, 0, 0, "", false},
      {"held Enter does not hand over again", Qt::Key_Return, Qt::NoModifier, true, false, 0, 0, 0, "hi", false},
      {"Shift+Enter breaks the line", Qt::Key_Return, Qt::ShiftModifier, false, false, 0, 0, 0, "hi\n", false},
      {"keypad Enter is not bound", Qt::Key_Enter, Qt::KeypadModifier, false, false, 0, 0, 0, "hi\n", false},
      {"Control+L clears and passes on", Qt::Key_L, Qt::ControlModifier, false, false, 0, 1, 0, "hi", true},
      {"a repeated Control+L passes untouched", Qt::Key_L, Qt::ControlModifier, true, false, 0, 0, 0, "hi", true},
      {"Escape interrupts", Qt::Key_Escape, Qt::NoModifier, false, true, 0, 0, 1, "hi", false},
      {"Escape without interrupt passes on", Qt::Key_Escape, Qt::NoModifier, false, false, 0, 0, 0, "hi", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int clears = 0;
    int interrupts = 0;
    auto p = parameters();
    p.onClearThread = [&] { ++clears; };
    // Left unset in the other rows, because the mere presence of the handler decides whether
    // Escape is consumed or passed on to the window.
    if (c.withInterrupt) p.onInterrupt = [&] { ++interrupts; };
    handOver = {};
    // Completed before the key is pressed, so a hand-over started by Enter gets a finished future
    // and does not leave the composer waiting when the row deletes it.
    handOver.complete();
    sent.clear();
    window.keys.clear();
    make(std::move(p));
    type("hi");
    press(c.key, c.modifiers, c.repeat);
    QApplication::processEvents();
    EXPECT_EQ(int(sent.size()), c.sends);
    EXPECT_EQ(clears, c.clears);
    EXPECT_EQ(interrupts, c.interrupts);
    EXPECT_EQ(input->field()->toPlainText(), c.textAfter);
    // Looks for the key in the list instead of comparing whole lists, so other presses that reach
    // the window do not matter.
    EXPECT_EQ(std::find(window.keys.begin(), window.keys.end(), c.key) != window.keys.end(), c.passedOn);
    delete input;
    input = nullptr;
    // The draft lives in the controller and survives the composer. Without this, the "hi" left by
    // the held Enter row would still stand in the field when the next row types its own.
    controller->clear();
  }
}

TEST_F(Composer, TheSendSlotFollowsContentAndUploadsWhileEnterAlwaysHandsOver) {
  make();
  EXPECT_EQ(input->sendSlot()->shown(), ComposerSendSlot::Shown::placeholder);
  type("   ");
  EXPECT_EQ(input->sendSlot()->shown(), ComposerSendSlot::Shown::sendButton);  // spaces are content
  controller->clear();
  EXPECT_EQ(input->sendSlot()->shown(), ComposerSendSlot::Shown::placeholder);

  // Enter on an empty composer hands over an empty text and no attachments.
  press(Qt::Key_Return);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].text, "");
  EXPECT_TRUE(sent[0].attachments.empty());
  EXPECT_EQ(input->sendSlot()->shown(), ComposerSendSlot::Shown::waiting);
  press(Qt::Key_Return);  // a second Enter while one is pending does nothing
  EXPECT_EQ(sent.size(), 1u);
  handOver.complete();
  ASSERT_TRUE(pumpUntil([&] { return !input->isSending(); }));

  auto uploading = startUpload("notes.md");
  QApplication::processEvents();
  // An upload still running does not count as content for the slot, yet the Enter below hands it
  // over all the same.
  EXPECT_EQ(input->sendSlot()->shown(), ComposerSendSlot::Shown::placeholder);
  // The first completer is already done; with it the second hand-over would be finished as soon as
  // it began.
  handOver = {};
  press(Qt::Key_Return);
  ASSERT_EQ(sent.size(), 2u);
  // Compares pointers, so the host gets the very attachment that startUpload() returned and can
  // follow its progress.
  EXPECT_EQ(sent[1].attachments, std::vector<FileAttachmentPtr>{uploading});
  EXPECT_TRUE(attachedPaths().empty());  // cleared on send; the host has the copy
  handOver.complete();
  // Clearing the composer did not stop the upload, so it is brought to its end here, after it was
  // handed over.
  finishUpload(sources.back(), uploading);
  ASSERT_TRUE(pumpUntil([&] { return !input->isSending(); }));
}

TEST_F(Composer, AHandOverThatIsCancelledOrFailsPutsTheDraftBackUnlessTheUserTypedAgain) {
  struct Case {
    const char* name;
    // Settles the pending hand-over: by success, by the cancel exception, which shows no toast, or
    // by another error, which does.
    std::function<void(async::Completer<void>&)> finish;
    bool typeMeanwhile;
    QString textAfter;
    std::vector<std::string> pathsAfter;
    std::vector<QString> toasts;
  };
  const QString failure = "Unable to send message | the agent is away";
  const std::vector<Case> cases = {
      {"succeeds", [](auto& c) { c.complete(); }, false, "", {}, {}},
      {"cancelled", [](auto& c) { c.completeError(ChatSendCancelledException()); }, false, "hello", {"done.txt"}, {}},
      {"cancelled after new typing", [](auto& c) { c.completeError(ChatSendCancelledException()); }, true, "next",
       {}, {}},
      {"fails", [](auto& c) { c.completeError(StateError("the agent is away")); }, false, "hello", {"done.txt"},
       {failure}},
      {"fails after new typing", [](auto& c) { c.completeError(StateError("the agent is away")); }, true, "next", {},
       {failure}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The window and its toast host outlive the rows, so a toast from a failing row would
    // otherwise be counted again in the next one.
    for (auto* toast : studio::ToastHost::of(&window)->toasts()) studio::ToastHost::of(&window)->dismiss(toast);
    handOver = {};
    sent.clear();
    make();
    // Each row uploads to the same path, so the file stored by the row before is removed first.
    storage.files.erase("done.txt");
    auto done = completedUpload("done.txt");
    // One upload is complete and one still runs when the draft is sent. Both are handed over, but
    // only "done.txt" comes back afterwards, as `pathsAfter` shows.
    auto running = startUpload("running.txt");
    type("hello");
    press(Qt::Key_Return);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].text, "hello");
    EXPECT_EQ(sent[0].attachments.size(), 2u);
    EXPECT_EQ(input->field()->toPlainText(), "");
    // Typed while the hand-over is pending. The new text then wins: the field keeps "next", and
    // neither "hello" nor "done.txt" is put back.
    if (c.typeMeanwhile) type("next");
    c.finish(handOver);
    ASSERT_TRUE(pumpUntil([&] { return !input->isSending(); }));
    // The controller's text and the field's text are checked separately, since a restore has to
    // reach both.
    EXPECT_EQ(controller->composerText().text(), c.textAfter);
    EXPECT_EQ(input->field()->toPlainText(), c.textAfter);
    EXPECT_EQ(attachedPaths(), c.pathsAfter);
    if (!c.pathsAfter.empty()) {
      // Restored by path alone, complete at once.
      const auto restored = controller->attachmentUploads().front();
      EXPECT_EQ(restored->status(), UploadStatus::completed);
      EXPECT_FALSE(restored->displayName().has_value());
    }
    EXPECT_EQ(toastTexts(), c.toasts);
    EXPECT_TRUE(input->field()->hasFocus());
    // The running upload has left the composer but still reads from its source, so it is ended
    // before the next row starts another under the same path.
    finishUpload(sources.back(), running);
    delete input;
    input = nullptr;
    controller->clear();
  }
}

TEST_F(Composer, AHandOverOfAComposerThatWentAwayRestoresNothing) {
  make();
  type("bye");
  press(Qt::Key_Return);
  // The composer goes while its hand-over is still pending, so the error below arrives when there
  // is no widget left to restore a draft or show a toast.
  delete input;
  input = nullptr;
  handOver.completeError(StateError("gone"));
  QApplication::processEvents();
  // The checks below expect nothing to happen, so they mean something only once the continuations
  // of the failed future have run.
  async::drainMicrotasks();
  EXPECT_EQ(controller->composerText().text(), "");
  EXPECT_TRUE(toastTexts().empty());
}

TEST_F(Composer, RefusalToastAndTooltipsWaitOneSecond) {
  // Installed before the first composer is made, so that the tooltip delay can be stepped by hand.
  // The clock is declared before its scope and therefore outlives it.
  async::FakeClock clock;
  async::ScopedClock scoped(clock);
  struct Case {
    // Surrounding spaces are trimmed off the reason. A missing reason and one of spaces only both
    // give the default wording, which is longer in the toast than in the tooltip.
    std::optional<QString> reason;
    QString toast;
    QString tooltip;
  };
  const std::vector<Case> cases = {
      {"  Thread is loading.  ", "Unable to send message | Thread is loading.", "Thread is loading."},
      {std::nullopt, "Unable to send message | Wait for the current turn to start before sending another message.",
       "Wait for the current turn to start"},
      {"   ", "Unable to send message | Wait for the current turn to start before sending another message.",
       "Wait for the current turn to start"},
  };
  for (const auto& c : cases) {
    for (auto* toast : studio::ToastHost::of(&window)->toasts()) studio::ToastHost::of(&window)->dismiss(toast);
    auto p = parameters();
    p.canSend = false;
    p.sendDisabledReason = c.reason;
    make(std::move(p));
    type("hi");
    press(Qt::Key_Return);
    EXPECT_TRUE(sent.empty());
    EXPECT_EQ(toastTexts(), std::vector<QString>{c.toast});
    auto* button = input->sendSlot()->sendButton();
    EXPECT_EQ(input->sendSlot()->shown(), ComposerSendSlot::Shown::sendButton);
    // A refused send leaves the button in place but dimmed; in the composer below, where sending
    // is allowed, the opacity is 1.0.
    EXPECT_DOUBLE_EQ(button->opacity(), 0.55);
    EXPECT_EQ(button->tooltip()->text(), c.tooltip);
    testing::click(button);  // does nothing
    EXPECT_TRUE(sent.empty());
    delete input;
    input = nullptr;
    controller->clear();
  }

  auto p = parameters();
  p.onCancelPendingSend = [] {};
  p.pendingSendTooltip = " Waiting for Ada to come online. ";
  make(std::move(p));
  type("hi");
  auto* send = input->sendSlot()->sendButton();
  EXPECT_DOUBLE_EQ(send->opacity(), 1.0);
  EXPECT_EQ(send->tooltip()->text(), "Send");
  testing::hover(input->field());  // the pointer still rests where the last composer's button was
  testing::hover(send);
  // Checks both sides of the limit: at 999 ms the tooltip is still hidden, and one more
  // millisecond makes the full 1000.
  clock.advance(999ms);
  EXPECT_FALSE(send->tooltip()->isShowing());
  clock.advance(1ms);
  EXPECT_TRUE(send->tooltip()->isShowing());
  // The refused sends above never reached onSend, so `handOver` is still open. This send therefore
  // stays pending and the waiting indicator can be examined.
  testing::click(send);
  ASSERT_EQ(sent.size(), 1u);
  auto* waiting = input->sendSlot()->waitingIndicator();
  EXPECT_EQ(waiting->tooltip()->text(), "Waiting for Ada to come online.");
  EXPECT_EQ(input->recordButton()->tooltip()->text(), "Record audio");
  EXPECT_EQ(waiting->tooltip()->delay(), 1000ms);
  handOver.complete();
  pumpUntil([&] { return !input->isSending(); });
}

TEST_F(Composer, WaitingIndicatorCancelsOnlyWithAHandler) {
  int cancels = 0;
  for (bool withCancel : {false, true}) {
    auto p = parameters();
    if (withCancel) p.onCancelPendingSend = [&] { ++cancels; };
    handOver = {};
    make(std::move(p));
    // Enter hands over even an empty composer, so no text is needed to bring up the waiting
    // indicator.
    press(Qt::Key_Return);
    auto* waiting = input->sendSlot()->waitingIndicator();
    ASSERT_TRUE(waiting->isVisible());
    EXPECT_DOUBLE_EQ(waiting->opacity(), withCancel ? 1.0 : 0.55);
    testing::click(waiting);
    // `cancels` is not reset between the rounds: it is 0 after the round without a handler and 1
    // after the round with one.
    EXPECT_EQ(cancels, withCancel ? 1 : 0);
    // The cancel handler only counts and does not settle the future, so the test ends the
    // hand-over itself in both rounds.
    handOver.complete();
    pumpUntil([&] { return !input->isSending(); });
    delete input;
    input = nullptr;
  }
}

TEST_F(Composer, FocusStaysInTheFieldThroughAccessoryClicksAndFollowsTheToken) {
  auto* tool = new QPushButton("Attach");
  auto* footer = new QPushButton("Connectors");
  int footerClicks = 0;
  QObject::connect(footer, &QPushButton::clicked, [&] { ++footerClicks; });
  auto p = parameters();
  p.toolWidget = tool;
  p.footer = footer;
  make(std::move(p));
  ASSERT_TRUE(pumpUntil([&] { return input->field()->hasFocus(); }));  // auto-focus
  // Gives the composer content, so that the slot shows its send button for the clicks below.
  type("x");
  // The send button comes last because its click starts a hand-over, which stays pending until
  // handOver.complete() further down.
  for (QWidget* accessory : {static_cast<QWidget*>(tool), static_cast<QWidget*>(footer),
                             static_cast<QWidget*>(input->sendSlot()->sendButton())}) {
    testing::click(accessory);
    // Two rounds, so that work queued while the first one runs is delivered as well before the
    // focus is checked.
    QApplication::processEvents();
    QApplication::processEvents();
    EXPECT_TRUE(input->field()->hasFocus()) << accessory->metaObject()->className();
  }
  EXPECT_EQ(footerClicks, 1);
  EXPECT_EQ(input->sendSlot()->sendButton()->focusPolicy(), Qt::NoFocus);
  // With a footer the actions sit under the text, beside it.
  EXPECT_GT(input->sendSlot()->mapTo(input, QPoint()).y(), input->field()->mapTo(input, QPoint()).y());
  handOver.complete();
  pumpUntil([&] { return !input->isSending(); });

  // A new token takes the focus back; the same one again does not.
  auto* elsewhere = new QPushButton("elsewhere", &window);
  elsewhere->show();
  // Only the address of this variable is used, as a token that differs from the controller's.
  const int token = 0;
  // The order matters. The first round sets &token, which is new, and the field takes the focus.
  // The second reads that same token back from the composer, so the focus stays on the other
  // button.
  for (const auto& [sameToken, expectFocus] : {std::pair{false, true}, std::pair{true, false}}) {
    elsewhere->setFocus();
    QApplication::processEvents();
    auto next = parameters();
    next.toolWidget = tool;
    next.footer = footer;
    next.autoFocusToken = sameToken ? input->parameters().autoFocusToken : &token;
    input->setParameters(std::move(next));
    QApplication::processEvents();
    QApplication::processEvents();
    EXPECT_EQ(input->field()->hasFocus(), expectFocus);
  }
}

TEST_F(Composer, ChipsFollowTheControllerAndTheNarrowLayoutIsAPill) {
  // At a width of 500 the composer is a pill only while it has one line and no chips. Two
  // attachments or a second line change the radius to kNarrowRadius, clearing brings the pill
  // back, and a width of 1000 gives kWideRadius.
  window.resize(500, 400);
  make();
  EXPECT_FALSE(input->attachmentRow()->isVisible());
  EXPECT_EQ(input->cornerRadius(), ChatThreadInput::kPillRadius);
  controller->attachFile("docs/a.md");
  controller->attachFile("docs/b.md");
  QApplication::processEvents();
  EXPECT_TRUE(input->attachmentRow()->isVisible());
  ASSERT_EQ(input->attachmentRow()->chips().size(), 2u);
  // Held so that the checks after the other chip's removal can tell by pointer whether this widget
  // was reused.
  QWidget* chipA = input->attachmentRow()->chipFor("docs/a.md");
  EXPECT_EQ(input->attachmentRow()->chips()[0], chipA);
  EXPECT_EQ(input->cornerRadius(), ChatThreadInput::kNarrowRadius);
  auto* chipB = dynamic_cast<studio::FileDefaultAttachmentPreview*>(input->attachmentRow()->chipFor("docs/b.md"));
  ASSERT_NE(chipB, nullptr);
  testing::click(chipB->removeButton());
  QApplication::processEvents();
  EXPECT_EQ(attachedPaths(), std::vector<std::string>{"docs/a.md"});
  ASSERT_EQ(input->attachmentRow()->chips().size(), 1u);
  EXPECT_EQ(input->attachmentRow()->chips()[0], chipA);  // kept, not rebuilt
  controller->clear();
  QApplication::processEvents();
  EXPECT_EQ(input->cornerRadius(), ChatThreadInput::kPillRadius);
  // A line break in the empty field gives the text "\n", which counts as two lines.
  press(Qt::Key_Return, Qt::ShiftModifier);
  QApplication::processEvents();
  EXPECT_EQ(input->lineCount(), 2);
  EXPECT_EQ(input->cornerRadius(), ChatThreadInput::kNarrowRadius);
  window.resize(1000, 400);
  QApplication::processEvents();
  EXPECT_EQ(input->cornerRadius(), ChatThreadInput::kWideRadius);
}

TEST_F(Composer, TheFieldGrowsToEightLinesAndPastesReplaceTheSelection) {
  make();
  const int oneLine = input->field()->height();
  type("a");
  // Eleven breaks after "a" make twelve lines, well past the limit of eight.
  for (int i = 0; i < 11; ++i) press(Qt::Key_Return, Qt::ShiftModifier);
  QApplication::processEvents();
  EXPECT_EQ(input->lineCount(), 12);
  const int eight = input->field()->height();
  // The factor is below eight because any padding that does not grow with the lines lowers the
  // ratio between the two heights.
  EXPECT_GT(eight, oneLine * 5);
  press(Qt::Key_Return, Qt::ShiftModifier);
  QApplication::processEvents();
  EXPECT_EQ(input->field()->height(), eight);  // scrolls beyond eight

  // The selection from 6 to 11 covers "world". The paste puts five characters in its place, so the
  // caret ends at 6 + 5 = 11, behind "hello there".
  controller->composerText().setValue("hello world", {6, 11});
  input->onTextPaste("there");
  EXPECT_EQ(controller->composerText().text(), "hello there");
  EXPECT_EQ(controller->composerText().selection(), TextSelection::collapsed(11));
  EXPECT_EQ(input->field()->textCursor().position(), 11);
  // A megabyte of log lines.
  const QString big = QString(QString(79, 'x') + '\n').repeated((1 << 20) / 80);
  input->onTextPaste(big);
  EXPECT_EQ(controller->composerText().text().size(), 11 + big.size());
}

TEST_F(Composer, FileDropsUploadOnlyWithARoom) {
  make();
  async::StreamController<QByteArray> source;
  // The whole content, six bytes as declared in the call below, is queued and the stream closed
  // before the drop starts to read it.
  source.add("pasted");
  source.close();
  waitFor(input->onFileDrop("clip.png", source.stream(), 6));
  ASSERT_EQ(attachedPaths(), std::vector<std::string>{"clip.png"});
  // The drop's own future does not show that the bytes have arrived, so the test waits for the
  // file to appear in the storage.
  ASSERT_TRUE(pumpUntil([&] { return storage.files.count("clip.png") == 1; }));
  EXPECT_EQ(storage.files.at("clip.png").data, "pasted");
  EXPECT_NE(input->attachmentRow()->chipFor("clip.png"), nullptr);
  auto* upload = dynamic_cast<TandrelFileUpload*>(controller->attachmentUploads().front().get());
  ASSERT_TRUE(pumpUntil([&] { return upload->downloadUrl().isDone(); }));

  auto p = parameters();
  p.room = nullptr;
  input->setParameters(std::move(p));
  // Without a room the call still completes, but it attaches nothing: the list holds only the
  // earlier "clip.png".
  waitFor(input->onFileDrop("other.png", async::Stream<QByteArray>(), 0));
  EXPECT_EQ(attachedPaths(), std::vector<std::string>{"clip.png"});
}

TEST_F(Composer, AFailedUploadsChipGoesWithoutAnUncaughtReport) {
  // The failure shows on the chip; taking the chip away or clearing the
  // composer leaves nothing for the uncaught sink, also when the room went
  // away under the transfer and its storage calls were abandoned.
  struct Case {
    const char* name;
    std::function<void(async::StreamController<QByteArray>&)> fail;
    bool byClear;
  };
  const std::vector<Case> cases = {
      {"the file could not be read", [](auto& source) { source.addError(StateError("disk read failed")); }, false},
      {"the file could not be read, then cleared",
       [](auto& source) { source.addError(StateError("disk read failed")); }, true},
      {"the room went away", [this](auto&) { client.reset(); }, false},  // last: the room stays gone
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    make();
    async::StreamController<QByteArray> source;
    // Four of the sixty declared bytes, so the transfer cannot be complete when the failure comes.
    source.add("part");
    waitFor(input->onFileDrop("cut.png", source.stream(), 60));
    FileAttachmentPtr attachment = controller->attachmentUploads().front();
    auto* upload = dynamic_cast<TandrelFileUpload*>(attachment.get());
    // Waits until some bytes have gone out, so that the failure hits a transfer under way and not
    // one that has yet to begin.
    ASSERT_TRUE(pumpUntil([&] { return upload->bytesSent() > 0; }));
    c.fail(source);
    ASSERT_TRUE(pumpUntil([&] { return upload->status() == UploadStatus::failed; }));
    source.close();  // the file's end, which a reader still waiting for it sees
    if (c.byClear) {
      controller->clear();
    } else {
      controller->removeFileUpload(attachment);
    }
    // `upload` points into the object that `attachment` keeps alive, so it is nulled before the
    // test drops its own reference. The drain that follows lets work left by the upload run within
    // this row.
    upload = nullptr;
    attachment.reset();
    async::drainMicrotasks();
    QApplication::processEvents();
    EXPECT_TRUE(controller->attachmentUploads().empty());
    delete input;
    input = nullptr;
  }
}

}  // namespace
}  // namespace tandrel::chat
