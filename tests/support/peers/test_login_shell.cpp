/*
 * Plays a container's exec tool: the constructor registers handlers that open each call, and the
 * chunks that follow drive it. A start chunk's command goes to `run`, which strips the shell
 * quoting and answers by the command's first word, while input on channel 5 counts as a kill. The
 * handlers keep `this`, so the object must outlive the calls made to the tool.
 */
#include "support/peers/test_login_shell.h"

#include "support/peers/test_containers_toolkit.h"

namespace tandrel::testing {
namespace {

std::string loginShellUnquoted(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c != '\'') out += c;
  }
  return out;
}

}  // namespace

TestLoginShell::TestLoginShell(RoomToolHost& host) {
  HostedTool exec;
  exec.onCall = [](HostedToolCall& call) -> std::optional<ContentPtr> {
    call.respondOpen();
    return std::nullopt;
  };
  exec.onChunk = [this](HostedToolCall& call, const ContentPtr& chunk) -> ContentPtr {
    const auto* binary = contentAs<BinaryContent>(chunk);
    if (!binary) return nullptr;
    const std::string kind = binary->headers().value("kind", "");
    if (kind == "start") {
      starts.push_back(binary->headers());
      run(call, binary->headers().value("command", ""));
    } else if (kind == "input" && binary->headers().value("channel", 0) == 5) {
      // Counted even when the kill is ignored, so a test can see that it arrived while the call
      // stays open without a status.
      ++kills;
      if (!ignoreKill) TestContainersToolkit::sendStatus(call, 137);
    }
    return nullptr;
  };
  host.addTool("containers", "exec", std::move(exec));
}

void TestLoginShell::run(HostedToolCall& call, const std::string& line) {
  const std::string prefix = "bash -lc '";
  if (!line.starts_with(prefix) || !line.ends_with("'")) {
    call.sendChunk(ErrorContent("not a login shell: " + line));
    return;
  }
  std::string command = line.substr(prefix.size(), line.size() - prefix.size() - 1);
  // Undoes the quoting of a single quote inside the quoted command: `bash -lc 'echo it'"'"'s'`
  // becomes `echo it's`, which echo then prints as `its`.
  for (std::size_t at; (at = command.find("'\"'\"'")) != std::string::npos;) command.replace(at, 5, "'");
  const auto space = command.find(' ');
  const std::string verb = command.substr(0, space);
  const std::string rest = space == std::string::npos ? "" : command.substr(space + 1);
  if (verb == "echo") {
    TestContainersToolkit::sendOutput(call, 1, QByteArray::fromStdString(loginShellUnquoted(rest) + "\n"));
    TestContainersToolkit::sendStatus(call, 0);
  } else if (verb == "ls") {
    TestContainersToolkit::sendOutput(call, 1, QByteArray::fromStdString(listing));
    TestContainersToolkit::sendStatus(call, 0);
  } else if (verb == "printf") {
    TestContainersToolkit::sendOutput(call, 1, QByteArray::fromStdString(rest));
    TestContainersToolkit::sendStatus(call, 0);
  } else if (verb == "exit") {
    TestContainersToolkit::sendStatus(call, std::stoi(rest));
  } else if (verb == "utf8") {
    // C3 A9 is one UTF-8 character cut between the two chunks, so a reader has to carry bytes over
    // from chunk to chunk; FF never occurs in UTF-8.
    TestContainersToolkit::sendOutput(call, 1, QByteArray("caf\xC3", 4));
    TestContainersToolkit::sendOutput(call, 1, QByteArray("\xA9 \xFF!", 4));
    TestContainersToolkit::sendStatus(call, 0);
  } else if (verb == "warn") {
    TestContainersToolkit::sendOutput(call, 2, QByteArray::fromStdString(rest));
    TestContainersToolkit::sendStatus(call, 0);
  } else if (verb == "break") {
    TestContainersToolkit::sendOutput(call, 1, "partial");
    call.sendChunk(ErrorContent("exec broke"));
  } else if (verb != "sleep") {
    TestContainersToolkit::sendStatus(call, 127);
  }
}

}  // namespace tandrel::testing
