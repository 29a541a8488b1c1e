/*
 * Reads the address of a thread's table and settles how its rows are ordered and which read errors
 * mean a missing table. Addresses are trimmed before their prefix is tested, and parse throws
 * where the two prefix tests just answer false.
 */
#include "conversation/dataset_threads/dataset_thread_ref.h"

#include "conversation/tool_calls/tool_call_summary_text.h"
#include "core/errors.h"
#include "tandrel/room/room_server_exception.h"

namespace tandrel::chat {

DatasetThreadRef DatasetThreadRef::parse(std::string_view url) {
  const auto fail = [&](const char* message) { return ArgumentError("url", message, std::string(url)); };
  constexpr std::string_view kPrefix = "dataset://";
  const auto trimmed = trimWhiteSpace(url);
  if (!trimmed.starts_with(kPrefix)) throw fail("dataset thread URL must start with dataset://");
  const auto rest = trimmed.substr(kPrefix.size());
  if (rest.starts_with('/')) throw fail("dataset thread URL must use dataset://path");
  std::vector<std::string> segments;
  std::size_t start = 0;
  while (start <= rest.size()) {
    const auto end = std::min(rest.find('/', start), rest.size());
    const auto segment = trimWhiteSpace(rest.substr(start, end - start));
    if (!segment.empty()) segments.emplace_back(segment);
    start = end + 1;
  }
  if (segments.empty()) throw fail("dataset thread URL must include a table name");
  DatasetThreadRef ref;
  ref.table = std::move(segments.back());
  segments.pop_back();
  if (!segments.empty()) ref.namespacePath = std::move(segments);
  return ref;
}

bool isTmpThreadPath(std::string_view path) { return trimWhiteSpace(path).starts_with("tmp://"); }

bool isDatasetThreadAddress(std::string_view path) { return trimWhiteSpace(path).starts_with("dataset://"); }

bool isDatasetTableNotFoundError(const std::exception_ptr& error) {
  if (!error) return false;
  try {
    std::rethrow_exception(error);
  } catch (const RoomServerException& server) {
    // The code decides alone; the message is searched, in lower case, when the code is another
    // one.
    if (server.code() == 404) return true;
    const auto message = lowercaseName(server.message());
    const auto has = [&](std::string_view part) { return message.find(part) != std::string::npos; };
    return has("table") && (has("not found") || has("does not exist") || has("no such table"));
  } catch (...) {
    return false;
  }
}

int compareDatasetThreadRows(const DatasetThreadRow& a, const DatasetThreadRow& b) {
  // The same order key is kept in each row entry, so sorting entries and comparing rows agree.
  const auto order = DatasetThreadRowOrderKey::of(a) <=> DatasetThreadRowOrderKey::of(b);
  return order < 0 ? -1 : order > 0 ? 1 : 0;
}

}  // namespace tandrel::chat
