#pragma once

// ThreadStorageRepository: the contract of a thread list that lives
// somewhere else (an agent, a dataset table). A view adds its listener,
// opens the repository, reads `entries` on every change and closes it when
// it goes. Entries survive `close` until the next listing replaces them.
//
// ThreadListEntries: the entries keyed by path in insertion order (a known
// path keeps its place when updated; a full reload takes the order of the
// reloaded list).

#include <map>
#include <string>
#include <vector>

#include "async/future.h"
#include "core/change_emitter.h"
#include "tandrel_agents/thread_lists/thread_list_entry.h"

namespace tandrel {

class ThreadListEntries final {
 public:
  [[nodiscard]] const std::vector<ThreadListEntry>& list() const { return entries_; }
  [[nodiscard]] bool empty() const { return entries_.empty(); }

  // Stores the entry under its path (new paths go to the end).
  void put(ThreadListEntry entry);
  // Whether an entry was removed.
  bool remove(const std::string& path);
  // Replaces everything (a later entry of a repeated path replaces the
  // earlier one in its place).
  void replaceAll(std::vector<ThreadListEntry> entries);

 private:
  std::vector<ThreadListEntry> entries_;
  std::map<std::string, std::size_t, std::less<>> index_;
};

class ThreadStorageRepository : public ChangeEmitter {
 public:
  ~ThreadStorageRepository() override = default;

  // Completes when the first complete list is in.
  [[nodiscard]] virtual async::Task<void> open() = 0;
  // Never fails because of the remote side; entries stay.
  [[nodiscard]] virtual async::Task<void> close() = 0;
  [[nodiscard]] const std::vector<ThreadListEntry>& entries() const { return entries_.list(); }

 protected:
  ThreadStorageRepository() = default;
  ThreadListEntries entries_;
};

}  // namespace tandrel
