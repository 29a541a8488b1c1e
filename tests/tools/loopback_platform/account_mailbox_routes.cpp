// The mailboxes of the account server (account_routes.h), kept per project
// from the first request: the first project's route into its rooms, one of
// them into "private-intake", a room the signed-in user holds no grant on.
// An address that is taken answers 409 "taken"; one without a local part 400.

#include "tools/loopback_platform/account_routes.h"

#include <QString>

namespace tandrel::loopback {

// Keeps mailboxes as JSON records in memory and answers the list, create, change and delete routes
// over them. The handlers reach the records through one lookup that seeds a project's list on its
// first use and hands out a reference, so a change made by one request is seen by the next.
// Listings filter first and cut the page afterwards, while POST and PUT share one check of the
// routing fields. A record carries "room_id" when its room name is known to the project, and goes
// without it otherwise.
struct MailboxState {
  std::map<std::string, std::vector<Json>> projects;  // by project id, in listing order
};

namespace {

// Leaves out "room_id", because the name alone doesn't tell whether the project has such a room;
// callers add it after a lookup.
Json mailboxRecord(const std::string& address, const std::string& room, const std::string& queue, bool isPublic,
                   Json annotations = Json::object()) {
  return {{"address", address}, {"room", room}, {"queue", queue}, {"public", isPublic}, {"annotations", std::move(annotations)}};
}

std::vector<Json> mailboxesSeeded(const PlatformProject& project, bool first) {
  // Other projects start with an empty list.
  if (!first) return {};
  std::vector<Json> seeded = {
      mailboxRecord("support@mail.loopback.test", "lobby", "email", false, {{"team", "support"}}),
      mailboxRecord("design@mail.loopback.test", "design-review", "inbox", true),
      mailboxRecord("intake@mail.loopback.test", "private-intake", "email", false, {{"owner", "legal"}}),
      mailboxRecord("alerts@mail.loopback.test", "lobby", "alerts", false)};
  for (auto& mailbox : seeded) {
    for (const auto& room : project.rooms) {
      // A seeded mailbox whose room the project doesn't have stays in the list without a
      // "room_id".
      if (room.name == mailbox["room"]) mailbox["room_id"] = room.id;
    }
  }
  return seeded;
}

// Looks for the filter as a part of the address, room or queue, ignoring case: "LOB" finds a
// mailbox in "lobby". Annotations are not searched, and a blank filter matches everything.
bool mailboxMatches(const Json& mailbox, const std::string& filter) {
  const QString needle = QString::fromStdString(filter).trimmed();
  if (needle.isEmpty()) return true;
  for (const char* key : {"address", "room", "queue"}) {
    if (QString::fromStdString(mailbox[key].get<std::string>()).contains(needle, Qt::CaseInsensitive)) return true;
  }
  return false;
}

Json mailboxesPage(const std::vector<Json>& items, const RouteMatch& m) {
  // A missing, unreadable or negative number gives the fallback: offset "-5" becomes 0 and count
  // "abc" becomes 100. An explicit 0 is kept.
  const auto number = [&m](const char* key, std::size_t fallback) {
    bool ok = false;
    const qlonglong value = QString::fromStdString(m.queryValue(key).value_or("")).toLongLong(&ok);
    return ok && value >= 0 ? std::size_t(value) : fallback;
  };
  return page(items, "mailboxes", number("offset", 0), number("count", 100));
}

// The body's routing: none when it is not {"room", "queue", "public", "annotations"} of the right kinds.
std::optional<std::string> mailboxRoutingError(const Json& body) {
  // This check has to come first, since value() throws on anything but an object. It also catches
  // a body that failed to parse.
  if (!body.is_object()) return "A mailbox must be a JSON object.";
  // The null default makes a missing key fail the same kind check as a value of the wrong type.
  if (!body.value("room", Json()).is_string() || body["room"].get<std::string>().empty()) return "A mailbox needs a room.";
  if (!body.value("queue", Json()).is_string() || QString::fromStdString(body["queue"].get<std::string>()).trimmed().isEmpty()) {
    return "A mailbox needs a queue.";
  }
  if (!body.value("public", Json()).is_boolean()) return "A mailbox needs the public flag.";
  // Annotations may be left out, but an explicit null is refused.
  if (body.contains("annotations") && !body["annotations"].is_object()) return "Annotations must be an object.";
  return std::nullopt;
}

}  // namespace

void AccountRoutes::addMailboxRoutes(HttpRoutes& routes) {
  mailboxes_ = std::make_shared<MailboxState>();
  // The handlers hold this shared pointer through mailboxesOf, so the lists live as long as the
  // routes do. They also hold "this", so the AccountRoutes object must outlive them.
  auto state = mailboxes_;
  auto mailboxesOf = [this, state](PlatformProject& project) -> std::vector<Json>& {
    auto [it, made] = state->projects.try_emplace(project.id);
    // Seeds only when the entry was just inserted, so a project whose mailboxes were all deleted
    // stays empty.
    if (made) it->second = mailboxesSeeded(project, !data_.projects.empty() && data_.projects.front().id == project.id);
    // Adding other projects to a std::map doesn't move this list, so the reference stays valid.
    return it->second;
  };
  routes.add("GET", "/accounts/projects/{project}/mailboxes",
             inProject([mailboxesOf](const HttpRequest&, const RouteMatch& m, const PlatformUser&, PlatformProject& project) {
               std::vector<Json> found;
               for (const auto& mailbox : mailboxesOf(project)) {
                 if (mailboxMatches(mailbox, m.queryValue("filter").value_or(""))) found.push_back(mailbox);
               }
               // The page is cut from the matches, so offset counts matching mailboxes, not all of
               // them.
               return jsonAnswer(mailboxesPage(found, m));
             }));
  routes.add("GET", "/accounts/projects/{project}/rooms/{room}/mailboxes",
             inProject([mailboxesOf](const HttpRequest&, const RouteMatch& m, const PlatformUser&, PlatformProject& project) {
               std::vector<Json> found;
               for (const auto& mailbox : mailboxesOf(project)) {
                 // The path names the room by its name, not by its id.
                 if (mailbox["room"] == m["room"] && mailboxMatches(mailbox, m.queryValue("filter").value_or(""))) {
                   found.push_back(mailbox);
                 }
               }
               return jsonAnswer(mailboxesPage(found, m));
             }));
  routes.add("POST", "/accounts/projects/{project}/mailboxes",
             inProject([mailboxesOf](const HttpRequest& request, const RouteMatch&, const PlatformUser&,
                                     PlatformProject& project) {
               // With exceptions off, a malformed body gives a discarded value, which
               // mailboxRoutingError refuses as not being an object.
               const Json body = Json::parse(request.body.begin(), request.body.end(), nullptr, false);
               if (auto error = mailboxRoutingError(body)) return errorAnswer(400, *error);
               if (!body.value("address", Json()).is_string()) return errorAnswer(400, "A mailbox needs an address.");
               const std::string address = body["address"].get<std::string>();
               const auto at = address.find('@');
               // "@mail.test" has its @ at position 0 and is refused, as is text with no @ at all.
               // What follows the @ is not checked.
               if (at == 0 || at == std::string::npos) return errorAnswer(400, "The address needs a local part.");
               auto& mailboxes = mailboxesOf(project);
               for (const auto& mailbox : mailboxes) {
                 // The comparison is exact, including case, and covers the mailboxes of this
                 // project.
                 if (mailbox["address"] == address) return HttpAnswer::text(409, "taken");
               }
               Json record = mailboxRecord(address, body["room"], body["queue"], body["public"],
                                           body.value("annotations", Json::object()));
               // An unknown room is no error: the mailbox is kept, just without a "room_id".
               if (const auto* room = project.room(body["room"].get<std::string>())) record["room_id"] = room->id;
               mailboxes.push_back(record);
               return jsonAnswer(record);
             }));
  routes.add("PUT", "/accounts/projects/{project}/mailboxes/{address}",
             inProject([mailboxesOf](const HttpRequest& request, const RouteMatch& m, const PlatformUser&,
                                     PlatformProject& project) {
               const Json body = Json::parse(request.body.begin(), request.body.end(), nullptr, false);
               if (auto error = mailboxRoutingError(body)) return errorAnswer(400, *error);
               for (auto& mailbox : mailboxesOf(project)) {
                 if (mailbox["address"] != m["address"]) continue;
                 // Reading a missing key from a const Json is undefined, so this relies on
                 // mailboxRoutingError having found all three.
                 for (const char* key : {"room", "queue", "public"}) mailbox[key] = body[key];
                 // Annotations left out of the body are cleared, not kept from before.
                 mailbox["annotations"] = body.value("annotations", Json::object());
                 // The old id goes first, because the new room may be unknown and would otherwise
                 // leave the mailbox pointing at the former room.
                 mailbox.erase("room_id");
                 if (const auto* room = project.room(body["room"].get<std::string>())) mailbox["room_id"] = room->id;
                 return jsonAnswer(mailbox);
               }
               return errorAnswer(404, "mailbox not found");
             }));
  routes.add("DELETE", "/accounts/projects/{project}/mailboxes/{address}",
             inProject([mailboxesOf](const HttpRequest&, const RouteMatch& m, const PlatformUser&, PlatformProject& project) {
               auto& mailboxes = mailboxesOf(project);
               const auto before = mailboxes.size();
               std::erase_if(mailboxes, [&](const Json& mailbox) { return mailbox["address"] == m["address"]; });
               // An unchanged size means no address matched.
               return mailboxes.size() == before ? errorAnswer(404, "mailbox not found") : jsonAnswer(Json::object());
             }));
}

}  // namespace tandrel::loopback
