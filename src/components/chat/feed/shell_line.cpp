/*
 * Shows one command as a row of a terminal panel. The constructor settles from the neighbouring
 * elements whether the row joins the one above or below, and builds the widgets to match. Whether
 * the row is open is kept in a set keyed by the element's `$id`, which can be shared between rows.
 * A press on the toggle changes that set through setExpanded, and showText then rebuilds the
 * chevron, the text and the line limit from it. paintEvent draws the background and border around
 * the child panel, so the panel's margins and the join flags must agree with what it draws.
 */
#include "components/chat/feed/shell_line.h"

#include "async/uncaught.h"
#include "components/chat/feed/chat_thread_author_header.h"
#include "components/chat/feed/span_text_view.h"
#include "components/file_preview/markdown_config.h"
#include "components/ui/glyph_icon.h"
#include "components/ui/studio_fonts.h"
#include "components/ui/studio_theme.h"
#include "conversation/elements/thread_elements.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace tandrel::chat {

namespace {

constexpr char32_t kTerminalGlyph = 57729;  // the icon font's "terminal"
constexpr int kCodePixels = 13;
constexpr double kCodeLineHeight = 1.4;

// The toggle: a chevron that flips the line on a click.
class ShellToggle final : public QWidget {
public:
  ShellToggle(std::function<void()> onPress, QWidget* parent) : QWidget(parent), onPress_(std::move(onPress)) {
    setCursor(Qt::PointingHandCursor);
    setFixedSize(18, 18);
  }

protected:
  // A press that is dragged off the toggle and released outside does nothing. The callback runs
  // inside runGuarded, as do the other handlers of this feed that call out from a Qt event.
  void mouseReleaseEvent(QMouseEvent* event) override {
    if (event->button() != Qt::LeftButton || !rect().contains(event->pos())) return;
    async::runGuarded([this] { onPress_(); }, "shell line toggle");
  }

private:
  std::function<void()> onPress_;
};

// A null neighbour counts as no command, so a row at either end of the feed gets its rounded
// corners there.
bool isExec(const VornElementPtr& element) { return element && element->tagName() == "exec"; }

}  // namespace

// The size test is "less than", so 1023 characters come back unchanged while exactly 1024 come
// back as 1027, with the dots added.
QString ShellLine::trim(const QString& text) {
  if (text.size() < kShownOutput) return text;
  return text.left(kShownOutput) + QStringLiteral("...");
}

ShellLine::ShellLine(Params params, QWidget* parent) : QWidget(parent), params_(std::move(params)) {
  // isExpanded and setExpanded use the set without a null check, so a row given none gets an empty
  // one here.
  if (!params_.expansions) params_.expansions = std::make_shared<ShellLineExpansions>();
  key_ = params_.element ? threadTextAttribute(*params_.element, "$id") : QString();
  // The joins are worked out once. The header and margins below depend on them, so a row whose
  // neighbours change has to be built anew.
  joinsPrevious_ = isExec(params_.previous);
  joinsNext_ = isExec(params_.next);

  auto* outer = new QVBoxLayout(this);
  const int inset = resolvedChatBubbleHorizontalPadding();
  outer->setContentsMargins(inset, 0, inset, 0);
  panel_ = new QWidget(this);
  panel_->setAttribute(Qt::WA_TransparentForMouseEvents, false);
  outer->addWidget(panel_);
  auto* layout = new QVBoxLayout(panel_);
  // The one pixel margins keep the children off the border that paintEvent draws on the panel's
  // edge. A joined row has no top border, so it leaves no room for one.
  layout->setContentsMargins(1, joinsPrevious_ ? 0 : 1, 1, 1);
  layout->setSpacing(0);

  // A joined row keeps header_ null, which paintEvent tests before it fills the header strip.
  if (!joinsPrevious_) {
    header_ = new QWidget(panel_);
    auto* headerLayout = new QHBoxLayout(header_);
    headerLayout->setContentsMargins(12, 6, 12, 6);
    headerLayout->setSpacing(6);
    auto* icon = new studio::GlyphView(kTerminalGlyph, 14, header_);
    icon->setColor(studio::color(studio::colors::kMuted));
    headerLayout->addWidget(icon);
    auto* title = new QLabel(QStringLiteral("Terminal"), header_);
    studio::setTextStyle(title, "small");
    headerLayout->addWidget(title);
    headerLayout->addStretch(1);
    layout->addWidget(header_);
  }

  auto* body = new QWidget(panel_);
  auto* bodyLayout = new QHBoxLayout(body);
  bodyLayout->setContentsMargins(8, 6, 12, 6);
  bodyLayout->setSpacing(6);
  auto* toggle = new ShellToggle([this] { setExpanded(!isExpanded()); }, body);
  auto* toggleLayout = new QVBoxLayout(toggle);
  toggleLayout->setContentsMargins(0, 0, 0, 0);
  chevron_ = new studio::GlyphView(studio::icons::kChevronRight, 14, toggle);
  chevron_->setColor(studio::color(studio::colors::kMuted));
  // The chevron lies over the toggle and would otherwise be the widget under the mouse; this lets
  // the click reach ShellToggle.
  chevron_->setAttribute(Qt::WA_TransparentForMouseEvents);
  toggleLayout->addWidget(chevron_, 0, Qt::AlignCenter);
  toggle_ = toggle;
  // Top alignment keeps the toggle beside the command's first line when the output makes the row
  // tall.
  bodyLayout->addWidget(toggle, 0, Qt::AlignTop);
  text_ = new SpanTextView(body);
  text_->setSelectable(true);
  bodyLayout->addWidget(text_, 1);
  layout->addWidget(body);
  // Comes last because showText writes to chevron_ and text_, which must exist by then.
  showText();
}

bool ShellLine::isExpanded() const { return params_.expansions->contains(key_); }

void ShellLine::setExpanded(bool expanded) {
  if (expanded) {
    params_.expansions->insert(key_);
  } else {
    params_.expansions->erase(key_);
  }
  showText();
}

// Rebuilds everything that depends on the open state from the element and the set, so it can be
// called again at any time after construction. A missing element or command gives an empty text.
void ShellLine::showText() {
  const bool expanded = isExpanded();
  chevron_->setCodePoint(expanded ? studio::icons::kChevronDown : studio::icons::kChevronRight);
  const VornElement* element = params_.element.get();
  QString text = element ? threadRawTextAttribute(*element, "command").value_or(QString()) : QString();
  QList<QTextLayout::FormatRange> formats;
  if (expanded && element) {
    // This line feed and the one before each output leave a blank line under the command. With
    // command "ls", result "a" and stdout "b" the text is "ls\n\na\nb".
    text += u'\n';
    for (const char* output : {"result", "stdout"}) {
      if (const auto value = threadRawTextAttribute(*element, output)) text += u'\n' + trim(*value);
    }
    if (const auto error = threadRawTextAttribute(*element, "stderr")) {
      text += u'\n';
      QTextCharFormat red;
      red.setForeground(studio::color(studio::colors::kDestructive));
      const QString shown = trim(*error);
      // The range must be taken before the error is appended, while the text's size is still the
      // error's start. Continuing the example, a stderr of "e" starts at 8 and gets the range 8,
      // length 1.
      formats.append({int(text.size()), int(shown.size()), red});
      text += shown;
    }
  }
  const studio::TextStyle style = studio::threadTypographyCodeTextStyle(this, studio::color(studio::colors::kForeground),
                                                                        kCodePixels, kCodeLineHeight);
  // setContent goes before setMaxLines, which measures its limit with the font and line height
  // stored here.
  text_->setContent(text, style.font(font()), *style.color, formats, style.height, true);
  text_->setMaxLines(expanded ? std::nullopt : std::optional<int>(kCollapsedLines));
  updateGeometry();
}

void ShellLine::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // The half pixel inset puts the one pixel pen on whole pixels. A panel at x 12 and 300 wide
  // gives a box from 12.5 to 311.5, so the left border covers the column from 12 to 13.
  const QRectF box = QRectF(panel_->geometry()).adjusted(0.5, 0.5, -0.5, -0.5);
  // A radius of 0 makes the arcs below empty, which leaves a square corner where two rows meet.
  const double top = joinsPrevious_ ? 0 : kRadius;
  const double bottom = joinsNext_ ? 0 : kRadius;
  QPainterPath outline;
  outline.moveTo(box.left(), box.top() + top);
  // Qt counts angles anticlockwise from three o'clock, so a start of 180 with a sweep of -90 runs
  // from the left edge up to the top one. The whole outline goes clockwise this way.
  outline.arcTo(QRectF(box.left(), box.top(), 2 * top, 2 * top), 180, -90);
  outline.lineTo(box.right() - top, box.top());
  outline.arcTo(QRectF(box.right() - 2 * top, box.top(), 2 * top, 2 * top), 90, -90);
  outline.lineTo(box.right(), box.bottom() - bottom);
  outline.arcTo(QRectF(box.right() - 2 * bottom, box.bottom() - 2 * bottom, 2 * bottom, 2 * bottom), 0, -90);
  outline.lineTo(box.left() + bottom, box.bottom());
  outline.arcTo(QRectF(box.left(), box.bottom() - 2 * bottom, 2 * bottom, 2 * bottom), 270, -90);
  outline.closeSubpath();
  painter.fillPath(outline, studio::color(studio::colors::kBackground));
  if (header_) {
    painter.save();
    // Without the clip the header's square fill would stick out of the rounded top corners.
    painter.setClipPath(outline);
    painter.fillRect(QRectF(box.left(), box.top(), box.width(), header_->geometry().bottom() + 1),
                     studio::color(studio::colors::kMutedSurface));
    painter.restore();
  }
  // The border is drawn after both fills so that neither covers it.
  painter.setPen(QPen(studio::color(studio::colors::kBorder), 1));
  if (joinsPrevious_) {
    // The panel above draws the line between the two.
    QPainterPath open;
    open.moveTo(box.left(), box.top());
    open.lineTo(box.left(), box.bottom() - bottom);
    open.arcTo(QRectF(box.left(), box.bottom() - 2 * bottom, 2 * bottom, 2 * bottom), 180, 90);
    open.lineTo(box.right() - bottom, box.bottom());
    open.arcTo(QRectF(box.right() - 2 * bottom, box.bottom() - 2 * bottom, 2 * bottom, 2 * bottom), 270, 90);
    open.lineTo(box.right(), box.top());
    painter.drawPath(open);
  } else {
    painter.drawPath(outline);
  }
}

}  // namespace tandrel::chat
