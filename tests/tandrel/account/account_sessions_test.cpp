// Sessions of rooms and managed agents.

#include "account_fixture.h"

namespace tandrel::testing {
namespace {

using SessionsTest = AccountClientTest;


// The four session listings share one signature, so a pointer to the member picks which one a row
// calls. A listing with other parameters would need a helper of its own.
std::function<async::Future<std::string>(const Tandrel&)> sessions(
    async::Future<std::vector<RoomSession>> (Tandrel::*list)(const std::string&) const) {
  // The parentheses around c.*list are needed because a call binds tighter than the member pointer
  // operator. The template argument is spelled out because then receives the function itself, with
  // no vector at hand to deduce the type from.
  return [list](const Tandrel& c) { return (c.*list)("p").then(dumpRecords<RoomSession>); };
}

TEST_F(SessionsTest, Lists) {
  // The first entry is a bare 1, which the reader must skip. Session s leaves out is_active and
  // kind and has a null room id; session t has them all and a time without milliseconds. The
  // participant counts mix a whole number and a fraction, and both are accepted.
  const std::string answer =
      R"({"sessions":[1,{"id":"s","room_id":null,"room_name":"lab","created_at":"2025-03-04T05:06:07.089Z",)"
      R"("participants":{"user":2,"agent":1.5}},{"id":"t","room_id":"r","room_name":"x","created_at":"2025-03-04T05:06:07Z",)"
      R"("is_active":true,"kind":"agent","agent_id":"a","agent_name":"bot"}]})";
  // The answer's created_at is written as started_at, with milliseconds added where there were
  // none. Absent is_active and kind read as false and "room". A null room id is still written,
  // while an absent agent id or name is left out, and the participants do not appear at all.
  const std::string read =
      R"(ok: [{"id":"s","room_id":null,"room_name":"lab","started_at":"2025-03-04T05:06:07.089Z","is_active":false,"kind":"room"},)"
      R"({"id":"t","room_id":"r","room_name":"x","started_at":"2025-03-04T05:06:07.000Z","is_active":true,"kind":"agent","agent_id":"a","agent_name":"bot"}])";
  // A null or missing "sessions" gives an empty list. Inside an entry the reader is strict: a
  // participant count of "1" as text is a TypeError although counts are never written back, and a
  // time such as "yesterday" is a FormatError. One such entry fails the whole listing.
  checkRows({
      {"listRecentSessions", sessions(&Tandrel::listRecentSessions), "GET", "/accounts/projects/p/sessions", "", kJson,
       {200, kJson, answer}, read},
      {"listRecentSessions without the key", sessions(&Tandrel::listRecentSessions), "GET",
       "/accounts/projects/p/sessions", "", kJson, {200, kJson, R"({"sessions":null})"}, "ok: []"},
      {"listRecentSessions bad participants", sessions(&Tandrel::listRecentSessions), "GET",
       "/accounts/projects/p/sessions", "", kJson,
       {200, kJson, R"({"sessions":[{"id":"s","room_name":"x","created_at":"2025-01-01T00:00:00Z","participants":{"a":"1"}}]})"},
       "TypeError"},
      {"listRecentSessions bad time", sessions(&Tandrel::listRecentSessions), "GET",
       "/accounts/projects/p/sessions", "", kJson,
       {200, kJson, R"({"sessions":[{"id":"s","room_name":"x","created_at":"yesterday"}]})"}, "FormatError"},
      {"listRecentSessions refused", sessions(&Tandrel::listRecentSessions), "GET", "/accounts/projects/p/sessions", "",
       kJson, {500, kJson, "x"}, "Tandrel: Failed to list recent sessions. Status code: 500, body: x"},
      {"listActiveSessions", sessions(&Tandrel::listActiveSessions), "GET", "/accounts/projects/p/sessions/active", "",
       kJson, {400, kJson, "x"}, "Tandrel: Failed to list active sessions. Status code: 400, body: x"},
      {"listRecentAgentSessions", sessions(&Tandrel::listRecentAgentSessions), "GET",
       "/accounts/projects/p/agents/sessions", "", kJson, {400, kJson, "x"},
       "Tandrel: Failed to list recent agent sessions. Status code: 400, body: x"},
      {"listActiveAgentSessions", sessions(&Tandrel::listActiveAgentSessions), "GET",
       "/accounts/projects/p/agents/sessions/active", "", kJson, {200, kJson, "{}"}, "ok: []"},
      {"listActiveAgentSessions refused", sessions(&Tandrel::listActiveAgentSessions), "GET",
       "/accounts/projects/p/agents/sessions/active", "", kJson, {400, kJson, "x"},
       "Tandrel: Failed to list active agent sessions. Status code: 400, body: x"},
  });
}

TEST_F(SessionsTest, OneSession) {
  // The id holds a space to show its two forms: escaped as s%201 in the path, but as given in the
  // message "session not live: s 1".
  const auto session = [](const Tandrel& c) { return c.getSession("p", "s 1").then(dumpJson); };
  const auto counts = [](const Tandrel& c) {
    // The map is sorted by key, so the text has bot before user although the answer lists user
    // first.
    return c.getSessionParticipantCounts("p", "s").then([](const std::map<std::string, double>& m) {
      std::string out;
      // The counts are doubles, which to_string would print as 2.000000; the cast gives 2. It
      // would also hide a fraction, so these rows cannot tell 1.5 from 1.
      for (const auto& [k, v] : m) out += k + "=" + std::to_string(int(v)) + " ";
      return out;
    });
  };
  // The parameter is auto so that the metrics, spans and events calls can all be passed as member
  // pointers, with the session id as second argument.
  const auto list = [](auto member) {
    // Wrapping the vector in Json gives one array to dump, so a single metric prints as [{"m":1}].
    return [member](const Tandrel& c) { return (c.*member)("p", "s").then([](const std::vector<Json>& l) { return Json(l).dump(); }); };
  };
  // Status 404 on getSession becomes NotFound, and any caller that tells an ended session from a
  // failure depends on that; 500 stays a general failure. Participant counts drop a value that is
  // not a number, such as "x", and read a missing key as no counts, but an array in its place is a
  // TypeError. Metrics skip the entry 2 yet insist on the key, so {} is a TypeError there, unlike
  // in the session listings. Terminate accepts an empty answer body.
  checkRows({
      {"getSession", session, "GET", "/accounts/projects/p/sessions/s%201", "", kJson, {200, kJson, R"({"id":"s 1"})"},
       R"(ok: {"id":"s 1"})"},
      {"getSession not live", session, "GET", "/accounts/projects/p/sessions/s%201", "", kJson, {404, kJson, "x"},
       "NotFound: session not live: s 1"},
      {"getSession refused", session, "GET", "/accounts/projects/p/sessions/s%201", "", kJson, {500, kJson, "x"},
       "Tandrel: Failed to get session. Status code: 500, body: x"},
      {"getSessionParticipantCounts", counts, "GET", "/accounts/projects/p/sessions/s/participants", "", kJson,
       {200, kJson, R"({"participants":{"user":2,"agent":"x","bot":1.0}})"}, "ok: bot=1 user=2 "},
      {"getSessionParticipantCounts missing", counts, "GET", "/accounts/projects/p/sessions/s/participants", "", kJson,
       {200, kJson, R"({})"}, "ok: "},
      {"getSessionParticipantCounts not an object", counts, "GET", "/accounts/projects/p/sessions/s/participants", "",
       kJson, {200, kJson, R"({"participants":[1]})"}, "TypeError"},
      {"getSessionParticipantCounts refused", counts, "GET", "/accounts/projects/p/sessions/s/participants", "", kJson,
       {400, kJson, "x"}, "Tandrel: Failed to get session participant counts. Status code: 400, body: x"},
      {"listSessionMetrics", list(&Tandrel::listSessionMetrics), "GET", "/accounts/projects/p/sessions/s/metrics", "",
       kJson, {200, kJson, R"({"metrics":[{"m":1},2]})"}, R"(ok: [{"m":1}])"},
      {"listSessionMetrics missing", list(&Tandrel::listSessionMetrics), "GET",
       "/accounts/projects/p/sessions/s/metrics", "", kJson, {200, kJson, R"({})"}, "TypeError"},
      {"listSessionMetrics refused", list(&Tandrel::listSessionMetrics), "GET",
       "/accounts/projects/p/sessions/s/metrics", "", kJson, {400, kJson, "x"},
       "Tandrel: Failed to list session metrics. Status code: 400, body: x"},
      {"listSessionSpans", list(&Tandrel::listSessionSpans), "GET", "/accounts/projects/p/sessions/s/spans", "", kJson,
       {400, kJson, "x"}, "Tandrel: Failed to list session spans. Status code: 400, body: x"},
      {"listSessionEvents", list(&Tandrel::listSessionEvents), "GET", "/accounts/projects/p/sessions/s/events", "",
       kJson, {400, kJson, "x"}, "Tandrel: Failed to list session events. Status code: 400, body: x"},
      {"terminate", [](const Tandrel& c) { return c.terminate("p", "s").then(done); }, "POST",
       "/accounts/projects/p/sessions/s/terminate", "", kJson, {200, kJson, ""}, "ok: done"},
      {"terminate refused", [](const Tandrel& c) { return c.terminate("p", "s").then(done); }, "POST",
       "/accounts/projects/p/sessions/s/terminate", "", kJson, {409, kJson, "x"},
       "Tandrel: Failed to terminate session. Status code: 409, body: x"},
  });
}

}  // namespace
}  // namespace tandrel::testing
