#pragma once

// What the thread list decides without drawing anything: the order of its
// entries (newest first), the entries it shows while renames and deletions
// wait for the store to report them, the rename dialog's check, and the
// text a failure is shown with.

#include "tandrel_agents/thread_lists/thread_list_entry.h"

#include <QString>

#include <cstdint>
#include <exception>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace tandrel::chat {

// Milliseconds since the epoch (UTC) of an ISO-8601 date or date-time as
// stored (date, optional time after "T" or a space, optional fraction,
// optional "Z" or numeric offset; without a zone, local time). Anything
// else, white space around it included, is the epoch (0).
[[nodiscard]] std::int64_t threadListTime(std::string_view text);

// Whether `a` is listed before `b`: later modification (else creation)
// time first, then later creation time, then the path in code-unit order.
[[nodiscard]] bool threadListEntryBefore(const ThreadListEntry& a, const ThreadListEntry& b);

// Renames and deletions sent to the agent and not yet reported back by the
// store; the rows show them meanwhile.
struct ThreadListPendingChanges final {
  std::map<std::string, std::string> renames;  // path -> new name
  std::set<std::string> deletions;

  // Drops what `entries` (the store's latest list) confirms: a rename once
  // the path has exactly the new name, a deletion once the path is gone.
  void confirmFrom(const std::vector<ThreadListEntry>& entries);
  void clear() {
    renames.clear();
    deletions.clear();
  }
  [[nodiscard]] bool empty() const { return renames.empty() && deletions.empty(); }
};

// The store's entries as shown: pending deletions left out, pending renames
// applied (same modification time), in list order.
[[nodiscard]] std::vector<ThreadListEntry> displayedThreadListEntries(const std::vector<ThreadListEntry>& entries,
                                                                      const ThreadListPendingChanges& pending);

// The rename dialog's check: "Please enter a name." for a blank value.
[[nodiscard]] std::optional<QString> threadNameError(const QString& value);
// The name to send for a dialog's result: none for no result, a blank one
// or the name shown now; else the result trimmed.
[[nodiscard]] std::optional<std::string> threadRenameTarget(const std::optional<QString>& result,
                                                            const std::string& displayedName);

// A failure's text form as the list shows it after "Unable to load threads: ":
// "Bad state: " before a state error's message, "Invalid argument(s) (name): "
// before an argument error's, "Exception: " before a plain exception's, the
// message of anything else.
[[nodiscard]] std::string threadListErrorText(const std::exception_ptr& error);

// A selected thread path as compared: trimmed, blank as none.
[[nodiscard]] std::optional<std::string> normalizedSelectedThreadPath(const std::optional<std::string>& path);

}  // namespace tandrel::chat
