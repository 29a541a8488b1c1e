/*
 * Shows the tools of several toolkits as a grid of cards that the user can narrow by toolkit and
 * by fuzzy search, and opens a tool's schemas or its invocation from there. The picker sorts all
 * tools once into a list of index pairs. A search or a tick only changes the filter state, after
 * which the cards are built anew from the tools that pass both filters and handed to the grid. The
 * grid derives columns, card size and its own height from the width it gets. Both dialog functions
 * return a future that completes once their dialog has closed.
 */
#include "tandrel_studio/rooms/tools/pick_tools_dialog.h"

#include "components/ui/badge.h"
#include "components/ui/dialog.h"
#include "components/ui/glyph_icon.h"
#include "components/ui/studio_fonts.h"
#include "components/ui/studio_theme.h"
#include "session/utils/fuzzy_search.h"
#include "tandrel_studio/rooms/tools/room_tools.h"
#include "tandrel_studio/rooms/tools/tool_input_modes.h"
#include "tandrel_studio/rooms/tools/tool_invocation_dialog.h"

#include <QCheckBox>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace tandrel::studio {

// Lays the cards out in rows: as many as fit at most 350 px wide, 10 px
// apart both ways, each 1.25 times as wide as high.
class ToolCardGrid final : public QWidget {
public:
  // The column count is rounded up against this width, so cards shrink below it instead of growing
  // past it.
  static constexpr int kMaxCardWidth = 350;
  static constexpr int kGap = 10;

  using QWidget::QWidget;

  // Takes ownership by making each card a child of the grid. The previous cards are scheduled for
  // deletion, so a card from an earlier call must not be passed in again.
  void setCards(std::vector<QWidget*> cards) {
    for (auto* card : cards_) card->deleteLater();
    cards_ = std::move(cards);
    for (auto* card : cards_) {
      card->setParent(this);
      // Qt hides a widget when its parent changes, so each card has to be shown explicitly.
      card->show();
    }
    // New cards alone cause no resize event, so the positions are set here.
    layOut();
  }
  [[nodiscard]] const std::vector<QWidget*>& cards() const { return cards_; }

  [[nodiscard]] bool hasHeightForWidth() const override { return true; }
  // Uses the same geometry as layOut(), so the height promised to the parent layout is the height
  // the rows take up.
  [[nodiscard]] int heightForWidth(int width) const override { return geometryFor(width).second; }
  [[nodiscard]] QSize sizeHint() const override { return {kMaxCardWidth, heightForWidth(std::max(width(), kMaxCardWidth))}; }

protected:
  void resizeEvent(QResizeEvent* event) override {
    QWidget::resizeEvent(event);
    layOut();
  }

private:
  // The card width and the grid's height at `width`.
  [[nodiscard]] std::pair<int, int> geometryFor(int width) const {
    // At width 800 this is ceil(810 / 360) = 3 columns, so each card is (800 - 20) / 3 = 260 wide
    // and 208 high. Seven cards then need 3 rows and 3 * 208 + 2 * 10 = 644 px. The added gap
    // makes up for the last column having none after it.
    const int columns = std::max(1, int(std::ceil(double(width + kGap) / double(kMaxCardWidth + kGap))));
    const int cardWidth = std::max(1, (width - kGap * (columns - 1)) / columns);
    const int cardHeight = int(cardWidth / 1.25);
    const int rows = (int(cards_.size()) + columns - 1) / columns;
    // Without cards the height is 0; the plain formula would give one negative gap.
    return {cardWidth, rows == 0 ? 0 : rows * cardHeight + (rows - 1) * kGap};
  }

  void layOut() {
    const int w = width();
    // Has to stay the same formula as in geometryFor(), or the rows placed here would not fit the
    // height computed there.
    const int columns = std::max(1, int(std::ceil(double(w + kGap) / double(kMaxCardWidth + kGap))));
    const auto [cardWidth, height] = geometryFor(w);
    const int cardHeight = int(cardWidth / 1.25);
    for (std::size_t i = 0; i < cards_.size(); ++i) {
      const int row = int(i) / columns;
      const int column = int(i) % columns;
      cards_[i]->setGeometry(column * (cardWidth + kGap), row * (cardHeight + kGap), cardWidth, cardHeight);
    }
    // The scroll area resizes its content to the viewport, so this minimum is what makes the
    // content taller than the viewport and brings up the scroll bar.
    setMinimumHeight(height);
  }

  std::vector<QWidget*> cards_;
};

namespace {

QString lowerTitle(const ToolDescription& tool) { return QString::fromStdString(tool.title).toLower(); }

// A missing spec and a spec without a schema are shown alike, as an object whose only member is
// the note.
QString schemaText(const std::optional<ToolContentSpec>& spec, const char* note) {
  const Json schema = spec && spec->schema() ? *spec->schema() : Json{{"note", note}};
  // Bytes that are not valid UTF-8 are replaced; the default handler would throw.
  return QString::fromStdString(schema.dump(2, ' ', false, Json::error_handler_t::replace));
}

QLabel* monospaced(const QString& text) {
  auto* label = new QLabel(text);
  QFont font(kCodeFontFamily);
  // If the family is not installed, the hint makes Qt look for another fixed-width face, which
  // keeps the JSON indentation aligned.
  font.setStyleHint(QFont::Monospace);
  font.setPixelSize(13);
  label->setFont(font);
  label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  return label;
}

// The ignored width policy and the minimum of 1 px let the card be narrower than the text. The
// label then cuts the line off, and the tooltip holds the whole of it.
QLabel* elidedLine(const QString& text) {
  auto* label = new QLabel;
  label->setToolTip(text);
  label->setText(text);
  label->setMinimumWidth(1);
  label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
  return label;
}


// Returns a card without a parent; the grid adopts it in setCards(). The button handlers hold
// copies of the toolkit and the tool, so they don't depend on the picker's own list.
QWidget* buildToolCard(QWidget* context, RoomClient& client, const ToolkitDescription& toolkit,
                       const ToolDescription& tool) {
  auto* card = new QFrame;
  card->setObjectName("toolCard");
  // The selector names this one object, so the border and background don't spread to the labels
  // and buttons inside the card.
  card->setStyleSheet(QStringLiteral("#toolCard { background: %1; border: 1px solid %2; border-radius: 8px; }")
                          .arg(colors::kCard, colors::kBorder));
  auto* column = new QVBoxLayout(card);
  column->setContentsMargins(14, 12, 14, 12);
  column->setSpacing(6);
  auto* badgeRow = new QHBoxLayout;
  badgeRow->addWidget(new Badge(QString::fromStdString(toolkit.title().value_or("")), "secondary"));
  badgeRow->addStretch(1);
  column->addLayout(badgeRow);
  auto* title = new QLabel(QString::fromStdString(tool.title));
  title->setObjectName("toolCardTitle");
  QFont bold = title->font();
  bold.setBold(true);
  title->setFont(bold);
  column->addWidget(title);
  auto* description = new QLabel(QString::fromStdString(tool.description));
  description->setObjectName("toolCardDescription");
  description->setWordWrap(true);
  description->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  setTextStyle(description, "muted");
  // Six lines at most; the rest is cut.
  description->setMaximumHeight(QFontMetrics(description->font()).lineSpacing() * 6);
  description->setToolTip(QString::fromStdString(tool.description));
  column->addWidget(description, 1);
  column->addWidget(elidedLine("Input: " + _toolContentTypeLabel(tool.inputSpec)));
  column->addWidget(elidedLine("Output: " + _toolContentTypeLabel(tool.outputSpec)));
  auto* buttons = new QHBoxLayout;
  auto* info = new QPushButton(glyphIcon(icons::kInfo), "Info");
  setButtonVariant(info, "secondary");
  setButtonSize(info, "sm");
  QObject::connect(info, &QPushButton::clicked, card, [context, toolkit, tool] {
    showToolInfoDialog(context, toolkit, tool).ignore();
  });
  auto* invoke = new QPushButton(glyphIcon(icons::kPlay, color(colors::kPrimaryForeground)), "Invoke");
  setButtonVariant(invoke, "primary");
  setButtonSize(invoke, "sm");
  // The page is held weakly, and a click after it has gone does nothing. The client is held by
  // reference and has to outlive the card.
  QObject::connect(invoke, &QPushButton::clicked, card, [context = QPointer<QWidget>(context), &client, toolkit, tool] {
    if (context) invokeTool(context, client, tool, toolkit).ignore();
  });
  buttons->addWidget(info);
  buttons->addWidget(invoke);
  buttons->addStretch(1);
  column->addLayout(buttons);
  return card;
}

}  // namespace

// Builds the search field and toolkit boxes on the left and the scrolling grid on the right. The
// grid is created near the end, so nothing before that may change the search text or tick a box:
// both handlers rebuild the cards through grid_.
PickToolsDialog::PickToolsDialog(QWidget* context, RoomClient& client, std::vector<ToolkitDescription> toolkits,
                                 QWidget* parent)
    : QWidget(parent), context_(context), client_(client), toolkits_(std::move(toolkits)), searchField_(new QLineEdit) {
  // Tools are kept as index pairs: toolkits with 2 and 1 tools give (0,0), (0,1) and (1,0). The
  // pairs hold good only as long as toolkits_ keeps its order and content.
  for (std::size_t k = 0; k < toolkits_.size(); ++k) {
    for (std::size_t t = 0; t < toolkits_[k].tools().size(); ++t) allTools_.emplace_back(k, t);
  }
  // By title in lower case, code by code (QString's order is by UTF-16 unit).
  std::stable_sort(allTools_.begin(), allTools_.end(), [this](const ToolRef& a, const ToolRef& b) {
    // Lowering first puts "apple" before "Zip", which a plain comparison would reverse because
    // capitals have smaller codes. Tools with equal titles keep the order of their toolkits.
    return QString::compare(lowerTitle(toolAt(a)), lowerTitle(toolAt(b)), Qt::CaseSensitive) < 0;
  });

  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(12);
  auto* left = new QFrame;
  left->setObjectName("toolkitColumn");
  left->setStyleSheet(QStringLiteral("#toolkitColumn { border: 1px solid %1; border-radius: 8px; }").arg(colors::kBorder));
  left->setFixedWidth(250);
  auto* leftColumn = new QVBoxLayout(left);
  leftColumn->setContentsMargins(10, 10, 10, 10);
  searchField_->setPlaceholderText("Search...");
  searchField_->setObjectName("toolSearchField");
  // textChanged also fires when the text is set by code, so the cards follow the field in that
  // case too.
  connect(searchField_, &QLineEdit::textChanged, this, [this](const QString& text) { search(text); });
  leftColumn->addWidget(searchField_);
  auto* boxes = new QWidget;
  auto* boxColumn = new QVBoxLayout(boxes);
  boxColumn->setContentsMargins(0, 4, 0, 4);
  for (std::size_t k = 0; k < toolkits_.size(); ++k) {
    auto* box = new QCheckBox(QStringLiteral("%1 (%2)")
                                  .arg(QString::fromStdString(toolkits_[k].title().value_or("")))
                                  .arg(toolkits_[k].tools().size()));
    box->setObjectName("toolkitBox");
    // The box's new state is not needed. Boxes start unticked and the signal comes once per
    // change, so flipping the entry in the set keeps both in step.
    connect(box, &QCheckBox::toggled, this, [this, k](bool) { toggleToolkit(k); });
    boxColumn->addWidget(box);
  }
  boxColumn->addStretch(1);
  auto* boxScroll = new QScrollArea;
  boxScroll->setWidgetResizable(true);
  boxScroll->setFrameShape(QFrame::NoFrame);
  boxScroll->setWidget(boxes);
  leftColumn->addWidget(boxScroll, 1);
  auto* addMore = new QPushButton("Add More...");
  setButtonVariant(addMore, "secondary");
  connect(addMore, &QPushButton::clicked, this, [this] {
    // Copied into locals because the continuation below runs after the dialog has closed, when
    // this picker may no longer exist.
    QPointer<QWidget> context = context_;
    RoomClient& client = client_;
    if (auto* dialog = Dialog::of(this)) {
      // The picker goes first; the call-agent dialog then opens on its own.
      dialog->open().then([context, &client](const QVariant&) {
        if (context) showCallToolsDialog(context, client).ignore();
      });
      // Comes after the continuation is attached, so that closing the picker finds it in place.
      dialog->dismiss();
    } else if (context) {
      showCallToolsDialog(context, client).ignore();
    }
  });
  leftColumn->addWidget(addMore);
  row->addWidget(left);

  grid_ = new ToolCardGrid;
  auto* scroll = new QScrollArea;
  scroll->setObjectName("toolCardScroll");
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  // The grid fits its columns to any width, so there is nothing to scroll sideways.
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* holder = new QWidget;
  auto* holderColumn = new QVBoxLayout(holder);
  holderColumn->setContentsMargins(0, 0, 0, 0);
  holderColumn->addWidget(grid_);
  // Takes up the spare height, so a few rows stay at the top of the viewport.
  holderColumn->addStretch(1);
  scroll->setWidget(holder);
  row->addWidget(scroll, 1);
  rebuildCards();
}

// Searches the tools of all toolkits, ticked or not, so that ticking a box later needs no new
// search.
void PickToolsDialog::search(const QString& text) {
  // If only spaces were typed, the query is empty and shownTools() ignores the matches altogether.
  query_ = text.trimmed();
  matchedTools_.clear();
  std::vector<SearchItem<ToolRef>> candidates;
  for (std::size_t k = 0; k < toolkits_.size(); ++k) {
    for (std::size_t t = 0; t < toolkits_[k].tools().size(); ++t) {
      const auto& tool = toolkits_[k].tools()[t];
      // The spaces between the parts keep the last word of one from running into the first of the
      // next.
      candidates.push_back({QString::fromStdString(tool.title + "  " + tool.description + "  " + tool.name), {k, t}});
    }
  }
  // The scores are dropped: the matches only decide which cards appear, while their order stays
  // that of the titles.
  for (const auto& [item, score] : fuzzyMultiWordSearch(text, candidates)) matchedTools_.insert(item.value);
  rebuildCards();
}

void PickToolsDialog::toggleToolkit(std::size_t toolkit) {
  // erase() returns 0 if the toolkit was not ticked, and only then is it inserted.
  if (!tickedToolkits_.erase(toolkit)) tickedToolkits_.insert(toolkit);
  rebuildCards();
}

// A tool has to pass both filters, and an empty filter lets everything through. With toolkit 1
// ticked and a query matching (0,2) and (1,0), only (1,0) is shown.
std::vector<ToolRef> PickToolsDialog::shownTools() const {
  std::vector<ToolRef> shown;
  for (const auto& ref : allTools_) {
    if (!tickedToolkits_.empty() && !tickedToolkits_.contains(ref.first)) continue;
    if (!query_.isEmpty() && !matchedTools_.contains(ref)) continue;
    shown.push_back(ref);
  }
  return shown;
}

void PickToolsDialog::rebuildCards() {
  std::vector<QWidget*> cards;
  for (const auto& ref : shownTools()) cards.push_back(buildToolCard(context_, client_, toolkits_[ref.first], toolAt(ref)));
  grid_->setCards(std::move(cards));
}

async::Future<void> showToolInfoDialog(QWidget* context, const ToolkitDescription& toolkit, const ToolDescription& tool) {
  auto* dialog = new Dialog(context);
  dialog->setObjectName("toolInfoDialog");
  dialog->setTitle("Tool Developer Info");
  dialog->setExtent(700);
  dialog->setBarrierDismissible(false);
  // The label reads its text as HTML, so a type such as List<int> would lose its brackets unless
  // they are escaped.
  auto code = [](const QString& text) { return "<code>" + text.toHtmlEscaped() + "</code>"; };
  auto* description = new QLabel(
      "Use this metadata when integrating toolkit calls.<br><br><b>Toolkit:</b>&nbsp;&nbsp;" + code(QString::fromStdString(toolkit.name())) +
      "&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;<b>Tool:</b>&nbsp;&nbsp;" + code(QString::fromStdString(tool.name)) +
      "<br><br><b>Input Type:</b>&nbsp;&nbsp;" + code(_toolContentTypeLabel(tool.inputSpec)) +
      "<br><b>Output Type:</b>&nbsp;" + code(_toolContentTypeLabel(tool.outputSpec)) + "<br>");
  description->setObjectName("toolInfoDescription");
  description->setTextFormat(Qt::RichText);
  description->setWordWrap(true);
  description->setTextInteractionFlags(Qt::TextSelectableByMouse);
  auto* body = new QWidget;
  auto* bodyColumn = new QVBoxLayout(body);
  bodyColumn->setContentsMargins(0, 0, 0, 0);
  bodyColumn->addWidget(description);
  auto* list = new QWidget;
  auto* listColumn = new QVBoxLayout(list);
  auto addSection = [&](const char* title, const QString& text) {
    auto* heading = new QLabel(title);
    setTextStyle(heading, "label");
    listColumn->addWidget(heading);
    auto* schema = monospaced(text);
    schema->setObjectName("toolInfoSchema");
    listColumn->addWidget(schema);
  };
  addSection("Input Schema", schemaText(tool.inputSpec, "No input schema"));
  addSection("Output Schema", schemaText(tool.outputSpec, "No output schema"));
  listColumn->addStretch(1);
  auto* scroll = new QScrollArea;
  scroll->setWidgetResizable(true);
  scroll->setWidget(list);
  // Long schemas scroll inside this height instead of stretching the dialog.
  scroll->setMaximumHeight(380);
  scroll->setStyleSheet(QStringLiteral("QScrollArea { background: %1; border: 1px solid %2; border-radius: 8px; }")
                            .arg(colors::kCard, colors::kBorder));
  bodyColumn->addWidget(scroll, 1);
  dialog->setBody(body);
  dialog->addAction("OK", "primary", [dialog] { dialog->finish(true); });
  return dialog->open().then([](const QVariant&) {});
}

async::Future<void> showPickToolsDialog(QWidget* context, RoomClient& client, const QString& title,
                                        std::vector<ToolkitDescription> toolkits) {
  auto* dialog = new Dialog(context);
  dialog->setObjectName("pickToolsDialog");
  dialog->setTitle(title.isEmpty() ? QStringLiteral("View tools") : title);
  dialog->setDescription("Browse the Tandrel toolkits currently joined to the room");
  dialog->setBarrierDismissible(false);
  // The window less 50 px on every side.
  QWidget* window = context ? context->window() : nullptr;
  // A window of 1280 x 800 gives 1180 x 700, hence an extent of 1180 and a picker at least 550
  // high. One of 350 x 300 gives 250 x 200, and the lower bounds of 300 and 200 apply. Without a
  // context the fixed size stands in for the window.
  const QSize area = window ? window->size() - QSize(100, 100) : QSize(900, 700);
  dialog->setExtent(std::max(300, area.width()));
  auto* picker = new PickToolsDialog(context, client, std::move(toolkits));
  picker->setMinimumHeight(std::max(200, area.height() - 150));
  dialog->setBody(picker);
  dialog->addAction("OK", "primary", [dialog] { dialog->finish(true); });
  return dialog->open().then([](const QVariant&) {});
}

}  // namespace tandrel::studio
