// A bubble whose text streams in (each piece taken on the text view's
// incremental path) ends as a bubble made from the whole text does: the
// same layout and the same pixels in its window.

#include "async/clock.h"
#include "components/chat/feed/chat_bubble.h"
#include "components/file_preview/markdown_viewer.h"
#include "support/code_highlighter_assets.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <memory>
#include <vector>

namespace tandrel::chat {
namespace {

constexpr int kStreamWidth = 640;

class StreamedBubble : public ::testing::Test {
protected:
  static void SetUpTestSuite() { testing::useBuiltCodeHighlighter(); }

  // A bubble in a window of its own, `kStreamWidth` wide.
  struct Shown {
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    ChatBubble* bubble = nullptr;
  };
  static Shown show(ChatBubble::Params params) {
    Shown shown;
    shown.window->resize(kStreamWidth, 100);
    shown.bubble = new ChatBubble(std::move(params), shown.window.get());
    shown.bubble->setGeometry(0, 0, kStreamWidth, 100);
    shown.window->show();
    return shown;
  }
  // Lays the bubble out at its height, paints it, and lets the text view's
  // measuring and highlighting run out.
  void settle(Shown& shown) {
    for (int pass = 0; pass < 4; ++pass) {
      const int height = shown.bubble->heightForWidth(kStreamWidth);
      shown.window->resize(kStreamWidth, height);
      shown.bubble->setGeometry(0, 0, kStreamWidth, height);
      QApplication::processEvents();
      (void)shown.window->grab();
      for (int step = 0; step < 20 && clock.pendingTimers() > 0; ++step) clock.advance(std::chrono::milliseconds(100));
      QApplication::processEvents();
    }
  }
  [[nodiscard]] static std::vector<QRect> blockGeometries(const ChatBubble& bubble) {
    std::vector<QRect> out;
    for (const auto* view : bubble.textView()->blockViews()) out.push_back(view->isVisible() ? view->geometry() : QRect());
    return out;
  }

  async::FakeClock clock;
  async::ScopedClock scopedClock{clock};
};

TEST_F(StreamedBubble, EndsAsABubbleMadeFromTheWholeText) {
  const char* const pieces[] = {"Here ", "is **bold** ", "and `code`.", "\n\n# A heading", "\n\n- one", "\n- two ",
                                "longer", "\n\n> a quote", "\n\n```cpp\nint main() {\n", "  return 0;\n}\n```",
                                "\n\n| a | b |\n|---|---|\n| 1 | 2 |", "\n\nThe end, ", "with a [link](https://example.com)."};
  struct Case {
    const char* what;
    bool agent;
    bool mine;
    // The text written again from the start halfway (an edit, not a
    // piece appended).
    bool edited;
  };
  const Case cases[] = {
      {"an agent's answer", true, false, false},
      {"the local user's message", false, true, false},
      {"another person's message", false, false, false},
      {"an agent's answer edited midway", true, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ChatBubble::Params params;
    params.agent = c.agent;
    params.mine = c.mine;
    params.showReactionAction = true;
    params.reactionPickerBuilder = [](studio::PopoverController&, QWidget* parent) { return new QWidget(parent); };
    Shown streamed = show(params);
    QWidget* picker = streamed.bubble->reactionSlot();
    auto* viewer = streamed.bubble->textView();
    QString text;
    int n = 0;
    for (const char* piece : pieces) {
      text += QString::fromUtf8(piece);
      if (c.edited && ++n == int(std::size(pieces)) / 2) text.replace(QStringLiteral("Here"), QStringLiteral("There"));
      auto next = params;
      next.text = text;
      streamed.bubble->setParams(std::move(next));
      // Painted now and then while the text grows, as a shown thread is.
      if (n % 3 == 0) settle(streamed);
    }
    settle(streamed);
    // The same views took every piece.
    EXPECT_EQ(streamed.bubble->textView(), viewer);
    EXPECT_EQ(streamed.bubble->reactionSlot(), picker);

    auto whole = params;
    whole.text = text;
    Shown fresh = show(std::move(whole));
    settle(fresh);

    EXPECT_EQ(viewer->data(), fresh.bubble->textView()->data());
    EXPECT_EQ(streamed.bubble->heightForWidth(kStreamWidth), fresh.bubble->heightForWidth(kStreamWidth));
    EXPECT_EQ(streamed.bubble->bubbleRect(), fresh.bubble->bubbleRect());
    EXPECT_EQ(viewer->geometry(), fresh.bubble->textView()->geometry());
    EXPECT_EQ(blockGeometries(*streamed.bubble), blockGeometries(*fresh.bubble));
    const QImage streamedPixels = streamed.window->grab().toImage();
    const QImage freshPixels = fresh.window->grab().toImage();
    ASSERT_EQ(streamedPixels.size(), freshPixels.size());
    EXPECT_TRUE(streamedPixels == freshPixels);
  }
}

// A long answer in a short window, its bottom kept at the window's bottom
// as a feed keeps the newest text in view: the blocks scrolled far out of
// view wait outside the viewer, and come back when the bubble moves.
TEST_F(StreamedBubble, ALongAnswerShowsAsTheWholeTextWhereverItIsScrolled) {
  constexpr int kWindowHeight = 300;
  const char* const pieces[] = {"word ", "text ", "more **bold** ", "bits ", "\n\nNew ", "`x` ", "and so on. "};
  const auto place = [](QWidget& window, ChatBubble& bubble, bool atBottom) {
    window.resize(kStreamWidth, kWindowHeight);
    const int height = bubble.heightForWidth(kStreamWidth);
    bubble.setGeometry(0, atBottom ? kWindowHeight - height : 0, kStreamWidth, height);
  };
  const auto settleAt = [&](Shown& shown, bool atBottom) {
    for (int pass = 0; pass < 4; ++pass) {
      place(*shown.window, *shown.bubble, atBottom);
      QApplication::processEvents();
      (void)shown.window->grab();
      for (int step = 0; step < 20 && clock.pendingTimers() > 0; ++step) clock.advance(std::chrono::milliseconds(100));
      QApplication::processEvents();
    }
  };
  const auto geometries = [](const ChatBubble& bubble) {
    std::vector<QRect> out;
    for (const auto* view : bubble.textView()->blockViews()) out.push_back(view->geometry());
    return out;
  };
  ChatBubble::Params params;
  params.agent = true;
  // The bar shows under the pointer: only the text is compared.
  params.showActions = false;
  Shown streamed = show(params);
  QString text;
  for (int n = 0; n < 600; ++n) {
    text += QString::fromUtf8(pieces[(n * 5 + n / 11) % std::size(pieces)]);
    auto next = params;
    next.text = text;
    streamed.bubble->setParams(std::move(next));
    if (n % 25 == 0) settleAt(streamed, true);
  }
  settleAt(streamed, true);
  ASSERT_GT(streamed.bubble->height(), 4 * kWindowHeight) << "the answer is longer than a few windows";

  auto whole = params;
  whole.text = text;
  Shown fresh = show(std::move(whole));
  for (const bool atBottom : {true, false, true}) {
    SCOPED_TRACE(atBottom ? "its end in view" : "its start in view");
    settleAt(streamed, atBottom);
    settleAt(fresh, atBottom);
    EXPECT_EQ(streamed.bubble->geometry(), fresh.bubble->geometry());
    EXPECT_EQ(geometries(*streamed.bubble), geometries(*fresh.bubble));
    const QImage streamedPixels = streamed.window->grab().toImage();
    const QImage freshPixels = fresh.window->grab().toImage();
    ASSERT_EQ(streamedPixels.size(), freshPixels.size());
    EXPECT_TRUE(streamedPixels == freshPixels);
    // What is in view is drawn: inside the corners, not the bubble's
    // colour alone.
    bool inked = false;
    const QColor paper = streamedPixels.pixelColor(kStreamWidth / 2, 2);
    for (int y = 0; y < streamedPixels.height() && !inked; ++y) {
      for (int x = 24; x < kStreamWidth - 24 && !inked; ++x) inked = streamedPixels.pixelColor(x, y) != paper;
    }
    EXPECT_TRUE(inked);
  }
}

// A long box is painted in parts (its corners' rows with the rounded path,
// the rows between as a rectangle): whatever part is painted, its pixels
// are those of the whole rounded box.
TEST_F(StreamedBubble, ABoxPaintedInPartsHasTheWholeBoxsPixels) {
  ChatBubble::Params params;
  params.agent = true;
  params.showActions = false;
  // The text is not drawn: only the box is compared.
  params.textColor = QColor(0, 0, 0, 0);
  QString text;
  for (int n = 0; n < 40; ++n) text += QStringLiteral("line %1\n\n").arg(n);
  params.text = text;
  for (const QColor colour : {QColor(40, 90, 200), QColor(200, 30, 30, 120)}) {
    SCOPED_TRACE(colour.name(QColor::HexArgb).toStdString());
    params.bubbleColor = colour;
    Shown shown = show(params);
    settle(shown);
    ChatBubble& bubble = *shown.bubble;
    const QRect box = bubble.bubbleRect();
    ASSERT_GT(box.height(), 8 * ChatBubble::kRadius);
    QImage whole(bubble.size(), QImage::Format_ARGB32_Premultiplied);
    whole.fill(Qt::transparent);
    {
      QPainter painter(&whole);
      painter.setRenderHint(QPainter::Antialiasing);
      QPainterPath path;
      path.addRoundedRect(QRectF(box), ChatBubble::kRadius, ChatBubble::kRadius);
      painter.fillPath(path, colour);
    }
    const int r = ChatBubble::kRadius;
    const QRect parts[] = {QRect(QPoint(), bubble.size()),
                           QRect(0, 0, box.width(), r / 2),
                           QRect(0, r - 3, box.width(), 7),
                           QRect(0, box.height() / 2, box.width(), 50),
                           QRect(0, box.bottom() - r - 2, box.width(), r + 3),
                           QRect(0, box.bottom() - 1, box.width(), 2)};
    for (const QRect& part : parts) {
      SCOPED_TRACE(part.y());
      QImage painted(bubble.size(), QImage::Format_ARGB32_Premultiplied);
      painted.fill(Qt::transparent);
      bubble.render(&painted, part.topLeft(), QRegion(part), QWidget::DrawChildren);
      EXPECT_TRUE(painted.copy(part) == whole.copy(part));
    }
  }
}

}  // namespace
}  // namespace tandrel::chat
