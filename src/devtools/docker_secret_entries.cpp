/*
 * Holds an ordered list of credentials addressed by key rather than by position. Keys come from a
 * counter that only goes up, so a key held by a caller never comes to mean another entry. Lookups
 * scan the list from the front.
 */
#include "devtools/docker_secret_entries.h"

#include <algorithm>

namespace tandrel::devtools {

DockerSecret SecretCopy::copyWith(const DockerSecret& secret, std::optional<std::string> username,
                                  std::optional<std::string> password, std::optional<std::string> registry,
                                  std::optional<std::string> email) {
  // An absent argument keeps the old text, while an empty string replaces it. The values are
  // matched to the fields by position.
  return {username ? std::move(*username) : secret.username, password ? std::move(*password) : secret.password,
          registry ? std::move(*registry) : secret.registry, email ? std::move(*email) : secret.email};
}

DockerSecretEntries::DockerSecretEntries(const std::vector<DockerSecret>& initial) {
  for (const auto& secret : initial) entries_.push_back({next_++, secret});
}

DockerSecretEntries::Key DockerSecretEntries::addEmpty() {
  entries_.push_back({next_, {}});
  // Returns the key just stored and only then advances the counter.
  return next_++;
}

bool DockerSecretEntries::update(Key key, DockerSecret secret) {
  for (auto& entry : entries_) {
    if (entry.key != key) continue;
    entry.secret = std::move(secret);
    return true;
  }
  return false;
}

bool DockerSecretEntries::remove(Key key) {
  const auto found = std::find_if(entries_.begin(), entries_.end(), [key](const Entry& entry) { return entry.key == key; });
  if (found == entries_.end()) return false;
  // The counter is not lowered: after removing key 3 of 1 to 3, the next entry gets 4.
  entries_.erase(found);
  return true;
}

const DockerSecret* DockerSecretEntries::find(Key key) const {
  for (const auto& entry : entries_) {
    // The pointer leads into the vector, so adding or removing entries can invalidate it.
    if (entry.key == key) return &entry.secret;
  }
  return nullptr;
}

std::vector<DockerSecret> DockerSecretEntries::secrets() const {
  std::vector<DockerSecret> out;
  out.reserve(entries_.size());
  for (const auto& entry : entries_) out.push_back(entry.secret);
  return out;
}

}  // namespace tandrel::devtools
