#pragma once

// A stack of local history entries for one page: views that open something
// over the page (an image gallery, a viewer) push an entry, and a back
// navigation (Escape, the mouse's back button) removes the newest entry
// first instead of leaving the page. Removing an entry runs its callback,
// which closes what it stood for.
//
// The routed page holds one; `LocalHistory::of(view)` finds the nearest.
// While entries exist, Escape and the back button anywhere in the page's
// window pop the newest, unless a dialog or popup has them (it closes first).

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <vector>

class QWidget;

namespace tandrel::studio {

class LocalHistory final : public QObject {
public:
  class Entry;
  using EntryPtr = std::shared_ptr<Entry>;

  // Belongs to `host` (deleted with it; its entries go without callbacks).
  explicit LocalHistory(QWidget* host);
  ~LocalHistory() override;

  // The history of `view`'s nearest page that has one, or null.
  [[nodiscard]] static LocalHistory* of(const QWidget* view);

  // Pushes an entry whose removal calls `onRemove`.
  EntryPtr add(std::function<void()> onRemove);
  // Removes `entry` (wherever it is in the stack) and calls its callback;
  // an entry already removed does nothing.
  void remove(const EntryPtr& entry);
  // Removes the newest entry; false when there is none.
  bool pop();

  [[nodiscard]] bool isEmpty() const { return entries_.empty(); }
  [[nodiscard]] std::size_t size() const { return entries_.size(); }
  [[nodiscard]] QWidget* host() const { return host_; }

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  void watch(bool on);
  [[nodiscard]] bool isBackNavigation(QObject* watched, QEvent* event) const;

  QPointer<QWidget> host_;
  std::vector<EntryPtr> entries_;
  bool watching_ = false;
};

}  // namespace tandrel::studio
