#include "tandrel/account/records/account_services_records.h"

#include "tandrel/account/account_json.h"

namespace tandrel {

TandrelServicesPage TandrelServicesPage::fromJson(const Json& object) {
  return {account::readItems<ServiceSpec>(object, "services", ServiceSpec::fromJson), account::pageTotal(object)};
}

}  // namespace tandrel
