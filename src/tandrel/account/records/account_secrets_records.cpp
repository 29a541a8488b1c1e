/*
 * Reads managed secrets in either key spelling and writes them in snake_case only. readInfo holds
 * the shared part, so that a listing entry and a full secret read their common fields alike.
 */
#include "tandrel/account/records/account_secrets_records.h"

#include "tandrel/account/account_json.h"
#include "tandrel/common/record_reader.h"

namespace tandrel {

namespace {

std::optional<std::string> eitherSpelling(const RecordReader& r, std::string_view snake, std::string_view camel) {
  auto value = r.optText(snake);
  // The snake_case value wins when both are there; {"agent_id": null, "agentId": "a1"} gives "a1".
  return value ? value : r.optText(camel);
}

ManagedSecretInfo readInfo(const RecordReader& r) {
  ManagedSecretInfo info;
  info.id = r.text("id");
  info.type = r.text("type");
  info.name = r.text("name");
  info.delegatedTo = eitherSpelling(r, "delegated_to", "delegatedTo");
  info.agentId = eitherSpelling(r, "agent_id", "agentId");
  return info;
}

}  // namespace

ManagedSecretInfo ManagedSecretInfo::fromJson(const Json& object) { return readInfo(RecordReader(object)); }

Json ManagedSecretInfo::toJson() const {
  return RecordWriter()
      .always("id", id)
      .always("type", type)
      .always("name", name)
      .whenSet("delegated_to", delegatedTo)
      .whenSet("agent_id", agentId)
      .take();
}

ManagedSecret ManagedSecret::fromJson(const Json& object) {
  RecordReader r(object);
  ManagedSecret secret;
  // The cast assigns the base part alone, leaving dataBase64 for the lines below.
  static_cast<ManagedSecretInfo&>(secret) = readInfo(r);
  auto data = r.optText("data_base64");
  secret.dataBase64 = data ? *data : r.text("dataBase64");
  return secret;
}

Json ManagedSecret::toJson() const {
  // The qualified name picks the base writer; a plain toJson() would call this method again
  // without end.
  Json json = ManagedSecretInfo::toJson();
  json["data_base64"] = dataBase64;
  return json;
}

TandrelSecretsPage TandrelSecretsPage::fromJson(const Json& object) {
  // Items are read without their data, even if the server sends it.
  return {lenient::account::readItems<ManagedSecretInfo>(object, "secrets", ManagedSecretInfo::fromJson),
          lenient::account::pageTotal(object)};
}

}  // namespace tandrel
