// Sessions of a project's rooms and managed agents.

#include "tandrel/account/account_json.h"
#include "tandrel/account/tandrel_client.h"
#include "tandrel/account/tandrel_client_core.h"

namespace tandrel {

using namespace account;

namespace {

// rest is appended as it stands, so it must bring its own leading slash: "/spans" gives
// "/sessions/", the id, then "/spans". By default nothing is added and the path names the session
// itself. The std::string conversion is needed because a string and a string_view cannot be joined
// with + here.
std::string sessionPath(const std::string& sessionId, std::string_view rest = {}) {
  return "/sessions/" + seg(sessionId) + std::string(rest);
}

// Common handling for metrics, spans and events, which stay raw JSON objects and are not turned
// into typed records. The key must match the last part of the request path used by each caller.
std::vector<Json> listUnder(const HttpResponse& r, std::string_view key, std::string_view failure) {
  judge(r, failure);
  return lenient::account::requiredObjectsUnder(r.object(), key);
}

}  // namespace

// Does the work for the four session listings, which supply just an address and a message. Both
// strings are taken by value; failure is moved into the callback, so the text remains valid when
// the response arrives later.
async::Future<std::vector<RoomSession>> Tandrel::listSessions(std::string url, std::string failure) const {
  return send(getRequest(std::move(url))).then([failure = std::move(failure)](const HttpResponse& r) {
    judge(r, failure);
    return lenient::account::readItems<RoomSession>(r.object(), "sessions", RoomSession::fromJson);
  });
}

// The project id is all the caller gives; no paging parameters are sent.
async::Future<std::vector<RoomSession>> Tandrel::listRecentSessions(const std::string& projectId) const {
  return listSessions(projectUrl(projectId, "/sessions"), "Failed to list recent sessions. Status code: ");
}

async::Future<std::vector<RoomSession>> Tandrel::listActiveSessions(const std::string& projectId) const {
  return listSessions(projectUrl(projectId, "/sessions/active"), "Failed to list active sessions. Status code: ");
}

// Managed agents have their own address, but the answer is read from the same "sessions" key into
// the same RoomSession type as for rooms.
async::Future<std::vector<RoomSession>> Tandrel::listRecentAgentSessions(const std::string& projectId) const {
  return listSessions(projectUrl(projectId, "/agents/sessions"),
                      "Failed to list recent agent sessions. Status code: ");
}

async::Future<std::vector<RoomSession>> Tandrel::listActiveAgentSessions(const std::string& projectId) const {
  return listSessions(projectUrl(projectId, "/agents/sessions/active"),
                      "Failed to list active agent sessions. Status code: ");
}

// Hands back the answer as a raw JSON object. The session id is captured by copy, because the
// callback may run after the caller's string is gone.
async::Future<Json> Tandrel::getSession(const std::string& projectId, const std::string& sessionId) const {
  return send(getRequest(projectUrl(projectId, sessionPath(sessionId))))
      .then([sessionId](const HttpResponse& r) {
        // This test has to come before judge, so that a 404 surfaces as NotFoundException with the
        // session id and callers can tell it from other failures.
        if (r.status == 404) throw NotFoundException("session not live: " + sessionId);
        judge(r, "Failed to get session. Status code: ");
        return r.object();
      });
}

// Maps each participant kind to its count, read as double whatever kind of number the JSON holds.
async::Future<std::map<std::string, double>> Tandrel::getSessionParticipantCounts(
    const std::string& projectId, const std::string& sessionId) const {
  return send(getRequest(projectUrl(projectId, sessionPath(sessionId, "/participants"))))
      .then([](const HttpResponse& r) {
        judge(r, "Failed to get session participant counts. Status code: ");
        std::map<std::string, double> counts;
        // The answer is kept in a named variable because participants points into it; a temporary
        // would be destroyed before the loop runs.
        const Json answer = r.object();
        // When there is no "participants" object the pointer is null and the result is an empty
        // map, not an error.
        if (const Json* participants = json::optObject(answer, "participants")) {
          for (const auto& [kind, count] : participants->items()) {
            // Entries that are not numbers are skipped: {"a": 2, "b": "x"} gives just a = 2.0.
            if (count.is_number()) counts[kind] = count.get<double>();
          }
        }
        return counts;
      });
}

// The path ends in "/metrics" and the list is read from "metrics"; the span and event listings
// follow the same pairing.
async::Future<std::vector<Json>> Tandrel::listSessionMetrics(const std::string& projectId,
                                                             const std::string& sessionId) const {
  return send(getRequest(projectUrl(projectId, sessionPath(sessionId, "/metrics"))))
      .then([](const HttpResponse& r) {
        return listUnder(r, "metrics", "Failed to list session metrics. Status code: ");
      });
}

async::Future<std::vector<Json>> Tandrel::listSessionSpans(const std::string& projectId,
                                                           const std::string& sessionId) const {
  return send(getRequest(projectUrl(projectId, sessionPath(sessionId, "/spans"))))
      .then([](const HttpResponse& r) {
        return listUnder(r, "spans", "Failed to list session spans. Status code: ");
      });
}

async::Future<std::vector<Json>> Tandrel::listSessionEvents(const std::string& projectId,
                                                            const std::string& sessionId) const {
  return send(getRequest(projectUrl(projectId, sessionPath(sessionId, "/events"))))
      .then([](const HttpResponse& r) {
        return listUnder(r, "events", "Failed to list session events. Status code: ");
      });
}

// The request has no body, since the path alone says which session to end. Success yields no
// value.
async::Future<void> Tandrel::terminate(const std::string& projectId, const std::string& sessionId) const {
  return send(emptyPostRequest(projectUrl(projectId, sessionPath(sessionId, "/terminate"))))
      .then([](const HttpResponse& r) { judge(r, "Failed to terminate session. Status code: "); });
}

}  // namespace tandrel
