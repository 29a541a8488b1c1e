#pragma once

// UserName: a user's e-mail, read from their profile. Profiles live in one
// process-wide cache that is never cleared: a cached id shows at once and is
// not asked for again; rows that ask for an id already on its way share that
// one request; at most eight profile requests run at a time and the rest
// wait their turn (one whose rows have all gone is not sent). A profile the
// server refuses (403 included) leaves the text empty.

#include "core/json.h"
#include "tandrel/account/tandrel_client.h"

#include <QPointer>
#include <QWidget>

#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tandrel::studio {

class ElidedLabel;

class UserProfiles final {
public:
  static constexpr int kMaxInFlight = 8;

  [[nodiscard]] static UserProfiles& shared();

  [[nodiscard]] const Json* cached(const std::string& userId) const;
  // Runs `onProfile` once the profile is cached, if `watcher` still lives.
  void request(const Tandrel& client, const std::string& userId, QPointer<QObject> watcher,
               std::function<void()> onProfile);
  [[nodiscard]] int inFlight() const { return inFlight_; }
  // Forgets every profile (tests start from an empty cache).
  void clear();

private:
  struct Waiter {
    QPointer<QObject> watcher;
    std::function<void()> onProfile;
  };
  struct Pending {
    Tandrel client;
    std::vector<Waiter> waiters;
  };
  void pump();
  void finished(const std::string& userId, const std::optional<Json>& profile);

  std::map<std::string, Json> cache_;
  std::map<std::string, Pending> pending_;
  std::deque<std::string> queue_;
  int inFlight_ = 0;
  int generation_ = 0;
};

class UserName final : public QWidget {
public:
  UserName(Tandrel client, std::string userId, QWidget* parent = nullptr);
  // The e-mail shown; empty until the profile is known.
  [[nodiscard]] QString text() const;

private:
  void showCached();

  std::string userId_;
  ElidedLabel* label_;
};

}  // namespace tandrel::studio
