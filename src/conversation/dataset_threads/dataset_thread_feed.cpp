/*
 * Turns a thread's message list into the items its feed draws. The list is cut into segments at
 * the user messages, each segment's messages are marked as detail or not, and the detail ones are
 * gathered into one group that stands where the first of them stood. buildDatasetThreadFeedItems
 * does this from nothing, while DatasetThreadFeed keeps the segments of its last call and rebuilds
 * those whose inputs changed. Both go through buildSegment, so whatever that function comes to
 * read must also enter the cache checks in items(), or stale rows would be returned.
 */
#include "conversation/dataset_threads/dataset_thread_feed.h"

#include "conversation/dataset_threads/dataset_thread_values.h"
#include "conversation/tool_calls/tool_call_summary_text.h"

#include <algorithm>

namespace tandrel::chat {
namespace {

// A blank turn id counts as no turn, so messagesShareTurn does not tell two messages apart by it.
bool feedHasTurn(const std::optional<std::string>& turn) { return turn && !isBlank(*turn); }

bool isUserMessage(const DatasetThreadMessage& message) { return message.kind == "message" && message.role == "user"; }

// The messages [begin, end) of one turn and what they yield.
struct FeedSegment {
  std::size_t begin = 0;
  std::size_t end = 0;
};

// The segments of the messages from `from` on (`from` is 0 or a user message).
std::vector<FeedSegment> feedSegments(const std::vector<DatasetThreadMessagePtr>& messages, std::size_t from = 0) {
  std::vector<FeedSegment> segments;
  std::size_t begin = from;
  // Starting one past `from` keeps the user message there as the head of its own segment. The pass
  // at i == size() closes the last one: user, agent, user, agent gives [0, 2) and [2, 4), and an
  // empty list gives no segment.
  for (std::size_t i = from + 1; i <= messages.size(); ++i) {
    if (i == messages.size() || isUserMessage(*messages[i])) {
      if (i > begin) segments.push_back({begin, i});
      begin = i;
    }
  }
  return segments;
}

// Walks the segment backwards. The latest message marked "final_answer" wins even over later
// unmarked ones; without such a mark it is the latest message that could be an answer. With a
// marked answer at 3 and an unmarked text at 5 the result is 3, and 5 then folds as commentary.
std::optional<std::size_t> finalAgentMessageIndexForSegment(const std::vector<DatasetThreadMessagePtr>& messages,
                                                            FeedSegment segment) {
  std::optional<std::size_t> last;
  for (std::size_t i = segment.end; i-- > segment.begin;) {
    const auto& message = *messages[i];
    if (!datasetThreadMessageCanRenderAsFinalAnswer(message)) continue;
    if (message.phase == "final_answer") return i;
    if (!last) last = i;
  }
  return last;
}

// The flags are indexed from the segment's begin, not from the list's. A plain agent text is
// detail when marked as commentary or when it is not the chosen answer; with no answer found, the
// empty index differs from every i, so all such texts fold.
std::vector<bool> addDatasetThreadDetailIndexesForSegment(const std::vector<DatasetThreadMessagePtr>& messages,
                                                          FeedSegment segment) {
  const auto finalIndex = finalAgentMessageIndexForSegment(messages, segment);
  std::vector<bool> detail(segment.end - segment.begin, false);
  for (std::size_t i = segment.begin; i < segment.end; ++i) {
    const auto& message = *messages[i];
    const bool commentary = datasetThreadMessageCanCollapseAsCommentary(message);
    detail[i - segment.begin] = message.kind == "tool_call" || message.kind == "reasoning" ||
                                (commentary && message.phase == "commentary") || (commentary && finalIndex != i);
  }
  return detail;
}

// Picks the message whose text, author and time stand for the folded group: the latest commentary
// with text, else the latest reasoning with text. A group of tool calls alone gives null.
const DatasetThreadMessage* detailGroupCollapsedMessage(const std::vector<DatasetThreadMessagePtr>& group) {
  for (auto it = group.rbegin(); it != group.rend(); ++it) {
    if (datasetThreadMessageCanCollapseAsCommentary(**it) && !isBlank((*it)->text)) return it->get();
  }
  for (auto it = group.rbegin(); it != group.rend(); ++it) {
    if ((*it)->kind == "reasoning" && !isBlank((*it)->text)) return it->get();
  }
  return nullptr;
}

// `next` may be null; the first test covers that before the second dereferences it.
bool detailGroupHasFinalResponse(const DatasetThreadMessage& first, const DatasetThreadMessage* next) {
  return datasetThreadMessageIsFinalAgentMessage(next) && messagesShareTurn(first, *next);
}

// The active turn must be tested first: two empty optionals compare equal, and a message without a
// turn would otherwise count as running when nothing runs.
bool countsRunningTurn(const DatasetThreadMessage& first, const DatasetThreadFeedContext& context) {
  return context.activeTurnId && first.turnId == context.activeTurnId;
}

std::string detailGroupCollapsedText(const std::vector<DatasetThreadMessagePtr>& group,
                                     const DatasetThreadMessage* next, const DatasetThreadMessage* collapsed,
                                     const DatasetThreadFeedContext& context) {
  const auto& first = *group.front();
  if (detailGroupHasFinalResponse(first, next)) {
    // A finished turn is measured up to its answer: first detail at 10 s and answer at 75 s give
    // "Worked for 1m 5s". While the turn still runs the end is the context's time, so the text
    // differs from call to call.
    const auto end = countsRunningTurn(first, context) ? context.now : next->createdAt;
    return "Worked for " + formatDetailGroupDuration(std::chrono::microseconds(end.micros() - first.createdAt.micros()));
  }
  if (collapsed) {
    if (auto line = firstNonEmptyLine(collapsed->text)) return *line;
  }
  return "Working";
}

std::string detailGroupAuthorName(const DatasetThreadMessage& message, const std::optional<std::string>& agentName) {
  if (message.senderName && !isBlank(*message.senderName)) return std::string(trimWhiteSpace(*message.senderName));
  if (message.role == "agent" && agentName && !isBlank(*agentName)) return std::string(trimWhiteSpace(*agentName));
  return {};
}

// Besides the items, the facts that the cache needs to judge later whether they still hold.
// groupKey stays empty when the segment has no detail message.
struct BuiltSegment {
  std::vector<DatasetThreadFeedItem> items;
  std::optional<std::string> groupKey;
  std::optional<std::string> groupTurnId;
  bool expanded = false;
  bool countsTime = false;
};

BuiltSegment buildSegment(const std::vector<DatasetThreadMessagePtr>& messages, FeedSegment segment,
                          const DatasetThreadFeedContext& context) {
  BuiltSegment built;
  const auto detail = addDatasetThreadDetailIndexesForSegment(messages, segment);
  bool grouped = false;
  for (std::size_t i = segment.begin; i < segment.end; ++i) {
    if (!detail[i - segment.begin]) {
      built.items.push_back({messages[i], nullptr});
      continue;
    }
    // The first detail message already took all the later ones into the group.
    if (grouped) continue;
    grouped = true;
    std::vector<DatasetThreadMessagePtr> group;
    const DatasetThreadMessage* next = nullptr;
    // Gathers detail messages to the end of the segment, past any row between them. Tool call,
    // answer, tool call gives a group of two followed by the answer, and `next` is that answer.
    for (std::size_t j = i; j < segment.end; ++j) {
      if (detail[j - segment.begin]) {
        group.push_back(messages[j]);
      } else if (!next) {
        next = messages[j].get();
      }
    }
    auto item = detailGroupForMessages(std::move(group), next, context);
    // `group` was moved from, so the first message is read through the item, and before the item
    // itself is moved below.
    const auto& first = *item.messages.front();
    built.groupKey = item.key;
    built.groupTurnId = first.turnId;
    built.expanded = item.expanded;
    built.countsTime = detailGroupHasFinalResponse(first, next) && countsRunningTurn(first, context);
    built.items.push_back({nullptr, std::make_shared<const DatasetThreadDetailGroupFeedItem>(std::move(item))});
  }
  return built;
}

}  // namespace

// A message without a phase qualifies too. It may then also pass
// datasetThreadMessageCanCollapseAsCommentary, and its place in the segment decides which of the
// two it is.
bool datasetThreadMessageCanRenderAsFinalAnswer(const DatasetThreadMessage& message) {
  return message.kind == "message" && message.role == "agent" && message.phase != "commentary" &&
         (!isBlank(message.text) || !message.attachments.empty() || message.image);
}

bool datasetThreadMessageIsFinalAgentMessage(const DatasetThreadMessage* message) {
  return message && datasetThreadMessageCanRenderAsFinalAnswer(*message);
}

// Text is not required here, so a blank agent message folds away instead of leaving an empty row.
// Attachments or an image keep a message out of the group, since its folded line could not show
// them.
bool datasetThreadMessageCanCollapseAsCommentary(const DatasetThreadMessage& message) {
  return message.phase != "final_answer" && message.kind == "message" && message.role == "agent" &&
         message.attachments.empty() && !message.image;
}

bool messagesShareTurn(const DatasetThreadMessage& a, const DatasetThreadMessage& b) {
  if (feedHasTurn(a.turnId) && feedHasTurn(b.turnId)) return *a.turnId == *b.turnId;
  return true;
}

// Parts of a second are cut off, and from an hour on the seconds are dropped: 3725 s is 62 whole
// minutes, shown as "1h 2m".
std::string formatDetailGroupDuration(std::chrono::microseconds duration) {
  const auto seconds = std::max<std::int64_t>(0, std::chrono::duration_cast<std::chrono::seconds>(duration).count());
  if (seconds < 60) return std::to_string(seconds) + "s";
  const auto minutes = seconds / 60;
  if (minutes < 60) {
    const auto rest = seconds % 60;
    return rest == 0 ? std::to_string(minutes) + "m" : std::to_string(minutes) + "m " + std::to_string(rest) + "s";
  }
  const auto hours = minutes / 60;
  const auto rest = minutes % 60;
  return rest == 0 ? std::to_string(hours) + "h" : std::to_string(hours) + "h " + std::to_string(rest) + "m";
}

std::optional<std::string> firstNonEmptyLine(std::string_view text) {
  std::size_t start = 0;
  // `start` may equal the size, where the piece is empty, as after a trailing newline. The next
  // start is then past the size, which ends the loop.
  while (start <= text.size()) {
    const auto end = std::min(text.find('\n', start), text.size());
    if (auto line = trimmedNonEmpty(text.substr(start, end - start))) return line;
    start = end + 1;
  }
  return std::nullopt;
}

// The key joins role and trimmed name, so equal names in different roles stay apart. An agent
// message without a sender takes the agent's name: "Helper" gives "agent:Helper".
std::optional<std::string> datasetMessageParticipantKey(const DatasetThreadMessage& message,
                                                        const std::optional<std::string>& agentName) {
  if (message.kind == "compaction") return std::nullopt;
  if (message.senderName && !isBlank(*message.senderName)) {
    return message.role + ":" + std::string(trimWhiteSpace(*message.senderName));
  }
  if (message.role != "agent") return message.role;
  if (agentName && !isBlank(*agentName)) return "agent:" + std::string(trimWhiteSpace(*agentName));
  return "agent";
}

bool shouldShowParticipantHeaderForFeedItem(const std::vector<DatasetThreadFeedItem>& items, std::size_t index,
                                            const std::optional<std::string>& agentName) {
  if (index >= items.size()) return false;
  const auto& item = items[index];
  if (item.isDetailGroup() || !item.message || item.message->kind != "message") return false;
  const auto& message = *item.message;
  // The agent's own messages carry no header; an agent message that names its sender can.
  if (message.role == "agent" && (!message.senderName || isBlank(*message.senderName))) return false;
  if (index == 0) return true;
  const auto key = datasetMessageParticipantKey(message, agentName);
  // Looks back for the nearest item that has a participant. Compaction notices have no key and are
  // passed over, so one between two messages of the same sender does not bring the header back; a
  // detail group does.
  for (std::size_t i = index; i-- > 0;) {
    const auto& earlier = items[i];
    if (earlier.isDetailGroup()) return true;
    const auto earlierKey = datasetMessageParticipantKey(*earlier.message, agentName);
    if (!earlierKey) continue;
    return earlierKey != key;
  }
  return true;
}

// `messages` must not be empty. The key comes from the first message alone, so it holds while
// later details join the group, and an expansion the user chose is found again. Author and time
// follow the message whose text may be shown.
DatasetThreadDetailGroupFeedItem detailGroupForMessages(std::vector<DatasetThreadMessagePtr> messages,
                                                        const DatasetThreadMessage* next,
                                                        const DatasetThreadFeedContext& context) {
  DatasetThreadDetailGroupFeedItem group;
  const auto& first = *messages.front();
  group.key = "details:" + first.turnId.value_or(std::string()) + ":" + first.itemId + ":" +
              std::to_string(first.createdAt.micros());
  const auto* collapsed = detailGroupCollapsedMessage(messages);
  group.collapsedText = detailGroupCollapsedText(messages, next, collapsed, context);
  group.authorName = detailGroupAuthorName(collapsed ? *collapsed : first, context.agentName);
  group.createdAt = collapsed ? collapsed->createdAt : first.createdAt;
  group.expanded = context.expandedKeys && context.expandedKeys->contains(group.key);
  group.messages = std::move(messages);
  return group;
}

std::vector<DatasetThreadFeedItem> buildDatasetThreadFeedItems(const std::vector<DatasetThreadMessagePtr>& messages,
                                                               const DatasetThreadFeedContext& context) {
  std::vector<DatasetThreadFeedItem> items;
  for (const auto segment : feedSegments(messages)) {
    auto built = buildSegment(messages, segment, context);
    items.insert(items.end(), std::make_move_iterator(built.items.begin()), std::make_move_iterator(built.items.end()));
  }
  return items;
}

std::vector<DatasetThreadFeedItem> DatasetThreadFeed::items(const std::vector<DatasetThreadMessagePtr>& messages,
                                                            const DatasetThreadFeedContext& context) {
  // The agent's name is part of the cached groups' author names but not of the per-segment checks
  // below, so a new name empties the cache.
  if (agentName_ != context.agentName) {
    segments_.clear();
    agentName_ = context.agentName;
  }
  // The segments: those cached whose messages open the rest of the list
  // unchanged, up to a user message (or the end), are the segments the list
  // has there (a message's role never changes); the rest is cut anew.
  std::vector<FeedSegment> segments;
  std::size_t begin = 0;
  for (const auto& cached : segments_) {
    const std::size_t end = begin + cached.messages.size();
    // The messages are compared by pointer, so a changed message has to arrive as a new object. A
    // segment also fails when the list goes on after it without a user message: three cached
    // messages followed by a new agent message are one segment of four now.
    if (cached.messages.empty() || end > messages.size() ||
        !std::equal(cached.messages.begin(), cached.messages.end(), messages.begin() + std::ptrdiff_t(begin)) ||
        (end < messages.size() && !isUserMessage(*messages[end]))) {
      break;
    }
    segments.push_back({begin, end});
    begin = end;
  }
  const std::size_t unchanged = segments.size();
  if (begin < messages.size()) {
    for (const auto segment : feedSegments(messages, begin)) segments.push_back(segment);
  }
  // Surplus cached segments go; added ones are empty and match no segment, so they are built
  // below.
  segments_.resize(segments.size());
  std::vector<DatasetThreadFeedItem> items;
  items.reserve(messages.size());
  for (std::size_t s = 0; s < segments.size(); ++s) {
    const auto segment = segments[s];
    auto& cached = segments_[s];
    // Past the unchanged opening a cached segment can still match at its own index, as when a
    // message of an earlier turn was replaced by another.
    const bool sameMessages =
        s < unchanged ||
        (cached.messages.size() == segment.end - segment.begin &&
         std::equal(cached.messages.begin(), cached.messages.end(), messages.begin() + std::ptrdiff_t(segment.begin)));
    // Without a group, neither expansion nor the active turn shows in the items. The active-turn
    // test must stay the same as the one that stores activeTurn below.
    const bool sameGroup =
        !cached.groupKey ||
        ((context.expandedKeys && context.expandedKeys->contains(*cached.groupKey)) == cached.expanded &&
         (context.activeTurnId && cached.groupTurnId == context.activeTurnId) == cached.activeTurn);
    // A segment that counts time is rebuilt on each call, since its text depends on the context's
    // time.
    if (!sameMessages || !sameGroup || cached.countsTime) {
      auto built = buildSegment(messages, segment, context);
      cached.messages.assign(messages.begin() + std::ptrdiff_t(segment.begin),
                             messages.begin() + std::ptrdiff_t(segment.end));
      cached.items = std::move(built.items);
      cached.groupKey = std::move(built.groupKey);
      cached.groupTurnId = std::move(built.groupTurnId);
      cached.expanded = built.expanded;
      cached.activeTurn = context.activeTurnId && cached.groupTurnId == context.activeTurnId;
      cached.countsTime = built.countsTime;
    }
    // Copied, not moved: the cached items serve the next call.
    items.insert(items.end(), cached.items.begin(), cached.items.end());
  }
  return items;
}

}  // namespace tandrel::chat
