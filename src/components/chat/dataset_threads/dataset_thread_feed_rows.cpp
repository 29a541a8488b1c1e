/*
 * Turns a thread's feed items and pending turns into a flat list of rows, and gives each row a
 * 64-bit revision computed from what it shows. Rows are built oldest first, items before pending
 * turns, because a gap or header depends on what comes before it; the one-off build then reverses
 * the result, while the kept list stays oldest first and its accessors count from the end. An
 * update finds the unchanged leading items, cuts the rows back to them, appends the rest anew and
 * compares keys and revisions to tell whether anything changed.
 */
#include "components/chat/dataset_threads/dataset_thread_feed_rows.h"

#include <algorithm>
#include <functional>
#include <utility>

namespace tandrel::chat {
namespace {

// The seed goes into the shifts as well as the xor, so the order of mixing counts: the same two
// values swapped normally give another hash.
std::uint64_t mixRowHash(std::uint64_t seed, std::uint64_t value) {
  return seed ^ (value + 0x9e3779b97f4a7c15ull + (seed << 6) + (seed >> 2));
}

// std::hash promises equal results only within one run of the program, so revisions built on it
// must not be stored and compared later.
std::uint64_t hashRowText(const std::string& text) { return std::hash<std::string>()(text); }

// Errors and notices count as plain too; a detail group does not, nor does an item without a
// message.
bool isPlainMessage(const DatasetThreadFeedItem& item) {
  return !item.isDetailGroup() && item.message && item.message->kind != "tool_call";
}

// An item that is not a detail group must have a message, as it is read here without a check.
QString rowKeyOf(const DatasetThreadFeedItem& item) {
  return QString::fromStdString(item.isDetailGroup() ? item.detailGroup->key : item.message->itemId);
}

}  // namespace

bool pendingDatasetMessageIsOptimisticallyRendered(const std::vector<DatasetThreadMessagePtr>& messages,
                                                   const PendingAgentMessage& pending) {
  if (pending.type == "tandrel.agent.turn.steer") return false;
  if (pending.isNewThread) return false;
  // Tested before the search, so a turn awaiting application is drawn even when a message already
  // carries its id.
  if (pending.awaitingApplication) return true;
  for (const auto& message : messages) {
    if (message && message->itemId == pending.id) return false;
  }
  return true;
}

namespace {

// The rows of items [from, end) appended to `rows` (oldest first), the
// items before `from` already there.
void appendFeedItemRows(const std::vector<DatasetThreadFeedItem>& items, std::size_t from,
                        const std::optional<std::string>& agentName, std::vector<DatasetThreadFeedRow>& rows) {
  for (std::size_t i = from; i < items.size(); ++i) {
    const auto& item = items[i];
    const QString key = rowKeyOf(item);
    // The gap takes the key of the later item, and item 0 has none. Three items give row, gap,
    // row, gap, row: the 2 * 3 - 1 = 5 rows that `update` counts on, so another row per item here
    // would break its sum.
    if (i > 0) {
      const bool messages = isPlainMessage(items[i - 1]) && isPlainMessage(item);
      rows.push_back({.kind = DatasetThreadFeedRow::Kind::gap,
                      .key = QStringLiteral("gap:") + key,
                      .height = messages ? kDatasetMessageGap : kDatasetToolCallGap});
    }
    DatasetThreadFeedRow row;
    row.key = key;
    if (item.isDetailGroup()) {
      row.kind = item.detailGroup->expanded ? DatasetThreadFeedRow::Kind::detailGroup
                                            : DatasetThreadFeedRow::Kind::detailLine;
      row.group = item.detailGroup;
    } else {
      row.kind = DatasetThreadFeedRow::Kind::message;
      row.message = item.message;
      row.showHeader = shouldShowParticipantHeaderForFeedItem(items, i, agentName);
    }
    rows.push_back(std::move(row));
  }
}

void appendPendingRows(const std::vector<DatasetThreadMessagePtr>& messages,
                       const std::vector<PendingAgentMessage>& pending, std::vector<DatasetThreadFeedRow>& rows) {
  for (const auto& turn : pending) {
    if (!pendingDatasetMessageIsOptimisticallyRendered(messages, turn)) continue;
    const QString key = QStringLiteral("pending:") + QString::fromStdString(turn.id);
    // A first pending turn in an empty thread gets no gap.
    if (!rows.empty()) {
      rows.push_back(
          {.kind = DatasetThreadFeedRow::Kind::gap, .key = QStringLiteral("gap:") + key, .height = kDatasetMessageGap});
    }
    rows.push_back({.kind = DatasetThreadFeedRow::Kind::pending, .key = key, .pending = turn});
  }
}

// Compares addresses, not content. A message or group changed in place counts as the same and
// keeps its old row and revision, so a new text or a toggled group has to arrive as a new object.
bool sameFeedItem(const DatasetThreadFeedItem& a, const DatasetThreadFeedItem& b) {
  return a.message == b.message && a.detailGroup == b.detailGroup;
}

}  // namespace

std::vector<DatasetThreadFeedRow> buildDatasetThreadFeedRows(const std::vector<DatasetThreadFeedItem>& items,
                                                             const std::vector<DatasetThreadMessagePtr>& messages,
                                                             const std::vector<PendingAgentMessage>& pending,
                                                             const std::optional<std::string>& agentName) {
  // Built oldest first, handed out newest first.
  std::vector<DatasetThreadFeedRow> rows;
  // An item or a turn gives two rows at most, so the vector does not grow again while it is
  // filled.
  rows.reserve(items.size() * 2 + pending.size() * 2);
  appendFeedItemRows(items, 0, agentName, rows);
  appendPendingRows(messages, pending, rows);
  std::reverse(rows.begin(), rows.end());
  return rows;
}

bool DatasetThreadFeedRowList::update(std::vector<DatasetThreadFeedItem> items,
                                      const std::vector<DatasetThreadMessagePtr>& messages,
                                      const std::vector<PendingAgentMessage>& pending,
                                      const std::optional<std::string>& agentName, std::uint64_t salt) {
  // Another agent name keeps nothing, since the headers are worked out with it.
  std::size_t kept = 0;
  if (agentName == agentName_) {
    const std::size_t common = std::min(items.size(), items_.size());
    while (kept < common && sameFeedItem(items[kept], items_[kept])) ++kept;
  }
  // Item 0 makes one row, every later item a gap and a row.
  const std::size_t keptRows = kept == 0 ? 0 : 2 * kept - 1;
  // The rows after the kept ones as they were, to tell whether anything changed.
  std::vector<std::pair<QString, std::uint64_t>> before;
  const bool sameSalt = salt == salt_;
  // Under another salt the answer is true in any case, so the old revisions need not be gathered.
  if (sameSalt) {
    for (std::size_t i = keptRows; i < rows_.size() && i < revisions_.size(); ++i) {
      before.emplace_back(rows_[i].key, revisions_[i]);
    }
  }
  const std::size_t sizeBefore = rows_.size();
  // Also drops the old pending rows, which lie after the items' rows; they are made anew at each
  // update.
  rows_.resize(keptRows);
  appendFeedItemRows(items, kept, agentName, rows_);
  appendPendingRows(messages, pending, rows_);
  // A new salt makes the revisions of the kept rows stale as well, so all of them are computed
  // again while the rows themselves stay.
  const std::size_t keptRevisions = sameSalt ? std::min(keptRows, revisions_.size()) : 0;
  revisions_.resize(keptRevisions);
  revisions_.reserve(rows_.size());
  for (std::size_t i = keptRevisions; i < rows_.size(); ++i) {
    revisions_.push_back(datasetThreadFeedRowRevision(rows_[i], salt));
  }
  items_ = std::move(items);
  agentName_ = agentName;
  salt_ = salt;
  keptItems_ = kept;
  // The size checks also keep the index into `before` in range. With three unchanged items and one
  // pending turn there are 7 rows: 5 are kept, and the 2 rebuilt ones are compared with the 2 in
  // `before`.
  if (!sameSalt || rows_.size() != sizeBefore || before.size() != rows_.size() - keptRows) return true;
  for (std::size_t i = keptRows; i < rows_.size(); ++i) {
    if (before[i - keptRows] != std::pair{rows_[i].key, revisions_[i]}) return true;
  }
  return false;
}

// The agent name and salt may stay: without items the next update keeps no rows and builds them
// all.
void DatasetThreadFeedRowList::clear() {
  items_.clear();
  rows_.clear();
  revisions_.clear();
  keptItems_ = 0;
}

std::uint64_t datasetThreadMessageFingerprint(const DatasetThreadMessage& message) {
  std::uint64_t hash = hashRowText(message.itemId);
  for (const auto* text : {&message.kind, &message.role, &message.text}) hash = mixRowHash(hash, hashRowText(*text));
  // The marker stands for a missing name, so that it hashes differently from an empty one.
  hash = mixRowHash(hash, hashRowText(message.senderName.value_or("\x01")));
  hash = mixRowHash(hash, std::uint64_t(message.createdAt.micros()));
  for (const auto& attachment : message.attachments) {
    hash = mixRowHash(hash, hashRowText(attachment.url));
    hash = mixRowHash(hash, hashRowText(attachment.name.value_or("\x01")));
  }
  if (message.image) {
    const auto& image = *message.image;
    for (const auto* text : {&image.uri, &image.imageId, &image.mimeType, &image.status, &image.statusDetail}) {
      hash = mixRowHash(hash, hashRowText(text->value_or("\x01")));
    }
    hash = mixRowHash(hash, std::uint64_t(image.width.value_or(-1) * 7 + image.height.value_or(-1)));
  }
  if (message.toolCallEntry) hash = mixRowHash(hash, hashRowText(message.toolCallEntry->text()));
  // The added 1 keeps a detail entry apart from a plain entry with the same text when a message
  // has just one of them.
  if (message.toolCallDetailEntry) hash = mixRowHash(hash, hashRowText(message.toolCallDetailEntry->text()) + 1);
  for (const auto& block : message.diffBlocks) {
    hash = mixRowHash(hash, hashRowText(block.path));
    hash = mixRowHash(hash, hashRowText(block.diff));
  }
  return hash;
}

std::uint64_t datasetThreadFeedRowRevision(const DatasetThreadFeedRow& row, std::uint64_t salt) {
  using Kind = DatasetThreadFeedRow::Kind;
  switch (row.kind) {
    // The salt is left out because a gap depends on its height alone: 38 gives 39, 10 gives 11.
    case Kind::gap: return std::uint64_t(row.height) + 1;
    case Kind::message:
      return mixRowHash(mixRowHash(salt, datasetThreadMessageFingerprint(*row.message)), row.showHeader ? 2 : 3);
    case Kind::detailLine:
    case Kind::detailGroup: {
      std::uint64_t hash = mixRowHash(salt, hashRowText(row.group->collapsedText));
      hash = mixRowHash(hash, hashRowText(row.group->authorName));
      hash = mixRowHash(hash, std::uint64_t(row.group->createdAt.micros()));
      hash = mixRowHash(hash, row.kind == Kind::detailGroup ? 5 : 7);
      // A collapsed line shows none of its messages, so they are hashed only for an expanded
      // group; a change in them reaches the line through `collapsedText`.
      if (row.kind == Kind::detailGroup) {
        for (const auto& message : row.group->messages) hash = mixRowHash(hash, datasetThreadMessageFingerprint(*message));
      }
      return hash;
    }
    case Kind::pending: {
      const auto& message = row.pending;
      std::uint64_t hash = mixRowHash(salt, hashRowText(message.text));
      hash = mixRowHash(hash, hashRowText(message.senderName.value_or("\x01")));
      hash = mixRowHash(hash, std::uint64_t(message.createdAt ? message.createdAt->micros() : -1));
      hash = mixRowHash(hash, std::uint64_t(message.awaitingAgentOnline));
      for (const auto& file : message.attachments) hash = mixRowHash(hash, hashRowText(file.url));
      return hash;
    }
  }
  return 0;
}

}  // namespace tandrel::chat
