#include "tandrel_studio/rooms/tools/tool_activity_log.h"

#include "components/ui/studio_theme.h"
#include "support/test_support.h"
#include "support/window_input.h"

#include <QFontMetricsF>
#include <QImage>
#include <QScreen>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

namespace tandrel::studio {
namespace {

using testing::pumpUntil;

// Plain text is measured without being laid out; it must come out as tall as
// the laid-out text it is painted from, at widths that fall between glyphs.
TEST(ToolActivityLogTest, PlainTextMeasuresAsTallAsItsLaidOutText) {
  const QFont font = activityTextFont();
  const ActivityPlainTextMeasure plain(font);
  const qreal advance = QFontMetricsF(font).horizontalAdvance(QLatin1Char('x'));
  for (const int width : {97, 333, 840}) {
    // The longest run of glyphs the layout keeps on one line at this width.
    int longest = int(width / advance) + 2;
    const qreal oneLine = activityLaidOutText(QStringLiteral("x"), width, font).size().height();
    while (longest > 1 && activityLaidOutText(QString(longest, u'W'), width, font).size().height() > oneLine) --longest;
    QString printable;
    for (char16_t c = 0x20; c <= 0x7e; ++c) printable += QChar(c);
    const QString nearlyFull(longest - 1, u'm');
    const struct {
      QString text;
      bool plain;  // measured without a layout
    } cases[] = {
        {QStringLiteral("chunk 1"), true},
        {QStringLiteral("{\n  \"chunk\": 1\n}"), true},
        {QStringLiteral("first\r\nsecond"), true},
        {QStringLiteral("break\n"), true},
        {QStringLiteral("\n\n"), true},
        {QStringLiteral("a\n\nb   "), true},
        {QString(longest - 1, u'W'), true},
        {nearlyFull + u'\n' + nearlyFull + QStringLiteral("\r\n") + nearlyFull, true},
        {printable, false},               // one line where it fits, laid out where it wraps
        {QString(longest, u'W'), false},  // at the width exactly: either way
        {QString(longest + 1, u'W'), false},
        {QString(3 * longest, u'a') + QStringLiteral("\nshort"), false},
        {QStringLiteral("a\tb"), false},
        {QStringLiteral("caf\u00e9"), false},
        {QStringLiteral("\u2603 snow"), false},
        {QStringLiteral("bell\a"), false},
        {QString(), false},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(::testing::Message() << "width " << width << ": \"" << c.text.toStdString() << '"');
      const auto measured = plain.height(c.text, width);
      if (c.plain) {
        EXPECT_TRUE(measured);
      }
      if (measured) {
        EXPECT_EQ(*measured, activityLaidOutText(c.text, width, font).size().height());
      }
    }
    // What wraps or is not plain ASCII is always laid out.
    EXPECT_FALSE(plain.height(QString(longest + 1, u'W'), width));
    EXPECT_FALSE(plain.height(QStringLiteral("a\tb"), width));
    EXPECT_FALSE(plain.height(QStringLiteral("caf\u00e9"), width));
  }
}

class ToolActivityViewTest : public ::testing::Test {
protected:
  ToolActivityViewTest() {
    applyStudioTheme(&window);
    window.resize(520, 360);
    (new QVBoxLayout(&window))->setContentsMargins(0, 0, 0, 0);
  }
  ToolActivityView* showView() {
    auto* view = new ToolActivityView(&model, true);
    window.layout()->addWidget(view);
    window.show();
    EXPECT_TRUE(testing::windowOf(&window));
    return view;
  }
  [[nodiscard]] static bool inView(const ToolActivityView* view, int row) {
    const QRect rect = view->entryRect(row);
    return rect.isValid() && view->viewport()->rect().contains(rect);
  }
  // The viewport as the window shows it, and as it paints from nothing.
  [[nodiscard]] QImage shown(const ToolActivityView* view) const {
    const QRect area(view->viewport()->mapTo(&window, QPoint()), view->viewport()->size());
    return window.screen()
        ->grabWindow(window.winId(), area.x(), area.y(), area.width(), area.height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
  }
  [[nodiscard]] static QImage fresh(ToolActivityView* view) {
    return view->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
  }

  ToolActivityModel model;
  QWidget window;
};

// The appends of one turn cost one frame: a single scroll to the newest
// entry, after which the window holds exactly what a fresh paint of the log
// draws (the rows moved up by the scroll and the ones painted under them).
TEST_F(ToolActivityViewTest, TheAppendsOfATurnScrollOnceAndShowWhatAFreshPaintDraws) {
  for (int i = 0; i < 12; ++i) model.appendEntry(QStringLiteral("before %1").arg(i), _ToolActivityKind::system);
  auto* view = showView();
  ASSERT_TRUE(pumpUntil([&] { return view->pendingRows() == 0 && inView(view, 11); }));
  int scrolls = 0;
  QObject::connect(view->verticalScrollBar(), &QScrollBar::valueChanged, view, [&] { ++scrolls; });
  const QStringList batches[] = {
      {QStringLiteral("one chunk")},
      QStringList(24, QStringLiteral("{\n  \"chunk\": true\n}")),
      {QStringLiteral("a line far longer than the log is wide, so that it wraps onto a second line and a third "
                      "one too"),
       QStringLiteral("caf\u00e9\tand a tab"), QStringLiteral("plain again")},
      QStringList(5, QStringLiteral("short")),
  };
  for (const auto& batch : batches) {
    SCOPED_TRACE(batch.front().toStdString());
    scrolls = 0;
    for (const auto& text : batch) model.appendEntry(text, _ToolActivityKind::output);
    const int last = model.rowCount() - 1;
    ASSERT_TRUE(pumpUntil([&] { return view->pendingRows() == 0; }));
    EXPECT_EQ(scrolls, 1);
    EXPECT_TRUE(inView(view, last));
    EXPECT_FALSE(inView(view, 0));
    EXPECT_TRUE(pumpUntil([&] { return shown(view) == fresh(view); }));
  }
}

// The theme's face comes to a view made with entries already in its model
// before its first frame: it measures them again and still shows the newest.
TEST_F(ToolActivityViewTest, AViewThemedBeforeItsFirstFrameFollowsItsNewestEntry) {
  for (int i = 0; i < 60; ++i) model.appendEntry(QStringLiteral("chunk %1").arg(i), _ToolActivityKind::output);
  auto* view = showView();
  ASSERT_TRUE(pumpUntil([&] { return view->pendingRows() == 0 && view->entryRect(59).isValid(); }));
  testing::runQueued();
  EXPECT_TRUE(inView(view, 59));
  model.appendEntry(QStringLiteral("later"), _ToolActivityKind::output);
  ASSERT_TRUE(pumpUntil([&] { return view->pendingRows() == 0; }));
  EXPECT_TRUE(inView(view, 60));
}

}  // namespace
}  // namespace tandrel::studio
