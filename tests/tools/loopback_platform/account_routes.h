#pragma once

// The account server's REST interface over the platform's organisation:
// profiles, projects, rooms and room connections, sessions, members, API
// keys, secrets, services, room grants, managed agents, model-proxy usage and
// billing, model-proxy loggers, image repositories, mailboxes, routes,
// feeds and their subscriptions, and scheduled tasks and their runs. Every
// request needs a live access token (401 otherwise); unknown projects and rooms answer 404.
// Answers have the shapes the account server's Parts give; lists are paged
// by "count"/"offset" or "limit"/"offset" as each operation asks.

#include "tools/loopback_platform/http_routes.h"
#include "tools/loopback_platform/platform_data.h"
#include "tools/loopback_platform/sign_in_service.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tandrel::loopback {

// What the REST side needs of the rooms.
class RoomDirectory {
public:
  virtual ~RoomDirectory() = default;
  // {"jwt", "room_name", "project_id", "room_url"} for a new participant.
  [[nodiscard]] virtual Json connect(const PlatformProject& project, const PlatformRoomRecord& room,
                                     const PlatformUser& user, const std::optional<std::string>& client) = 0;
  // The project's room sessions, newest first.
  [[nodiscard]] virtual std::vector<Json> sessions(const PlatformProject& project, bool activeOnly) const = 0;
  virtual void roomCreated(const PlatformProject& project, const PlatformRoomRecord& room) = 0;
  virtual void roomDeleted(const PlatformProject& project, const std::string& roomName) = 0;
  // Ends the room session `sessionId`; false when no room of the project has it.
  virtual bool terminateSession(const PlatformProject& project, const std::string& sessionId) = 0;
  // {"jwt", "agent_name", "project_id", "agent_url"}: a connection of the
  // user to the managed agent's own socket.
  [[nodiscard]] virtual Json connectAgent(const PlatformProject& project, const PlatformAgentRecord& agent,
                                          const PlatformUser& user) = 0;
};

struct MemberGrantState;
struct RegistryState;
struct MailboxState;
struct DomainFeedState;
struct ScheduledTaskState;
struct ServiceState;
struct LlmProxyState;

class AccountRoutes final {
public:
  AccountRoutes(PlatformData& data, const SignInService& signIn, RoomDirectory& rooms);

  void addRoutes(HttpRoutes& routes);

  // The status "/recharge" answers a valid change with (the account server
  // takes only 200 as saved).
  void setRechargeStatus(int status) { rechargeStatus_ = status; }

private:
  using Handler = std::function<HttpAnswer(const HttpRequest&, const RouteMatch&, const PlatformUser&)>;
  using ProjectHandler =
      std::function<HttpAnswer(const HttpRequest&, const RouteMatch&, const PlatformUser&, PlatformProject&)>;

  // Wraps a handler in the token check.
  [[nodiscard]] HttpRoutes::Handler signedIn(Handler handler) const;
  // ... and the project lookup of "{project}".
  [[nodiscard]] HttpRoutes::Handler inProject(ProjectHandler handler) const;
  void addProjectRoutes(HttpRoutes& routes);
  void addRoomRoutes(HttpRoutes& routes);
  void addAdministrationRoutes(HttpRoutes& routes);
  // Managed agents with their grants and secrets (agent_routes.cpp).
  void addAgentRoutes(HttpRoutes& routes);
  // Balance, transactions, the payment method and auto reload, and the
  // hosted checkout: POST "/subscription" and "/credits" answer an address
  // on this port ("/checkout/<id>", a page whose link pays and returns the
  // browser to the success address); paying adds the credits or the
  // payment method.
  void addBillingRoutes(HttpRoutes& routes);
  // Members and their flags, room grants and agent room grants
  // (account_member_routes.cpp); added first, so they take their paths.
  void addMemberRoutes(HttpRoutes& routes);
  // Secrets with their contents, webhooks, OAuth clients and the project
  // settings file in project storage (account_credentials_routes.cpp).
  void addCredentialsRoutes(HttpRoutes& routes);
  // Image repositories with their manifests and tags
  // (account_registry_routes.cpp), and mailboxes (account_mailbox_routes.cpp).
  void addRegistryRoutes(HttpRoutes& routes);
  void addMailboxRoutes(HttpRoutes& routes);
  // Routes, feeds with their messages, and feed subscriptions
  // (account_domain_feed_routes.cpp).
  void addDomainFeedRoutes(HttpRoutes& routes);
  // Scheduled tasks and their runs (account_scheduled_task_routes.cpp).
  void addScheduledTaskRoutes(HttpRoutes& routes);
  // Services of projects and rooms, templates, MCP discovery, the service
  // directory and the project settings (account_service_routes.cpp); added
  // first, so they take their paths.
  void addServiceRoutes(HttpRoutes& routes);
  // The model proxy's usage and loggers (account_llm_proxy_routes.cpp);
  // added before the project routes, so they take their paths.
  void addLlmProxyRoutes(HttpRoutes& routes);

  struct Checkout {
    std::string projectId;
    std::optional<double> quantity;  // none: a payment method
    std::string successUrl;
    std::string cancelUrl;
  };

  PlatformData& data_;
  const SignInService& signIn_;
  RoomDirectory& rooms_;
  int rechargeStatus_ = 200;
  std::map<std::string, Checkout> checkouts_;
  std::shared_ptr<MemberGrantState> memberGrants_;
  std::shared_ptr<RegistryState> registries_;
  std::shared_ptr<MailboxState> mailboxes_;
  std::shared_ptr<DomainFeedState> domainFeeds_;
  std::shared_ptr<ScheduledTaskState> scheduledTasks_;
  std::shared_ptr<ServiceState> services_;
  std::shared_ptr<LlmProxyState> llmProxy_;
};

}  // namespace tandrel::loopback
