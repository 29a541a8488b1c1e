/*
 * Shows a user's e-mail in a cell and fetches the profiles behind it, at most kMaxInFlight at
 * once. On a cache miss a cell calls request, which queues the id; pump sends queued ids, and
 * finished caches the answer, calls the waiting cells and then pump again. Waiters are not handed
 * the profile but read it from the cache. No locks are taken, so everything must run on one
 * thread.
 */
#include "tandrel_studio/accounts/user_name.h"

#include "tandrel_studio/shell/elided_label.h"

#include <QHBoxLayout>

#include <algorithm>

namespace tandrel::studio {

UserProfiles& UserProfiles::shared() {
  static UserProfiles profiles;
  return profiles;
}

const Json* UserProfiles::cached(const std::string& userId) const {
  const auto it = cache_.find(userId);
  return it == cache_.end() ? nullptr : &it->second;
}

void UserProfiles::request(const Tandrel& client, const std::string& userId, QPointer<QObject> watcher,
                           std::function<void()> onProfile) {
  // A pending entry covers an id both while queued and while in flight, so a later caller just
  // joins its waiters. The cache is not consulted here; checking cached() first is left to the
  // caller.
  auto it = pending_.find(userId);
  if (it == pending_.end()) {
    it = pending_.emplace(userId, Pending{client, {}}).first;
    queue_.push_back(userId);
  }
  it->second.waiters.push_back({std::move(watcher), std::move(onProfile)});
  pump();
}

void UserProfiles::clear() {
  cache_.clear();
  pending_.clear();
  queue_.clear();
  // Late answers see a changed generation_ and return before decrementing; otherwise three of them
  // would take the reset count to -3.
  inFlight_ = 0;
  ++generation_;  // answers of requests made before are dropped
}

void UserProfiles::pump() {
  while (inFlight_ < kMaxInFlight && !queue_.empty()) {
    const std::string userId = queue_.front();
    queue_.pop_front();
    auto it = pending_.find(userId);
    if (it == pending_.end()) continue;
    auto& waiters = it->second.waiters;
    waiters.erase(std::remove_if(waiters.begin(), waiters.end(), [](const Waiter& w) { return !w.watcher; }),
                  waiters.end());
    if (waiters.empty()) {
      pending_.erase(it);
      continue;
    }
    ++inFlight_;
    it->second.client.getUserProfile(userId).listen([this, userId, generation = generation_](const auto& answer) {
      if (generation != generation_) return;
      --inFlight_;
      finished(userId, answer.hasError() ? std::nullopt : std::optional<Json>(answer.get()));
    });
  }
}

void UserProfiles::finished(const std::string& userId, const std::optional<Json>& profile) {
  std::vector<Waiter> waiters;
  // Waiters are taken out and the entry erased before any callback runs, so a callback may call
  // request without disturbing the loop below. After a failure nothing is cached and no waiter is
  // called, and a later request asks again.
  if (auto it = pending_.find(userId); it != pending_.end()) {
    waiters = std::move(it->second.waiters);
    pending_.erase(it);
  }
  if (profile) {
    cache_[userId] = *profile;
    for (auto& waiter : waiters) {
      if (waiter.watcher && waiter.onProfile) waiter.onProfile();
    }
  }
  pump();
}

UserName::UserName(Tandrel client, std::string userId, QWidget* parent)
    : QWidget(parent), userId_(std::move(userId)), label_(new ElidedLabel) {
  setObjectName(QStringLiteral("UserName"));
  // The whole cell: the e-mail arrives after the cell was placed.
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(label_);
  if (UserProfiles::shared().cached(userId_)) {
    showCached();
    return;
  }
  // The callback holds a raw this, so the cell also passes itself as the watcher, and the callback
  // is skipped once the cell is gone.
  UserProfiles::shared().request(client, userId_, this, [this] { showCached(); });
}

QString UserName::text() const { return label_->fullText(); }

void UserName::showCached() {
  const Json* profile = UserProfiles::shared().cached(userId_);
  if (!profile || !profile->is_object()) return;
  const auto it = profile->find("email");
  label_->setFullText(it != profile->end() && it->is_string() ? QString::fromStdString(it->get<std::string>())
                                                              : QString());
}

}  // namespace tandrel::studio
