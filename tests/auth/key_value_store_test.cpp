/*
 * Checks a string store that answers reads from memory and saves its changes to a JSON file. The
 * tests look at both sides: what get() returns at once, and what a second store or a plain read
 * finds on disk. A write takes a lock beside the file, reads the file again and applies the
 * pending changes to it, which is how several stores can share one path. When the lock or the
 * folder is not to be had, the change stays readable in memory and the failure is logged.
 */
#include "auth/key_value_store.h"

#include "auth_test_support.h"
#include "core/errors.h"
#include "core/logging.h"
#include "core/private_file.h"
#include "support/test_support.h"

#include "async/clock.h"
#include "async/event_loop.h"

#include <QDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace tandrel::auth {
namespace {

using testing::readJsonFile;
using testing::TempDir;

TEST(FileKeyValueStore, ReadsSeeWritesAtOnceAndTheyOutliveTheStore) {
  TempDir dir;
  auto path = dir.file("store/local_store.json");
  {
    FileKeyValueStore store(path);
    EXPECT_EQ(store.get("a"), std::nullopt);
    store.set("a", "1");
    // An empty text is a stored value, distinct from the nullopt of a missing key, and it has to
    // survive the reopening below as well.
    store.set("b", "");
    store.set("c", "3");
    EXPECT_EQ(store.get("a"), "1");
    EXPECT_EQ(store.get("b"), "");
    store.set("a", "one");
    store.remove("c");
    store.remove("never-there");
    EXPECT_EQ(store.get("a"), "one");
    EXPECT_EQ(store.get("c"), std::nullopt);
  }
  FileKeyValueStore reopened(path);
  EXPECT_EQ(reopened.get("a"), "one");
  EXPECT_EQ(reopened.get("b"), "");
  EXPECT_EQ(reopened.get("c"), std::nullopt);
  reopened.clear();
  EXPECT_EQ(reopened.get("a"), std::nullopt);
  // A new store has only the file to go by, so this shows that clear() reached the disk and not
  // just the memory of reopened.
  EXPECT_EQ(FileKeyValueStore(path).get("b"), std::nullopt);
}

TEST(FileKeyValueStore, KeepsItsFilePrivateAndLeavesNoTemporaryFiles) {
  TempDir dir;
  auto folder = dir.file("data/tandrel-studio");
  FileKeyValueStore store(folder + "/local_store.json");
  store.set("tq:access_token", "secret");
  EXPECT_EQ(testing::fileMode(folder), 0700);
  EXPECT_EQ(testing::fileMode(folder + "/local_store.json"), 0600);
  // Hidden files are listed too, so that a leftover temporary file with a leading dot would show.
  // The lock file is expected to stay behind after the write.
  auto names = QDir(QString::fromStdString(folder)).entryList(QDir::Files | QDir::Hidden);
  EXPECT_EQ(names, QStringList({"local_store.json", "local_store.json.lock"}));

  // A folder that others could read is closed on the next write.
  ::chmod(folder.c_str(), 0755);
  store.set("x", "y");
  EXPECT_EQ(testing::fileMode(folder), 0700);
}

TEST(FileKeyValueStore, TwoStoresOnOneFileKeepEachOthersEntries) {
  TempDir dir;
  auto path = dir.file("local_store.json");
  FileKeyValueStore first(path);
  FileKeyValueStore second(path);
  first.set("a", "1");
  second.set("b", "2");
  // The store named first was opened before "b" was written. Saving only what it holds in memory
  // would drop "b", so this write has to merge with the file.
  first.set("c", "3");
  FileKeyValueStore third(path);
  EXPECT_EQ(third.get("a"), "1");
  EXPECT_EQ(third.get("b"), "2");
  EXPECT_EQ(third.get("c"), "3");
  EXPECT_EQ(first.get("b"), "2") << "a write refreshes the store from its file";
}

TEST(FileKeyValueStore, AnUnreadableFileStartsEmptyAndIsReplacedOnTheNextWrite) {
  struct Case {
    const char* name;
    std::string content;
  };
  // One content is cut off in the middle of a token, the other is valid JSON but not an object;
  // neither may stop the store from opening.
  for (const auto& c : {Case{"invalid JSON", "{\"tq:access_token\": \"secret-tok"},
                        Case{"a list", "[1, 2]"}}) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    auto path = dir.file("local_store.json");
    testing::writeText(path, c.content);
    LogCapture logs;
    FileKeyValueStore store(path);
    EXPECT_EQ(store.get("tq:access_token"), std::nullopt);
    EXPECT_FALSE(logs.contains("secret")) << "the file's content is never logged";
    store.set("a", "1");
    // Comparing the whole file shows that nothing of the unreadable content is carried over.
    EXPECT_EQ(testing::readJsonFile(path), Json({{"a", "1"}}));
  }
}

TEST(FileKeyValueStore, DropsValuesThatAreNotStrings) {
  TempDir dir;
  auto path = dir.file("local_store.json");
  testing::writeText(path, R"({"a": "1", "b": 2, "c": null})");
  FileKeyValueStore store(path);
  EXPECT_EQ(store.get("a"), "1");
  EXPECT_EQ(store.get("b"), std::nullopt);
  EXPECT_EQ(store.get("c"), std::nullopt);
}

TEST(FileKeyValueStore, AFailedWriteKeepsTheChangeInMemory) {
  TempDir dir;
  // A plain file stands where the folder would have to be, so creating the folder fails whatever
  // rights the test runs with.
  testing::writeText(dir.file("blocker"), "");
  LogCapture logs;
  FileKeyValueStore store(dir.file("blocker/local_store.json"));  // its folder cannot be made
  store.set("a", "1");
  EXPECT_EQ(store.get("a"), "1");
  EXPECT_TRUE(logs.contains("Unable to save the local store"));
}

// Another process holding the lock stops nothing: the changes wait on the
// clock, in order, and a lock that is never released gives up after 2 s.
TEST(FileKeyValueStore, WaitsForAHeldLockOnTheClockWithoutBlocking) {
  async::FakeClock clock;
  async::ScopedClock scoped(clock);
  TempDir dir;
  const auto path = dir.file("local_store.json");
  FileKeyValueStore store(path);
  store.set("a", "1");
  auto held = FileLock::tryLock(path);
  ASSERT_TRUE(held);

  store.set("a", "2");
  store.set("b", "3");
  store.remove("a");
  EXPECT_EQ(store.get("b"), "3");  // reads see the changes at once
  // The file still has the old value because the lock is held, while the reads above already
  // answer from memory.
  EXPECT_EQ(readJsonFile(path), Json({{"a", "1"}}));
  // Three changes are waiting, yet they share a single retry timer.
  EXPECT_EQ(clock.pendingTimers(), 1u);

  // Meanwhile the other holder writes a key of its own.
  writeFileAtomically(path, R"({"a": "1", "theirs": "x"})");
  held.reset();
  // The writer finds the lock free on a retry driven by the clock, so time has to move before the
  // file is looked at.
  clock.advance(async::milliseconds(10));
  async::drainMicrotasks();
  // The waiting changes are applied to the file as it is now, not to the copy from before the
  // wait: "a" is removed, "b" is added and "theirs" is kept.
  EXPECT_EQ(readJsonFile(path), Json({{"b", "3"}, {"theirs", "x"}}));
  EXPECT_EQ(store.get("theirs"), "x");

  LogCapture logs;
  held = FileLock::tryLock(path);
  store.set("c", "4");
  // At 1990 ms the 2 s limit is not yet reached; the further 20 ms make 2010 and pass it.
  clock.advance(async::milliseconds(1990));
  async::drainMicrotasks();
  EXPECT_FALSE(logs.contains("Unable to save the local store"));
  clock.advance(async::milliseconds(20));
  async::drainMicrotasks();
  EXPECT_TRUE(logs.contains("Timed out waiting for the lock on " + path));
  EXPECT_EQ(store.get("c"), "4");
  // Giving up must also end the retries, or a timer would be left running.
  EXPECT_EQ(clock.pendingTimers(), 0u);
}

TEST(LocalStore, IsOpenedOnceForTheProcess) {
  MemoryKeyValueStore memory;
  {
    ScopedLocalStore scoped(memory);
    localStore().set("k", "v");
  }
  EXPECT_EQ(memory.get("k"), "v");
  // Something else in the same test process may have opened the real store, so the error is
  // expected only when none is open.
  if (!isLocalStoreOpen()) {
    EXPECT_THROW((void)localStore(), StateError);
  }
  EXPECT_NE(defaultLocalStorePath().find("/tandrel-studio/local_store.json"), std::string::npos);
}

}  // namespace
}  // namespace tandrel::auth
