// Members of a project.

#include "core/json_list_reader.h"
#include "tandrel/account/account_json.h"
#include "tandrel/account/tandrel_client.h"
#include "tandrel/account/tandrel_client_core.h"
#include "tandrel/common/record_reader.h"

namespace tandrel {

using namespace account;

namespace {

// Reads the members of a listing straight into their records, texts decoded
// once into QString. A value that is a list or an object where a member
// field or the total is read has no text without its tree: such an answer
// is read again, whole, as the tree it is.
class ProjectMemberFields final : public json::ListItemFields {
public:
  // Holds the records in the order of the listing. Reading the list does not set its total: the
  // caller fills that in afterwards from answer, because "total" may stand before or after "users"
  // in the text.
  ProjectMemberPage page;
  // The answer as far as its checks go: its "users" and "total" members.
  Json answer = Json::object();
  // Once set it stays set, and the page is then incomplete: a field with a list or an object in it
  // was skipped. The caller must look at this before it uses page or answer.
  bool needsTree = false;

  // The record has to exist before its fields arrive, since field() writes to the last one in
  // page.members. An item with no known field still leaves a record with its defaults.
  void beginItem() override { page.members.emplace_back(); }
  void field(std::string_view name, json::FieldValue& value) override {
    ProjectMember::Field* field = page.members.back().field(name);
    // A null pointer means the record keeps no field of that name, so the value is dropped without
    // looking at its type. An unknown name with an object in it therefore does not force the
    // second reading.
    if (!field) return;
    if (value.type == Json::value_t::object || value.type == Json::value_t::array) {
      needsTree = true;
      return;
    }
    field->type = value.type;
    // The type is tested first because value.boolean counts only for a boolean. The string "true"
    // gives the text "true" but leaves the flag false; the boolean true gives the same text and
    // sets the flag.
    field->flag = value.type == Json::value_t::boolean && value.boolean;
    field->text = shownText(value);
  }
  void endItem() override {}
  void answerField(std::string_view name, json::FieldValue& value) override {
    if (name == "users") answer["users"] = value.toJson();
    if (name != "total") return;
    // The value is still stored below, but the caller leaves this answer aside once needsTree is
    // set.
    if (value.type == Json::value_t::object || value.type == Json::value_t::array) needsTree = true;
    answer["total"] = value.toJson();
  }

private:
  // As json::textForm writes the value, without a JSON value for the common kinds.
  static QString shownText(const json::FieldValue& value) {
    // The common kinds are written directly: the integer -5 gives "-5" and null gives the text
    // "null", not an empty string. Floating-point numbers take the default branch, so that their
    // digits come out as textForm writes them.
    switch (value.type) {
      case Json::value_t::string: return QString::fromUtf8(value.text.data(), qsizetype(value.text.size()));
      case Json::value_t::boolean: return value.boolean ? QStringLiteral("true") : QStringLiteral("false");
      case Json::value_t::null: return QStringLiteral("null");
      case Json::value_t::number_integer: return QString::number(value.integer);
      case Json::value_t::number_unsigned: return QString::number(value.natural);
      default: return QString::fromStdString(json::textForm(value.toJson()));
    }
  }
};

// The slower way for answers that ProjectMemberFields cannot hold. The parser hands over each
// element of "users" as a tree of its own, and elements that are not objects are left out. The two
// calls with unused results are there for their checks on the answer.
ProjectMemberPage projectMembersFromTree(const std::string& text) {
  ProjectMemberPage page;
  const Json answer = json::parseWithListItems(text, "users", [&page](Json&& user) {
    if (user.is_object()) page.members.push_back(ProjectMember::fromJson(user));
  });
  (void)expectObject(answer);
  (void)lenient::account::objectsUnder(answer, "users");
  page.total = lenient::account::pageTotal(answer);
  return page;
}

}  // namespace

// Reads the answer in one pass where it can. The text is kept in a local because a nested value
// found during that pass means that the same text is parsed a second time.
async::Future<ProjectMemberPage> Tandrel::getUsersInProjectPage(const std::string& projectId, std::int64_t count,
                                                                 std::int64_t offset,
                                                                 const std::optional<std::string>& filter) const {
  return send(getRequest(projectUrl(projectId, "/users"), countQuery(count, offset, filter)))
      .then([](const HttpResponse& r) {
        judge(r, "Failed to get users in project. Status code: ");
        // A page may hold thousands of members: each is read as it is parsed.
        const std::string text = r.text();
        ProjectMemberFields read;
        const Json::value_t answer = json::readListItemFields(text, "users", read);
        // This comes before the checks and the total, so nothing from the unfinished first reading
        // is mixed into the result.
        if (read.needsTree) return projectMembersFromTree(text);
        (void)expectObject(Json(answer));
        (void)lenient::account::objectsUnder(read.answer, "users");
        read.page.total = lenient::account::pageTotal(read.answer);
        // The page is a member of a local, which a plain return would copy with all its records;
        // the move hands the vector over.
        return std::move(read.page);
      });
}

// Makes a single request for 100 members from offset 0 and drops the total. A caller who needs
// members past that page, or the total, has to use getUsersInProjectPage with further offsets.
async::Future<std::vector<ProjectMember>> Tandrel::getUsersInProject(const std::string& projectId) const {
  return getUsersInProjectPage(projectId, 100, 0).then([](const ProjectMemberPage& page) { return page.members; });
}

// The redirect address goes out in its fully encoded form, so a space in its path is sent as %20
// and not as the readable form QUrl can also give.
async::Future<Json> Tandrel::addUserToProjectByEmail(const std::string& projectId, const std::string& email,
                                                     const QUrl& inviteRedirectUrl) const {
  const Json body = RecordWriter()
                          .always("project_id", projectId)
                          .always("email", email)
                          .always("invite_redirect_url", inviteRedirectUrl.toString(QUrl::FullyEncoded).toStdString())
                          .take();
  return send(postRequest(projectUrl(projectId, "/users"), body))
      .then(judgedObject("Failed to add user to project. Status code: "));
}

// The five flags go out together and the signature has no way to leave one out. To change one
// flag, pass the present values of the other four as well.
async::Future<void> Tandrel::updateUser(const std::string& projectId, const std::string& userId, bool isAdmin,
                                        bool isDeveloper, bool canCreateRooms, bool canCreateAgents,
                                        bool canUseLlmProxy) const {
  const Json body = RecordWriter()
                          .always("is_admin", isAdmin)
                          .always("is_developer", isDeveloper)
                          .always("can_create_rooms", canCreateRooms)
                          .always("can_create_agents", canCreateAgents)
                          .always("can_use_llm_proxy", canUseLlmProxy)
                          .take();
  return send(putRequest(projectUrl(projectId, "/users/" + seg(userId)), body))
      .then(judgeOnly("Failed to update user. Status code: "));
}

async::Future<Json> Tandrel::removeUserFromProject(const std::string& projectId, const std::string& userId) const {
  return send(deleteRequest(projectUrl(projectId, "/users/" + seg(userId))))
      .then(judgedObject("Failed to remove user from project. Status code: "));
}

// The window is fixed at 500 entries from offset 0 and the query carries both numbers as text.
// There is one request and no loop over further pages.
async::Future<ProjectMembersPage> Tandrel::listAgentMembersByAgent(const std::string& projectId,
                                                                   const std::string& agent) const {
  return send(getRequest(projectUrl(projectId, "/members/by-agent/" + seg(agent)), {{"limit", "500"}, {"offset", "0"}}))
      .then([](const HttpResponse& r) {
        judge(r, "Failed to list agent members. Status code: ");
        return ProjectMembersPage::fromJson(r.object());
      });
}

}  // namespace tandrel
