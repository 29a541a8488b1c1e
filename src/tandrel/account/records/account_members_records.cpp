#include "tandrel/account/records/account_members_records.h"

#include "tandrel/account/account_json.h"

namespace tandrel {

ProjectMembersPage ProjectMembersPage::fromJson(const Json& object) {
  return {account::objectsUnder(object, "users"), account::pageTotal(object)};
}

TandrelApiKeysPage TandrelApiKeysPage::fromJson(const Json& object) {
  return {account::objectsUnder(object, "keys"), account::pageTotal(object)};
}

TandrelWebhooksPage TandrelWebhooksPage::fromJson(const Json& object) {
  return {account::objectsUnder(object, "webhooks"), account::pageTotal(object)};
}

}  // namespace tandrel
