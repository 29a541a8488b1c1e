/*
 * Runs one room from handshake to disconnection. The constructor fills the toolkits and registers
 * `onConnection`, which the room server calls for the sockets that `accept` hands it. Each
 * connection must show a participant token for this project and room; it then gets a participant
 * number and is greeted, at once or after the provisioning delay. The greeting also starts the
 * timer that may drop the connection later. Toolkits, names and counters belong to the room, so
 * they outlast each connection.
 */
#include "tools/loopback_platform/loopback_room.h"

#include "core/timestamp.h"
#include "support/peers/test_terminal_streams.h"
#include "tools/loopback_platform/room_fixtures.h"

#include <QPointer>
#include <QTimer>

namespace tandrel::loopback {

namespace {

// The WebSocket close code for a connection the room refuses by policy.
constexpr int kPolicyViolation = 1008;

// A log line as the container runtime writes it: time, stream, tag, text.
QByteArray loopbackLogLine(int second, const char* stream, const QByteArray& text) {
  // Pads the second to two digits, so 7 becomes "07". A larger number would not be cut, so callers
  // keep it within 0 to 59.
  return "2024-01-01T00:00:" + QByteArray::number(second).rightJustified(2, '0') + ".123Z " + stream + " F " + text +
         "\n";
}

// The images the room's containers act on: "loopback/echo" prints what its
// `echo` command says, line by line, and exits 0; "loopback/fail" prints an
// error and exits 3; "loopback/forever" prints a tick every second until it
// is stopped. Some lines reach the log cut inside their runtime prefix.
std::optional<testing::TestContainersToolkit::ContainerScript> loopbackContainerScript(const Json& run) {
  const std::string image = run.value("image", std::string());
  QByteArray command = QByteArray::fromStdString(run.value("command", std::string())).trimmed();
  testing::TestContainersToolkit::ContainerScript script;
  script.interval = std::chrono::milliseconds(400);
  if (image == "loopback/echo") {
    // "echo hello" says "hello", while a command without the leading "echo " is printed whole. The
    // command is trimmed already, so a bare "echo" prints "echo" and only an empty command gives
    // "(nothing to echo)".
    const QByteArray said = command.startsWith("echo ") ? command.mid(5).trimmed() : command;
    const QByteArray columns = "COLUMNS=" + QByteArray::fromStdString([&] {
      for (const auto& variable : run.value("env", Json::array())) {
        if (variable.value("key", std::string()) == "COLUMNS") return variable.value("value", std::string());
      }
      return std::string("unset");
    }());
    const QByteArray first = loopbackLogLine(0, "stdout", said.isEmpty() ? QByteArray("(nothing to echo)") : said);
    // The first 17 bytes are "2024-01-01T00:00:", so the cut falls just before the seconds. A
    // reader has to join the chunks before it can parse the prefix.
    script.output = {first.left(17), first.mid(17), loopbackLogLine(1, "stderr", columns),
                     loopbackLogLine(2, "stdout", "\x1b[32mdone\x1b[0m")};
    script.exitCode = 0;
    return script;
  }
  if (image == "loopback/fail") {
    const QByteArray line = loopbackLogLine(0, "stderr", "\x1b[31merror:\x1b[0m cannot reach the database");
    // Thirty bytes end inside the stream name: 24 of time, a space, then "stder". The next chunk
    // begins with the missing "r".
    script.output = {loopbackLogLine(0, "stdout", "starting " + command), line.left(30), line.mid(30)};
    script.exitCode = 3;
    return script;
  }
  if (image == "loopback/forever") {
    script.interval = std::chrono::milliseconds(1000);
    script.output = {loopbackLogLine(0, "stdout", "waiting for work")};
    script.exitCode = std::nullopt;
    // Only the stamp wraps after a minute: tick 61 is stamped second 01 but still says "tick 61".
    script.tick = [](int n) { return loopbackLogLine(n % 60, "stdout", "tick " + QByteArray::number(n)); };
    return script;
  }
  return std::nullopt;
}

}  // namespace

// `signing` is kept by reference, so its owner must outlive the room.
LoopbackRoom::LoopbackRoom(RoomIdentity identity, const PlatformSigning& signing, bool seeded,
                           DownloadLink downloadLink)
    : identity_(std::move(identity)), signing_(signing), startedAt_(Timestamp::systemNow().toIso8601()) {
  storage_.downloadUrl = std::move(downloadLink);
  // A room lives as long as the platform: it keeps no record of each message.
  server_.setKeepMessages(false);
  if (seeded) {
    seedRoom(identity_.roomName, storage_, datasets_, sync_);
    // The sample thread grows now and then, for its live debug rows.
    auto* threadRows = new QTimer(this);
    // The counter lives in the closure, hence `mutable`: the first added row is number
    // kSampleThreadRows and each later tick adds one.
    QObject::connect(threadRows, &QTimer::timeout, this,
                     [this, next = kSampleThreadRows]() mutable { appendSampleThreadRow(datasets_, next++); });
    threadRows->start(std::chrono::seconds(5));
    agent_ = std::make_unique<LoopbackAgent>(messaging_, storage_);
    containers_.shell = true;
    containers_.containers = testing::terminal_streams::sampleContainers();
    containers_.logChunks = testing::terminal_streams::sampleLogChunks();
  }
  containers_.scriptRun = loopbackContainerScript;
  server_.setOnConnection([this](testing::RoomServerConnection& connection) { onConnection(connection); });
}

LoopbackRoom::~LoopbackRoom() = default;

void LoopbackRoom::accept(QTcpSocket* socket) { server_.accept(socket); }

void LoopbackRoom::onConnection(testing::RoomServerConnection& connection) {
  // The front door checked the token already; a room never trusts that alone.
  QByteArray bearer = connection.handshake().header("Authorization");
  // `mid(7)` skips "Bearer ". Project and room are passed along, so a token issued for a different
  // room yields no claims.
  const auto claims = bearer.startsWith("Bearer ")
                          ? signing_.verifyParticipantToken(bearer.mid(7).trimmed().toStdString(),
                                                            identity_.projectId, identity_.roomName)
                          : std::nullopt;
  if (!claims) {
    connection.close(kPolicyViolation, QStringLiteral("The participant token is not valid for this room"));
    return;
  }
  // Counted after the token check, so refused connections leave no trace here. A client that
  // reconnects becomes a new participant, and its former id stays in `participantNames_`.
  ++greeted_;
  testing::RoomGreeting greeting;
  greeting.participantId = "participant-" + std::to_string(greeted_);
  greeting.attributes = {{"name", claims->value("name", std::string())}};
  greeting.roomName = identity_.roomName;
  greeting.sessionId = identity_.sessionId;
  participantNames_[greeting.participantId] = claims->value("name", std::string());
  if (provisioning_.count() <= 0) {
    greet(connection, greeting);
    return;
  }
  static const char* const steps[] = {"Starting the room", "Starting the room's services", "Almost ready"};
  // A quarter of the delay: with 1000 ms the messages go out at 0, 250 and 500 ms and the greeting
  // follows at 1000 ms.
  const auto step = provisioning_ / 4;
  QPointer<testing::RoomServerConnection> peer = &connection;
  for (int i = 0; i < 3; ++i) {
    QTimer::singleShot(step * i, &connection, [peer, i] {
      if (peer && peer->isOpen()) peer->pushPacked("room.status", {{"status", "provisioning"}, {"message", steps[i]}});
    });
  }
  // The connection is the timer's context, so nothing fires once it is destroyed; `isOpen` covers
  // one that is closed but still exists.
  QTimer::singleShot(provisioning_, &connection, [this, peer, greeting] {
    if (peer && peer->isOpen()) greet(*peer, greeting);
  });
}

void LoopbackRoom::greet(testing::RoomServerConnection& connection, const testing::RoomGreeting& greeting) {
  testing::greetRoomClient(connection, greeting);
  // The time runs from the greeting, so provisioning is not part of it. The delay is read here: a
  // later `setDropAfter` leaves timers already running as they are.
  if (dropAfter_) {
    QTimer::singleShot(*dropAfter_, &connection, [peer = QPointer<testing::RoomServerConnection>(&connection)] {
      if (peer && peer->isOpen()) peer->drop();
    });
  }
}

void LoopbackRoom::endSession() {
  for (auto* connection : server_.connections()) {
    if (connection->isOpen()) connection->close(1000, QStringLiteral("The session ended"));
  }
}

int LoopbackRoom::dropConnections() {
  int dropped = 0;
  for (auto* connection : server_.connections()) {
    // Connections that have closed may still be listed; skipping them keeps the returned number to
    // those really dropped here.
    if (!connection->isOpen()) continue;
    connection->drop();
    ++dropped;
  }
  return dropped;
}

int LoopbackRoom::openConnections() const {
  int open = 0;
  for (auto* connection : server_.connections()) open += connection->isOpen() ? 1 : 0;
  return open;
}

}  // namespace tandrel::loopback
