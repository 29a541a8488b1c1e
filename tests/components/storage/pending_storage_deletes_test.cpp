// The process-wide register of storage deletions under way: counts,
// coverage of paths by folders and the root, scopes and their counters.

#include "components/storage/pending_storage_deletes.h"

#include <gtest/gtest.h>

#include <string>

namespace tandrel {
namespace {

using studio::PendingStorageDeleteScope;
using studio::PendingStorageDeletes;

// Each test works in a room of its own: the register lives for the process.
PendingStorageDeleteScope freshScope() {
  // The number goes up before use, so the first scope is room-1 and no two calls in one run share
  // a room. Entries left in one room cannot change the answers for another.
  static int next = 0;
  return {"project", "room-" + std::to_string(++next)};
}

TEST(PendingStorageDeletes, NormalisesPaths) {
  const std::pair<const char*, const char*> cases[] = {
      {" /a/b/ ", "a/b"}, {"a/b", "a/b"}, {"///", ""}, {"", ""}, {"  a//b  ", "a//b"},
  };
  // Blanks come off before the slashes at either end, otherwise " /a/b/ " would keep its slashes.
  // Slashes inside stay as they are, so "a//b" is not joined to "a/b".
  for (const auto& [path, expected] : cases) EXPECT_EQ(PendingStorageDeletes::normalizePath(path), expected) << path;
}

TEST(PendingStorageDeletes, CoverageOfPendingEntries) {
  // A pending folder covers files and folders below it: "a" covers "a/b.txt", but neither
  // "ab.txt", where no slash follows, nor a file called "a". A pending file covers the same file
  // path alone. The folder "/" normalises to the empty path and covers "x/y/z.txt".
  const struct {
    bool pendingFolder;
    const char* pendingPath;
    bool isFolder;
    const char* path;
    bool covered;
  } cases[] = {
      {true, "a", false, "a/b.txt", true},   {true, "a", true, "a/c", true},
      {true, "a", false, "ab.txt", false},   {true, "a", false, "a", false},
      {false, "a", true, "a", false},        {false, "a", false, " /a/ ", true},
      {true, "/", false, "x/y/z.txt", true}, {false, "a/b", false, "a/b/c", false},
      {true, " /a/b/ ", false, "a/b/c", true},
  };
  for (const auto& c : cases) {
    const auto scope = freshScope();
    auto handle = PendingStorageDeletes::begin(c.pendingFolder, c.pendingPath, scope);
    EXPECT_EQ(PendingStorageDeletes::contains(c.isFolder, c.path, scope), c.covered)
        << c.pendingPath << " covering " << c.path;
    // The entry lasts until complete(), after which the same question gets a no, whatever the row
    // expected before.
    handle.complete();
    EXPECT_FALSE(PendingStorageDeletes::contains(c.isFolder, c.path, scope));
  }
}

TEST(PendingStorageDeletes, CountsOverlappingDeletionsAndNotifiesEachChange) {
  const auto scope = freshScope();
  int notified = 0;
  auto& counter = PendingStorageDeletes::listenableFor(scope);
  auto subscription = counter.addListener([&] { ++notified; });

  auto first = PendingStorageDeletes::begin(false, "a.txt", scope);
  // Both spellings normalise to "a.txt", so the entry is pending twice and takes two completions
  // to go.
  auto second = PendingStorageDeletes::begin(false, "/a.txt", scope);
  first.complete();
  EXPECT_TRUE(PendingStorageDeletes::contains(false, "a.txt", scope));
  first.complete();  // a second complete of one handle changes nothing
  EXPECT_TRUE(PendingStorageDeletes::contains(false, "a.txt", scope));
  EXPECT_EQ(notified, 3);
  second.complete();
  EXPECT_FALSE(PendingStorageDeletes::contains(false, "a.txt", scope));
  EXPECT_EQ(notified, 4);
  // The value counts changes and not open deletions: two begins and two effective completions
  // leave it at 4, not 0.
  EXPECT_EQ(counter.value(), 4);
  EXPECT_TRUE(first.completed());
}

TEST(PendingStorageDeletes, ScopesShareABucketByTrimmedKey) {
  const auto base = freshScope();
  const PendingStorageDeleteScope padded{"  " + base.projectId + " ", base.roomName + " "};
  const PendingStorageDeleteScope otherRoom{base.projectId, base.roomName + "-other"};
  EXPECT_EQ(padded.key(), base.key());
  // Compares addresses: scopes with equal keys share one counter object, so a listener added
  // through either hears both.
  EXPECT_EQ(&PendingStorageDeletes::listenableFor(padded), &PendingStorageDeletes::listenableFor(base));
  EXPECT_NE(&PendingStorageDeletes::listenableFor(otherRoom), &PendingStorageDeletes::listenableFor(base));

  int otherNotified = 0;
  auto subscription = PendingStorageDeletes::listenableFor(otherRoom).addListener([&] { ++otherNotified; });
  auto handle = PendingStorageDeletes::begin(true, "docs", padded);
  EXPECT_TRUE(PendingStorageDeletes::contains(false, "docs/x", base));
  EXPECT_FALSE(PendingStorageDeletes::contains(false, "docs/x", otherRoom));
  EXPECT_EQ(otherNotified, 0);
  handle.complete();
}

}  // namespace
}  // namespace tandrel
