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

#include "async/clock.h"
#include "async/future.h"
#include "core/json.h"
#include "core/timestamp.h"
#include "tandrel/account/records/account_agents_records.h"
#include "tandrel/account/records/account_billing_records.h"
#include "tandrel/account/records/account_feeds_records.h"
#include "tandrel/account/records/account_grants_records.h"
#include "tandrel/account/records/account_keys_records.h"
#include "tandrel/account/records/account_mailboxes_records.h"
#include "tandrel/account/records/account_members_records.h"
#include "tandrel/account/records/account_model_proxy_records.h"
#include "tandrel/account/records/account_oauth_records.h"
#include "tandrel/account/records/account_projects_records.h"
#include "tandrel/account/records/account_registries_records.h"
#include "tandrel/account/records/account_rooms_records.h"
#include "tandrel/account/records/account_routes_records.h"
#include "tandrel/account/records/account_scheduled_tasks_records.h"
#include "tandrel/account/records/account_secrets_records.h"
#include "tandrel/account/records/account_services_records.h"
#include "tandrel/account/records/account_sessions_records.h"
#include "tandrel/account/tandrel_exception.h"
#include "tandrel/common/record_reader.h"
#include "tandrel/specs/api_scope.h"
#include "tandrel/specs/scheduled_task_spec.h"
#include "tandrel/specs/service_spec.h"
#include "tandrel/specs/service_template_spec.h"

#include <QByteArray>
#include <QUrl>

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

  // How long a request waits for its whole answer, on the current clock.
  static constexpr async::Duration kDefaultRequestTimeout = std::chrono::seconds(30);

  // `baseUrl` is the API address without a trailing slash; it is used
  // verbatim as the prefix of every request URL. Nothing is sent. A request
  // not answered within `requestTimeout` fails with a TransportException
  // that names it.
  Tandrel(std::string baseUrl, std::string accessToken, async::Duration requestTimeout = kDefaultRequestTimeout);

  [[nodiscard]] const std::string& baseUrl() const { return baseUrl_; }
  [[nodiscard]] async::Duration requestTimeout() const { return requestTimeout_; }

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

  // --- Members ---------------------------------------------------------------
  // "filter" (untrimmed) only when it holds a non-blank character.
  [[nodiscard]] Future<ProjectMemberPage> getUsersInProjectPage(
      const std::string& projectId, std::int64_t count, std::int64_t offset,
      const std::optional<std::string>& filter = std::nullopt) const;
  // The first 100 members only.
  [[nodiscard]] Future<std::vector<ProjectMember>> getUsersInProject(const std::string& projectId) const;
  [[nodiscard]] Future<Json> addUserToProjectByEmail(const std::string& projectId, const std::string& email,
                                                     const QUrl& inviteRedirectUrl) const;
  [[nodiscard]] Future<void> updateUser(const std::string& projectId, const std::string& userId, bool isAdmin,
                                        bool isDeveloper, bool canCreateRooms, bool canCreateAgents,
                                        bool canUseLlmProxy) const;
  [[nodiscard]] Future<Json> removeUserFromProject(const std::string& projectId, const std::string& userId) const;
  // The first 500 members of the agent.
  [[nodiscard]] Future<ProjectMembersPage> listAgentMembersByAgent(const std::string& projectId,
                                                                   const std::string& agent) const;

  // --- Managed agents ---------------------------------------------------------
  // Ordered by agent name; "filter" is sent whenever given.
  [[nodiscard]] Future<AgentsPage> listAgentsPage(const std::string& projectId, std::int64_t limit,
                                                  std::int64_t offset,
                                                  const std::optional<std::string>& filter = std::nullopt) const;
  // The first 1000 agents only.
  [[nodiscard]] Future<std::vector<ManagedAgent>> listAgents(const std::string& projectId) const;
  // 404: NotFoundException "agent not found".
  [[nodiscard]] Future<ManagedAgent> getAgent(const std::string& projectId, const std::string& agent) const;
  // The configuration goes out without nulls; permissions map user ids to
  // their grants. 409: NameInUseException "The agent name is already in use".
  [[nodiscard]] Future<ManagedAgent> createAgent(const std::string& projectId, const Json& configuration,
                                                 const std::map<std::string, ManagedAgentGrant>& permissions) const;
  [[nodiscard]] Future<void> updateAgent(const std::string& projectId, const std::string& agent,
                                         const Json& configuration) const;
  [[nodiscard]] Future<void> deleteAgent(const std::string& projectId, const std::string& agent) const;

  // --- API keys and webhooks --------------------------------------------------
  [[nodiscard]] Future<TandrelApiKeysPage> listApiKeysPage(const std::string& projectId, std::int64_t count,
                                                           std::int64_t offset) const;
  [[nodiscard]] Future<ApiKeyInfo> createApiKey(const std::string& projectId, const std::string& name,
                                                const std::string& description) const;
  [[nodiscard]] Future<void> deleteApiKey(const std::string& projectId, const std::string& keyId) const;
  [[nodiscard]] Future<TandrelWebhooksPage> listWebhooksPage(const std::string& projectId, std::int64_t count,
                                                             std::int64_t offset) const;
  // Absent payload or action go out as null.
  [[nodiscard]] Future<Json> createWebhook(const std::string& projectId, const std::string& name,
                                           const std::string& description, const std::string& url,
                                           const TextList& events, const std::optional<std::string>& payload,
                                           const std::optional<std::string>& action) const;
  [[nodiscard]] Future<Json> updateWebhook(const std::string& projectId, const std::string& webhookId,
                                           const std::string& name, const std::string& description,
                                           const std::string& url, const TextList& events,
                                           const std::optional<std::string>& payload,
                                           const std::optional<std::string>& action) const;
  [[nodiscard]] Future<void> deleteWebhook(const std::string& projectId, const std::string& webhookId) const;

  // --- OAuth clients ----------------------------------------------------------
  [[nodiscard]] Future<OAuthClientsPage> listOAuthClientsPage(const std::string& projectId, std::int64_t count,
                                                              std::int64_t offset, const std::string& filter) const;
  // The new client, with its secret.
  [[nodiscard]] Future<OAuthClient> createOAuthClient(const std::string& projectId, const TextList& grantTypes,
                                                      const TextList& responseTypes, const TextList& redirectUris,
                                                      const std::string& scope, const Json& metadata) const;
  [[nodiscard]] Future<Json> updateOAuthClient(const std::string& projectId, const std::string& clientId,
                                               const TextList& grantTypes, const TextList& responseTypes,
                                               const TextList& redirectUris, const std::string& scope,
                                               const Json& metadata) const;
  [[nodiscard]] Future<void> deleteOAuthClient(const std::string& projectId, const std::string& clientId) const;

  // --- Room and agent grants ------------------------------------------------
  // Rooms of by-room lists are named; rooms of changes are given by id. The
  // signed-in user is the user id "me".
  [[nodiscard]] Future<RoomGrantsPage> listRoomGrantsByUserPage(
      const std::string& projectId, const std::string& userId, std::int64_t limit, std::int64_t offset,
      const std::optional<std::string>& filter = std::nullopt) const;
  [[nodiscard]] Future<std::vector<ProjectRoomGrant>> listRoomGrantsByUser(const std::string& projectId,
                                                                           const std::string& userId,
                                                                           std::int64_t limit) const;
  // The first 1000 grants, by user id.
  [[nodiscard]] Future<std::vector<ProjectRoomGrant>> listRoomGrantsByRoom(const std::string& projectId,
                                                                           const std::string& roomName) const;
  [[nodiscard]] Future<void> createRoomGrant(const std::string& projectId, const std::string& roomId,
                                             const std::string& userId, const ApiScope& permissions) const;
  [[nodiscard]] Future<void> createRoomGrantByEmail(const std::string& projectId, const std::string& roomId,
                                                    const std::string& email, const ApiScope& permissions,
                                                    const QUrl& inviteRedirectUrl) const;
  [[nodiscard]] Future<void> updateRoomGrant(const std::string& projectId, const std::string& roomId,
                                             const std::string& userId, const ApiScope& permissions) const;
  [[nodiscard]] Future<void> deleteRoomGrant(const std::string& projectId, const std::string& roomId,
                                             const std::string& userId) const;
  // The first 1000 grants, by agent name.
  [[nodiscard]] Future<std::vector<ProjectAgentRoomGrant>> listAgentRoomGrantsByRoom(
      const std::string& projectId, const std::string& roomName) const;
  [[nodiscard]] Future<void> createAgentRoomGrant(const std::string& projectId, const std::string& agentId,
                                                  const std::string& roomId, const AgentRoomGrant& permissions) const;
  [[nodiscard]] Future<void> updateAgentRoomGrant(const std::string& projectId, const std::string& agentId,
                                                  const std::string& roomId, const AgentRoomGrant& permissions) const;
  [[nodiscard]] Future<void> deleteAgentRoomGrant(const std::string& projectId, const std::string& agentId,
                                                  const std::string& roomId) const;
  // The signed-in user's agent grants.
  [[nodiscard]] Future<AgentGrantsPage> listAgentGrantsByUserPage(
      const std::string& projectId, std::int64_t limit, std::int64_t offset,
      const std::optional<std::string>& filter = std::nullopt) const;
  // Invites with the permissions {"admin": false}.
  [[nodiscard]] Future<void> createAgentGrantByEmail(const std::string& projectId, const std::string& agentId,
                                                     const std::string& email) const;
  [[nodiscard]] Future<void> updateAgentGrant(const std::string& projectId, const std::string& agentId,
                                              const std::string& userId, const ManagedAgentGrant& permissions) const;
  [[nodiscard]] Future<void> deleteAgentGrant(const std::string& projectId, const std::string& agentId,
                                              const std::string& userId) const;

  // --- Project secrets ---------------------------------------------------------
  [[nodiscard]] Future<TandrelSecretsPage> listProjectSecretsPage(const std::string& projectId, std::int64_t count,
                                                                  std::int64_t offset) const;
  [[nodiscard]] Future<std::vector<ManagedSecretInfo>> listProjectSecrets(const std::string& projectId) const;
  [[nodiscard]] Future<ManagedSecret> getProjectSecret(const std::string& projectId,
                                                       const std::string& secretId) const;
  // The new secret's id.
  [[nodiscard]] Future<std::string> createProjectSecret(const std::string& projectId, const std::string& name,
                                                        const std::string& type, const QByteArray& data) const;
  [[nodiscard]] Future<void> updateProjectSecret(const std::string& projectId, const std::string& secretId,
                                                 const std::string& name, const std::string& type,
                                                 const QByteArray& data) const;
  [[nodiscard]] Future<void> deleteProjectSecret(const std::string& projectId, const std::string& secretId) const;

  // Legacy secrets hold a JSON object. The listings fetch every listed
  // secret, one after the other; the first failure ends the listing. A
  // payload that is not a UTF-8 JSON object fails with TandrelException
  // "Invalid secret payload for <id>".
  [[nodiscard]] Future<TandrelLegacySecretsPage> listSecretsPage(const std::string& projectId, std::int64_t count,
                                                                 std::int64_t offset) const;
  [[nodiscard]] Future<std::vector<Json>> listSecrets(const std::string& projectId) const;
  // {"id": the new secret's id}.
  [[nodiscard]] Future<Json> createSecret(const std::string& projectId, const std::string& name,
                                          const std::string& type, const Json& data) const;
  [[nodiscard]] Future<void> updateSecret(const std::string& projectId, const std::string& secretId,
                                          const std::string& name, const std::string& type, const Json& data) const;
  [[nodiscard]] Future<void> deleteSecret(const std::string& projectId, const std::string& secretId) const;

  // --- Agent secrets ------------------------------------------------------------
  [[nodiscard]] Future<std::vector<ManagedSecretInfo>> listAgentSecrets(const std::string& projectId,
                                                                        const std::string& agent) const;
  [[nodiscard]] Future<ManagedSecret> getAgentSecret(const std::string& projectId, const std::string& agent,
                                                     const std::string& secretId) const;
  // The new secret's id; the type is "opaque".
  [[nodiscard]] Future<std::string> createAgentSecret(const std::string& projectId, const std::string& agent,
                                                      const std::string& name, const std::string& secretId,
                                                      const QByteArray& data) const;
  [[nodiscard]] Future<void> updateAgentSecret(const std::string& projectId, const std::string& agent,
                                               const std::string& secretId, const std::string& name,
                                               const QByteArray& data) const;
  [[nodiscard]] Future<void> deleteAgentSecret(const std::string& projectId, const std::string& agent,
                                               const std::string& secretId) const;

  // --- Billing --------------------------------------------------------------------
  // Money amounts are in hundredths of the currency unit.
  [[nodiscard]] Future<Balance> getBalance(const std::string& projectId) const;
  [[nodiscard]] Future<std::vector<Transaction>> getRecentTransactions(const std::string& projectId) const;
  [[nodiscard]] Future<std::string> getCheckoutUrl(const std::string& projectId, const std::string& successUrl,
                                                   const std::string& cancelUrl) const;
  [[nodiscard]] Future<std::string> getCreditsCheckoutUrl(const std::string& projectId,
                                                          const std::string& successUrl,
                                                          const std::string& cancelUrl, double quantity) const;
  [[nodiscard]] Future<Json> getSubscription(const std::string& projectId) const;
  // Only status 200 succeeds; anything else fails with a plain Error
  // "Unable to update autorecharge".
  [[nodiscard]] Future<void> setAutoRecharge(const std::string& projectId, bool enabled, double amount,
                                             double threshold, std::optional<double> monthlyBudget) const;

  // --- Services and templates --------------------------------------------------
  [[nodiscard]] Future<TandrelServicesPage> listServicesPage(const std::string& projectId, std::int64_t count,
                                                             std::int64_t offset) const;
  [[nodiscard]] Future<TandrelServicesPage> listRoomServicesPage(const std::string& projectId,
                                                                 const std::string& roomName, std::int64_t count,
                                                                 std::int64_t offset) const;
  // Creations never send the specification's "id"; updates do.
  [[nodiscard]] Future<ServiceSpec> createService(const std::string& projectId, const ServiceSpec& spec) const;
  // The new service's id.
  [[nodiscard]] Future<std::string> createRoomService(const std::string& projectId, const std::string& roomName,
                                                      const ServiceSpec& spec) const;
  [[nodiscard]] Future<ServiceSpec> updateService(const std::string& projectId, const std::string& serviceId,
                                                  const ServiceSpec& spec) const;
  [[nodiscard]] Future<void> updateRoomService(const std::string& projectId, const std::string& roomName,
                                               const std::string& serviceId, const ServiceSpec& spec) const;
  [[nodiscard]] Future<void> deleteService(const std::string& projectId, const std::string& serviceId) const;
  [[nodiscard]] Future<void> deleteRoomService(const std::string& projectId, const std::string& roomName,
                                               const std::string& serviceId) const;
  // `values` maps template variable names to their values.
  [[nodiscard]] Future<ServiceSpec> createServiceFromTemplate(const std::string& projectId,
                                                              const std::string& templateText,
                                                              const TextMap& values) const;
  [[nodiscard]] Future<ServiceSpec> createRoomServiceFromTemplate(const std::string& projectId,
                                                                  const std::string& roomName,
                                                                  const std::string& templateText,
                                                                  const TextMap& values) const;
  // Asks the account server to turn a tool server's address into a template.
  [[nodiscard]] Future<ServiceTemplateSpec> discoverMcpServiceTemplate(const std::string& url) const;
  // A 400 answer fails with the server's "error" text alone as the message.
  [[nodiscard]] Future<ServiceTemplateSpec> renderTemplate(const std::string& templateText,
                                                           const TextMap& values) const;

  // --- Scheduled tasks -----------------------------------------------------------
  // "room_id" when a room id is given (an empty one as the bare key), then
  // "filter" when it holds a non-blank character.
  [[nodiscard]] Future<ScheduledTasksPage> listScheduledTasksPage(const std::string& projectId,
                                                                  std::int64_t limit, std::int64_t offset,
                                                                  const std::optional<std::string>& roomId,
                                                                  const std::string& filter) const;
  // The new task's id.
  [[nodiscard]] Future<std::string> createScheduledTask(const std::string& projectId, const std::string& roomName,
                                                        const ScheduledTaskSpec& spec) const;
  [[nodiscard]] Future<void> updateScheduledTask(const std::string& projectId, const std::string& taskId,
                                                 const ScheduledTaskSpec& spec) const;
  [[nodiscard]] Future<void> deleteScheduledTask(const std::string& projectId, const std::string& taskId) const;
  [[nodiscard]] Future<ScheduledTaskRunsPage> listScheduledTaskRunsPage(const std::string& projectId,
                                                                        const std::string& taskId,
                                                                        std::int64_t limit,
                                                                        std::int64_t offset) const;

  // --- Routes (a route is addressed by its domain) -----------------------------
  // "filter" (untrimmed) only when it holds a non-blank character.
  [[nodiscard]] Future<RoutesPage> listRoutesPage(const std::string& projectId, std::int64_t count,
                                                  std::int64_t offset, const std::string& filter) const;
  [[nodiscard]] Future<RoutesPage> listRoomRoutesPage(const std::string& projectId, const std::string& roomName,
                                                      std::int64_t count, std::int64_t offset,
                                                      const std::string& filter) const;
  [[nodiscard]] Future<RoutesPage> listAgentRoutesPage(const std::string& projectId, const std::string& agentName,
                                                       std::int64_t count, std::int64_t offset,
                                                       const std::string& filter) const;
  [[nodiscard]] Future<void> createRoute(const std::string& projectId, const RouteSpec& spec) const;
  [[nodiscard]] Future<void> updateRoute(const std::string& projectId, const std::string& domain,
                                         const RouteSpec& spec) const;
  [[nodiscard]] Future<void> deleteRoute(const std::string& projectId, const std::string& domain) const;

  // --- Mailboxes (a mailbox is addressed by its address) -------------------------
  [[nodiscard]] Future<MailboxesPage> listMailboxesPage(const std::string& projectId, std::int64_t count,
                                                        std::int64_t offset, const std::string& filter) const;
  [[nodiscard]] Future<MailboxesPage> listRoomMailboxesPage(const std::string& projectId,
                                                            const std::string& roomName, std::int64_t count,
                                                            std::int64_t offset, const std::string& filter) const;
  // A taken address (409) is the plain failure.
  [[nodiscard]] Future<void> createMailbox(const std::string& projectId, const std::string& address,
                                           const std::string& roomName, const std::string& queue, bool isPublic,
                                           const TextMap& annotations) const;
  [[nodiscard]] Future<void> updateMailbox(const std::string& projectId, const std::string& address,
                                           const std::string& roomName, const std::string& queue, bool isPublic,
                                           const TextMap& annotations) const;
  [[nodiscard]] Future<void> deleteMailbox(const std::string& projectId, const std::string& address) const;

  // --- Feeds and subscriptions ---------------------------------------------------
  [[nodiscard]] Future<FeedsPage> listFeedsPage(const std::string& projectId, std::int64_t count,
                                                std::int64_t offset,
                                                const std::optional<std::string>& filter = std::nullopt) const;
  [[nodiscard]] Future<FeedsPage> listRoomFeedsPage(const std::string& projectId, const std::string& roomName,
                                                    std::int64_t count, std::int64_t offset,
                                                    const std::string& filter) const;
  // The first 100 feeds only.
  [[nodiscard]] Future<std::vector<Feed>> listFeeds(const std::string& projectId) const;
  [[nodiscard]] Future<Feed> createFeed(const std::string& projectId, const std::string& name,
                                        const std::string& description, const std::string& visibility, bool paused,
                                        const TextMap& annotations, const std::optional<Json>& messageSchema) const;
  // The visibility cannot change.
  [[nodiscard]] Future<void> updateFeed(const std::string& projectId, const std::string& feedId,
                                        const std::string& name, const std::string& description, bool paused,
                                        const TextMap& annotations, const std::optional<Json>& messageSchema) const;
  [[nodiscard]] Future<void> deleteFeed(const std::string& projectId, const std::string& feedId) const;
  [[nodiscard]] Future<void> publishFeedMessage(const std::string& projectId, const std::string& feedId,
                                                const Json& message) const;
  [[nodiscard]] Future<void> publishFeedBatch(const std::string& projectId, const std::string& feedId,
                                              const std::vector<Json>& messages) const;
  [[nodiscard]] Future<std::vector<FeedSubscription>> listFeedSubscriptions(const std::string& projectId,
                                                                            const std::string& feedId) const;
  [[nodiscard]] Future<FeedSubscription> createFeedSubscription(
      const std::string& projectId, const std::string& feedId, const std::string& roomName, const std::string& path,
      const TextMap& annotations, const std::optional<std::string>& filenameDatetimeFormat = std::nullopt) const;
  [[nodiscard]] Future<void> updateFeedSubscription(const std::string& projectId, const std::string& feedId,
                                                    const std::string& subscriptionId, const TextMap& annotations,
                                                    const std::optional<std::string>& filenameDatetimeFormat) const;
  [[nodiscard]] Future<void> deleteFeedSubscription(const std::string& projectId, const std::string& feedId,
                                                    const std::string& subscriptionId) const;

  // --- Image repositories (by id; images by digest) ------------------------------
  [[nodiscard]] Future<TandrelRepositoriesPage> listRepositoriesPage(const std::string& projectId,
                                                                     std::int64_t count, std::int64_t offset) const;
  [[nodiscard]] Future<ProjectRepository> createRepository(const std::string& projectId, const std::string& name,
                                                           const std::string& description,
                                                           const TextMap& annotations) const;
  [[nodiscard]] Future<ProjectRepository> updateRepository(const std::string& projectId,
                                                           const std::string& repositoryId, const std::string& name,
                                                           const std::string& description,
                                                           const TextMap& annotations) const;
  [[nodiscard]] Future<void> deleteRepository(const std::string& projectId, const std::string& repositoryId) const;
  // 404: NotFoundException "Repository not found: <id>".
  [[nodiscard]] Future<std::vector<ProjectRepositoryImage>> listRepositoryImages(
      const std::string& projectId, const std::string& repositoryId) const;
  // 404: NotFoundException "Repository manifest not found: <digest>".
  [[nodiscard]] Future<void> deleteRepositoryManifest(const std::string& projectId, const std::string& repositoryId,
                                                      const std::string& digest) const;
  // 404: NotFoundException "Repository tag not found: <tag>".
  [[nodiscard]] Future<void> deleteRepositoryTag(const std::string& projectId, const std::string& repositoryId,
                                                 const std::string& tag) const;
  // 404: NotFoundException "Repository manifest not found: <digest>".
  [[nodiscard]] Future<void> updateRepositoryImageTags(const std::string& projectId,
                                                       const std::string& repositoryId, const std::string& digest,
                                                       const TextList& tags) const;

  // --- Model proxy, pricing, project settings file ------------------------------
  [[nodiscard]] Future<std::vector<LlmLogger>> listLlmLoggers(const std::string& projectId) const;
  [[nodiscard]] Future<LlmLogger> createLlmLogger(const std::string& projectId, const std::string& destinationFeedId,
                                                  const std::string& filterExpression, bool paused,
                                                  const TextMap& annotations) const;
  [[nodiscard]] Future<void> updateLlmLogger(const std::string& projectId, const std::string& loggerId,
                                             const std::string& destinationFeedId,
                                             const std::string& filterExpression, bool paused,
                                             const TextMap& annotations) const;
  [[nodiscard]] Future<void> deleteLlmLogger(const std::string& projectId, const std::string& loggerId) const;
  // Usage rows of the signed-in user, bucketed by `interval` ("hour", "day").
  // 403: ForbiddenException.
  [[nodiscard]] Future<std::vector<Json>> getCurrentUserLlmProxyUsage(const std::string& projectId, Timestamp start,
                                                                      Timestamp end,
                                                                      const std::string& interval) const;
  // The same with the period as local date-times without a zone
  // ("2026-12-01T00:00:00.000"), the form the usage page sends.
  [[nodiscard]] Future<std::vector<Json>> getCurrentUserLlmProxyUsage(const std::string& projectId,
                                                                      const std::string& localStart,
                                                                      const std::string& localEnd,
                                                                      const std::string& interval) const;
  // 403: ForbiddenException.
  [[nodiscard]] Future<bool> canUseLlmProxy(const std::string& projectId) const;
  [[nodiscard]] Future<Json> getPricing() const;
  // The project settings file ".tandrel/project-settings.json", bytes
  // unchanged. download: 404 NotFoundException "file was not found".
  [[nodiscard]] Future<void> upload(const QByteArray& bytes, const std::string& projectId) const;
  [[nodiscard]] Future<QByteArray> download(const std::string& projectId) const;

private:
  [[nodiscard]] std::string url(std::string_view path) const;
  // The base URL, "/accounts/projects/", the encoded project and `rest`.
  [[nodiscard]] std::string projectUrl(std::string_view projectId, std::string_view rest = {}) const;
  [[nodiscard]] Future<account::HttpResponse> send(account::HttpRequest request) const;
  [[nodiscard]] Future<std::vector<RoomSession>> listSessions(std::string url, std::string failure) const;

  std::string baseUrl_;
  async::Duration requestTimeout_;
  std::shared_ptr<account::TokenProviderClient> http_;
};

}  // namespace tandrel
