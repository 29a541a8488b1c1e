/*
 * Drives the attachment chip and the static preview card in a real window and reads back what they
 * show. chip() wraps a steppable attachment in a preview whose remove callback counts into
 * `removed`, and toasts raised by a status change are read from that window's toast host. Time
 * comes from a fake clock, so the tooltip's delay passes only when a test advances it.
 */
#include "components/file_preview/attachment_cards.h"

#include "async/clock.h"
#include "components/ui/glyph_icon.h"
#include "components/ui/nearest_ancestor.h"
#include "components/ui/studio_fonts.h"
#include "components/ui/toast.h"
#include "components/ui/tooltip.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>

namespace tandrel::studio {
namespace {

using namespace std::chrono_literals;
using chat::UploadStatus;

// An attachment whose status the test sets.
class SteppedAttachment final : public chat::FileAttachment {
public:
  SteppedAttachment(std::string path, std::optional<std::string> name, UploadStatus status)
      : FileAttachment(std::move(path), std::nullopt, std::move(name), status) {}
  // Lets a case name the same status twice in a row: {failed, failed} after uploading is one
  // setStatus() followed by one notify().
  void step(UploadStatus status) {
    if (status == this->status()) {
      notify();  // a notice without a change
    } else {
      setStatus(status);
    }
  }
};

class AttachmentCardsTest : public ::testing::Test {
protected:
  AttachmentCardsTest() {
    window.resize(600, 400);
    window.show();
  }

  // Replaces `attachment`, so step() reaches only the newest chip. The window owns the chip until
  // a test deletes it; the looping tests do so after each case.
  FileDefaultAttachmentPreview& chip(UploadStatus status, const std::string& name = "report.pdf", int maxWidth = 400) {
    attachment = std::make_shared<SteppedAttachment>("uploads/" + name, name, status);
    auto* shown = new FileDefaultAttachmentPreview(attachment, [this] { ++removed; }, maxWidth, &window);
    shown->show();
    return *shown;
  }
  // Gives one string per toast with its labels joined, so title and message can be looked for in
  // the same text. The const_cast is there because this method is const and makes `window` const
  // too.
  [[nodiscard]] std::vector<QString> toastTexts() const {
    std::vector<QString> out;
    for (QFrame* toast : ToastHost::of(const_cast<QWidget*>(&window))->toasts()) {
      QStringList texts;
      for (auto* label : findDescendants<QLabel>(toast)) texts << label->text();
      out.push_back(texts.join(" | "));
    }
    return out;
  }
  // Returns 0 when the status view is something other than a glyph, such as the progress ring.
  [[nodiscard]] static char32_t statusGlyph(FileDefaultAttachmentPreview& chip) {
    auto* glyph = dynamic_cast<GlyphView*>(chip.statusView());
    return glyph ? glyph->codePoint() : 0;
  }

  // Declared ahead of the window: members are destroyed in reverse order, so the clock outlives
  // the widgets.
  async::FakeClock clock;
  async::ScopedClock scoped{clock};
  QWidget window;
  std::shared_ptr<SteppedAttachment> attachment;
  int removed = 0;
};

TEST_F(AttachmentCardsTest, TheStaticCardShowsItsNameAndIgnoresThePointer) {
  auto* card = new FileDefaultPreviewCard(icons::kImage, "holiday-photo-from-the-beach.png", &window);
  card->show();
  EXPECT_TRUE(card->testAttribute(Qt::WA_TransparentForMouseEvents));
  EXPECT_EQ(card->name(), "holiday-photo-from-the-beach.png");
  EXPECT_EQ(card->icon(), icons::kImage);
  card->resize(card->sizeHint());
  EXPECT_EQ(card->nameView()->shownText(), card->name());
  // Narrower than its content: the name is cut, the icon box and gap stay.
  card->resize(120, card->sizeHint().height());
  QApplication::processEvents();
  // Of the 120 pixels, 72 are left for the name.
  EXPECT_EQ(card->nameView()->width(), 120 - 16 - 32);
  EXPECT_TRUE(card->nameView()->shownText().endsWith(QChar(0x2026)));
}

// Toasts count changes into failed, not notices: failed, uploading, failed gives 2, while failed,
// failed gives 1. A chip built on an attachment that has already failed gives 0.
TEST_F(AttachmentCardsTest, AChangeIntoFailedShowsOneToastEachTime) {
  struct Case {
    const char* name;
    UploadStatus start;
    std::vector<UploadStatus> steps;
    std::size_t toasts;
  };
  const std::vector<Case> cases{
      {"already failed", UploadStatus::failed, {}, 0},
      {"fails once", UploadStatus::uploading, {UploadStatus::failed}, 1},
      {"notices while failed", UploadStatus::uploading, {UploadStatus::failed, UploadStatus::failed}, 1},
      {"retried and failed again", UploadStatus::uploading,
       {UploadStatus::failed, UploadStatus::uploading, UploadStatus::failed}, 2},
      {"completes", UploadStatus::initial, {UploadStatus::uploading, UploadStatus::completed}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto& shown = chip(c.start);
    for (const UploadStatus status : c.steps) attachment->step(status);
    const auto texts = toastTexts();
    EXPECT_EQ(texts.size(), c.toasts);
    for (const auto& text : texts) {
      EXPECT_TRUE(text.contains("Attachment upload failed")) << text.toStdString();
      EXPECT_TRUE(text.contains("Unable to upload report.pdf. Remove it or try again.")) << text.toStdString();
    }
    // back() on an empty vector is undefined, so a case without steps expects its start status.
    EXPECT_EQ(shown.shownStatus(), c.steps.empty() ? c.start : c.steps.back());
    delete &shown;
    // All cases share one window and one toast host; toasts left here would be counted in the next
    // case.
    for (QFrame* toast : ToastHost::of(&window)->toasts()) ToastHost::of(&window)->dismiss(toast);
  }
}

TEST_F(AttachmentCardsTest, TheChipFollowsItsStatusAndRemovesInEveryStatus) {
  const std::vector<std::pair<UploadStatus, char32_t>> cases{
      {UploadStatus::initial, 0},
      {UploadStatus::uploading, 0},  // a progress ring
      {UploadStatus::failed, icons::kCircleAlert},
      {UploadStatus::completed, icons::kFile},
  };
  for (const auto& [status, glyph] : cases) {
    SCOPED_TRACE(chat::toString(status));
    auto& shown = chip(status);
    ASSERT_TRUE(shown.statusView());
    EXPECT_EQ(statusGlyph(shown), glyph);
    EXPECT_EQ(shown.tooltip()->text(), status == UploadStatus::failed ? "Upload failed: report.pdf" : "report.pdf");
    // The counter belongs to the fixture and would otherwise carry over from the previous status.
    removed = 0;
    shown.removeButton()->click();
    EXPECT_EQ(removed, 1);
    delete &shown;
  }
}

TEST_F(AttachmentCardsTest, ALongNameIsCutInsideTheWidthAndWholeInTheTooltip) {
  const std::string name(200, 'n');
  auto& shown = chip(UploadStatus::completed, name + ".txt", 220);
  shown.resize(shown.sizeHint());
  QApplication::processEvents();
  EXPECT_LE(shown.width(), 220);
  EXPECT_TRUE(shown.nameView()->shownText().endsWith(QChar(0x2026)));
  EXPECT_EQ(shown.tooltip()->text(), QString::fromStdString(name + ".txt"));

  // The event is sent by hand, so the result doesn't depend on where the real pointer is.
  QEvent enter(QEvent::Enter);
  QApplication::sendEvent(&shown, &enter);
  // The delay is one second exactly: still hidden at 999 ms, showing at 1000.
  clock.advance(999ms);
  EXPECT_FALSE(shown.tooltip()->isShowing());
  clock.advance(1ms);
  EXPECT_TRUE(shown.tooltip()->isShowing());
}

}  // namespace
}  // namespace tandrel::studio
