/*
 * Keeps a vector in display order beside a map from path to vector position; both must change
 * together.
 */
#include "tandrel_agents/thread_lists/thread_list_repository.h"

#include <utility>

namespace tandrel {

void ThreadListEntries::put(ThreadListEntry entry) {
  if (const auto it = index_.find(entry.path); it != index_.end()) {
    entries_[it->second] = std::move(entry);
    return;
  }
  // The path and the size are read before the move and the push.
  index_.emplace(entry.path, entries_.size());
  entries_.push_back(std::move(entry));
}

bool ThreadListEntries::remove(const std::string& path) {
  const auto it = index_.find(path);
  if (it == index_.end()) return false;
  const std::size_t at = it->second;
  entries_.erase(entries_.begin() + std::ptrdiff_t(at));
  index_.erase(it);
  // Removing position 1 of 0, 1, 2 moves the last entry to 1, so later positions drop by one.
  for (auto& [key, position] : index_) {
    if (position > at) --position;
  }
  return true;
}

void ThreadListEntries::replaceAll(std::vector<ThreadListEntry> entries) {
  entries_.clear();
  index_.clear();
  for (auto& entry : entries) put(std::move(entry));
}

}  // namespace tandrel
