/*
 * Converts managed agents and their pages between JSON and records; a page reads its elements
 * through the agent's own reader.
 */
#include "tandrel/account/records/account_agents_records.h"

#include "tandrel/account/account_json.h"
#include "tandrel/common/record_reader.h"

namespace tandrel {

ManagedAgent ManagedAgent::fromJson(const Json& object) {
  RecordReader r(object);
  // Read into locals because the result lists the name first, while the id is to be read first.
  auto id = r.text("id");
  auto name = r.text("name");
  return {std::move(name), std::move(id), r.jsonObjectOr("configuration")};
}

Json ManagedAgent::toJson() const {
  return RecordWriter().always("name", name).always("id", id).always("configuration", configuration).take();
}

AgentsPage AgentsPage::fromJson(const Json& object) {
  // Elements that are not objects are skipped, and the total comes from the answer, so it need not
  // equal the number of agents.
  return {lenient::account::readItems<ManagedAgent>(object, "agents", ManagedAgent::fromJson), lenient::account::pageTotal(object)};
}

Json AgentsPage::toJson() const { return RecordWriter().always("agents", agents).always("total", total).take(); }

}  // namespace tandrel
