/*
 * Builds the preview block once in its constructor and paints its frame by hand. build()
 * normalises the content and decides whether there is anything to show. The constructor then
 * stacks the header, the code and the logs in one layout, with code and logs each inside a
 * SidewaysScroll whose height follows its content. Line tints go to the text views as a list with
 * one entry per line, so text and list have to be built in step. The optional sweep lies outside
 * the layout, and resizeEvent sizes it.
 */
#include "components/chat/feed/thread_preview_block.h"

#include "components/chat/feed/span_text_view.h"
#include "components/chat/kit/processing_sweep.h"
#include "components/code_editor/highlight_code_span.h"
#include "components/file_preview/markdown_config.h"
#include "components/ui/ansi_text_formats.h"
#include "components/ui/glyph_icon.h"
#include "components/ui/studio_fonts.h"
#include "components/ui/studio_theme.h"
#include "conversation/tool_calls/ansi_text_span.h"
#include "conversation/tool_calls/event_line_content.h"
#include "text/code_language.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHash>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <string>

namespace tandrel::chat {

namespace {

struct CodeTypography {
  int size;
  double lineHeight;
  int titleSize;
};

// The constructor passes the parent when there is one, so the block follows the typography of the
// place it is put in: 16 and 13 for code and title on mobile, otherwise 12 and 11.
CodeTypography codeTypography(const QWidget* context) {
  if (studio::chatBubbleMarkdownUsesMobileTypography(context)) return {16, 1.4, 13};
  return {12, 1.3, 11};
}

// Highlighting runs a script; the same command or diff shown again (every
// rebuild of the feed, every row scrolled back into view) reuses it.
const QList<QTextLayout::FormatRange>& highlightedFormats(const QString& code, const QString& fileName,
                                                          const QString& fallbackLanguage) {
  // The returned reference points into this hash. A later call may clear or rehash it, so a caller
  // has to use or copy the list before asking again.
  static QHash<QString, QList<QTextLayout::FormatRange>> cache;
  constexpr qsizetype kCachedBlocks = 512;
  // The null characters keep the three parts apart: without them file "a" with language "bc" and
  // file "ab" with language "c" would share one entry.
  const QString key = fileName + QChar(0) + fallbackLanguage + QChar(0) + code;
  if (const auto found = cache.constFind(key); found != cache.constEnd()) return *found;
  // At 512 entries the whole cache is dropped instead of single entries being evicted, so blocks
  // shown after that are highlighted anew.
  if (cache.size() >= kCachedBlocks) cache.clear();
  const std::string hint = fileName.toStdString();
  const std::string fallback = fallbackLanguage.toStdString();
  // The base style is left empty, and the key holds no style. If a real style were passed here, it
  // would have to become part of the key.
  const studio::TextSpan span = studio::highlightCodeSpanWithReHighlight(code, hint, studio::TextStyle{}, fallback);
  return *cache.insert(key, span.formatRanges());
}

// Sideways scrolling around content that keeps its own height.
class SidewaysScroll final : public QScrollArea {
public:
  SidewaysScroll(QWidget* content, QWidget* parent) : QScrollArea(parent) {
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setWidgetResizable(true);
    setWidget(content);
    // QScrollArea::setWidget turns the content's background filling on, so both fills are switched
    // off after it. Otherwise the block's painted background would be covered.
    viewport()->setAutoFillBackground(false);
    content->setAutoFillBackground(false);
    fitHeight();
  }

protected:
  void resizeEvent(QResizeEvent* event) override {
    QScrollArea::resizeEvent(event);
    fitHeight();
  }

private:
  // Adds room for the horizontal bar when the content is wider than the area: content 600 by 40 in
  // a width of 400 with a bar 10 high gives 50. Setting the height causes another resize event,
  // and the comparison at the end stops that from going round again.
  void fitHeight() {
    const QSize content = widget()->minimumSizeHint().expandedTo(widget()->sizeHint());
    const bool scrolls = width() > 0 && content.width() > width();
    const int height = content.height() + (scrolls ? horizontalScrollBar()->sizeHint().height() : 0);
    if (height != this->height()) setFixedHeight(height);
  }
};

QWidget* paddedColumn(QWidget* parent, QMargins margins, int spacing) {
  auto* column = new QWidget(parent);
  auto* layout = new QVBoxLayout(column);
  layout->setContentsMargins(margins);
  layout->setSpacing(spacing);
  return column;
}

// Gives one entry per line, empty lines included, because the view matches tints to lines by
// position. File headers stay plain: "--- a", "+++ b", "-x", "+y" give none, none, removed, added.
std::vector<std::optional<QColor>> diffLineBackgrounds(const QString& content) {
  std::vector<std::optional<QColor>> backgrounds;
  for (const auto& line : content.split(u'\n')) {
    if (line.startsWith(u'+') && !line.startsWith(u"+++")) {
      backgrounds.emplace_back(ThreadPreviewBlock::kAddedLine);
    } else if (line.startsWith(u'-') && !line.startsWith(u"---")) {
      backgrounds.emplace_back(ThreadPreviewBlock::kRemovedLine);
    } else {
      backgrounds.emplace_back();
    }
  }
  return backgrounds;
}

}  // namespace

ThreadPreviewBlock* ThreadPreviewBlock::build(const ThreadPreviewBlockParams& params, QWidget* parent) {
  QString content = normalizedPreviewText(params.content);
  // Logs that are present but empty still produce a block, which then consists of the header
  // alone.
  if (content.isEmpty() && !params.logs) return nullptr;
  return new ThreadPreviewBlock(params, std::move(content), parent);
}

ThreadPreviewBlock::ThreadPreviewBlock(const ThreadPreviewBlockParams& params, QString content, QWidget* parent)
    : QWidget(parent), content_(std::move(content)) {
  // The file name decides the language, and the fallback counts when the name resolves to none.
  // The result also selects the diff treatment below.
  languageId_ = QString::fromStdString(
      studio::resolveLanguageIdForFilename(params.fileName.toStdString()).value_or(params.fallbackLanguage.toStdString()));
  const CodeTypography typography = codeTypography(parent ? parent : this);
  const QFont codeFont = studio::codeFont(typography.size);

  auto* layout = new QVBoxLayout(this);
  // The one-pixel margin keeps the children off the border that paintEvent draws.
  layout->setContentsMargins(1, 1, 1, 1);
  layout->setSpacing(0);

  header_ = new QWidget(this);
  auto* headerLayout = new QHBoxLayout(header_);
  headerLayout->setContentsMargins(12, 4, 6, 4);
  // A label that can be selected would carry a whole text document.
  title_ = new SpanTextView(header_);
  title_->setContent(params.title, studio::codeFont(typography.titleSize), studio::color(studio::colors::kMuted), {},
                     std::nullopt, false);
  title_->setSelectable(true);
  headerLayout->addWidget(title_, 1, Qt::AlignVCenter);
  if (!content_.isEmpty()) {
    copy_ = studio::glyphButton(studio::icons::kCopy, 14, "icon-sm", QStringLiteral("Copy"),
                                studio::color(studio::colors::kMuted));
    copy_->setParent(header_);
    // The handler owns its copy of the normalised text, so what reaches the clipboard is what the
    // block shows, not the raw params.content.
    const QString copied = content_;
    QObject::connect(copy_, &QPushButton::clicked, copy_, [copied] { QGuiApplication::clipboard()->setText(copied); });
    headerLayout->addWidget(copy_);
  } else {
    header_->setMinimumHeight(24);
  }
  layout->addWidget(header_);

  if (!content_.isEmpty()) {
    auto* column = paddedColumn(this, QMargins(12, 8, 12, 8), 0);
    code_ = new SpanTextView(column);
    // A diff gets line tints on top of its highlighting and is not made selectable; its text is
    // still available through the copy button.
    const bool diff = languageId_ == u"diff";
    code_->setContent(content_, codeFont, kCodeColor, highlightedFormats(content_, params.fileName, params.fallbackLanguage),
                      typography.lineHeight, false);
    if (diff) {
      code_->setLineBackgrounds(diffLineBackgrounds(content_));
    } else {
      code_->setSelectable(true);
    }
    column->layout()->addWidget(code_);
    layout->addWidget(new SidewaysScroll(column, this));
  }

  if (params.logs && !params.logs->empty()) {
    // One text for all the records (a widget per record made long threads
    // slow to build); a standard-error record's lines get its tint.
    QString text;
    QList<QTextLayout::FormatRange> formats;
    std::vector<std::optional<QColor>> backgrounds;
    for (const auto& log : *params.logs) {
      // The second test covers a first record with empty text: text is still empty then, but one
      // tint is already stored. Without the line break the next record would share that line and
      // the later tints would be off by one.
      if (!text.isEmpty() || !backgrounds.empty()) text += u'\n';
      const AnsiTextSpan span = ansiToTextSpan(log.text);
      const int offset = int(text.size());
      for (auto range : studio::ansiFormatRanges(span)) {
        // Ranges count from the start of their own record. After "ab" and a line break the offset
        // is 3, so a range starting at 0 in the second record moves to 3.
        range.start += offset;
        formats.append(range);
      }
      text += span.text;
      const std::optional<QColor> tint =
          log.source == u"stderr" ? std::optional<QColor>(kStderrBackground) : std::nullopt;
      // A record of n line breaks covers n + 1 lines: "a\nb" adds two entries, and an empty record
      // adds one.
      backgrounds.insert(backgrounds.end(), std::size_t(span.text.count(u'\n') + 1), tint);
    }
    auto* column = paddedColumn(this, QMargins(12, 4, 12, 8), 0);
    logs_ = new SpanTextView(column);
    logs_->setContent(text, codeFont, kCodeColor, formats, typography.lineHeight, false);
    logs_->setLineBackgrounds(std::move(backgrounds));
    logs_->setSelectable(true);
    column->layout()->addWidget(logs_);
    layout->addWidget(new SidewaysScroll(column, this));
  }

  if (params.showProcessingOverlay) {
    overlay_ = new PreviewSweepOverlay(this);
    // The sweep covers the whole block, so mouse events have to pass through it to reach the copy
    // button and the text selection.
    overlay_->setAttribute(Qt::WA_TransparentForMouseEvents);
    overlay_->raise();
  }
}

const QString& ThreadPreviewBlock::title() const { return title_->text(); }

void ThreadPreviewBlock::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (overlay_) overlay_->setGeometry(rect());
}

void ThreadPreviewBlock::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // The half-pixel inset puts the one-pixel border on whole pixels: a width of 100 gives a box
  // from 0.5 to 99.5.
  const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  QPainterPath outline;
  outline.addRoundedRect(box, kRadius, kRadius);
  painter.fillPath(outline, kBackground);
  painter.save();
  painter.setClipPath(outline);
  // QRect::bottom() is the last row inside the header, hence the + 1. The clip keeps the header's
  // square corners within the rounded outline, and the border is drawn last so that neither fill
  // covers it.
  painter.fillRect(QRectF(0, 0, width(), header_->geometry().bottom() + 1), kHeaderBackground);
  painter.restore();
  painter.setPen(QPen(studio::color(studio::colors::kBorder), 1));
  painter.drawPath(outline);
}

}  // namespace tandrel::chat
