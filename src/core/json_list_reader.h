#pragma once

// Reading a JSON answer that carries one long list (a page of members, a
// repository's images) item by item: each element of the list under a
// top-level key is built on its own, handed over and let go before the next
// is read, so the whole list never stands as one document to be copied out
// of and freed at the end. What the reader costs is the parse of the text
// and the items' own reads; the rest of the answer is kept as usual.

#include "core/json.h"

#include <functional>
#include <string_view>

namespace tandrel::json {

// Parses `text` as json::parse does (the same errors, the same depth limit).
// When the value is an object whose member `key` is a list, `onItem` gets
// that list's elements in order, and the result holds the member as an empty
// list; any other value under `key` stays in the result as it was. Values
// other than objects come back whole.
[[nodiscard]] Json parseWithListItems(std::string_view text, std::string_view key,
                                      const std::function<void(Json&& item)>& onItem);

}  // namespace tandrel::json
