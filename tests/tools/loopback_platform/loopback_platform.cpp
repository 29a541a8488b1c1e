/*
 * Plays a whole platform from one local port: HTTP answers, room and agent WebSockets, signed
 * download links. A plain request goes through answer(), which applies the failure switches before
 * the route table; a handshake goes to upgrade(), which checks a token and hands the socket to a
 * room or a managed agent. The records live in data_, the running counterparts in rooms_ and
 * agents_, looked up by project id and name. Tokens and links are made and checked with the same
 * signing_, so a client first calls connect() or connectAgent() and then opens the socket with the
 * token it got.
 */
#include "tools/loopback_platform/loopback_platform.h"

#include "core/timestamp.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>

#include <stdexcept>

namespace tandrel::loopback {

namespace {

// Added to the current time by downloadLink(): a link made at second 1000 carries expires=4600.
constexpr std::int64_t kLinkLifetimeSeconds = 3600;

// Encodes "/" as well, so a storage path such as "notes/a.txt" becomes "notes%2Fa.txt" and stays
// one segment for the "{path}" of the download route.
std::string encodedSegment(const std::string& text) {
  return QUrl::toPercentEncoding(QString::fromStdString(text)).toStdString();
}

// The claims of a token whose signature is not checked yet: only to learn
// which project to check it against.
std::optional<std::string> unverifiedProjectId(const QByteArray& token) {
  const QList<QByteArray> parts = token.split('.');
  // Header, payload and signature, joined by dots; with another number of parts there is no
  // payload to read.
  if (parts.size() != 3) return std::nullopt;
  const QByteArray payload = QByteArray::fromBase64(parts[1], QByteArray::Base64UrlEncoding);
  // Parsing with exceptions turned off gives a discarded value for broken input, which the
  // is_object() test below then rejects.
  const Json claims = Json::parse(payload.begin(), payload.end(), nullptr, false);
  if (!claims.is_object() || !claims.value("project_id", Json()).is_string()) return std::nullopt;
  return claims["project_id"].get<std::string>();
}

}  // namespace

// signIn_ and account_ are built from data_, so data_ has to be declared before them in the class.
// The switches are set in this list because addRoom(), called further down, copies several of them
// into each seeded room.
LoopbackPlatform::LoopbackPlatform(PlatformSettings settings)
    : data_(PlatformData::seeded()),
      signIn_(data_.user.id),
      account_(data_, signIn_, *this),
      failRequests_(settings.failRequests),
      dropRoomsAfter_(settings.dropRoomsAfter),
      slowAnswers_(settings.slowAnswers),
      provisioning_(settings.provisioning),
      telemetryBurst_(settings.telemetryBurst),
      failAdministrationWrites_(settings.failAdministrationWrites),
      noRegistryHost_(settings.noRegistryHost) {
  signIn_.refuseTokens = settings.refuseTokens;
  account_.setRechargeStatus(settings.rechargeStatus);
  if (settings.firstProjectDisabled && !data_.projects.empty()) data_.projects.front().enabled = false;
  if (settings.admissionController && !data_.projects.empty()) {
    data_.projects.front().files[".tandrel/project-settings.json"] = R"({"supports_admission_controller":true})";
  }
  signIn_.addRoutes(routes_);
  account_.addRoutes(routes_);
  // Answers from the current state at each request; without a registry host the "registry" key is
  // absent rather than empty.
  routes_.add("GET", "/config", [this](const HttpRequest&, const RouteMatch&) {
    Json domains = {{"studio", apiUrl().toStdString()},
                    {"accounts", apiUrl().toStdString()},
                    {"mail", "mail.loopback.test"},
                    {"pages", "pages.loopback.test,apps.loopback.test"}};
    if (!noRegistryHost_) domains["registry"] = "registry.loopback.test";
    return jsonAnswer({{"domains", domains}});
  });
  routes_.add("GET", "/storage/{project}/{room}/{path}",
              [this](const HttpRequest&, const RouteMatch& m) { return download(m); });
  // A plain GET on a room address gets this 401, whatever the room; a handshake with a valid token
  // is taken by upgrade() instead.
  routes_.add("GET", "/rooms/{room}", [](const HttpRequest&, const RouteMatch&) {
    return errorAnswer(401, "The participant token is missing, not valid for this room, or expired.");
  });
  // The answer a client sees when upgradeAgent() turns its handshake down, be it for a wrong
  // token, no token or an agent nobody connected to yet.
  routes_.add("GET", "/agents/{project}/{agent}", [](const HttpRequest&, const RouteMatch&) {
    return errorAnswer(401, "The agent token is missing, not valid for this agent, or expired.");
  });
  routes_.add("GET", "/agent-oauth/authorize", [](const HttpRequest&, const RouteMatch& m) {
    QUrl back(QString::fromStdString(m.queryValue("redirect_uri").value_or("")));
    // A missing redirect_uri became an empty, invalid URL above; a relative one has no scheme.
    // Neither gives the browser a place to go.
    if (!back.isValid() || back.scheme().isEmpty()) return errorAnswer(400, "A redirect_uri is required.");
    QUrlQuery query(back);
    query.addQueryItem(QStringLiteral("code"), QStringLiteral("loopback-agent-code"));
    query.addQueryItem(QStringLiteral("state"), QString::fromStdString(m.queryValue("state").value_or("")));
    back.setQuery(query);
    HttpAnswer answer = HttpAnswer::empty(302);
    answer.headers.emplace_back("Location", back.toEncoded());
    return answer;
  });

  for (const auto& project : data_.projects) {
    for (const auto& room : project.rooms) addRoom(project, room);
  }

  door_.setResponder([this](const HttpRequest& request) { return std::optional<HttpAnswer>(answer(request)); });
  // Returning false leaves the request to the immediate responder above; returning true promises
  // that reply is called later. A held sign-in waits for releaseSignIns() even when a delay is
  // set.
  door_.setDeferredResponder([this](const HttpRequest& request, const testing::TestAccountServer::Reply& reply) {
    const bool held = holdSignIns_ && request.path() == "/oauth/authorize";
    if (!held && slowAnswers_.count() <= 0) return false;
    // Copies the request and the reply because both are used after this handler has returned.
    // answer() runs only then, so it sees the switches and data as they are at that later moment.
    auto respond = [this, request, reply] { reply(answer(request)); };
    if (held) {
      held_.push_back(std::move(respond));
    } else {
      // With this as the context object, the timer does not fire into a platform that has been
      // destroyed.
      QTimer::singleShot(slowAnswers_, this, std::move(respond));
    }
    return true;
  });
  door_.setUpgradeHandler([this](const HttpRequest& head, QTcpSocket* socket) { return upgrade(head, socket); });
}

LoopbackPlatform::~LoopbackPlatform() {
  // Held answers name connections the server closes now.
  held_.clear();
}

QString LoopbackPlatform::apiUrl() const { return door_.baseUrl(); }

// Ends in a slash so that connect() can append the encoded room name.
QString LoopbackPlatform::roomsUrl() const { return QStringLiteral("ws://127.0.0.1:%1/rooms/").arg(door_.port()); }

// Starts the live room for a record, replacing one already held under the same project and name.
// The session id comes from the record's id, so a room with id "r1" has the session "session-r1",
// which terminateSession() looks for.
LoopbackRoom& LoopbackPlatform::addRoom(const PlatformProject& project, const PlatformRoomRecord& room) {
  const std::string projectId = project.id;
  const std::string roomName = room.name;
  RoomIdentity identity{projectId, room.id, roomName, "session-" + room.id};
  // The link maker captures copies of the id and name: it lives as long as the room, while the
  // records passed in may move or go away earlier.
  auto created = std::make_unique<LoopbackRoom>(
      identity, signing_, room.seeded,
      [this, projectId, roomName](const std::string& path) { return downloadLink(projectId, roomName, path); });
  created->setDropAfter(dropRoomsAfter_);
  created->setProvisioning(provisioning_);
  created->telemetry().setBurst(telemetryBurst_);
  created->setSlow(slowAnswers_);
  auto& slot = rooms_[{projectId, roomName}];
  slot = std::move(created);
  return *slot;
}

// The platform keeps ownership; the pointer holds until the room is deleted or replaced by
// addRoom(). Null means that no live room exists, even if a record does.
LoopbackRoom* LoopbackPlatform::room(const std::string& projectId, const std::string& roomName) const {
  auto it = rooms_.find({projectId, roomName});
  return it == rooms_.end() ? nullptr : it->second.get();
}

std::vector<LoopbackRoom*> LoopbackPlatform::rooms() const {
  std::vector<LoopbackRoom*> out;
  for (const auto& [key, room] : rooms_) out.push_back(room.get());
  return out;
}

// Stored for rooms added later and passed on to those already running; the setters for slow
// answers and provisioning follow the same pattern.
void LoopbackPlatform::setDropRoomsAfter(std::optional<std::chrono::milliseconds> after) {
  dropRoomsAfter_ = after;
  for (auto* room : rooms()) room->setDropAfter(after);
}

int LoopbackPlatform::dropRoomConnections() {
  int dropped = 0;
  for (auto* room : rooms()) dropped += room->dropConnections();
  return dropped;
}

// Also delays the HTTP answers, through the deferred responder; a delay of zero makes them
// immediate again.
void LoopbackPlatform::setSlowAnswers(std::chrono::milliseconds delay) {
  slowAnswers_ = delay;
  for (auto* room : rooms()) room->setSlow(delay);
}

void LoopbackPlatform::setProvisioning(std::chrono::milliseconds delay) {
  provisioning_ = delay;
  for (auto* room : rooms()) room->setProvisioning(delay);
}

// Changes only the record, and an unknown id changes nothing.
void LoopbackPlatform::setProjectEnabled(const std::string& projectId, bool enabled) {
  for (auto& project : data_.projects) {
    if (project.id == projectId) project.enabled = enabled;
  }
}

// Session ids are known to the live rooms, not to the records, so each record's room is asked in
// turn. False means that no running room of this project has the session.
bool LoopbackPlatform::terminateSession(const PlatformProject& project, const std::string& sessionId) {
  for (const auto& record : project.rooms) {
    LoopbackRoom* r = room(project.id, record.name);
    if (!r || r->identity().sessionId != sessionId) continue;
    r->endSession();
    return true;
  }
  return false;
}

// Takes the list away before running it: a sign-in that arrives while these are answered lands in
// the emptied held_ and does not disturb the loop. holdSignIns_ stays as it is, so later sign-ins
// may be held again.
void LoopbackPlatform::releaseSignIns() {
  auto held = std::move(held_);
  held_.clear();
  for (auto& respond : held) respond();
}

// The switches come before the routes, so a failing request has no effect on the data.
// failRequests_ counts down: with 2, the first two requests under "/accounts/" get a 500 and the
// third is served.
HttpAnswer LoopbackPlatform::answer(const HttpRequest& request) {
  if (failRequests_ > 0 && request.path().startsWith("/accounts/")) {
    --failRequests_;
    return HttpAnswer::json(500, Json{{"error", "internal_error"},
                                      {"message", "The server had an error while processing the request."}});
  }
  // Hits changes to projects and what belongs to them, and storage uploads. Reads pass, and so do
  // paths ending in "/connect", so rooms can still be entered while administration fails.
  if (failAdministrationWrites_ && request.method != "GET" &&
      ((request.path().startsWith("/accounts/projects") && !request.path().endsWith("/connect")) ||
       (request.path().startsWith("/projects/") && request.path().endsWith("/storage/upload")))) {
    return errorAnswer(500, "The administration service is failing (loopback switch).");
  }
  if (auto routed = routes_.answer(request)) return *routed;
  return errorAnswer(404, "not found: " + request.method.toStdString() + " " + request.path().toStdString());
}

std::string LoopbackPlatform::downloadLink(const std::string& projectId, const std::string& roomName,
                                           const std::string& path) const {
  const std::string expires = std::to_string(QDateTime::currentSecsSinceEpoch() + kLinkLifetimeSeconds);
  // Signs the plain names, not their encoded forms, with the expiry as text. download() must join
  // the same four parts in the same order, or no link would verify.
  const std::string signature = signing_.linkSignature(projectId + "\n" + roomName + "\n" + path + "\n" + expires);
  return apiUrl().toStdString() + "/storage/" + encodedSegment(projectId) + "/" + encodedSegment(roomName) + "/" +
         encodedSegment(path) + "?expires=" + expires + "&signature=" + signature;
}

HttpAnswer LoopbackPlatform::download(const RouteMatch& m) const {
  const std::string expires = m.queryValue("expires").value_or("");
  // The expiry is part of the signed text, so changing it in the address breaks the signature.
  const bool signedLink = signing_.verifyLink(m["project"] + "\n" + m["room"] + "\n" + m["path"] + "\n" + expires,
                                              m.queryValue("signature").value_or(""));
  // A missing or unreadable expiry converts to 0 and counts as long past. The link still works
  // during the very second it names.
  if (!signedLink || QString::fromStdString(expires).toLongLong() < QDateTime::currentSecsSinceEpoch()) {
    return errorAnswer(403, "The download link is not valid or has expired.");
  }
  LoopbackRoom* target = room(m["project"], m["room"]);
  if (!target) return errorAnswer(404, "room not found");
  // The file is looked up now, not when the link was made: a link can outlive its file, which
  // gives a 404, and otherwise serves the current contents.
  auto it = target->storage().files.find(m["path"]);
  if (it == target->storage().files.end()) return errorAnswer(404, "file not found");
  return HttpAnswer::text(200, it->second.data, QByteArray::fromStdString(it->second.mimeType));
}

// True means the socket now belongs to a room or agent; false means that nothing here has touched
// it.
bool LoopbackPlatform::upgrade(const HttpRequest& head, QTcpSocket* socket) {
  const std::vector<std::string> segments = pathSegments(head.path());
  if (segments.size() == 3 && segments[0] == "agents") return upgradeAgent(head, segments, socket);
  if (segments.size() != 2 || segments[0] != "rooms") return false;
  const QByteArray authorization = head.header("Authorization");
  if (!authorization.startsWith("Bearer ")) return false;
  const QByteArray token = authorization.mid(7).trimmed();
  // A room address names no project, and room names are unique only within one, so the project is
  // taken from the token. Until the check below succeeds it serves only to find the room.
  const auto projectId = unverifiedProjectId(token);
  if (!projectId) return false;
  LoopbackRoom* target = room(*projectId, segments[1]);
  // Checks the signature against both the claimed project and the room in the address, so a token
  // for one room does not open another.
  if (!target || !signing_.verifyParticipantToken(token.toStdString(), *projectId, segments[1])) return false;
  target->accept(socket);
  return true;
}

// An agent's token is a participant token whose room is the agent's own.
static std::string loopbackAgentTokenRoom(const std::string& agentName) { return "agent:" + agentName; }

bool LoopbackPlatform::upgradeAgent(const HttpRequest& head, const std::vector<std::string>& segments,
                                    QTcpSocket* socket) {
  // Agents come into being in connectAgent(), so an address whose agent nobody connected to is
  // refused before any token is looked at.
  LoopbackManagedAgent* target = managedAgent(segments[1], segments[2]);
  if (!target) return false;
  const QByteArray prefix = "tandrel-agent.";
  // The token travels as a subprotocol, "tandrel-agent." followed by the token, possibly among
  // others separated by commas. The first one with that prefix decides: if its token fails, later
  // ones are not tried.
  for (const QByteArray& offered : head.header("Sec-WebSocket-Protocol").split(',')) {
    const QByteArray protocol = offered.trimmed();
    if (!protocol.startsWith(prefix)) continue;
    if (!signing_.verifyParticipantToken(protocol.mid(prefix.size()).toStdString(), segments[1],
                                         loopbackAgentTokenRoom(segments[2]))) {
      return false;
    }
    target->accept(socket);
    return true;
  }
  return false;
}

LoopbackManagedAgent* LoopbackPlatform::managedAgent(const std::string& projectId, const std::string& agentName) const {
  auto it = agents_.find({projectId, agentName});
  return it == agents_.end() ? nullptr : it->second.get();
}

// The first call creates the agent with the configuration of that moment; later calls reuse it,
// which is how its threads survive a reconnect. Each call issues a new token.
Json LoopbackPlatform::connectAgent(const PlatformProject& project, const PlatformAgentRecord& agent,
                                    const PlatformUser& user) {
  auto& slot = agents_[{project.id, agent.name}];
  if (!slot) slot = std::make_unique<LoopbackManagedAgent>(agent.name, agent.configuration, apiUrl().toStdString());
  ParticipantClaims claims;
  claims.participantName = user.displayName();
  claims.userId = user.id;
  claims.projectId = project.id;
  // For "support-bot" the token's room is "agent:support-bot", the same name upgradeAgent() checks
  // against, so a token for a room called "support-bot" does not open the agent.
  claims.roomName = loopbackAgentTokenRoom(agent.name);
  Json answer = Json::object();
  answer["jwt"] = signing_.participantToken(claims);
  answer["agent_name"] = agent.name;
  answer["project_id"] = project.id;
  answer["agent_url"] = QStringLiteral("ws://127.0.0.1:%1/agents/").arg(door_.port()).toStdString() +
                        encodedSegment(project.id) + "/" + encodedSegment(agent.name);
  return answer;
}

Json LoopbackPlatform::connect(const PlatformProject& project, const PlatformRoomRecord& roomRecord,
                               const PlatformUser& user, const std::optional<std::string>&) {
  // Adds the room only if it is not running: addRoom() would replace a live one and its
  // connections with it.
  if (!room(project.id, roomRecord.name)) addRoom(project, roomRecord);
  ParticipantClaims claims;
  claims.participantName = user.displayName();
  claims.userId = user.id;
  claims.projectId = project.id;
  claims.roomName = roomRecord.name;
  claims.apiScope = {{"messaging", Json::object()}, {"storage", Json::object()}, {"sync", Json::object()},
                     {"dataset", Json::object()},   {"developer", Json::object()}, {"secrets", Json::object()}};
  Json answer = Json::object();
  answer["jwt"] = signing_.participantToken(claims);
  answer["room_name"] = roomRecord.name;
  answer["project_id"] = project.id;
  answer["room_url"] = roomsUrl().toStdString() + encodedSegment(roomRecord.name);
  return answer;
}

// A room counts as a session once it has greeted a connection. After the last one leaves it is
// still listed, with "is_active" false, unless activeOnly is set.
std::vector<Json> LoopbackPlatform::sessions(const PlatformProject& project, bool activeOnly) const {
  std::vector<Json> out;
  for (const auto& record : project.rooms) {
    const LoopbackRoom* r = room(project.id, record.name);
    if (!r || r->connectionsGreeted() == 0) continue;
    const bool active = r->openConnections() > 0;
    if (activeOnly && !active) continue;
    out.push_back({{"id", r->identity().sessionId},
                   {"room_id", record.id},
                   {"room_name", record.name},
                   {"created_at", r->startedAt()},
                   {"is_active", active},
                   {"kind", "room"}});
  }
  return out;
}

void LoopbackPlatform::roomCreated(const PlatformProject& project, const PlatformRoomRecord& roomRecord) {
  addRoom(project, roomRecord);
}

// Connections are dropped while the room still exists, then the room is destroyed; r must not be
// used after the erase. A room that was not running is no error.
void LoopbackPlatform::roomDeleted(const PlatformProject& project, const std::string& roomName) {
  if (LoopbackRoom* r = room(project.id, roomName)) r->dropConnections();
  rooms_.erase({project.id, roomName});
}

// Writes a settings file with the seeded user as the active one and returns its path; each failure
// is thrown.
std::string LoopbackPlatform::writeSharedProfiles(const std::string& home) const {
  const QString folder = QFileInfo(QString::fromStdString(home)).absoluteFilePath();
  QDir dir(folder);
  // The folder has to exist before the comparison below, because canonicalFilePath() returns an
  // empty string for a path that does not.
  if (!dir.mkpath(".")) throw std::runtime_error("Unable to create " + home);
  const QString own = qEnvironmentVariable("HOME");
  const QString ownCanonical = own.isEmpty() ? QString() : QFileInfo(own).canonicalFilePath();
  // Canonical paths resolve symbolic links, so a link to the home is recognised too. Only the home
  // itself is refused; a folder below it passes, and without HOME there is nothing to compare.
  if (!ownCanonical.isEmpty() && QFileInfo(folder).canonicalFilePath() == ownCanonical) {
    throw std::invalid_argument("The loopback platform never writes into the running user's home: " + home);
  }
  if (!dir.mkpath(".tandrel")) throw std::runtime_error("Unable to create " + home + "/.tandrel");
  QFile::setPermissions(dir.filePath(".tandrel"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

  const PlatformUser& user = data_.user;
  Json session = Json::object();
  // A sign-in that has run out: listed (it has a token), but not usable.
  session["access_token"] = "lbat_expired";
  session["refresh_token"] = nullptr;
  session["expires_at"] = QDateTime::currentSecsSinceEpoch() - 3600;
  session["token_type"] = "Bearer";
  session["scope"] = nullptr;
  session["id_token"] = nullptr;
  Json entry = Json::object();
  entry["api_url"] = apiUrl().toStdString();
  entry["profile"] = {{"id", user.id}, {"first_name", user.firstName}, {"last_name", user.lastName},
                      {"email", user.email}};
  entry["session"] = std::move(session);
  Json settings = Json::object();
  settings["active_user_id"] = user.id;
  settings["users"] = {{user.id, std::move(entry)}};

  const QString path = dir.filePath(".tandrel/settings.json");
  // QSaveFile writes to a temporary file and puts it in place at commit(), so a reader finds the
  // old settings or the complete new ones. A failed write also shows up there, which is why
  // write() is not checked.
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) throw std::runtime_error("Unable to write " + path.toStdString());
  file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
  file.write(QByteArray::fromStdString(settings.dump(2) + "\n"));
  if (!file.commit()) throw std::runtime_error("Unable to write " + path.toStdString());
  return path.toStdString();
}

}  // namespace tandrel::loopback
