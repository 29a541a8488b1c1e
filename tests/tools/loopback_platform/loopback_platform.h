#pragma once

// The loopback platform: an account server and the room servers of its
// rooms on one port of 127.0.0.1 chosen by the system, serving one
// organisation (platform_data.h) to one user who is signed in at the
// platform already, so the browser sign-in completes at once.
//
// On the one port ("front door"):
// - GET /config: the deployment configuration (two route suffixes, and the
//   image registry's host "registry.loopback.test" unless `noRegistryHost`);
// - /oauth/authorize and /oauth/token (sign_in_service.h);
// - the REST interface under /accounts/ (account_routes.h);
// - GET /storage/...: room files behind signed, expiring links that the
//   rooms' "download_url" answers;
// - WebSocket upgrades at /rooms/<room>: handed to that room's server when
//   the bearer participant token is ours, names the room and has not
//   expired; refused with 401 otherwise.
// - WebSocket upgrades at /agents/<project>/<agent>: handed to that managed
//   agent's socket (loopback_managed_agent.h) when the agent token offered
//   as the subprotocol "tandrel-agent.<token>" is ours, names the agent and
//   has not expired; refused with 401 otherwise. `connectAgent` answers
//   these addresses;
// - GET /agent-oauth/authorize: the managed agents' OAuth provider, which
//   sends the browser back to the "redirect_uri" at once with a code and the
//   state it was given.
//
// Misbehaviour, one switch each, as a real platform fails:
// - `refuseTokens(n)`: the next n token grants answer 400 "invalid_grant";
// - `failRequests(n)`: the next n requests under /accounts/ answer 500;
// - `setDropRoomsAfter(d)`: every room connection is dropped (TCP reset,
//   no closing handshake) d after it opened; `dropRoomConnections()` drops
//   the open ones now;
// - `setSlowAnswers(d)`: every HTTP answer and every room request is
//   handled d late;
// - `setProvisioning(d)`: a room takes d to get ready after a connection
//   opened, sending a few status events ("room.status") on the way;
// - `setProjectEnabled(id, false)`: the project's status says it is out of
//   credits (its rooms still connect);
// - `setRechargeStatus(s)`: a valid auto-reload change answers status s;
// - `failAdministrationWrites(true)`: every write of a project's
//   administration (new projects and project storage uploads too; not room
//   connections) answers 500.
// And for tests that want to see a sign-in under way: `holdSignIns(true)`
// keeps authorization requests unanswered until `releaseSignIns()`.

#include "support/peers/test_account_server.h"
#include "tools/loopback_platform/account_routes.h"
#include "tools/loopback_platform/http_routes.h"
#include "tools/loopback_platform/loopback_managed_agent.h"
#include "tools/loopback_platform/loopback_room.h"
#include "tools/loopback_platform/platform_data.h"
#include "tools/loopback_platform/platform_signing.h"
#include "tools/loopback_platform/sign_in_service.h"

#include <QObject>
#include <QString>

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tandrel::loopback {

struct PlatformSettings {
  int refuseTokens = 0;
  int failRequests = 0;
  std::optional<std::chrono::milliseconds> dropRoomsAfter;
  std::chrono::milliseconds slowAnswers{0};
  // How long a room takes to get ready, telling its status meanwhile.
  std::chrono::milliseconds provisioning{0};
  // The first project out of credits.
  bool firstProjectDisabled = false;
  // Rooms stream 100 000 log lines a second to developer log listeners.
  bool telemetryBurst = false;
  int rechargeStatus = 200;
  bool failAdministrationWrites = false;
  // The first project's settings file offers the room admission controller.
  bool admissionController = false;
  // The deployment configuration names no image registry host.
  bool noRegistryHost = false;
};

class LoopbackPlatform final : public QObject, private RoomDirectory {
public:
  explicit LoopbackPlatform(PlatformSettings settings = {});
  ~LoopbackPlatform() override;

  // "http://127.0.0.1:<port>" and "ws://127.0.0.1:<port>/rooms/".
  [[nodiscard]] QString apiUrl() const;
  [[nodiscard]] QString roomsUrl() const;
  [[nodiscard]] quint16 port() const { return door_.port(); }

  // Writes "<home>/.tandrel/settings.json": one profile, active, pointing at
  // this platform, whose sign-in has run out (no refresh token), so the
  // application signs in through the browser. Refuses the home of the
  // running user (HOME) and returns the file's path.
  std::string writeSharedProfiles(const std::string& home) const;

  void refuseTokens(int count) { signIn_.refuseTokens = count; }
  void failRequests(int count) { failRequests_ = count; }
  void setDropRoomsAfter(std::optional<std::chrono::milliseconds> after);
  int dropRoomConnections();
  void setSlowAnswers(std::chrono::milliseconds delay);
  void setProvisioning(std::chrono::milliseconds delay);
  void setProjectEnabled(const std::string& projectId, bool enabled);
  void setRechargeStatus(int status) { account_.setRechargeStatus(status); }
  void failAdministrationWrites(bool fail) { failAdministrationWrites_ = fail; }
  void holdSignIns(bool hold) { holdSignIns_ = hold; }
  void releaseSignIns();
  [[nodiscard]] std::size_t heldSignIns() const { return held_.size(); }

  [[nodiscard]] const PlatformData& data() const { return data_; }
  [[nodiscard]] const SignInService& signIn() const { return signIn_; }
  [[nodiscard]] LoopbackRoom* room(const std::string& projectId, const std::string& roomName) const;
  [[nodiscard]] std::vector<LoopbackRoom*> rooms() const;
  // The managed agent once someone connected to it; else null.
  [[nodiscard]] LoopbackManagedAgent* managedAgent(const std::string& projectId, const std::string& agentName) const;
  [[nodiscard]] const std::vector<HttpRequest>& requests() const { return door_.requests(); }

private:
  Json connect(const PlatformProject& project, const PlatformRoomRecord& room, const PlatformUser& user,
               const std::optional<std::string>& client) override;
  [[nodiscard]] std::vector<Json> sessions(const PlatformProject& project, bool activeOnly) const override;
  void roomCreated(const PlatformProject& project, const PlatformRoomRecord& room) override;
  void roomDeleted(const PlatformProject& project, const std::string& roomName) override;
  bool terminateSession(const PlatformProject& project, const std::string& sessionId) override;
  Json connectAgent(const PlatformProject& project, const PlatformAgentRecord& agent,
                    const PlatformUser& user) override;

  LoopbackRoom& addRoom(const PlatformProject& project, const PlatformRoomRecord& room);
  [[nodiscard]] HttpAnswer answer(const HttpRequest& request);
  [[nodiscard]] HttpAnswer download(const RouteMatch& match) const;
  [[nodiscard]] std::string downloadLink(const std::string& projectId, const std::string& roomName,
                                         const std::string& path) const;
  bool upgrade(const HttpRequest& head, QTcpSocket* socket);
  bool upgradeAgent(const HttpRequest& head, const std::vector<std::string>& segments, QTcpSocket* socket);

  testing::TestAccountServer door_;
  PlatformData data_;
  PlatformSigning signing_;
  SignInService signIn_;
  AccountRoutes account_;
  HttpRoutes routes_;
  std::map<std::pair<std::string, std::string>, std::unique_ptr<LoopbackRoom>> rooms_;
  std::map<std::pair<std::string, std::string>, std::unique_ptr<LoopbackManagedAgent>> agents_;
  int failRequests_ = 0;
  std::optional<std::chrono::milliseconds> dropRoomsAfter_;
  std::chrono::milliseconds slowAnswers_{0};
  std::chrono::milliseconds provisioning_{0};
  bool telemetryBurst_ = false;
  bool failAdministrationWrites_ = false;
  bool holdSignIns_ = false;
  bool noRegistryHost_ = false;
  std::vector<std::function<void()>> held_;
};

}  // namespace tandrel::loopback
