#pragma once

// A current key with callbacks per key: when the key changes, the previous
// key's callback hears false and the new key's hears true. Keys without a
// callback are skipped; setting the current key again calls nothing.

#include "components/data_grid/value_notifier.h"

#include <functional>
#include <optional>
#include <unordered_map>

namespace tandrel::data_grid {

template <class K>
class KeyedNotifier final {
public:
  using Callback = std::function<void(bool)>;

  void setCallback(const K& key, Callback callback) { callbacks_[key] = std::move(callback); }
  void removeCallback(const K& key) { callbacks_.erase(key); }

  // An absent key (the pointer left, say) only tells the previous key false.
  void setKey(const std::optional<K>& key) {
    if (key == current_.value()) return;
    previous_ = current_.value();
    current_.setValue(key);
    if (previous_) {
      if (auto it = callbacks_.find(*previous_); it != callbacks_.end()) it->second(false);
    }
    if (key) {
      if (auto it = callbacks_.find(*key); it != callbacks_.end()) it->second(true);
    }
  }

  [[nodiscard]] const std::optional<K>& value() const { return current_.value(); }
  // The current key as a value holder, for whoever follows every change.
  [[nodiscard]] ValueNotifier<std::optional<K>>& valueNotifier() { return current_; }

private:
  std::unordered_map<K, Callback> callbacks_;
  std::optional<K> previous_;
  ValueNotifier<std::optional<K>> current_{std::nullopt};
};

}  // namespace tandrel::data_grid
