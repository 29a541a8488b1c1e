/*
 * Shows the state of a ChatThreadListBinding as rows and turns taps and menu picks into creator
 * callbacks or binding requests. A binding change and a setParams() call both end in rebuild(),
 * which replaces the whole content with a progress view, an error text or a fresh list, so nothing
 * that must last may be kept in a row. A tap only reports the selection; the mark moves when the
 * creator hands it back through setParams(). Rename and delete are coroutines that wait for a
 * dialog, so they check alive_ before they touch the view again.
 */
#include "components/chat/thread/chat_thread_list_view.h"

#include "async/uncaught.h"
#include "components/chat/kit/lucide_svg_icon.h"
#include "components/ui/coordinated_context_menu.h"
#include "components/ui/dialog.h"
#include "components/ui/form.h"
#include "components/ui/nearest_ancestor.h"
#include "components/ui/page_views.h"
#include "components/ui/press_watcher.h"
#include "components/ui/studio_theme.h"
#include "components/ui/toast.h"
#include "core/errors.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include <utility>

namespace tandrel::chat {

namespace {

constexpr int kThreadMenuWidth = 160;
constexpr int kMenuEntryHeight = 40;
// Used for the menu button and for the empty slot of a row without one, so that the labels of both
// kinds of row end at the same place.
constexpr int kTrailingSlot = 32;

QColor rowForeground(bool selected) {
  return QColor(selected ? studio::colors::kForeground : studio::colors::kMuted);
}

// The row's menu: a borderless icon button that toggles a coordinated menu
// (one open menu in the whole application) with "Rename" and "Delete".
class ThreadListMenuButton final : public QWidget {
public:
  ThreadListMenuButton(std::function<void()> onRename, std::function<void()> onDelete, QWidget* parent = nullptr)
      : QWidget(parent) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* button = new QPushButton;
    button->setAccessibleName(QStringLiteral("Thread actions"));
    studio::setButtonVariant(button, "ghost");
    studio::setButtonSize(button, "icon");
    button->setFixedSize(kTrailingSlot, kTrailingSlot);
    button->setCursor(Qt::PointingHandCursor);
    button->setIcon(lucideSvgIcon(ChatThreadListView::kMenuIcon, QColor(studio::colors::kForeground)));
    button->setIconSize(QSize(16, 16));
    QObject::connect(button, &QPushButton::clicked, this, [this] { controller_.toggle(); });
    studio::MenuItems items;
    items.push_back(entry(QStringLiteral("Rename"), ChatThreadListView::kRenameIcon, std::move(onRename), false));
    items.push_back(entry(QStringLiteral("Delete"), ChatThreadListView::kDeleteIcon, std::move(onDelete), true));
    studio::CoordinatedMenuParams params;
    params.constraints.minWidth = kThreadMenuWidth;
    params.estimatedMenuWidth = kThreadMenuWidth;
    // Two entries of 40 pixels make 80; the factor has to follow the number of entries added
    // above.
    params.estimatedMenuHeight = kMenuEntryHeight * 2.0;
    layout->addWidget(new studio::CoordinatedShadContextMenu(button, std::move(items), controller_, params));
    setFixedSize(kTrailingSlot, kTrailingSlot);
  }
  // rebuild() can replace the row while its menu is open, so the menu is closed together with its
  // button.
  ~ThreadListMenuButton() override { controller_.close(); }

private:
  // An entry with the icon set's SVG icon: the menu closes first, then the
  // flow starts (its dialog must not open under the closing menu).
  studio::MenuItem entry(const QString& label, const char* icon, std::function<void()> action, bool destructive) {
    studio::MenuItem item;
    item.label = label;
    item.destructive = destructive;
    // A factory, not a finished widget: each call makes a new button from the captured copies,
    // which is why the action is copied into the click handler and not moved.
    item.build = [this, label, icon, action = std::move(action), destructive]() -> QWidget* {
      auto* button = new QPushButton(label);
      studio::setButtonVariant(button, "ghost");
      studio::setButtonSize(button, "menu-item");
      button->setFixedHeight(kMenuEntryHeight);
      button->setCursor(Qt::PointingHandCursor);
      button->setIcon(lucideSvgIcon(icon, QColor(destructive ? studio::colors::kDestructive : studio::colors::kForeground)));
      button->setIconSize(QSize(16, 16));
      if (destructive) button->setProperty("tone", "destructive");
      QPointer<ThreadListMenuButton> self(this);
      QObject::connect(button, &QPushButton::clicked, button, [self, action] {
        if (!self) return;
        self->controller_.close();
        // The zero delay lets the click handler return before the action runs. The owner is the
        // timer's context, so the action is dropped if the row is deleted in between.
        QTimer::singleShot(0, self.data(), [action] { async::runGuarded(action, "thread list menu"); });
      });
      return button;
    };
    return item;
  }

  studio::PopoverController controller_;
};

}  // namespace

// ---- Row

ChatThreadListRow::ChatThreadListRow(const QString& label, bool selected, const QString& icon,
                                     std::function<void()> onTap, QWidget* trailing, QWidget* parent)
    : QWidget(parent), label_(label), selected_(selected), onTap_(std::move(onTap)), trailing_(trailing) {
  setCursor(Qt::PointingHandCursor);
  setMinimumHeight(32);
  setAccessibleName(label);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(8, 0, 0, 0);
  layout->setSpacing(8);
  auto* iconView = new LucideSvgView(icon, 14, 18);
  iconView->setColor(rowForeground(selected));
  icon_ = iconView;
  layout->addWidget(icon_);
  text_ = new QLabel;
  // Lets clicks on the text reach the row, which handles the release itself.
  text_->setAttribute(Qt::WA_TransparentForMouseEvents);
  QFont font = text_->font();
  font.setWeight(selected ? QFont::DemiBold : QFont::Medium);
  text_->setFont(font);
  // 600 and 500 are the same weights as DemiBold and Medium above; change them together, since
  // elide() measures with the label's font.
  text_->setStyleSheet(QStringLiteral("color: %1; font-weight: %2;")
                           .arg(rowForeground(selected).name(), selected ? QStringLiteral("600") : QStringLiteral("500")));
  text_->setMinimumWidth(0);
  // Ignored leaves the text's own width out of the layout, so a long name cannot widen the list;
  // elide() cuts it to the width that is left.
  text_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  layout->addWidget(text_, 1);
  if (!trailing_) {
    trailing_ = nullptr;
    auto* slot = new QWidget;
    slot->setFixedSize(kTrailingSlot, kTrailingSlot);
    layout->addWidget(slot);
  } else {
    layout->addWidget(trailing_);
  }
  elide();
}

// The cast holds because the constructor stores nothing but a LucideSvgView in icon_.
QString ChatThreadListRow::iconName() const { return static_cast<LucideSvgView*>(icon_)->name(); }

void ChatThreadListRow::tap() {
  if (onTap_) async::runGuarded(onTap_, "thread list row");
}

void ChatThreadListRow::paintEvent(QPaintEvent*) {
  if (!selected_) return;
  async::runGuarded([&] {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 8, 8);
    painter.fillPath(path, QColor(studio::colors::kSelection));
  }, "thread list row paint");
}

void ChatThreadListRow::mouseReleaseEvent(QMouseEvent* event) {
  // A release outside the row does not count, so dragging off it before letting go cancels the
  // tap.
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
    // Accepted before tap(), because the tap may make the creator call setParams(), which replaces
    // the rows; the handler uses nothing of this row afterwards.
    event->accept();
    tap();
    return;
  }
  QWidget::mouseReleaseEvent(event);
}

void ChatThreadListRow::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  elide();
}

void ChatThreadListRow::elide() {
  const int width = std::max(0, text_->width());
  // Cuts from label_ and not from the text on show, so a row that grows wider gets back what a
  // narrower one lost. With no width yet, the full label is set.
  text_->setText(width > 0 ? QFontMetrics(text_->font()).elidedText(label_, Qt::ElideRight, width) : label_);
}

// ---- View

ChatThreadListView::ChatThreadListView(ChatThreadListViewParams params, QWidget* parent)
    : QWidget(parent), params_(std::move(params)), layout_(new QVBoxLayout(this)) {
  // The binding takes the client by reference, so a null one has to be stopped before it is
  // dereferenced below.
  if (!params_.chatClient) throw ArgumentError("chatClient", "a thread list needs a chat client");
  layout_->setContentsMargins(0, 0, 0, 0);
  binding_ = std::make_unique<ChatThreadListBinding>(params_.room, *params_.chatClient, params_.path);
  changes_ = binding_->addListener([this] { rebuild(); });
  // The first content is built by hand and does not wait for the binding to report a change.
  rebuild();
}

ChatThreadListView::~ChatThreadListView() {
  // Expires the weak pointers first, so that a flow still waiting for its dialog stops when it
  // resumes; then the listener, which calls rebuild(), is cancelled before the members are
  // destroyed.
  alive_.reset();
  changes_.cancel();
}

void ChatThreadListView::setParams(ChatThreadListViewParams params) {
  // Checked before anything is assigned, so a throw leaves the old parameters and the binding as
  // they were.
  if (!params.chatClient) throw ArgumentError("chatClient", "a thread list needs a chat client");
  // Has to be compared before params_ is overwritten.
  const bool generationChanged = params.newThreadGeneration != params_.newThreadGeneration;
  params_ = std::move(params);
  binding_->update(params_.room, *params_.chatClient, params_.path);
  // Only a reset with a thread still selected needs reporting. Going from generation 3 to 4 with
  // the path "a" reports a new thread; with a blank path there is no selection to drop.
  if (generationChanged && normalizedSelectedThreadPath(params_.selectedThreadPath)) {
    // After the frame: the creator is in the middle of building it.
    studio::afterNextFrame(this, [this] { selectNewThread(); });
  }
  rebuild();
}

void ChatThreadListView::paintEvent(QPaintEvent*) {
  // A card of its own, so the list reads apart from the thread beside it.
  async::runGuarded([&] {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // The half-pixel inset puts the one-pixel border on whole pixels and keeps its outer half from
    // being cut off at the widget's edge.
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    painter.fillPath(path, QColor(studio::colors::kCard));
    painter.setPen(QColor(studio::colors::kBorder));
    painter.drawPath(path);
  }, "thread list paint");
}

// content_ is whatever rebuild() put there last, so the cast gives null while an error or the list
// is shown.
QWidget* ChatThreadListView::progress() const { return dynamic_cast<studio::CenteredProgress*>(content_.data()); }

QLabel* ChatThreadListView::errorLabel() const {
  if (auto* text = dynamic_cast<studio::CenteredText*>(content_.data())) return text->findChild<QLabel*>();
  return nullptr;
}

QLabel* ChatThreadListView::emptyLabel() const {
  return content_ ? content_->findChild<QLabel*>(QStringLiteral("emptyThreads")) : nullptr;
}

ChatThreadListRow* ChatThreadListView::newThreadRow() const {
  return content_ ? studio::findDescendant<ChatThreadListRow>(content_, QStringLiteral("newThread")) : nullptr;
}

std::vector<ChatThreadListRow*> ChatThreadListView::threadRows() const {
  std::vector<ChatThreadListRow*> rows;
  if (!content_) return rows;
  for (auto* row : studio::findDescendants<ChatThreadListRow>(content_)) {
    // The "New thread" row is of the same type, so only the object name tells the two apart.
    if (row->objectName() == u"thread") rows.push_back(row);
  }
  return rows;
}

void ChatThreadListView::rebuild() {
  QWidget* next = nullptr;
  // The order is the priority: loading hides an error that is still held, and an error hides the
  // entries.
  if (binding_->loading()) {
    next = new studio::CenteredProgress;
  } else if (binding_->loadError()) {
    next = new studio::CenteredText(QStringLiteral("Unable to load threads: ") +
                                    QString::fromStdString(threadListErrorText(binding_->loadError())));
  } else {
    next = buildList();
  }
  studio::swapChild(layout_, content_, next);
}

QWidget* ChatThreadListView::buildList() {
  const auto entries = binding_->entries();
  const auto selected = normalizedSelectedThreadPath(params_.selectedThreadPath);
  // A selected path that is not among the entries counts as no selection here. With "t9" selected
  // and only "t1" and "t2" listed, the "New thread" row gets the mark, so one row is marked even
  // then.
  const bool anySelected =
      selected && std::any_of(entries.begin(), entries.end(), [&](const auto& e) { return e.path == *selected; });

  auto* column = new QWidget;
  auto* layout = new QVBoxLayout(column);
  layout->setContentsMargins(6, 6, 6, 6);
  layout->setSpacing(2);
  auto* newRow = new ChatThreadListRow(QStringLiteral("New thread"), !anySelected,
                                       !anySelected ? kSelectedIcon : kNewThreadIcon, [this] { selectNewThread(); });
  // newThreadRow(), emptyLabel() and threadRows() find their widgets by the object names set in
  // this method, so both sides must change together.
  newRow->setObjectName(QStringLiteral("newThread"));
  layout->addWidget(newRow);
  if (entries.empty()) {
    auto* empty = new QLabel(QStringLiteral("No threads yet"));
    empty->setObjectName(QStringLiteral("emptyThreads"));
    empty->setAlignment(Qt::AlignCenter);
    studio::setTextStyle(empty, "muted");
    layout->addWidget(empty);
  }
  for (const auto& entry : entries) {
    const bool isSelected = selected && entry.path == *selected;
    // The menu's handlers hold the view as a bare pointer and run later, so they test this first.
    // They copy the entry, because the list it comes from is local to this call.
    const std::weak_ptr<char> alive = alive_;
    auto* menu = new ThreadListMenuButton(
        [this, alive, entry] {
          if (!alive.expired()) runFlow(renameThread(entry), QStringLiteral("Unable to rename thread"));
        },
        [this, alive, entry] {
          if (!alive.expired()) runFlow(deleteThread(entry), QStringLiteral("Unable to delete thread"));
        });
    auto* row = new ChatThreadListRow(QString::fromStdString(entry.name), isSelected,
                                      isSelected ? kSelectedIcon : kThreadIcon, [this, entry] { selectThread(entry); },
                                      menu);
    row->setObjectName(QStringLiteral("thread"));
    row->setProperty("threadPath", QString::fromStdString(entry.path));
    layout->addWidget(row);
  }
  // Takes the spare height, so that a short list stays at the top instead of spreading out.
  layout->addStretch(1);

  auto* scroll = new QScrollArea;
  scroll->setFrameShape(QFrame::NoFrame);
  // Fits the column to the viewport's width; with the horizontal bar off, long names are elided
  // and not scrolled.
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setWidget(column);
  scroll->viewport()->setAutoFillBackground(false);
  // setWidget() switches this on for its widget, so it is cleared after that call; a filled column
  // would cover the card drawn in paintEvent().
  column->setAutoFillBackground(false);
  return scroll;
}

void ChatThreadListView::selectNewThread() {
  // Copies: the creator may give new parameters from inside a callback.
  auto onPath = params_.onSelectedThreadPathChanged;
  auto onSelected = params_.onThreadSelected;
  if (onPath) onPath(std::nullopt);
  if (onSelected) onSelected(std::nullopt, std::nullopt);
}

void ChatThreadListView::selectThread(const ThreadListEntry& entry) {
  auto onPath = params_.onSelectedThreadPathChanged;
  auto onSelected = params_.onThreadSelected;
  if (onPath) onPath(entry.path);
  if (onSelected) onSelected(entry.path, entry.name);
}

void ChatThreadListView::runFlow(async::Future<void> flow, const QString& failureTitle) {
  QPointer<ChatThreadListView> self(this);
  // Success needs no handling here, as the rows follow the binding through its listener. A failure
  // may arrive after the view is gone, hence the guarded pointer; without a toast host above the
  // view, nothing is shown.
  flow.then(this, [] {}, [self, failureTitle](std::exception_ptr error) {
    if (!self) return;
    if (auto* host = studio::ToastHost::of(self)) {
      studio::Toast toast;
      toast.variant = studio::ToastVariant::destructive;
      toast.title = failureTitle;
      toast.description = QString::fromStdString(failureTextForm(error));
      host->showToast(toast);
    }
  });
}

// The entry is taken by value so that it lives in the coroutine's frame across the waits, even
// when a rebuild replaces the row it came from.
async::Task<void> ChatThreadListView::renameThread(ThreadListEntry entry) {
  const std::weak_ptr<char> alive = alive_;
  auto dialog = showRenameDialog(QString::fromStdString(entry.name));
  const QVariant result = co_await dialog;
  if (alive.expired()) co_return;
  // An invalid result is passed on as no name at all. threadRenameTarget() compares the answer
  // with the old name, and when it yields nothing the flow ends without a request.
  const auto name = threadRenameTarget(result.isValid() ? std::optional<QString>(result.toString()) : std::nullopt,
                                       entry.name);
  if (!name) co_return;
  auto renaming = binding_->rename(entry.path, *name);
  // A failed request throws here and leaves the coroutine, which is how it reaches the toast in
  // runFlow().
  co_await renaming;
}

async::Task<void> ChatThreadListView::deleteThread(ThreadListEntry entry) {
  const std::weak_ptr<char> alive = alive_;
  auto asking = confirmDeleteThread(QString::fromStdString(entry.name));
  const QVariant answer = co_await asking;
  // An invalid QVariant converts to false, so only the true sent by the "Delete" button goes on to
  // the request.
  if (alive.expired() || !answer.toBool()) co_return;
  auto removing = binding_->remove(entry.path);
  co_await removing;
  if (alive.expired()) co_return;
  // Reads the selection after the wait, since it may have moved to another thread meanwhile; only
  // the deleted thread's own selection is reset. No selection never equals a path.
  if (normalizedSelectedThreadPath(params_.selectedThreadPath) == entry.path) selectNewThread();
}

async::Future<QVariant> ChatThreadListView::showRenameDialog(const QString& currentName) {
  auto* dialog = new studio::Dialog(this);
  dialog->setTitle(QStringLiteral("Rename thread"));
  dialog->setDescription(QStringLiteral("Use a short, descriptive name."));
  auto* form = new studio::Form;
  form->setMaximumWidth(360);
  auto* field = new studio::TextFormField(QStringLiteral("name"), QStringLiteral("Name"));
  field->setValue(currentName.toStdString());
  field->setValidator([](const Json& value) {
    // A value that is not a string is checked as if the field were empty.
    return threadNameError(value.is_string() ? QString::fromStdString(value.get<std::string>()) : QString());
  });
  form->setContent(field);
  dialog->setBody(form);
  QPointer<studio::Dialog> guard(dialog);
  // Shared by the Return key and the "Save" button. The guard is tested before form and field,
  // which are bare pointers, and a failed validation leaves the dialog open.
  const auto submit = [guard, form, field] {
    if (!guard || !form->validate()) return;
    const Json value = field->value();
    // The trimmed text is the dialog's result: "  Plans " comes back as "Plans".
    guard->finish(QString::fromStdString(value.is_string() ? value.get<std::string>() : std::string()).trimmed());
  };
  QObject::connect(field->lineEdit(), &QLineEdit::returnPressed, dialog, submit);
  dialog->addAction(QStringLiteral("Cancel"), "outline", [guard] {
    if (guard) guard->dismiss();
  });
  dialog->addAction(QStringLiteral("Save"), "primary", submit);
  auto result = dialog->open();
  // After the frame: the menu that started the flow hands the focus back
  // to its trigger as it closes.
  QPointer<QLineEdit> line(field->lineEdit());
  // Runs twice, at once and after the next frame, so it must bear repeating; the field may be gone
  // by the second run.
  const auto focus = [line] {
    if (!line) return;
    line->setFocus(Qt::OtherFocusReason);
    line->selectAll();
  };
  focus();
  studio::afterNextFrame(line, focus);
  return result;
}

async::Future<QVariant> ChatThreadListView::confirmDeleteThread(const QString& name) {
  auto* dialog = new studio::Dialog(this);
  dialog->setTitle(QStringLiteral("Delete thread"));
  dialog->setDescription(QStringLiteral("Delete \"%1\"?").arg(name));
  QPointer<studio::Dialog> guard(dialog);
  dialog->addAction(QStringLiteral("Cancel"), "outline", [guard] {
    // Both buttons answer with a bool, which deleteThread() reads back through toBool().
    if (guard) guard->finish(false);
  });
  dialog->addAction(QStringLiteral("Delete"), "destructive", [guard] {
    if (guard) guard->finish(true);
  });
  return dialog->open();
}

}  // namespace tandrel::chat
