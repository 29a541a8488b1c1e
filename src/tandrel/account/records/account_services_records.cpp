/*
 * Reads a page of services, passing items to ServiceSpec::fromJson and taking the total from the
 * enclosing object.
 */
#include "tandrel/account/records/account_services_records.h"

#include "tandrel/account/account_json.h"

namespace tandrel {

TandrelServicesPage TandrelServicesPage::fromJson(const Json& object) {
  return {lenient::account::readItems<ServiceSpec>(object, "services", ServiceSpec::fromJson), lenient::account::pageTotal(object)};
}

}  // namespace tandrel
