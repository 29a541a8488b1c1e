// The account client's shared request and answer rules, over a real socket.

#include "account_fixture.h"

#include "async/clock.h"
#include "core/logging.h"

#include <QTcpServer>

namespace tandrel::testing {
namespace {

using CoreTest = AccountClientTest;

// Reduces the room to its name, so the call yields the string future that `outcomeOf` takes; a
// failed `getRoom` still comes out as its own error, as the status table below relies on.
async::Future<std::string> roomName(const Tandrel& c, const std::string& project, const std::string& room) {
  return c.getRoom(project, room).then([](const Room& r) { return r.name; });
}

// One call without a body and one with a body are run on the same server, so `requests()[0]` is
// the room lookup and `requests()[1]` the project creation.
TEST_F(CoreTest, SignsEveryRequestAndLabelsBodies) {
  (void)run([](const Tandrel& c) { return roomName(c, "p", "a"); }, {200, "application/json", R"({"id":"r1","name":"a"})"});
  (void)run([](const Tandrel& c) { return c.createProject("n").then(dumpJson); }, {200, "application/json", "{}"});
  ASSERT_EQ(server.requests().size(), 2u);
  for (const auto& request : server.requests()) {
    EXPECT_EQ(headerOf(request, "Authorization"), "Bearer " + kTestToken);
    EXPECT_EQ(headerOf(request, "Accept"), "application/json");
  }
  // The labels do not follow the bodies: the lookup, which sends none, is expected to say JSON,
  // while the JSON text of `createProject` is expected to go out as plain text. A change that
  // unifies them fails here.
  EXPECT_EQ(headerOf(server.requests()[0], "Content-Type"), "application/json");
  EXPECT_EQ(headerOf(server.requests()[1], "Content-Type"), "text/plain; charset=utf-8");
  EXPECT_EQ(server.requests()[1].body.toStdString(), R"({"name":"n"})");
}

TEST_F(CoreTest, PathArgumentsAreSentEncodedAndUnnormalised) {
  // Each row reads: label, call, method, target, request body, request content type, scripted
  // answer, outcome. A slash inside a name must become %2F, or "a b/c" would turn into two path
  // segments; the dots of ".a." stay, since only a whole segment of one or two dots has a special
  // meaning.
  checkRows({
      {"space and slash", [](const Tandrel& c) { return roomName(c, "p 1", "a b/c"); }, "GET",
       "/accounts/projects/p%201/rooms/a%20b%2Fc", "", "application/json",
       {200, "application/json", R"({"id":"r","name":"a b/c"})"}, "ok: a b/c"},
      {"reserved", [](const Tandrel& c) { return roomName(c, ".a.", "?#%!*'()~"); }, "GET",
       "/accounts/projects/.a./rooms/%3F%23%25!*'()~", "", "application/json",
       {200, "application/json", R"({"id":"r","name":"x"})"}, "ok: x"},
      {"utf-8", [](const Tandrel& c) { return roomName(c, "p", "é"); }, "GET",
       "/accounts/projects/p/rooms/%C3%A9", "", "application/json",
       {200, "application/json", R"({"id":"r","name":"é"})"}, "ok: é"},
      {"filter in the query", [](const Tandrel& c) {
         // The query is encoded differently from the path: a space becomes "+" here but %20 there.
         // The "&" must become %26, or the filter would end at "a b" and "c" would start another
         // parameter. The answer gives the total as the string "7", which must be accepted as a
         // number.
         return c.listRoomsPage("p", 10, 0, std::string("a b&c")).then([](const RoomsPage& p) {
           return std::to_string(p.total);
         });
       }, "GET", "/accounts/projects/p/rooms?limit=10&offset=0&order_by=room_name&filter=a+b%26c", "",
       "application/json", {200, "application/json", R"({"rooms":[],"total":"7"})"}, "ok: 7"},
  });
}

// The URL text holds the double slash; Qt's HTTP stack collapses a leading
// one when it writes the request line.
TEST_F(CoreTest, BaseUrlWithTrailingSlash) {
  Tandrel slashed(baseUrl() + "/", kTestToken);
  server.enqueue(HttpAnswer::text(200, R"({"projects":[]})", "application/json"));
  EXPECT_EQ(outcomeOf(slashed.listProjects().then([](const std::vector<Json>& l) { return std::to_string(l.size()); })),
            "ok: 0");
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0].target, "/accounts/projects");
}

// Qt would resolve a "." or ".." segment and aim the request elsewhere.
TEST_F(CoreTest, DotSegmentArgumentsAreRefused) {
  for (const auto* name : {".", ".."}) {
    const auto outcome = outcomeOf(client.deleteRoom("p", name).then(done));
    // Searching backwards from position 0 can match only at the start, so this is a prefix check
    // that leaves the rest of the message free.
    EXPECT_EQ(outcome.rfind("Argument: A path argument may not be", 0), 0u) << outcome;
  }
  // No answer was queued and no request may have arrived: the refusal has to come before anything
  // is sent.
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(CoreTest, JudgesStatusAndDecodesTheAnswer) {
  const auto call = [](const Tandrel& c) { return roomName(c, "p", "r"); };
  struct Case {
    ScriptedAnswer answer;
    std::string outcome;
  };
  // The first two rows fix the boundary: 399 is still decoded as a success, 400 is a failure. The
  // 503 rows give the same text from different bytes: without a charset the single byte E9 is read
  // as Latin-1, with utf-8 declared the pair C3 A9 is one character. For a 200, text that does not
  // parse is a FormatError, while JSON of the wrong shape (an array, or a room with no name) is a
  // TypeError.
  for (const auto& c : std::vector<Case>{
           {{399, "application/json", R"({"id":"1","name":"ok"})"}, "ok: ok"},
           {{400, "text/plain", "bad"}, "Tandrel: Failed to get room. Status code: 400, body: bad"},
           {{500, "", ""}, "Tandrel: Failed to get room. Status code: 500, body: "},
           {{503, "text/plain", "caf\xE9"}, "Tandrel: Failed to get room. Status code: 503, body: café"},
           {{503, "text/plain; charset=utf-8", "caf\xC3\xA9"},
            "Tandrel: Failed to get room. Status code: 503, body: café"},
           {{200, "application/json", "not json"}, "FormatError"},
           {{200, "application/json", "[1]"}, "TypeError"},
           {{200, "application/json", R"({"id":"1"})"}, "TypeError"},
           {{200, "application/json", "caf\xE9"}, "FormatError"},
       }) {
    const auto outcome = run(call, c.answer);
    // Compares only as many characters as the row gives, so "FormatError" checks the first 11 and
    // ignores the parser's own wording after them.
    EXPECT_EQ(outcome.substr(0, c.outcome.size()), c.outcome) << c.answer.status << " " << c.answer.body;
  }
}

TEST_F(CoreTest, UnmappedNotFoundIsTheGenericFailure) {
  // deleteRoom maps no status: a 404 is the plain TandrelException.
  EXPECT_EQ(run([](const Tandrel& c) { return c.deleteRoom("p", "r").then(done); }, {404, "text/plain", "gone"}),
            "Tandrel: Failed to delete room. Status code: 404, body: gone");
}

// Looks at the exception itself, because `outcomeOf` prints `message()`, which lacks the prefix
// that `what()` adds.
TEST_F(CoreTest, PrintedFormHasTheHttpExceptionPrefix) {
  server.enqueue(HttpAnswer::text(409, "taken"));
  auto future = client.createRoom("p", "r");
  pumpUntil([&] { return future.isDone(); });
  ASSERT_TRUE(future.hasError());
  const auto* error = errorAs<NameInUseException>(future.error());
  ASSERT_NE(error, nullptr);
  EXPECT_STREQ(error->what(), "HttpException: The room name is already in use");
  EXPECT_EQ(error->message(), "The room name is already in use");
  EXPECT_EQ(TandrelException("x").what(), std::string("HttpException: x"));
}

// The token must never reach another machine over plain http, nor any log.
TEST(CoreTransport, RefusesPlainHttpToOtherHostsBeforeSending) {
  LogCapture logs;
  // The rows cover an upper-case scheme, a numeric host with a port, and a name that merely begins
  // with "localhost", which a prefix comparison of the host would let through.
  for (const auto* base : {"http://example.com", "HTTP://10.1.2.3:8080", "http://localhost.example.org"}) {
    Tandrel client(base, kTestToken);
    const auto outcome = outcomeOf(client.listProjects().then([](const std::vector<Json>&) { return done(); }));
    EXPECT_EQ(outcome.rfind("Argument: Refusing to send the access token over plain http to ", 0), 0u) << outcome;
    EXPECT_EQ(outcome.find(kTestToken), std::string::npos);
  }
  EXPECT_FALSE(logs.contains(kTestToken));
}

TEST_F(CoreTest, LoopbackHttpIsAllowedAndTheTokenIsNotLogged) {
  LogCapture logs;
  Tandrel byName("http://localhost:" + std::to_string(server.port()), kTestToken);
  // The list mixes an object with the number 1; only the object is expected back, so an entry of
  // another type is dropped rather than failing the call.
  server.enqueue(HttpAnswer::text(200, R"({"projects":[{"id":"a"},1]})", "application/json"));
  EXPECT_EQ(outcomeOf(byName.listProjects().then([](const std::vector<Json>& l) { return Json(l).dump(); })),
            R"(ok: [{"id":"a"}])");
  // A failing answer follows the good one, so the log check below covers the error path too.
  server.enqueue(HttpAnswer::text(500, "boom"));
  (void)outcomeOf(byName.listProjects().then([](const std::vector<Json>&) { return done(); }));
  for (const auto& record : logs.records()) EXPECT_EQ(record.message.find(kTestToken), std::string::npos);
}

// A server that takes the request and never answers must not keep a screen
// waiting for ever.
TEST_F(CoreTest, AnUnansweredRequestFailsAtItsTimeOutNamingIt) {
  using std::chrono::milliseconds;
  struct Case {
    std::optional<async::Duration> timeout;
    async::Duration expected;
    std::string text;
  };
  // Without an explicit time-out the limit is 30 s. The message gives that in seconds but 2500 ms
  // in milliseconds, as it is no whole number of seconds.
  for (const auto& row : {Case{std::nullopt, std::chrono::seconds(30), "No answer to GET /accounts/projects within 30 s"},
                          Case{milliseconds(2500), milliseconds(2500), "No answer to GET /accounts/projects within 2500 ms"}}) {
    // The fake clock is installed before the client is made and the call starts, so the time-out
    // is measured on it and the test need not wait 30 real seconds. Each row gets a new clock, and
    // the scope, declared later, ends before its clock does.
    async::FakeClock clock;
    async::ScopedClock scoped(clock);
    HttpAnswer held;
    held.noReply = true;
    server.enqueue(held);
    // Requests add up on the server across rows, so the wait below is for one more than were there
    // before.
    const auto sent = server.requests().size();
    const Tandrel timed = row.timeout ? Tandrel(baseUrl(), kTestToken, *row.timeout) : Tandrel(baseUrl(), kTestToken);
    auto future = timed.listProjects().then([](const std::vector<Json>&) { return done(); });
    ASSERT_TRUE(server.waitForRequests(sent + 1));
    // Stops one millisecond short of the limit: for the default, 29999 ms must leave the call
    // pending and the next millisecond must end it.
    clock.advance(row.expected - milliseconds(1));
    EXPECT_FALSE(future.isDone());
    clock.advance(milliseconds(1));
    EXPECT_EQ(outcomeOf(future), "Transport: " + row.text + ", uri=" + baseUrl() + "/accounts/projects");
  }
}

TEST(CoreTransport, NoAnswerIsATransportFailure) {
  // Listening on port 0 makes the system pick a free port; closing the server then leaves a port
  // where nobody answers. The number has to be read before the close, since a server that is not
  // listening reports 0.
  QTcpServer closed;
  ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
  const auto port = closed.serverPort();
  closed.close();
  Tandrel client("http://127.0.0.1:" + std::to_string(port), kTestToken);
  const auto outcome = outcomeOf(client.listProjects().then([](const std::vector<Json>&) { return done(); }));
  EXPECT_EQ(outcome.rfind("Transport: ", 0), 0u) << outcome;
}

}  // namespace
}  // namespace tandrel::testing
