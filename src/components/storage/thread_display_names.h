#pragma once

// Human names of chat thread documents (files ending in ".thread") in the
// storage browser: the name a folder's thread list gives a thread, or one
// derived from its file name ("weekly_sync-notes.thread" is "Weekly Sync
// Notes"; a UUID or an empty name is "New Chat").

#include <string>
#include <string_view>

namespace tandrel::studio {

// The path resolved as POSIX paths are ("." and ".." segments and repeated
// "/" folded, no trailing "/"; "." when nothing is left of a relative path).
[[nodiscard]] std::string normalizePosixPath(std::string_view path);

// Trimmed and POSIX-normalised without one leading "/"; empty stays empty.
[[nodiscard]] std::string normalizeThreadStoragePath(std::string_view path);
// Whether the name, in any case, ends with ".thread".
[[nodiscard]] bool isThreadFileName(std::string_view name);
// The same test on the path's last segment.
[[nodiscard]] bool isThreadPath(std::string_view path);
// The text without a final ".thread" in any case.
[[nodiscard]] std::string stripThreadExtension(std::string_view text);
// The name derived from the file name alone.
[[nodiscard]] std::string defaultThreadDisplayNameFromPath(std::string_view path);
// `indexName` (trimmed, without ".thread") when it is not blank, else the
// derived name.
[[nodiscard]] std::string threadFileDisplayNameFromPath(std::string_view path, const std::string* indexName);
// The thread list document of a folder ("index.threadl" in it); empty for
// the root.
[[nodiscard]] std::string threadIndexPathForFolder(std::string_view folder);

}  // namespace tandrel::studio
