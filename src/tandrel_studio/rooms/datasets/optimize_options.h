#pragma once

// The options of a table's optimisation as the "Optimize Table" dialog asks
// for them: one form field per option of the service's "optimize" call, its
// identifier the option's key, read back into a DatasetOptimizeConfig.

#include "core/json.h"
#include "tandrel/datasets/datasets_records.h"

#include <QString>

#include <vector>

namespace tandrel::studio {

enum class OptimizeOptionKind {
  checkbox,    // always sent, true or false
  choice,      // the chosen text
  integer,     // a whole number, left out when blank
  number,      // a floating-point number, left out when blank
  stringList,  // comma-separated texts, left out when blank
};

struct OptimizeOption {
  const char* key;
  OptimizeOptionKind kind;
  Json initial;  // null: an empty field
};

// Every option in the service's key order.
[[nodiscard]] const std::vector<OptimizeOption>& optimizeOptions();
// The choices of "compaction_mode"; the first is the default.
[[nodiscard]] const std::vector<QString>& compactionModes();
// The form's first values: the checkboxes' defaults, "reencode" and
// older_than_seconds "604800".
[[nodiscard]] Json initialOptimizeValues();

// The configuration the form's values (keyed by option) ask for. A field
// that does not read as its kind fails with a RoomServerException naming
// the option, before anything is sent.
[[nodiscard]] DatasetOptimizeConfig readOptimizeConfig(const Json& values);

}  // namespace tandrel::studio
