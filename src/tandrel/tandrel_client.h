#pragma once

// Tandrel: the client of the account server's REST interface. A screen makes
// one from the configured API address and the access token current at that
// moment, keeps it while it lives and calls its operations; each operation
// sends one request (a few send several) and completes with its result or
// fails:
// - TandrelException (or NotFoundException, ForbiddenException,
//   NameInUseException where an operation maps a status) when the server
//   refuses, with the message "Failed to <action>. Status code: <status>,
//   body: <text>" unless the operation gives a fixed text;
// - FormatError / TypeError when a success answer is not JSON or not of the
//   expected shape;
// - TransportException when no HTTP answer came;
// - ArgumentError, before anything is sent, when the base address is plain
//   http to a host other than loopback (the token would travel in clear).
//
// The client is a cheap, copyable value; copies share one HTTP client. It
// holds no cache, never retries and sets no time-out; requests in flight
// complete even after the last copy is gone. Every request carries
// "Authorization: Bearer <token>" and "Accept: application/json"; path
// arguments are encoded as URI components.

#include "async/future.h"
#include "core/json.h"
#include "tandrel/account_projects_records.h"
#include "tandrel/account_rooms_records.h"
#include "tandrel/account_sessions_records.h"
#include "tandrel/api_scope.h"
#include "tandrel/record_reader.h"
#include "tandrel/tandrel_exception.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tandrel {

namespace account {
class TokenProviderClient;
struct HttpRequest;
struct HttpResponse;
}  // namespace account

class Tandrel final {
public:
  template <class T>
  using Future = async::Future<T>;

  // `baseUrl` is the API address without a trailing slash; it is used
  // verbatim as the prefix of every request URL. Nothing is sent.
  Tandrel(std::string baseUrl, std::string accessToken);

  [[nodiscard]] const std::string& baseUrl() const { return baseUrl_; }

  // --- Projects and profiles ----------------------------------------------
  // The projects under "projects", as maps.
  [[nodiscard]] Future<std::vector<Json>> listProjects() const;
  [[nodiscard]] Future<Json> getProject(const std::string& projectId) const;
  [[nodiscard]] Future<Json> createProject(const std::string& name) const;
  // 403: ForbiddenException.
  [[nodiscard]] Future<ProjectRoleInfo> getProjectRole(const std::string& projectId) const;
  // Whether the answer's "enabled" is true.
  [[nodiscard]] Future<bool> getStatus(const std::string& projectId) const;
  // `userId` "me" names the signed-in user. 403: ForbiddenException.
  [[nodiscard]] Future<Json> getUserProfile(const std::string& userId) const;
  // Sends the settings object unchanged.
  [[nodiscard]] Future<void> updateProjectSettings(const std::string& projectId, const Json& settings) const;

  // --- Rooms --------------------------------------------------------------
  // Ordered by room name; "filter" is sent whenever given, even empty.
  [[nodiscard]] Future<RoomsPage> listRoomsPage(const std::string& projectId, std::int64_t limit,
                                                std::int64_t offset,
                                                const std::optional<std::string>& filter = std::nullopt) const;
  // 404: NotFoundException "room not found".
  [[nodiscard]] Future<Room> getRoom(const std::string& projectId, const std::string& roomName) const;
  // Absent values are left out of the request; permissions map user ids to
  // their scopes. 409: NameInUseException "The room name is already in use".
  [[nodiscard]] Future<Room> createRoom(const std::string& projectId, const std::string& name,
                                        bool ifNotExists = false,
                                        const std::optional<Json>& metadata = std::nullopt,
                                        const std::optional<TextMap>& annotations = std::nullopt,
                                        const std::optional<std::map<std::string, ApiScope>>& permissions =
                                            std::nullopt) const;
  // Absent metadata or annotations are sent as null.
  [[nodiscard]] Future<void> updateRoom(const std::string& projectId, const std::string& roomName,
                                        const std::string& name, const std::optional<Json>& metadata,
                                        const std::optional<TextMap>& annotations) const;
  [[nodiscard]] Future<void> deleteRoom(const std::string& projectId, const std::string& roomName) const;

  // --- Connections ----------------------------------------------------------
  // The room page passes the client name "tandrel.studio".
  // 404: NotFoundException "Room not found".
  [[nodiscard]] Future<RoomConnectionInfo> connectRoom(const std::string& projectId, const std::string& roomName,
                                                       const std::optional<std::string>& client = std::nullopt) const;
  // 404: NotFoundException "Agent not found".
  [[nodiscard]] Future<AgentConnectionInfo> connectAgent(const std::string& projectId,
                                                         const std::string& agentName) const;

  // --- Sessions -------------------------------------------------------------
  [[nodiscard]] Future<std::vector<RoomSession>> listRecentSessions(const std::string& projectId) const;
  [[nodiscard]] Future<std::vector<RoomSession>> listActiveSessions(const std::string& projectId) const;
  [[nodiscard]] Future<std::vector<RoomSession>> listRecentAgentSessions(const std::string& projectId) const;
  [[nodiscard]] Future<std::vector<RoomSession>> listActiveAgentSessions(const std::string& projectId) const;
  // 404: NotFoundException "session not live: <session id>".
  [[nodiscard]] Future<Json> getSession(const std::string& projectId, const std::string& sessionId) const;
  // Participant counts by kind; entries that are not numbers are skipped.
  [[nodiscard]] Future<std::map<std::string, double>> getSessionParticipantCounts(
      const std::string& projectId, const std::string& sessionId) const;
  [[nodiscard]] Future<std::vector<Json>> listSessionMetrics(const std::string& projectId,
                                                             const std::string& sessionId) const;
  [[nodiscard]] Future<std::vector<Json>> listSessionSpans(const std::string& projectId,
                                                           const std::string& sessionId) const;
  [[nodiscard]] Future<std::vector<Json>> listSessionEvents(const std::string& projectId,
                                                            const std::string& sessionId) const;
  [[nodiscard]] Future<void> terminate(const std::string& projectId, const std::string& sessionId) const;

private:
  [[nodiscard]] std::string url(std::string_view path) const;
  // The base URL, "/accounts/projects/", the encoded project and `rest`.
  [[nodiscard]] std::string projectUrl(std::string_view projectId, std::string_view rest = {}) const;
  [[nodiscard]] Future<account::HttpResponse> send(account::HttpRequest request) const;
  [[nodiscard]] Future<std::vector<RoomSession>> listSessions(std::string url, std::string failure) const;

  std::string baseUrl_;
  std::shared_ptr<account::TokenProviderClient> http_;
};

}  // namespace tandrel
