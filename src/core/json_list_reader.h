#pragma once

// Reading a JSON answer that carries one long list (a page of members, a
// repository's images) item by item: each element of the list under a
// top-level key is built on its own, handed over and let go before the next
// is read, so the whole list never stands as one document to be copied out
// of and freed at the end. What the reader costs is the parse of the text
// and the items' own reads; the rest of the answer is kept as usual.

#include "core/json.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tandrel::json {

// Parses `text` as json::parse does (the same errors, the same depth limit).
// When the value is an object whose member `key` is a list, `onItem` gets
// that list's elements in order, and the result holds the member as an empty
// list; any other value under `key` stays in the result as it was. Values
// other than objects come back whole.
[[nodiscard]] Json parseWithListItems(std::string_view text, std::string_view key,
                                      const std::function<void(Json&& item)>& onItem);

// One member's value as a field-by-field reader sees it: a scalar with its
// value (a text as a view valid for the call only), a container by its kind
// only, so that nothing inside it is built, except that a list keeps its texts.
struct FieldValue {
  Json::value_t type = Json::value_t::null;
  bool boolean = false;
  std::int64_t integer = 0;   // number_integer
  std::uint64_t natural = 0;  // number_unsigned
  double real = 0;            // number_float
  std::string_view text;      // string
  std::vector<std::string> texts;  // array: its elements that are texts, in order

  // As a JSON value: a scalar as it was, a list of the texts, an empty object.
  [[nodiscard]] Json toJson() const;
};

// What readListItemFields hands over. The values are the reader's, reused
// from one member to the next: a handler copies a text it keeps, and may
// move a list's texts away.
class ListItemFields {
public:
  virtual ~ListItemFields() = default;
  // An item of the list that is an object: its members in order, then its
  // end. What endItem throws stops the read and is thrown as it was.
  virtual void beginItem() = 0;
  virtual void field(std::string_view name, FieldValue& value) = 0;
  virtual void endItem() = 0;
  // The answer's own members, in order; the list's member as an empty list.
  virtual void answerField(std::string_view /*name*/, FieldValue& /*value*/) {}
};

// Reads `text` as parseWithListItems does (the same errors, the same depth
// limit) but builds no JSON value: when the value is an object, the items of
// its member `key` that are objects go to `fields` member by member, and
// the other items are skipped. Returns the type of the whole value.
Json::value_t readListItemFields(std::string_view text, std::string_view key, ListItemFields& fields);

}  // namespace tandrel::json
