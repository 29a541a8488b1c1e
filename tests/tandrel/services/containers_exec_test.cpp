// Exec sessions and followed logs against the test containers toolkit over
// real sockets: input channels and terminal sizes, output channels, the
// replay of standard output, statuses and every way a session or log ends.

#include "containers_fixture.h"

#include <gtest/gtest.h>

namespace tandrel::testing {
namespace {

using ContainersExec = ContainersFixture;

// What the room received on a streamed call: each input chunk's headers
// and data.
std::vector<std::pair<std::string, QByteArray>> inputOf(const HostedToolCall& call) {
  // A chunk that is not binary is recorded by its text form with empty data, so a wrong kind shows
  // up as a readable mismatch in the comparison instead of a null access here.
  std::vector<std::pair<std::string, QByteArray>> out;
  for (const auto& chunk : call.requestChunks()) {
    const auto* binary = contentAs<BinaryContent>(chunk);
    out.emplace_back(binary ? binary->headers().dump() : chunk->toString(), binary ? binary->data() : QByteArray());
  }
  return out;
}

// What one subscription has received so far: the chunks in order of arrival, and whether the
// stream has ended. It is shared between the test and the callbacks that fill it.
struct ExecCollected {
  std::vector<QByteArray> chunks;
  bool done = false;
};

// The callbacks hold the collected state by shared pointer, so it outlives this function. The
// subscription goes into the caller's vector, which has to live as long as the test wants chunks.
// The error callback is left empty, so a test that uses this helper sees the end of a stream but
// not an error on it.
std::shared_ptr<ExecCollected> collect(const async::Stream<QByteArray>& stream, std::vector<Subscription>& keep) {
  auto collected = std::make_shared<ExecCollected>();
  keep.push_back(stream.listen([collected](const QByteArray& chunk) { collected->chunks.push_back(chunk); }, {},
                               [collected] { collected->done = true; }));
  return collected;
}

TEST_F(ContainersExec, InputGoesOutOnItsChannelsAndOutputComesBackOnTheirs) {
  // The session comes back at once, before the call has reached the room. The last argument asks
  // for a terminal and shows up as "tty":true in the start chunk.
  auto session = containersClient().exec("bash -l", "c1", true);
  EXPECT_EQ(session->command(), "bash -l");
  EXPECT_FALSE(session->isClosed());
  // Queued before the call is under way: held, then sent after the start.
  waitFor(session->write("ls\n"));
  waitFor(session->resize(80, 24));
  // The same size again completes like the others but sends nothing. The count of five below rests
  // on it: start, the text, 80x24, 100x30 and the kill.
  waitFor(session->resize(80, 24));
  waitFor(session->resize(100, 30));
  waitFor(session->kill());
  EXPECT_EQ(session->lastWidth(), 100);
  auto& call = streamedCall("exec");
  // An assertion that stops the test, because the lines below index the input up to position 4.
  ASSERT_TRUE(pumpUntil([&] { return call.requestChunks().size() == 5; }));
  const auto input = inputOf(call);
  // The raw string is cut open to splice in the request id, which differs from session to session.
  // Comparing dumped text checks the order of the keys as well as their values.
  EXPECT_EQ(input[0].first, R"({"kind":"start","request_id":")" + session->requestId() +
                                R"(","container_id":"c1","command":"bash -l","tty":true})");
  using Input = std::pair<std::string, QByteArray>;
  // Text goes out on channel 1, with the width and height keys present but null. Sizes go on
  // channel 4 and the kill on channel 5.
  EXPECT_EQ(input[1], Input(R"({"kind":"input","channel":1,"width":null,"height":null})", "ls\n"));
  EXPECT_EQ(input[2].first, R"({"kind":"input","channel":4,"width":80,"height":24})");
  EXPECT_EQ(input[3].first, R"({"kind":"input","channel":4,"width":100,"height":30})");
  // A kill is told by its channel alone: its data is empty.
  EXPECT_EQ(input[4], Input(R"({"kind":"input","channel":5,"width":null,"height":null})", ""));

  // Both listeners are in place before the room sends output, so they can be compared with the
  // full list of chunks.
  std::vector<Subscription> keep;
  auto out = collect(session->standardOutput(), keep);
  auto err = collect(session->standardError(), keep);
  TestContainersToolkit::sendOutput(call, 1, "file-a\n");
  TestContainersToolkit::sendOutput(call, 2, "warning\n");
  // Channel 9 is neither of the two outputs. The chunk must vanish without failing the session,
  // which the exact lists below and the status of 0 confirm.
  TestContainersToolkit::sendOutput(call, 9, "ignored");
  TestContainersToolkit::sendOutput(call, 1, "file-b\n");
  TestContainersToolkit::sendStatus(call, 0);
  EXPECT_EQ(waitFor(session->exitCode()), 0);
  // The exit code can be known before the listeners have been told of the end, so both ends are
  // waited for before the lists are compared.
  ASSERT_TRUE(pumpUntil([&] { return out->done && err->done; }));
  EXPECT_EQ(out->chunks, (std::vector<QByteArray>{"file-a\n", "file-b\n"}));
  EXPECT_EQ(err->chunks, (std::vector<QByteArray>{"warning\n"}));
  // The kept output holds what came on channel 1 and leaves out the warning from channel 2.
  EXPECT_EQ(std::vector<QByteArray>(session->outputChunks().begin(), session->outputChunks().end()), out->chunks);
  EXPECT_TRUE(session->isClosed());
  EXPECT_TRUE(session->isInputClosed());
  // The room learns of the closed input over the socket, so this is pumped for, while the
  // session's own flags above are already set.
  EXPECT_TRUE(pumpUntil([&] { return call.isInputClosed(); }));
  // After the end, input fails and a kill does nothing.
  EXPECT_EQ(roomErrorOf(session->write("x")).message(), "container exec session is already closed");
  waitFor(session->kill());
}

TEST_F(ContainersExec, AViewCreatedLaterReplaysTheOutputSoFar) {
  // With echo on, the toolkit sends input back as standard output, and the text "exit 7" makes it
  // end the session with status 7 instead.
  containers.echo = true;
  auto session = containersClient().exec("cat", "c1");
  waitFor(session->write("one "));
  waitFor(session->write("two "));
  // Both echoes must be in before the listener below is added, or it would receive them as live
  // chunks and the comparison at the end would fail.
  ASSERT_TRUE(pumpUntil([&] { return session->outputChunks().size() == 2; }));

  // An early listener that came after the first chunks sees only what follows.
  std::vector<Subscription> keep;
  auto live = collect(session->standardOutput(), keep);
  waitFor(session->write("three "));
  ASSERT_TRUE(pumpUntil([&] { return live->chunks.size() == 1; }));

  // A view made now: the chunks so far, then the live ones, each once.
  std::vector<QByteArray> view(session->outputChunks().begin(), session->outputChunks().end());
  // Nothing is pumped between copying the kept chunks and listening here, so no chunk can slip in
  // between. The copy ends with "three " and this listener begins with "four ": nothing is lost
  // and nothing comes twice.
  auto rest = collect(session->standardOutput(), keep);
  waitFor(session->write("four "));
  waitFor(session->write("exit 7"));
  EXPECT_EQ(waitFor(session->exitCode()), 7);
  ASSERT_TRUE(pumpUntil([&] { return rest->done; }));
  // Three copied chunks and one live chunk make the full output of four. The earlier listener,
  // which joined after "two ", has the last two.
  view.insert(view.end(), rest->chunks.begin(), rest->chunks.end());
  EXPECT_EQ(view, (std::vector<QByteArray>{"one ", "two ", "three ", "four "}));
  EXPECT_EQ(live->chunks, (std::vector<QByteArray>{"three ", "four "}));
}

TEST_F(ContainersExec, TheKeptOutputIsTheLatestEightMebibytesInWholeChunks) {
  auto session = containersClient().exec("cat big", "c1", true);
  auto& call = streamedCall("exec");
  const QByteArray chunk(1024 * 1024, 'x');
  // The tag makes a chunk one byte longer than a mebibyte, 1048577 bytes. Eight of them take
  // 8388616 bytes, eight more than eight mebibytes, while seven take 7340039 and fit. The tag also
  // tells the chunks apart, from 'a' to 'j'.
  for (char tag = 'a'; tag < 'a' + 10; ++tag) TestContainersToolkit::sendOutput(call, 1, QByteArray(1, tag) + chunk);
  // The size alone would be met too early, when 'g' arrives as the seventh chunk. Asking for 'j'
  // at the back as well means all ten have come in. The size is tested first, so back() is not
  // called on an empty list.
  ASSERT_TRUE(pumpUntil([&] { return session->outputChunks().size() == 7 && session->outputChunks().back()[0] == 'j'; }));
  // Eight chunks would pass the cap by their tags: seven stay, d to j.
  EXPECT_EQ(session->outputChunks().front()[0], 'd');
  EXPECT_LE(session->keptOutputBytes(), ExecSession::kKeptOutputBytes);
  // One chunk past the cap by itself stays, alone.
  TestContainersToolkit::sendOutput(call, 1, QByteArray(ExecSession::kKeptOutputBytes + 1, 'y'));
  // The large chunk pushes out all seven older ones, so the count falls from seven to one. The
  // newest chunk is kept even when it breaks the cap by itself.
  ASSERT_TRUE(pumpUntil([&] { return session->outputChunks().size() == 1; }));
  // The kept bytes can therefore exceed the constant, but just in this case of a single chunk.
  // Code that sizes a buffer by the constant has to allow for it.
  EXPECT_EQ(session->keptOutputBytes(), ExecSession::kKeptOutputBytes + 1);
}

TEST_F(ContainersExec, StoppingClosesTheInputButWaitsForTheStatus) {
  auto session = containersClient().exec("make", "c1");
  auto& call = streamedCall("exec");
  waitFor(session->stop());
  // A second stop completes like the first, so callers need not track whether they have already
  // stopped.
  waitFor(session->stop());
  EXPECT_TRUE(session->isInputClosed());
  EXPECT_EQ(roomErrorOf(session->write("x")).message(), "container exec session is already closed");
  EXPECT_EQ(roomErrorOf(session->resize(10, 10)).message(), "container exec session is already closed");
  // After a stop a kill completes without effect, while a write or a resize fails as if the
  // session were closed.
  waitFor(session->kill());  // nothing
  ASSERT_TRUE(pumpUntil([&] { return call.isInputClosed(); }));
  // The one chunk is the start. Neither the stops, the kill nor the refused write and resize have
  // put anything on the wire.
  EXPECT_EQ(call.requestChunks().size(), 1u);
  // Closed input and a closed session are two states. Between them the command can still finish
  // and report its status, here 2.
  EXPECT_FALSE(session->isClosed());
  TestContainersToolkit::sendStatus(call, 2);
  EXPECT_EQ(waitFor(session->exitCode()), 2);
  EXPECT_TRUE(session->isClosed());
}

// One way for a session to end badly: what the room sends, and the message and code that the exit
// code's failure must carry. The name becomes part of the test's name, so it may hold letters,
// digits and underscores but no spaces.
struct SessionEnd {
  const char* name;
  std::function<void(HostedToolCall&)> send;
  std::string text;
  std::optional<std::int64_t> code;
};

class ContainersExecEnds : public ContainersFixture, public ::testing::WithParamInterface<SessionEnd> {};

TEST_P(ContainersExecEnds, FailTheSessionAndCloseItsStreams) {
  const auto& end = GetParam();
  auto session = containersClient().exec("run", "c1");
  auto& call = streamedCall("exec");
  std::vector<Subscription> keep;
  auto out = collect(session->standardOutput(), keep);
  TestContainersToolkit::sendOutput(call, 1, "partial");
  // The output has to arrive before the bad ending is sent, so that the failure meets a session
  // that is already running and has a listener.
  ASSERT_TRUE(pumpUntil([&] { return out->chunks.size() == 1; }));
  end.send(call);
  // The failure comes out through the exit code's future. The same future gives the status when a
  // session ends well.
  const auto error = roomErrorOf(session->exitCode());
  EXPECT_EQ(error.message(), end.text);
  EXPECT_EQ(error.code(), end.code);
  EXPECT_TRUE(session->isClosed());
  // A failed session must still end its output stream and close its input, or a listener and the
  // room would wait for ever.
  EXPECT_TRUE(pumpUntil([&] { return out->done && call.isInputClosed(); }));
}

// The status rows cover its layers: bytes that are not UTF-8 (0xff can't occur in it), JSON that
// is not an object, and an object whose status is text instead of a number. Channels are as
// strict, so "1" as text is refused. The abnormal close is the one row with a code: 1011 passes
// from the close into the error. Text that is not JSON at all has its own test below, because its
// error is of another type.
INSTANTIATE_TEST_SUITE_P(
    Ends, ContainersExecEnds,
    ::testing::Values(
        SessionEnd{"NoStatus", [](HostedToolCall& call) { call.close(); },
                   "containers.exec stream closed before a status was returned", std::nullopt},
        SessionEnd{"StatusAsText", [](HostedToolCall& call) { TestContainersToolkit::sendStatus(call, R"({"status":"0"})"); },
                   "containers.exec returned an invalid status payload", std::nullopt},
        SessionEnd{"StatusNotAnObject", [](HostedToolCall& call) { TestContainersToolkit::sendStatus(call, "[0]"); },
                   "containers.exec returned an invalid status payload", std::nullopt},
        SessionEnd{"StatusNotUtf8",
                   [](HostedToolCall& call) { TestContainersToolkit::sendStatus(call, QByteArray("{\"status\":\xff}")); },
                   "containers.exec returned invalid UTF-8 data", std::nullopt},
        SessionEnd{"NoChannel", [](HostedToolCall& call) { call.sendChunk(BinaryContent("x", {{"kind", "output"}})); },
                   "containers.exec returned a chunk without a valid channel", std::nullopt},
        SessionEnd{"ChannelAsText", [](HostedToolCall& call) { TestContainersToolkit::sendOutput(call, "1", "x"); },
                   "containers.exec returned a chunk without a valid channel", std::nullopt},
        SessionEnd{"NotBinary", [](HostedToolCall& call) { call.sendChunk(TextContent("x")); },
                   "unexpected return type from containers.exec", std::nullopt},
        SessionEnd{"Error", [](HostedToolCall& call) { call.sendChunk(ErrorContent("container gone")); },
                   "container gone", std::nullopt},
        SessionEnd{"AbnormalClose", [](HostedToolCall& call) { call.close(1011, "runtime crashed"); },
                   "runtime crashed", 1011}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ContainersExec, AStatusPayloadThatIsNoJsonFailsWithTheParsersError) {
  auto session = containersClient().exec("run", "c1");
  auto& call = streamedCall("exec");
  TestContainersToolkit::sendStatus(call, "not json");
  // The future is inspected directly because the error is expected to be a format error, while
  // roomErrorOf is used for room errors.
  auto exit = session->exitCode();
  ASSERT_TRUE(pumpUntil([&] { return exit.isDone(); }));
  EXPECT_TRUE(errorAs<FormatError>(exit.error()));
}

TEST_F(ContainersExec, ACallThatIsNotAStreamOrFailsEndsTheSession) {
  auto& containersApi = containersClient();
  // A tool that replies with one content never opens a stream, so there is no status to wait for
  // and the session must fail by itself.
  host.addTool("containers", "exec", HostedTool::replying(std::make_shared<EmptyContent>()));
  auto single = containersApi.exec("run", "c1");
  EXPECT_EQ(roomErrorOf(single->exitCode()).message(), "unexpected return type from containers.exec");
  EXPECT_TRUE(single->isClosed());

  host.addTool("containers", "exec", HostedTool::replying(std::make_shared<ErrorContent>("exec is disabled")));
  EXPECT_EQ(roomErrorOf(containersApi.exec("run", "c1")->exitCode()).message(), "exec is disabled");

  containers.echo = false;
  manualStreamedTool("exec");
  // This is the third exec call, since the two answered above count too. That is why the helper is
  // asked for number 3 below.
  auto open = containersApi.exec("run", "c1");
  // Output that arrives proves the call is open on the client's side too.
  TestContainersToolkit::sendOutput(streamedCall("exec", 3), 1, "ready");
  ASSERT_TRUE(pumpUntil([&] { return open->outputChunks().size() == 1; }));
  // Disposing the client must settle a session that is still open, as no status can reach it any
  // more.
  client->dispose();
  EXPECT_EQ(roomErrorOf(open->exitCode()).message(), "room client was closed before tool call completed");
}

TEST_F(ContainersExec, LogsFollowStandardOutputAsText) {
  // Three characters are cut across these seven chunks. C3 waits for A9, E2 for 82 AC, and F0 9F
  // for 98 and then 80. The chunks "\xE2" and "\x98" complete no character and so deliver nothing,
  // which leaves five texts.
  containers.logChunks = {"line one\n", "caf\xC3", "\xA9 ", "\xE2", "\x82\xAC\xF0\x9F", "\x98", "\x80\n"};
  auto log = containersClient().logs("c1");
  std::vector<std::string> lines;
  bool linesDone = false;
  auto subscription = log.lines().listen([&](const std::string& text) { lines.push_back(text); }, {},
                                         [&] { linesDone = true; });
  auto& call = streamedCall("logs");
  // The start chunk asks to follow the log although the caller passed no such option.
  EXPECT_EQ(inputOf(call)[0].first, R"({"kind":"start","request_id":")" + log.requestId() +
                                        R"(","container_id":"c1","follow":true})");
  ASSERT_TRUE(pumpUntil([&] { return lines.size() == 5; }));
  // Characters cut across chunks arrive whole, with the chunk that ends them.
  EXPECT_EQ(lines, (std::vector<std::string>{"line one\n", "caf", "\xC3\xA9 ", "\xE2\x82\xAC", "\xF0\x9F\x98\x80\n"}));
  TestContainersToolkit::sendOutput(call, 2, "stderr is not the log");
  // An empty chunk is delivered as an empty text, unlike a chunk that holds just part of a
  // character. It makes the sixth entry, and the standard error chunk before it adds none.
  TestContainersToolkit::sendOutput(call, 1, "");
  call.close();
  waitFor(log.done());
  EXPECT_TRUE(linesDone);
  EXPECT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines.back(), "");
  EXPECT_TRUE(pumpUntil([&] { return call.isInputClosed(); }));
  // The progress stream is listened to after the log has ended. It must still report its end, with
  // no event before it.
  bool progressDone = false;
  auto progress = log.progress().listen([](const LogProgress&) { ADD_FAILURE() << "no progress is ever sent"; }, {},
                                        [&] { progressDone = true; });
  EXPECT_TRUE(pumpUntil([&] { return progressDone; }));
}

TEST_F(ContainersExec, BytesThatAreNoUtf8ShowAsReplacementsAndTheLogGoesOn) {
  auto log = containersClient().logs("c1");
  std::vector<std::string> lines;
  bool linesDone = false;
  auto subscription = log.lines().listen([&](const std::string& text) { lines.push_back(text); }, {},
                                         [&] { linesDone = true; });
  auto& call = streamedCall("logs");
  // C3 opens a two-byte character, but 28 is an ordinary "(" and can't continue it. So C3 alone is
  // replaced and the "(" is kept. FF is not valid anywhere in UTF-8 and gets its own replacement.
  TestContainersToolkit::sendOutput(call, 1, "ok\xC3\x28 \xFF");
  // The trailing C3 might still be completed by another chunk, so it is held back and "still here
  // caf" is delivered without it. The close settles that nothing follows.
  TestContainersToolkit::sendOutput(call, 1, "still here caf\xC3");
  call.close();
  waitFor(log.done());
  EXPECT_TRUE(linesDone);
  // The unfinished character at the end comes as one more replacement.
  EXPECT_EQ(lines, (std::vector<std::string>{"ok\uFFFD( \uFFFD", "still here caf", "\uFFFD"}));
}

// One way for a log to fail: what the room sends, and the message that done() must fail with.
struct LogEnd {
  const char* name;
  std::function<void(HostedToolCall&)> send;
  std::string text;
};

class ContainersLogEnds : public ContainersFixture, public ::testing::WithParamInterface<LogEnd> {};

TEST_P(ContainersLogEnds, FailDoneAndCloseTheLines) {
  const auto& end = GetParam();
  auto log = containersClient().logs("c1");
  bool linesDone = false;
  bool linesError = false;
  // The error callback is there to prove that it stays silent: a failure is reported by done()
  // alone, and the lines simply end.
  auto subscription = log.lines().listen([](const std::string&) {}, [&](std::exception_ptr) { linesError = true; },
                                         [&] { linesDone = true; });
  auto& call = streamedCall("logs");
  end.send(call);
  EXPECT_EQ(roomErrorOf(log.done()).message(), end.text);
  // Waiting for both ends before the check below gives an error on the lines the chance to show
  // itself first.
  EXPECT_TRUE(pumpUntil([&] { return linesDone && call.isInputClosed(); }));
  EXPECT_FALSE(linesError);
}

// Content without headers has no channel, and JSON content is no binary chunk at all. The other
// two rows pass on the room's own text unchanged.
INSTANTIATE_TEST_SUITE_P(
    Ends, ContainersLogEnds,
    ::testing::Values(
        LogEnd{"NoChannel", [](HostedToolCall& call) { call.sendChunk(BinaryContent("x")); },
               "containers.logs returned a chunk without a valid channel"},
        LogEnd{"NotBinary", [](HostedToolCall& call) { call.sendChunk(JsonContent(Json{{"line", "x"}})); },
               "unexpected return type from containers.logs"},
        LogEnd{"Error", [](HostedToolCall& call) { call.sendChunk(ErrorContent("no such container")); },
               "no such container"},
        LogEnd{"AbnormalClose", [](HostedToolCall& call) { call.close(1011, "log driver failed"); },
               "log driver failed"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ContainersExec, CancellingALogEndsItsInputAndWaitsForTheEnd) {
  auto& containersApi = containersClient();
  auto log = containersApi.logs("c1");
  auto& call = streamedCall("logs");
  auto cancelled = log.cancel();
  ASSERT_TRUE(pumpUntil([&] { return call.isInputClosed(); }));
  // Cancelling asks the room to stop by closing the input. Its future stays open until the room
  // really ends the call.
  EXPECT_FALSE(cancelled.isDone());
  call.close(1011, "stopped");  // the failure is swallowed
  waitFor(cancelled);
  // The future of cancel() completes in spite of the failure, but done() still reports it, so the
  // error is not lost to a caller who asks.
  EXPECT_EQ(roomErrorOf(log.done()).message(), "stopped");

  // Cancelling the lines' subscription cancels too.
  auto second = containersApi.logs("c2");
  auto subscription = second.lines().listen([](const std::string&) {});
  // The second logs call, as the cancelled one still counts.
  auto& secondCall = streamedCall("logs", 2);
  subscription.cancel();
  ASSERT_TRUE(pumpUntil([&] { return secondCall.isInputClosed(); }));
  secondCall.close();
  // A normal close after the cancelled subscription completes done() without an error.
  waitFor(second.done());

  // A log answered with one content fails at once.
  host.addTool("containers", "logs", HostedTool::replying(std::make_shared<EmptyContent>()));
  EXPECT_EQ(roomErrorOf(containersApi.logs("c3").done()).message(), "unexpected return type from containers.logs");
}

}  // namespace
}  // namespace tandrel::testing
