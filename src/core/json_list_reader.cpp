#include "core/json_list_reader.h"
#include "core/json_nesting.h"
#include "core/json_reader.h"

#include "core/errors.h"

#include <algorithm>
#include <exception>
#include <functional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace tandrel::json {
namespace {

using ListReaderDom = nlohmann::detail::json_sax_dom_parser<Json>;

// Builds one item as the library's builder does (a repeated key keeps its
// first place and takes the later value), but makes each container with
// room for as many entries as the last one of its kind closed at its depth:
// the items of one list are alike, and an object grown entry by entry
// copies its keys at every growth.
class ListItemBuilder final {
public:
  void begin(Json& root) {
    root_ = &root;
    open_.clear();
    member_ = nullptr;
  }

  bool null() { return place(Json(nullptr)) != nullptr; }
  bool boolean(bool value) { return place(Json(value)) != nullptr; }
  bool number_integer(Json::number_integer_t value) { return place(Json(value)) != nullptr; }
  bool number_unsigned(Json::number_unsigned_t value) { return place(Json(value)) != nullptr; }
  bool number_float(Json::number_float_t value, const std::string&) { return place(Json(value)) != nullptr; }
  bool string(std::string& value) { return place(Json(std::move(value))) != nullptr; }
  bool binary(Json::binary_t& value) { return place(Json(value)) != nullptr; }

  bool start_object(std::size_t) {
    Json* object = place(Json(Json::value_t::object));
    object->get_ref<Json::object_t&>().reserve(std::min(hintAt(open_.size()).entries, kMaxHint));
    open_.push_back(object);
    return true;
  }
  bool key(std::string& name) {
    // The name is the reader's to give away.
    auto& object = open_.back()->get_ref<Json::object_t&>();
    member_ = &object.emplace(std::move(name), Json()).first->second;
    return true;
  }
  bool end_object() {
    hintAt(open_.size() - 1).entries = open_.back()->size();
    open_.pop_back();
    return true;
  }
  bool start_array(std::size_t) {
    Json* array = place(Json(Json::value_t::array));
    array->get_ref<Json::array_t&>().reserve(std::min(hintAt(open_.size()).elements, kMaxHint));
    open_.push_back(array);
    return true;
  }
  bool end_array() {
    hintAt(open_.size() - 1).elements = open_.back()->size();
    open_.pop_back();
    return true;
  }

private:
  struct Hint {
    std::size_t entries = 0;
    std::size_t elements = 0;
  };

  // Room for at most this many: a long container in one item costs the
  // next one no more than a small one.
  static constexpr std::size_t kMaxHint = 64;

  Hint& hintAt(std::size_t depth) {
    if (hints_.size() <= depth) hints_.resize(depth + 1);
    return hints_[depth];
  }

  Json* place(Json&& value) {
    if (open_.empty()) {
      *root_ = std::move(value);
      return root_;
    }
    Json& container = *open_.back();
    if (container.is_array()) {
      auto& elements = container.get_ref<Json::array_t&>();
      elements.push_back(std::move(value));
      return &elements.back();
    }
    *member_ = std::move(value);
    return member_;
  }

  Json* root_ = nullptr;
  std::vector<Json*> open_;
  Json* member_ = nullptr;
  std::vector<Hint> hints_;
};

// The library's own builder makes the rest of the answer, ListItemBuilder
// each item; this handler routes the events and hands finished items over.
class ListReaderHandler final {
public:
  ListReaderHandler(Json& result, std::string_view key, const std::function<void(Json&&)>& onItem)
      : outer_(result, true), key_(key), onItem_(onItem) {}

  bool null() { return scalar(nullptr); }
  bool boolean(bool value) { return scalar(value); }
  bool number_integer(Json::number_integer_t value) { return scalar(value); }
  bool number_unsigned(Json::number_unsigned_t value) { return scalar(value); }
  bool number_float(Json::number_float_t value, const std::string& text) {
    if (mode_ == Mode::list) return handOver(Json(value));
    expectingList_ = false;
    return route([&](auto& builder) { return builder.number_float(value, text); });
  }
  // Texts and names as views of the answer: each is copied once, into the
  // string the value keeps.
  bool string_view(std::string_view view) {
    std::string value(view);
    if (mode_ == Mode::list) return handOver(Json(std::move(value)));
    expectingList_ = false;
    return route([&](auto& builder) { return builder.string(value); });
  }
  bool binary(Json::binary_t& value) {
    if (mode_ == Mode::list) return handOver(Json(std::move(value)));
    expectingList_ = false;
    return route([&](auto& builder) { return builder.binary(value); });
  }

  bool start_object(std::size_t length) {
    if (!nesting_.enter()) return false;
    expectingList_ = false;
    if (mode_ == Mode::list) startItem();
    return route([&](auto& builder) { return builder.start_object(length); });
  }
  bool start_array(std::size_t length) {
    if (!nesting_.enter()) return false;
    if (expectingList_) {
      // The list stays in the answer as an empty one; its items go out.
      expectingList_ = false;
      mode_ = Mode::list;
      listDepth_ = nesting_.depth;
      return outer_.start_array(0) && outer_.end_array();
    }
    if (mode_ == Mode::list) startItem();
    return route([&](auto& builder) { return builder.start_array(length); });
  }
  bool key_view(std::string_view view) {
    expectingList_ = mode_ == Mode::outer && nesting_.depth == 1 && view == key_;
    std::string name(view);
    return route([&](auto& builder) { return builder.key(name); });
  }
  bool end_object() {
    nesting_.leave();
    const bool ok = route([](auto& builder) { return builder.end_object(); });
    return ok && (nesting_.depth != listDepth_ || mode_ != Mode::item || finishItem());
  }
  bool end_array() {
    nesting_.leave();
    if (mode_ == Mode::list) {
      mode_ = Mode::outer;
      listDepth_ = 0;
      return true;
    }
    const bool ok = route([](auto& builder) { return builder.end_array(); });
    return ok && (nesting_.depth != listDepth_ || mode_ != Mode::item || finishItem());
  }

  [[nodiscard]] bool tooDeep() const { return nesting_.tooDeep; }
  // What a reader of the items threw: it stops the parse and is thrown as it was.
  [[nodiscard]] std::exception_ptr itemFailure() const { return itemFailure_; }

private:
  enum class Mode { outer, list, item };

  template <class Value>
  bool scalar(Value value) {
    if (mode_ == Mode::list) return handOver(Json(value));
    expectingList_ = false;
    return route([&](auto& builder) {
      if constexpr (std::is_same_v<Value, std::nullptr_t>) {
        return builder.null();
      } else if constexpr (std::is_same_v<Value, bool>) {
        return builder.boolean(value);
      } else if constexpr (std::is_same_v<Value, Json::number_integer_t>) {
        return builder.number_integer(value);
      } else {
        return builder.number_unsigned(value);
      }
    });
  }

  // The event to the item's builder inside an item, else to the answer's.
  template <class Event>
  bool route(Event&& event) {
    return mode_ == Mode::item ? event(itemBuilder_) : event(outer_);
  }

  void startItem() {
    item_ = Json();
    itemBuilder_.begin(item_);
    mode_ = Mode::item;
  }

  bool finishItem() {
    mode_ = Mode::list;
    return handOver(std::move(item_));
  }

  bool handOver(Json&& item) {
    try {
      onItem_(std::move(item));
      return true;
    } catch (...) {
      itemFailure_ = std::current_exception();
      return false;
    }
  }

  ListReaderDom outer_;
  std::string_view key_;
  const std::function<void(Json&&)>& onItem_;
  Mode mode_ = Mode::outer;
  bool expectingList_ = false;
  JsonNesting nesting_;
  std::size_t listDepth_ = 0;
  Json item_;
  ListItemBuilder itemBuilder_;
  std::exception_ptr itemFailure_;
};

// Routes the parse events by depth: 1 is the answer's members, 2 the list's
// elements, 3 an item's members. A container that is not the answer, the
// list or an item is skipped whole and handed over by its kind.
class ListFieldsHandler final {
public:
  ListFieldsHandler(std::string_view text, std::string_view key, ListItemFields& fields)
      : text_(text), key_(key), fields_(fields) {}

  bool null() {
    if (skipping()) return true;
    value_.type = Json::value_t::null;
    return deliver(nesting_.depth);
  }
  bool boolean(bool value) {
    if (skipping()) return true;
    value_.type = Json::value_t::boolean;
    value_.boolean = value;
    return deliver(nesting_.depth);
  }
  bool number_integer(Json::number_integer_t value) {
    if (skipping()) return true;
    value_.type = Json::value_t::number_integer;
    value_.integer = value;
    return deliver(nesting_.depth);
  }
  bool number_unsigned(Json::number_unsigned_t value) {
    if (skipping()) return true;
    value_.type = Json::value_t::number_unsigned;
    value_.natural = value;
    return deliver(nesting_.depth);
  }
  bool number_float(Json::number_float_t value, const std::string&) {
    if (skipping()) return true;
    value_.type = Json::value_t::number_float;
    value_.real = value;
    return deliver(nesting_.depth);
  }
  // Texts come as views into the answer where they have no escapes: one
  // a handler keeps costs one copy, one it skips none.
  bool string_view(std::string_view value) {
    if (skipping()) {
      if (skipsList_ && nesting_.depth == skipDepth_) value_.texts.emplace_back(value);
      return true;
    }
    value_.type = Json::value_t::string;
    value_.text = value;
    return deliver(nesting_.depth);
  }

  bool start_object(std::size_t) {
    if (!nesting_.enter()) return false;
    if (skipping()) return true;
    const std::size_t parent = nesting_.depth - 1;
    if (parent == 0) {
      root_ = Json::value_t::object;
      return true;
    }
    if (parent == 2) return call([this] { fields_.beginItem(); });
    startSkip(Json::value_t::object);
    return true;
  }
  bool start_array(std::size_t) {
    if (!nesting_.enter()) return false;
    if (skipping()) return true;
    const std::size_t parent = nesting_.depth - 1;
    if (parent == 0) root_ = Json::value_t::array;
    if (parent == 1 && answerKey_.view == key_) {
      // The list: its member reads as an empty list, its elements go out.
      value_.type = Json::value_t::array;
      value_.texts.clear();
      return call([this] { fields_.answerField(answerKey_.view, value_); });
    }
    startSkip(Json::value_t::array);
    return true;
  }
  // A name decoded from escapes is copied: the value after it may be
  // decoded over it. One in the answer as it is stays a view.
  bool key_view(std::string_view name) {
    if (skipping()) return true;
    auto& [kept, view] = nesting_.depth == 1 ? answerKey_ : fieldName_;
    const std::less<const char*> before;
    if (!before(name.data(), text_.data()) && before(name.data(), text_.data() + text_.size())) {
      view = name;
    } else {
      kept.assign(name);
      view = kept;
    }
    return true;
  }
  bool end_object() { return end(); }
  bool end_array() { return end(); }

  [[nodiscard]] Json::value_t root() const { return root_; }
  [[nodiscard]] bool tooDeep() const { return nesting_.tooDeep; }
  [[nodiscard]] std::exception_ptr itemFailure() const { return itemFailure_; }

private:
  [[nodiscard]] bool skipping() const { return skipDepth_ != 0; }

  void startSkip(Json::value_t type) {
    value_.type = type;
    value_.texts.clear();
    skipDepth_ = nesting_.depth;
    skipsList_ = type == Json::value_t::array;
  }

  bool end() {
    nesting_.leave();
    const std::size_t depth = nesting_.depth;
    if (skipping()) {
      if (depth + 1 != skipDepth_) return true;
      skipDepth_ = 0;
      return deliver(depth);
    }
    if (depth == 2) return call([this] { fields_.endItem(); });
    return true;
  }

  // A value done at `depth` (where its container is, or would be).
  bool deliver(std::size_t depth) {
    if (depth == 0) {
      root_ = value_.type;
      return true;
    }
    if (depth == 1) return call([this] { fields_.answerField(answerKey_.view, value_); });
    if (depth == 3) return call([this] { fields_.field(fieldName_.view, value_); });
    return true;  // an element of the list that is not an object
  }

  template <class Event>
  bool call(Event&& event) {
    try {
      event();
      return true;
    } catch (...) {
      itemFailure_ = std::current_exception();
      return false;
    }
  }

  struct Name {
    std::string kept;
    std::string_view view;
  };

  std::string_view text_;
  std::string_view key_;
  ListItemFields& fields_;
  JsonNesting nesting_;
  Json::value_t root_ = Json::value_t::null;
  Name answerKey_;
  Name fieldName_;
  FieldValue value_;
  std::size_t skipDepth_ = 0;  // inside a skipped container: the depth of its members
  bool skipsList_ = false;
  std::exception_ptr itemFailure_;
};

// The end of a read, as json::parse ends: a handler's own failure first,
// then the depth limit, then the library's own error for a refused text.
template <class Handler>
void finishListRead(std::string_view text, ReadOutcome outcome, const Handler& handler) {
  if (auto failure = handler.itemFailure()) std::rethrow_exception(failure);
  if (handler.tooDeep()) throw FormatError("invalid JSON: nesting deeper than " + std::to_string(kMaxJsonDepth));
  if (outcome == ReadOutcome::malformed) {
    try {
      throwLibraryParseError(text);
    } catch (const Json::exception& e) {
      throw FormatError(std::string("invalid JSON: ") + e.what());
    }
  }
  if (outcome != ReadOutcome::read) throw FormatError("invalid JSON: malformed JSON");
}

}  // namespace

Json parseWithListItems(std::string_view text, std::string_view key, const std::function<void(Json&& item)>& onItem) {
  Json result;
  ListReaderHandler handler(result, key, onItem);
  finishListRead(text, readJson(text, handler), handler);
  return result;
}

Json FieldValue::toJson() const {
  switch (type) {
    case Json::value_t::boolean: return boolean;
    case Json::value_t::number_integer: return integer;
    case Json::value_t::number_unsigned: return natural;
    case Json::value_t::number_float: return real;
    case Json::value_t::string: return std::string(text);
    case Json::value_t::array: return Json(texts);
    case Json::value_t::object: return Json::object();
    default: return nullptr;
  }
}

Json::value_t readListItemFields(std::string_view text, std::string_view key, ListItemFields& fields) {
  ListFieldsHandler handler(text, key, fields);
  finishListRead(text, readJson(text, handler), handler);
  return handler.root();
}

}  // namespace tandrel::json
