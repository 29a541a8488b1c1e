/*
 * Stacks notices in a child widget of the window that is just large enough to hold them. showToast
 * builds a frame and stores it with its timer; the close button and the timer both end in dismiss,
 * which drops the entry. Each change to the list, and each resize of the window, goes through
 * layOut, which places the host and the toasts from scratch.
 */
#include "components/ui/toast.h"

#include "components/ui/glyph_icon.h"
#include "components/ui/studio_fonts.h"
#include "components/ui/studio_theme.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace tandrel::studio {
namespace {

constexpr int kToastWidth = 356;
constexpr int kMargin = 16;
constexpr int kGap = 8;

}  // namespace

// Looks among the window's direct children, so views sharing a window share one host. The window
// owns a newly made host.
ToastHost* ToastHost::of(QWidget* view) {
  QWidget* window = view ? view->window() : nullptr;
  if (!window) return nullptr;
  for (auto* child : window->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
    if (auto* host = dynamic_cast<ToastHost*>(child)) return host;
  }
  return new ToastHost(window);
}

ToastHost::ToastHost(QWidget* window) : QWidget(window) {
  setAttribute(Qt::WA_TransparentForMouseEvents, false);
  window->installEventFilter(this);
  hide();
}

void ToastHost::showToast(const Toast& toast) {
  auto* view = new QFrame(this);
  // Set before the frame is first shown, so its first polish already sees role and variant and no
  // re-polish is needed.
  view->setProperty("role", "toast");
  view->setProperty("variant", toast.variant == ToastVariant::destructive ? "destructive" : "primary");
  view->setAttribute(Qt::WA_StyledBackground);
  auto* row = new QHBoxLayout(view);
  row->setContentsMargins(16, 12, 8, 12);
  row->setSpacing(8);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  auto* title = new QLabel(toast.title);
  title->setProperty("role", "label");
  title->setWordWrap(true);
  texts->addWidget(title);
  if (!toast.description.isEmpty()) {
    auto* description = new QLabel(toast.description);
    description->setProperty("role", toast.variant == ToastVariant::destructive ? "small" : "muted");
    description->setWordWrap(true);
    texts->addWidget(description);
  }
  row->addLayout(texts, 1);
  auto* close = glyphButton(icons::kClose, 14, "icon-sm", QStringLiteral("Close"), QColor(colors::kMuted));
  row->addWidget(close, 0, Qt::AlignTop);
  // Becomes null when the frame is deleted, so a late click or timer does not reach a dead toast.
  QPointer<QFrame> guard(view);
  QObject::connect(close, &QPushButton::clicked, this, [this, guard] {
    if (guard) dismiss(guard);
  });
  Entry entry;
  entry.view = view;
  entry.timer = async::Timer::singleShot(std::chrono::duration_cast<async::Duration>(toast.duration),
                                         [self = QPointer<ToastHost>(this), guard] {
                                           if (self && guard) self->dismiss(guard);
                                         });
  entries_.push_back(std::move(entry));
  view->show();
  layOut();
  // layOut hides an empty host but never shows it again, so showing it is done here.
  QWidget::show();
  raise();
}

std::vector<QFrame*> ToastHost::toasts() const {
  std::vector<QFrame*> out;
  for (const auto& e : entries_) {
    if (e.view) out.push_back(e.view);
  }
  return out;
}

void ToastHost::dismiss(QFrame* toast) {
  auto it = std::find_if(entries_.begin(), entries_.end(), [toast](const Entry& e) { return e.view == toast; });
  if (it == entries_.end()) return;
  // Deletion is deferred because this can run inside the clicked signal of the toast's own close
  // button.
  if (it->view) it->view->deleteLater();
  if (it->view) it->view->hide();
  entries_.erase(it);
  layOut();
}

void ToastHost::layOut() {
  // Entries whose frame was deleted elsewhere go first; the loops below dereference every view.
  std::erase_if(entries_, [](const Entry& e) { return !e.view; });
  QWidget* window = parentWidget();
  if (!window || entries_.empty()) {
    hide();
    return;
  }
  // Narrow windows shrink the toasts: 1000 px wide gives 356, 300 px gives 268.
  const int width = std::min(kToastWidth, window->width() - 2 * kMargin);
  int total = 0;
  std::vector<int> heights;
  for (const auto& e : entries_) {
    // Wrapped text grows taller as the width shrinks, so the height is asked for at the final
    // width.
    const int h = e.view->hasHeightForWidth() ? e.view->heightForWidth(width) : e.view->sizeHint().height();
    heights.push_back(h);
    total += h;
  }
  total += kGap * int(entries_.size() - 1);
  // In a 1000 × 800 window, toasts 60 and 80 high total 148 with the gap, which puts the host at
  // (628, 636).
  setGeometry(window->width() - kMargin - width, window->height() - kMargin - total, width, total);
  int y = 0;
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    entries_[i].view->setGeometry(0, y, width, heights[i]);
    y += heights[i] + kGap;
  }
  raise();
}

bool ToastHost::eventFilter(QObject* watched, QEvent* event) {
  if (watched == parentWidget() && event->type() == QEvent::Resize) layOut();
  return QWidget::eventFilter(watched, event);
}

}  // namespace tandrel::studio
