// Event lines, shell lines and reasoning traces in the feed, over a thread
// document made here: a command with its logs (one on standard error), a
// diff of two files, a plan, an open approval and a reasoning trace; three
// consecutive commands as one terminal (the middle one expanded) and a
// failed tool call with its details on hover.

#include "scene_support.h"

#include "components/chat/feed/chat_thread_messages.h"
#include "components/chat/feed/event_line.h"
#include "components/chat/feed/shell_line.h"
#include "components/ui/nearest_ancestor.h"
#include "components/ui/tooltip.h"
#include "conversation/elements/thread_elements.h"
#include "gallery_page.h"
#include "support/peers/test_document_runtime.h"
#include "support/peers/thread_document_schema.h"
#include "tandrel/documents/document.h"

#include <QApplication>
#include <QFrame>
#include <QThread>
#include <QVBoxLayout>

#include <memory>

namespace tandrel::chat::event_scenes {
namespace {

using namespace std::chrono_literals;
using scenes::sceneClock;
using scenes::settleOnSceneClock;

// The order of the members matters: they are built from top to bottom and destroyed in reverse.
// The runtime is thus there before the document is created and goes only after the list and the
// document are gone.
struct EventSceneThread {
  testing::ScopedDocumentRuntime runtime;
  // The callback throws its string away, since this document has no peer to keep in step.
  VornDocumentPtr document = VornDocument::create(testing::threadDocumentSchema(), [](const std::string&) {});
  VornElementPtr list = document->root()->createChildElement("messages");

  // Appends to the list, so the order of the calls is the order of the entries. The element is
  // returned for callers that add children to it, as the exec event does with its logs.
  VornElementPtr add(const std::string& tag, Json attributes) {
    return list->createChildElement(tag, std::move(attributes));
  }
};

// Fills the document before the widgets are made, because the entries are read from it once, while
// the parameters are put together. Elements that `fill` added later would not be in that list.
QWidget* eventFeed(QWidget* window, const std::function<void(EventSceneThread&)>& fill, const char* pendingItem) {
  auto thread = std::make_shared<EventSceneThread>();
  fill(*thread);
  auto* root = new QWidget(window);
  auto* layout = new QVBoxLayout(root);
  layout->setContentsMargins(0, 0, 0, 0);
  ChatThreadMessages::Params params;
  params.path = "scenes/events.thread";
  params.agentName = QStringLiteral("Assistant");
  params.messages = threadEntryElements(*thread->document->root());
  params.showCompletedToolCalls = true;
  params.onShowCompletedToolCallsChanged = [](bool) {};
  // Null means no pending item and leaves the parameter at its default.
  if (pendingItem) params.pendingItemId = QString::fromLatin1(pendingItem);
  params.openFile = [](const QString&) {};
  auto* feed = new ChatThreadMessages(std::move(params), root);
  // The empty lambda owns the thread, so the document and its runtime last until the feed has been
  // destroyed.
  QObject::connect(feed, &QObject::destroyed, [thread] {});
  layout->addWidget(feed, 1);
  return root;
}

void fillEvents(EventSceneThread& thread) {
  thread.add("message", {{"id", "m1"}, {"author_name", "Ann"}, {"role", "user"},
                         {"text", "Run the tests and fix the failing one."},
                         {"created_at", scenes::secondsAgo(300).toIso8601()}});
  thread.add("reasoning", {{"summary", "**Plan**: run the suite, read the failure, patch `parse.ts`, run again."}});
  // Its item_id is the "call-1" that the "events" scene passes as the pending item. The two
  // strings must stay equal for the feed to tie them together.
  auto exec = thread.add("event", {{"kind", "exec"}, {"state", "in_progress"}, {"item_id", "call-1"},
                                   {"headline", "npm test"}, {"preview", "npm test -- --reporter dot\n"}});
  // The escape sequences are terminal styles: 32 is green, 31 red, 33 yellow, 2 dim, 1 bold, and 0
  // resets. Each styled run ends with a reset, so no colour runs on into the text after it. The
  // check mark, for example, is green and "41 passing" is plain again.
  exec->createChildElement("log", Json{{"source", "stdout"}, {"text", "\x1b[32m✓\x1b[0m 41 passing \x1b[2m(812ms)\x1b[0m"}});
  exec->createChildElement("log", Json{{"source", "stdout"}, {"text", "\x1b[31m✗\x1b[0m 1 failing"}});
  // Differs from the two before it in its source, so the feed has both streams to tell apart
  // within one command.
  exec->createChildElement("log", Json{{"source", "stderr"},
                                       {"text", "\x1b[1;31merror\x1b[0m: expected \x1b[33m'a,b'\x1b[0m to equal "
                                                "\x1b[33m'a, b'\x1b[0m"}});
  // The first file has one line removed, one added and a context line; the second is new with two
  // lines. That makes three added and one removed. The doubled backslash in the source becomes a
  // single one in the patch.
  thread.add("event", {{"kind", "diff"}, {"state", "completed"},
                       {"preview", "*** Begin Patch\n*** Update File: src/parse.ts\n@@ export function split\n"
                                   "-  return text.split(',');\n+  return text.split(/,\\s*/);\n }\n"
                                   "*** Add File: test/split.test.ts\n+import { split } from '../src/parse';\n"
                                   "+test('spaces', () => expect(split('a, b')).toEqual(['a', 'b']));\n"
                                   "*** End Patch"}});
  // The steps are a JSON array written out as a string, not a JSON array value; the quotes inside
  // are part of the text.
  thread.add("event", {{"kind", "plan"}, {"state", "completed"},
                       {"details", "[\"1. Run the suite\", \"2. Fix the split\", \"3. Run again\"]"}});
  // Also in progress, but with another item_id than the pending one, so only the command above is
  // the feed's pending item.
  thread.add("event", {{"kind", "approval"}, {"state", "in_progress"}, {"item_id", "call-2"},
                       {"headline", "Allow git push origin main?"},
                       {"details", "The agent wants to push two commits to the shared branch."}});
}

// The three exec entries must stay next to each other to be shown as one terminal; an entry of
// another kind between them would split the run. The second is the one with standard error and a
// result, and it is the one the scene expands.
void fillShell(EventSceneThread& thread) {
  thread.add("message", {{"id", "m1"}, {"author_name", "Ann"}, {"role", "user"}, {"text", "Build it."},
                         {"created_at", scenes::secondsAgo(120).toIso8601()}});
  thread.add("exec", {{"command", "cmake -S . -B build -G Ninja"}, {"stdout", "-- Configuring done\n-- Generating done"}});
  thread.add("exec", {{"command", "cmake --build build --target app"},
                      {"stdout", "[1/3] Building CXX object app.cpp.o\n[2/3] Building CXX object main.cpp.o"},
                      {"stderr", "main.cpp:12:5: error: 'frobnicate' was not declared in this scope"},
                      {"result", "exit 1"}});
  thread.add("exec", {{"command", "git status --short"}, {"stdout", " M main.cpp"}});
  thread.add("event", {{"kind", "web"}, {"item_type", "tool_call"}, {"state", "failed"},
                       {"headline", "Fetch https://example.com/api/build-status"},
                       {"details", "HTTP 503 Service Unavailable\nRetry-After: 30"}});
}

// Forty turns for these short threads, used both after building and after a line is expanded.
void settle() { settleOnSceneClock(40); }

void registerEventLineScenes(gallery::GalleryPage& page) {
  sceneClock();
  page.addView("events", [](QWidget* window) { return eventFeed(window, fillEvents, "call-1"); },
               [](QWidget*) { settle(); });
  page.addView("shell-and-tooltip", [](QWidget* window) { return eventFeed(window, fillShell, nullptr); },
               [](QWidget* view) {
                 settle();
                 const auto lines = studio::findDescendants<ShellLine>(view);
                 // Index 1 is the failing build, the second of the three commands. The size check
                 // keeps the scene from reading past the end if fewer lines were made.
                 if (lines.size() >= 2) lines[1]->setExpanded(true);
                 settle();
                 // Opens the tooltips directly instead of sending hover events, so no hover delay
                 // has to pass. They are looked for among the direct children of each headline;
                 // lines without a headline are skipped, and children of other types fail the
                 // cast.
                 for (auto* line : studio::findDescendants<EventLine>(view)) {
                   if (!line->headline()) continue;
                   for (auto* child : line->headline()->children()) {
                     if (auto* tooltip = dynamic_cast<studio::Tooltip*>(child)) tooltip->showNow();
                   }
                 }
               });
}

STUDIO_GALLERY_PAGE("event-lines", registerEventLineScenes);

}  // namespace
}  // namespace tandrel::chat::event_scenes
