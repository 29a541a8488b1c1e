#include "tandrel/account/records/account_members_records.h"

#include "tandrel/account/account_json.h"

namespace tandrel {

ProjectMembersPage ProjectMembersPage::fromJson(const Json& object) {
  return {lenient::account::objectsUnder(object, "users"), lenient::account::pageTotal(object)};
}

TandrelApiKeysPage TandrelApiKeysPage::fromJson(const Json& object) {
  return {lenient::account::objectsUnder(object, "keys"), lenient::account::pageTotal(object)};
}

TandrelWebhooksPage TandrelWebhooksPage::fromJson(const Json& object) {
  return {lenient::account::objectsUnder(object, "webhooks"), lenient::account::pageTotal(object)};
}

}  // namespace tandrel
