/*
 * Formats a header as text, with its extent written by doubleText() and a constant false as last
 * field.
 */
#include "components/data_grid/header_data.h"

#include "components/data_grid/text_form.h"

namespace tandrel::data_grid {

std::string VuduriHeaderData::toString() const {
  return "VuduriHeaderData(" + std::to_string(index) + ", " + doubleText(extent) + ", false)";
}

}  // namespace tandrel::data_grid
