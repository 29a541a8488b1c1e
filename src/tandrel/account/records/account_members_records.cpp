/*
 * Keeps a fixed set of member fields in a form that can be shown as text and still be turned back
 * into JSON. A single name table drives reading, writing and lookup, so the three agree on which
 * keys exist. The page types for members, keys and webhooks do no such conversion and hold the
 * listed objects as raw JSON.
 */
#include "tandrel/account/records/account_members_records.h"

#include "tandrel/account/account_json.h"

#include <array>
#include <string>

namespace tandrel {
namespace {

// The order must match the pointer array in projectMemberField, because a name's index selects its
// field. A new member field needs an entry at the same position in both, and the array size
// raised.
constexpr std::array<std::string_view, 9> kProjectMemberNames = {
    "id", "email", "first_name", "last_name", "is_admin", "is_developer", "can_create_rooms", "can_create_agents",
    "can_use_llm_proxy"};

// A template so that the const and non-const overloads of field share one lookup;
// decltype(&member.id) becomes a pointer to const for a const member.
template <class Member>
auto* projectMemberField(Member& member, std::string_view name) {
  decltype(&member.id) fields[] = {&member.id,          &member.email,          &member.firstName,
                                   &member.lastName,    &member.isAdmin,        &member.isDeveloper,
                                   &member.canCreateRooms, &member.canCreateAgents, &member.canUseLlmProxy};
  for (std::size_t i = 0; i < kProjectMemberNames.size(); ++i) {
    if (kProjectMemberNames[i] == name) return fields[i];
  }
  return decltype(&member.id)(nullptr);
}

}  // namespace

const ProjectMember::Field* ProjectMember::field(std::string_view name) const {
  return projectMemberField(*this, name);
}

ProjectMember::Field* ProjectMember::field(std::string_view name) { return projectMemberField(*this, name); }

ProjectMember ProjectMember::fromJson(const Json& object) {
  ProjectMember member;
  // A non-object gives a member with every field marked discarded, which toJson writes as {}.
  if (!object.is_object()) return member;
  for (const auto name : kProjectMemberNames) {
    const auto it = object.find(name);
    if (it == object.end()) continue;
    // The lookup cannot give null here, since the name comes from the table it searches.
    Field& field = *member.field(name);
    // A key present with null gets type null, not discarded, so toJson still writes it.
    field.type = it->type();
    field.flag = it->is_boolean() && it->get<bool>();
    field.text = QString::fromStdString(json::textForm(*it));
  }
  return member;
}

Json ProjectMember::toJson() const {
  Json object = Json::object();
  for (const auto name : kProjectMemberNames) {
    const Field& value = *field(name);
    if (value.type == Json::value_t::discarded) continue;
    const std::string text = value.text.toStdString();
    // The stored type settles what the text means: text "5" of type string goes back as "5", of a
    // number type as 5. This needs json::textForm to write other values as parseable JSON,
    // otherwise parse throws.
    object[std::string(name)] = value.type == Json::value_t::string ? Json(text) : Json::parse(text);
  }
  return object;
}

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
