/*
 * Shows a transcript document as a scrolling page with a header, a speakers button and one view
 * per segment, or a centred note when it has no segments. The viewer's build callback gets the
 * previous child and returns it again when it is still of the right kind, so a page is refreshed
 * in place. A refresh summarizes the segments, replaces the header and hands the transcript's
 * start to each segment view, which measures its timecode from it. Each segment view also has a
 * builder of its own for its element. The viewer's accessors read from whichever child is current
 * and return empty results when it is not a page.
 */
#include "components/viewers/transcript_viewer.h"

#include "components/ui/coordinated_context_menu.h"
#include "components/ui/flow_layout.h"
#include "components/ui/glyph_icon.h"
#include "components/ui/studio_fonts.h"
#include "components/ui/studio_theme.h"
#include "components/viewers/change_notifier_builder.h"
#include "components/viewers/element_view_column.h"

#include <QEnterEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>

namespace tandrel::studio {
namespace {

constexpr char32_t kUsersIcon = 57764;
constexpr char32_t kBotIcon = 57787;
// Up to this many speakers are drawn as avatars; above it the button shows an icon and the count.
constexpr int kMaxFaceAvatars = 3;
const QColor kUserAvatarFill(0xE4, 0xE4, 0xFF);

// Plain text format keeps names that look like markup, such as "<b>", from being rendered.
QLabel* selectableLabel(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setTextFormat(Qt::PlainText);
  label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  label->setWordWrap(true);
  return label;
}

QFont pixelFont(int pixels, QFont::Weight weight = QFont::Normal) {
  QFont font;
  font.setPixelSize(pixels);
  font.setWeight(weight);
  return font;
}

// The speakers' avatars overlapping on a transparent, borderless button.
class TranscriptAvatarFace final : public QPushButton {
public:
  // Needs at least one participant for a sensible width; the header makes the button only for a
  // non-empty list.
  TranscriptAvatarFace(const std::vector<TranscriptParticipant>& participants, QWidget* parent)
      : QPushButton(parent) {
    setCursor(Qt::PointingHandCursor);
    setButtonVariant(this, "ghost");
    const int count = int(participants.size());
    // Each avatar after the first adds 24 px, so three take 24 * 2 + 32 = 80.
    setFixedSize(24 * (count - 1) + 32, 32);
    for (int i = 0; i < count; ++i) {
      auto* avatar = new TranscriptAvatar(participants[i], 32, true, this);
      avatar->move(24 * i, 0);  // each later one drawn over the one before
      avatars_.push_back(avatar);
    }
  }

protected:
  // The hover state belongs to the whole button: all avatars change together, wherever the pointer
  // entered.
  void enterEvent(QEnterEvent* event) override {
    QPushButton::enterEvent(event);
    for (auto* avatar : avatars_) avatar->setHovered(true);
  }
  void leaveEvent(QEvent* event) override {
    QPushButton::leaveEvent(event);
    for (auto* avatar : avatars_) avatar->setHovered(false);
  }

private:
  std::vector<TranscriptAvatar*> avatars_;
};

// One speaker of the menu: a 24 px avatar and the name; pressing it closes
// the menu.
class TranscriptSpeakerItem final : public QPushButton {
public:
  // The controller is held as a raw pointer beside a weak token of its life. The click handler
  // tests the token first, so a press after the controller is gone does nothing.
  TranscriptSpeakerItem(const TranscriptParticipant& participant, PopoverController& controller)
      : controllerAlive_(controller.aliveToken()), controller_(&controller) {
    setButtonVariant(this, "ghost");
    setButtonSize(this, "menu-item");
    setFixedHeight(40);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 0, 14, 0);
    row->setSpacing(10);
    row->addWidget(new TranscriptAvatar(participant, 24, false, this));
    name_ = new QLabel(this);
    name_->setTextFormat(Qt::PlainText);
    // Lets presses on the name reach the button, so the whole row acts as one target.
    name_->setAttribute(Qt::WA_TransparentForMouseEvents);
    fullName_ = participant.name;
    row->addWidget(name_, 1);
    connect(this, &QPushButton::clicked, this, [this] {
      if (!controllerAlive_.expired()) controller_->close();
    });
  }

protected:
  void resizeEvent(QResizeEvent* event) override {
    QPushButton::resizeEvent(event);
    // Always elides from fullName_, not from the label's current text; otherwise letters cut at a
    // narrow width would be lost when the row widens again. The label has no text until the first
    // resize.
    name_->setText(name_->fontMetrics().elidedText(fullName_, Qt::ElideRight, std::max(0, name_->width())));
  }

private:
  std::weak_ptr<const char> controllerAlive_;
  PopoverController* controller_;
  QLabel* name_;
  QString fullName_;
};

class TranscriptDivider final : public QWidget {
public:
  explicit TranscriptDivider(QWidget* parent) : QWidget(parent) { setFixedHeight(1); }

protected:
  void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), color(colors::kBorder)); }
};

// Built once from a summary and not updated afterwards; TranscriptPageView::refresh replaces it.
// date_ and line_ keep the shown texts, and button_ stays null without speakers, for the viewer's
// accessors.
class TranscriptHeaderView final : public QWidget {
public:
  TranscriptHeaderView(const TranscriptMeta& meta, QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* row = new QHBoxLayout();
    row->setSpacing(0);
    // Without a start the date label is still added, empty: its stretch keeps the speakers button
    // at the right edge.
    if (meta.start) date_ = formatTranscriptHeaderDate(*meta.start);
    // 0.72 of the first-level heading is the kit's title size.
    auto* date = selectableLabel(date_, this);
    setTextStyle(date, "title");
    row->addWidget(date, 1);
    if (!meta.participants.empty()) {
      row->addSpacing(16);
      button_ = new TranscriptParticipantsButton(meta.participants, this);
      row->addWidget(button_, 0, Qt::AlignVCenter);
    }
    column->addLayout(row);
    if (meta.start) column->addSpacing(10);

    auto* line = new QWidget(this);
    auto* flow = new FlowLayout(12, 6, line);
    flow->setContentsMargins(0, 0, 0, 0);
    auto* word = selectableLabel(QStringLiteral("Transcript"), line);
    // Word wrap is off for this label and the detail label, so neither breaks inside its text.
    word->setWordWrap(false);
    word->setFont(pixelFont(14, QFont::Bold));
    flow->addWidget(word);
    line_ = word->text();
    QStringList pieces;
    // Either piece may be missing. A start at 14:07 and a length of 65 minutes make line_
    // "Transcript 2:07p - 1 hr 5 mins".
    if (meta.start) pieces << formatTranscriptHeaderTime(*meta.start);
    if (const auto duration = meta.durationSeconds()) pieces << formatTranscriptDuration(*duration);
    if (!pieces.isEmpty()) {
      auto* detail = selectableLabel(pieces.join(QStringLiteral(" - ")), line);
      detail->setWordWrap(false);
      setTextStyle(detail, "muted");
      flow->addWidget(detail);
      line_ += QLatin1Char(' ') + detail->text();
    }
    column->addWidget(line);
    column->addSpacing(24);
    column->addWidget(new TranscriptDivider(this));
  }

  QString date_;
  QString line_;
  TranscriptParticipantsButton* button_ = nullptr;
};

// Holds no data of the document, so the viewer can return the same instance on the next build.
class TranscriptEmptyState final : public QWidget {
public:
  explicit TranscriptEmptyState(QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 0, 24, 0);
    column->addStretch(1);
    auto* label = new QLabel(QStringLiteral("No transcript available"), this);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    label->setMaximumWidth(640);
    column->addWidget(label, 0, Qt::AlignHCenter);
    // Twice the lift below the text keeps it 48 px above the centre.
    column->addSpacing(96);
    column->addStretch(1);
  }
};

// The scrolling list of header and segments; kept across rebuilds, so the
// reader's scroll position and the segment views stay.
class TranscriptPageView final : public QScrollArea {
public:
  explicit TranscriptPageView(QWidget* parent) : QScrollArea(parent) {
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    auto* content = new QWidget();
    column_ = new QVBoxLayout(content);
    column_->setContentsMargins(16, 16, 16, 16);
    column_->setSpacing(0);
    setWidget(content);
  }

  // Lays the column out anew in document order while reusing the views whose elements are still
  // present. The steps depend on their order: the old views must be recorded before the layout is
  // emptied and views_ is cleared.
  void refresh(const std::vector<VornElementPtr>& segments) {
    const auto meta = summarizeTranscript(segments);
    std::map<const VornElement*, TranscriptSegment*> kept;
    // Keyed by element address, so a view follows its element when segments are moved or inserted.
    // Emptying the layout then deletes only the layout items; the widgets remain children of the
    // content widget and can be added again.
    for (auto* view : views_) kept.emplace(view->segment().get(), view);
    while (auto* item = column_->takeAt(0)) delete item;
    // Deferred deletion lets an event handler of the old header or its button finish before they
    // go.
    if (header_) header_->deleteLater();
    header_ = new TranscriptHeaderView(meta, widget());
    column_->addWidget(header_);
    column_->addSpacing(32);
    views_.clear();
    for (const auto& segment : segments) {
      TranscriptSegment* view = nullptr;
      if (auto found = kept.find(segment.get()); found != kept.end()) {
        view = found->second;
        // What is still in the map after the loop is exactly the views to delete, so a reused view
        // must leave it here.
        kept.erase(found);
        // The first timed segment may have changed, which shifts the timecodes of segments that
        // did not change themselves.
        view->setStart(meta.start);
      } else {
        view = new TranscriptSegment(segment, meta.start, widget());
      }
      column_->addWidget(view);
      views_.push_back(view);
    }
    // Takes up spare height, so a short transcript stays at the top instead of spreading out.
    column_->addStretch(1);
    for (auto& [element, view] : kept) view->deleteLater();
  }

  QVBoxLayout* column_;
  // Becomes null when the header is destroyed, which is why the accessors test it before use.
  QPointer<TranscriptHeaderView> header_;
  std::vector<TranscriptSegment*> views_;
};

}  // namespace

// The builder calls build() for this one segment. The bottom margin of 24 px is what separates
// segments, as the page's column has no spacing.
TranscriptSegment::TranscriptSegment(VornElementPtr segment, std::optional<QDateTime> start, QWidget* parent)
    : QWidget(parent), segment_(std::move(segment)), start_(std::move(start)) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 24);
  builder_ = new ChangeNotifierBuilder(segment_, [this](QWidget*) { return build(); }, this);
  layout->addWidget(builder_);
}

TranscriptSegment::~TranscriptSegment() = default;

// The start is only read while building, so the view must be rebuilt for a new one to show. It is
// rebuilt even when the start is the same.
void TranscriptSegment::setStart(std::optional<QDateTime> start) {
  start_ = std::move(start);
  builder_->rebuild();
}

// Makes a new widget without a parent for the builder on each call. The object names set here are
// how timecode(), speakerText() and text() find their labels again, so both sides must change
// together.
QWidget* TranscriptSegment::build() {
  auto* view = new QWidget();
  auto* column = new QVBoxLayout(view);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  const auto time = transcriptSegmentTime(*segment_);
  // Without a time of its own or a transcript start there is no timecode label at all, and
  // timecode() is empty. A start at 14:07:00 and a segment at 14:10:07 are 187 seconds apart,
  // shown as "00:03:07"; a segment before the start shows "00:00:00".
  if (time && start_) {
    auto* code = selectableLabel(formatTranscriptTimecode(start_->secsTo(*time)), view);
    code->setObjectName(QStringLiteral("timecode"));
    setTextStyle(code, "caption");
    code->setFont(pixelFont(12, QFont::Medium));
    column->addWidget(code);
    column->addSpacing(4);
  }
  auto* speaker = selectableLabel(elementText(*segment_, "participant_name") + QLatin1Char(':'), view);
  speaker->setObjectName(QStringLiteral("speaker"));
  speaker->setFont(pixelFont(14, QFont::Bold));
  column->addWidget(speaker);
  column->addSpacing(4);
  auto* body = new QLabel(view);
  body->setObjectName(QStringLiteral("text"));
  body->setTextFormat(Qt::RichText);
  body->setTextInteractionFlags(Qt::TextSelectableByMouse);
  body->setWordWrap(true);
  body->setFont(pixelFont(14));
  // A 24 px line at 14 px text.
  const auto plain = elementText(*segment_, "text");
  // Keeps the unescaped text for text(), because the label's own text is the markup set below.
  body->setProperty("plainText", plain);
  // The line height needs rich text, so the transcript's text is escaped first; a "<" in it then
  // shows as typed instead of starting a tag.
  body->setText(QStringLiteral("<div style=\"line-height: 24px;\">%1</div>").arg(plain.toHtmlEscaped()));
  column->addWidget(body);
  return view;
}

// Reads the label as built, not the element, so the result is what the view shows. Empty before
// there is a child or when it has no such label.
QString TranscriptSegment::timecode() const {
  auto* label = builder_->child() ? builder_->child()->findChild<QLabel*>(QStringLiteral("timecode")) : nullptr;
  return label ? label->text() : QString();
}

QString TranscriptSegment::speakerText() const {
  auto* label = builder_->child() ? builder_->child()->findChild<QLabel*>(QStringLiteral("speaker")) : nullptr;
  return label ? label->text() : QString();
}

// Returns the stored property rather than the label's text, which would include the surrounding
// div and the escapes.
QString TranscriptSegment::text() const {
  auto* label = builder_->child() ? builder_->child()->findChild<QLabel*>(QStringLiteral("text")) : nullptr;
  return label ? label->property("plainText").toString() : QString();
}

TranscriptAvatar::TranscriptAvatar(TranscriptParticipant participant, int diameter, bool withTooltip,
                                   QWidget* parent)
    : QWidget(parent), participant_(std::move(participant)), diameter_(diameter) {
  // The border ring sits just outside the circle.
  setFixedSize(diameter + 2, diameter + 2);
  // A tooltip needs mouse events, so only an avatar without one lets them pass to the widget
  // beneath, such as the speaker's menu row.
  setAttribute(Qt::WA_TransparentForMouseEvents, !withTooltip);
  if (withTooltip) setToolTip(participant_.name);
}

// Repaints only when the state really changes.
void TranscriptAvatar::setHovered(bool hovered) {
  if (hovered_ == hovered) return;
  hovered_ = hovered;
  update();
}

void TranscriptAvatar::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF circle(1, 1, diameter_, diameter_);
  // Only a user's circle changes its fill on hover; an agent's keeps the muted one.
  QColor fill = participant_.agent ? color(colors::kMutedSurface) : kUserAvatarFill;
  if (!participant_.agent && hovered_) fill = color(colors::kHover);
  painter.setPen(QPen(color(colors::kBorder), 1));
  painter.setBrush(fill);
  // Moves the outline half a pen width outwards. For a 32 px avatar the circle runs from 1 to 33
  // and the outline from 0.5 to 33.5, so the 1 px ring just fills the 34 px widget.
  painter.drawEllipse(circle.adjusted(-0.5, -0.5, 0.5, 0.5));
  // Text scales with the circle, 14 px at a diameter of 40: 32 gives 11.2, drawn at 11 px, and 24
  // gives 8.4, drawn at 8 px. The agent's glyph is 2 px larger before rounding, so 13 px at 32.
  const double letter = 14.0 * diameter_ / 40.0;
  if (participant_.agent) {
    paintGlyph(painter, circle, kBotIcon, int(letter + 2 + 0.5), color(colors::kForeground));
    return;
  }
  painter.setPen(hovered_ ? color(colors::kForeground) : color(colors::kPrimaryForeground));
  QFont font;
  font.setPixelSize(std::max(1, int(letter + 0.5)));
  font.setBold(true);
  painter.setFont(font);
  painter.drawText(circle, Qt::AlignCenter, participant_.initials);
}

// Makes the face first, then the menu items from the same list, and last the menu that wraps the
// face. Face and menu share menuController_: the face toggles it and the speaker rows close it.
TranscriptParticipantsButton::TranscriptParticipantsButton(std::vector<TranscriptParticipant> participants,
                                                           QWidget* parent)
    : QWidget(parent), participants_(std::move(participants)) {
  const int count = int(participants_.size());
  QPushButton* face = nullptr;
  if (count <= kMaxFaceAvatars) {
    face = new TranscriptAvatarFace(participants_, nullptr);
  } else {
    // The number is the count of all speakers, so four show as "+4".
    face = new QPushButton(glyphIcon(kUsersIcon), QStringLiteral("+%1").arg(count));
    setButtonVariant(face, "outline");
  }
  face_ = face;
  // Reacts to the press, not to the release that would complete a click.
  connect(face, &QPushButton::pressed, this, [this] { menuController_.toggle(); });

  MenuItems items;
  MenuItem heading;
  heading.build = [] {
    auto* label = new QLabel(QStringLiteral("Speakers"));
    label->setFont(pixelFont(14, QFont::Bold));
    label->setContentsMargins(14, 10, 14, 10);
    return label;
  };
  items.push_back(std::move(heading));
  for (const auto& participant : participants_) {
    MenuItem item;
    item.label = participant.name;
    // Copies the participant, so the row doesn't depend on the loop variable, but reaches the
    // controller through `this`; the button must therefore outlive the menu's use of this
    // function.
    item.build = [this, participant] { return new TranscriptSpeakerItem(participant, menuController_); };
    items.push_back(std::move(item));
  }
  CoordinatedMenuParams params;
  params.constraints.minWidth = 320;
  params.constraints.maxWidth = 320;
  params.estimatedMenuWidth = 320;
  // Uses the fixed 40 px height of a speaker row plus a constant 53: four speakers give 213. It
  // must follow if the row height changes.
  params.estimatedMenuHeight = 40.0 * count + 53;
  menu_ = new CoordinatedShadContextMenu(face, std::move(items), menuController_, params, this);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(menu_);
}

// Left to QWidget's destructor, the menu would be deleted as a child only after this class's
// members, the controller among them, were already destroyed.
TranscriptParticipantsButton::~TranscriptParticipantsButton() {
  // The menu refers to the controller; it goes first.
  delete menu_;
}

// Fills itself through a builder whose callback picks the empty state or the page from the current
// segments. Switching between the two makes a new widget, so the scroll position lasts only while
// the transcript keeps at least one segment.
TranscriptViewer::TranscriptViewer(VornDocumentPtr document, QWidget* parent)
    : QWidget(parent), document_(std::move(document)) {
  builder_ = fillWithChangeNotifierBuilder(this, document_, [this](QWidget* previous) -> QWidget* {
    const auto segments = transcriptSegments(*document_->root());
    if (segments.empty()) {
      if (auto* empty = dynamic_cast<TranscriptEmptyState*>(previous)) return empty;
      return new TranscriptEmptyState(nullptr);
    }
    // The cast gives null both on the first build, with no previous child, and when the empty
    // state was showing; either way a new page is made.
    auto* page = dynamic_cast<TranscriptPageView*>(previous);
    if (!page) page = new TranscriptPageView(nullptr);
    page->refresh(segments);
    return page;
  });
}

TranscriptViewer::~TranscriptViewer() = default;

// The page owns the views. A later refresh deletes those whose segments are gone, so the pointers
// should not be kept across document changes.
std::vector<TranscriptSegment*> TranscriptViewer::segmentViews() const {
  auto* page = dynamic_cast<TranscriptPageView*>(builder_->child());
  return page ? page->views_ : std::vector<TranscriptSegment*>{};
}

QString TranscriptViewer::headerDate() const {
  auto* page = dynamic_cast<TranscriptPageView*>(builder_->child());
  return page && page->header_ ? page->header_->date_ : QString();
}

QString TranscriptViewer::headerLine() const {
  auto* page = dynamic_cast<TranscriptPageView*>(builder_->child());
  return page && page->header_ ? page->header_->line_ : QString();
}

// Each refresh builds a new header with a new button, so ask again after a change. Null without
// speakers or while the empty state shows.
TranscriptParticipantsButton* TranscriptViewer::participantsButton() const {
  auto* page = dynamic_cast<TranscriptPageView*>(builder_->child());
  return page && page->header_ ? page->header_->button_ : nullptr;
}

bool TranscriptViewer::showsEmptyState() const {
  return dynamic_cast<TranscriptEmptyState*>(builder_->child()) != nullptr;
}

}  // namespace tandrel::studio
