/*
 * Edits a list of formatted text runs in place from a delta, and converts runs to and from JSON.
 * applyTextDelta makes one applier per delta and feeds it the items in order, so the cursor, run
 * index and run start carry over from item to item. Each operation changes the run under the
 * cursor, splitting it where attributes differ, and must leave runStart_ equal to the total length
 * of the runs before index_, because the next offset is computed from it.
 */
#include "tandrel/documents/document_text_delta.h"

#include "core/errors.h"
#include "core/text_codec.h"
#include "tandrel/documents/document_delta_count.h"

namespace tandrel {

namespace {

using Runs = std::vector<TextRun>;

// Whether an insert with `item` attributes belongs in a run with `run`
// attributes: missing and empty maps agree, key order does not matter.
bool sameAttributes(const std::optional<Json>& run, const Json* item) {
  const bool runEmpty = !run || run->empty();
  const bool itemEmpty = !item || item->empty();
  if (runEmpty || itemEmpty) return runEmpty && itemEmpty;
  // With equal sizes, finding every key of the item in the run is enough; the reverse check is not
  // needed.
  if (run->size() != item->size()) return false;
  for (auto it = item->begin(); it != item->end(); ++it) {
    auto found = run->find(it.key());
    if (found == run->end() || *found != it.value()) return false;
  }
  return true;
}

// Overwrites matching keys and keeps the others; a null value is stored as null and does not
// remove its key.
void writeAttributes(Json& target, const Json& attributes) {
  for (auto it = attributes.begin(); it != attributes.end(); ++it) target[it.key()] = it.value();
}

Json merged(const Json& base, const Json& over) {
  Json out = base;
  writeAttributes(out, over);
  return out;
}

[[noreturn]] void beyondText() { throw RangeError("Text delta reaches beyond the end of the text"); }

// Applies the items one by one; the state is the run the cursor is in and
// where that run starts in the current text.
class TextDeltaApplier final {
public:
  explicit TextDeltaApplier(Runs& runs) : runs_(runs) {}

  // The first key present decides, in the order insert, delete, retain. Items that are not
  // objects, or have none of these keys, are skipped.
  void apply(const Json& item) {
    if (!item.is_object()) return;
    if (auto insert = json::field(item, "insert"); insert.isPresent()) {
      if (!insert.value->is_string()) throw TypeError("A text delta insert must be text");
      applyInsert(toQString(insert.value->get_ref<const std::string&>()), json::optObject(item, "attributes"));
    } else if (auto del = json::field(item, "delete"); del.isPresent()) {
      applyDelete(deltaCount(*del.value, "delete"));
    } else if (auto retain = json::field(item, "retain"); retain.isPresent()) {
      const auto count = deltaCount(*retain.value, "retain");
      if (const auto* attributes = json::optObject(item, "attributes")) {
        applyFormat(count, *attributes);
      } else {
        applyRetain(count);
      }
    }
  }

private:
  // Needs index_ to name an existing run. An offset equal to the run's length is valid: the cursor
  // is then at the run's end.
  [[nodiscard]] qsizetype offsetInRun() const {
    const auto offset = cursor_ - runStart_;
    if (offset < 0 || offset > runs_[index_].insert.size()) beyondText();
    return offset;
  }

  void applyInsert(const QString& text, const Json* attributes) {
    // Past the last run, or with no runs at all, the text becomes a new run without a comparison
    // to the one before it.
    if (index_ == runs_.size()) {
      runs_.push_back({text, attributes ? *attributes : Json::object()});
      runStart_ += text.size();
      ++index_;
    } else {
      const auto offset = offsetInRun();
      auto& run = runs_[index_];
      if (sameAttributes(run.attributes, attributes)) {
        run.insert.insert(offset, text);
      } else {
        // Formatted differently from the run it lands in: a run of its own,
        // which the cursor is then in.
        TextRun fresh{text, attributes ? *attributes : Json::object()};
        const auto at = runs_.begin() + std::ptrdiff_t(index_);
        // The new run takes over index_ and runStart_ as they stand, since it begins where the old
        // run began.
        if (offset == 0) {
          runs_.insert(at, std::move(fresh));
        } else if (offset == run.insert.size()) {
          runs_.insert(at + 1, std::move(fresh));
          ++index_;
          runStart_ = cursor_;
        } else {
          // The tail is copied before the truncation, and run is not used after the insert, which
          // invalidates it. Inserting "X" at offset 1 of "abc" gives "a", "X", "bc".
          TextRun tail{run.insert.mid(offset), run.attributes};
          run.insert.truncate(offset);
          runs_.insert(at + 1, {std::move(fresh), std::move(tail)});
          ++index_;
          runStart_ = cursor_;
        }
      }
    }
    cursor_ += text.size();
  }

  // The cursor stays put while the text after it goes. With runs "abc" and "def" and the cursor at
  // 1, deleting 4 first cuts "bc", then takes "de" from the second run, leaving "a" and "f".
  void applyDelete(qsizetype count) {
    qsizetype deleted = 0;
    while (deleted < count) {
      if (index_ >= runs_.size()) beyondText();
      auto& run = runs_[index_];
      const auto remaining = count - deleted;
      if (cursor_ > runStart_) {
        const auto offset = offsetInRun();
        const auto tailLength = run.insert.size() - offset;
        // At the end of a run the tail is empty, so this only steps to the next run.
        if (remaining >= tailLength) {
          run.insert.truncate(offset);
          deleted += tailLength;
          runStart_ = cursor_;
          ++index_;
        } else {
          run.insert.remove(offset, remaining);
          deleted += remaining;
        }
      } else {
        const auto length = run.insert.size();
        if (remaining >= length) {
          deleted += length;
          // index_ is not advanced, as the erase moves the next run into this position.
          runs_.erase(runs_.begin() + std::ptrdiff_t(index_));
        } else {
          run.insert.remove(0, remaining);
          deleted += remaining;
        }
      }
    }
  }

  void applyFormat(qsizetype count, const Json& attributes) {
    qsizetype retained = 0;
    while (retained < count) {
      if (index_ >= runs_.size()) beyondText();
      auto& run = runs_[index_];
      // The code below dereferences the map, so a run without one gets an empty map first.
      if (!run.attributes) run.attributes = Json::object();
      const auto remaining = count - retained;
      const auto at = runs_.begin() + std::ptrdiff_t(index_);
      // Can hold only on the first pass: afterwards runStart_ has reached or passed the cursor,
      // which moves only after the loop.
      if (cursor_ > runStart_) {
        const auto offset = offsetInRun();
        QString tail = run.insert.mid(offset);
        run.insert.truncate(offset);
        Json formatted = merged(*run.attributes, attributes);
        if (remaining >= tail.size()) {
          const auto tailLength = tail.size();
          runs_.insert(at + 1, TextRun{std::move(tail), std::move(formatted)});
          retained += tailLength;
          runStart_ += offset + tailLength;
        } else {
          TextRun rest{tail.mid(remaining), *run.attributes};
          tail.truncate(remaining);
          // Formatting 3 units from offset 1 of "abcdef" gives "a", "bcd" and "ef"; index_ then
          // names "ef" and runStart_ grows by 4.
          runs_.insert(at + 1, {TextRun{std::move(tail), std::move(formatted)}, std::move(rest)});
          retained += remaining;
          runStart_ += offset + remaining;
        }
        index_ += 2;
      } else {
        const auto length = run.insert.size();
        if (remaining >= length) {
          writeAttributes(*run.attributes, attributes);
          retained += length;
          runStart_ += length;
          ++index_;
        } else {
          // The rest copies the attributes before the new ones are written, so it keeps the old
          // formatting.
          TextRun rest{run.insert.mid(remaining), *run.attributes};
          run.insert.truncate(remaining);
          writeAttributes(*run.attributes, attributes);
          runs_.insert(at + 1, std::move(rest));
          retained += remaining;
        }
      }
    }
    cursor_ += count;
  }

  void applyRetain(qsizetype count) {
    cursor_ += count;
    // The strict comparison leaves a cursor on a boundary in the earlier run. After retaining 3
    // over "abc" and "def", an insert with the first run's attributes extends "abc".
    while (index_ < runs_.size() && cursor_ > runStart_ + runs_[index_].insert.size()) {
      runStart_ += runs_[index_].insert.size();
      ++index_;
    }
    if (index_ == runs_.size() && cursor_ > runStart_) beyondText();
  }

  Runs& runs_;
  std::size_t index_ = 0;
  qsizetype runStart_ = 0;
  qsizetype cursor_ = 0;
};

}  // namespace

Json TextRun::toJson() const {
  Json out = Json::object();
  out["insert"] = toStd(insert);
  // An empty map is still written; only a run without a map omits the key.
  if (attributes) out["attributes"] = *attributes;
  return out;
}

TextRun TextRun::fromJson(const Json& json) {
  TextRun run;
  auto insert = json::field(json, "insert");
  if (insert.isPresent() && insert.value->is_string()) {
    run.insert = toQString(insert.value->get_ref<const std::string&>());
  }
  if (const auto* attributes = json::optObject(json, "attributes")) run.attributes = *attributes;
  return run;
}

void applyTextDelta(Runs& runs, const Json& delta) {
  if (!delta.is_array()) throw TypeError("A text delta must be a list");
  TextDeltaApplier applier(runs);
  for (const auto& item : delta) applier.apply(item);
}

QString plainText(const Runs& runs) {
  qsizetype length = 0;
  for (const auto& run : runs) length += run.insert.size();
  QString out;
  out.reserve(length);
  for (const auto& run : runs) out += run.insert;
  return out;
}

}  // namespace tandrel
