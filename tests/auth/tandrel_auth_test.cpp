/*
 * Checks how sign-in state is kept over a key-value store: the tokens and the expiry become
 * entries that outlast the auth object, while the user does not. The cases drive the setters and
 * look at the result through the getters, in the store beneath, or both. The fixture runs them on
 * a fake clock, so an expiry can be compared exactly with the current time. The last case uses the
 * shared current instance instead, first over a scoped store, then replaced.
 */
#include "auth/tandrel_auth.h"

#include "async/clock.h"
#include "core/errors.h"
#include "support/test_support.h"

#include <QTimeZone>

#include <gtest/gtest.h>

namespace tandrel::auth {
namespace {

using namespace std::chrono_literals;

class TandrelAuthTest : public ::testing::Test {
protected:
  // Members are built top to bottom and destroyed in reverse, so the auth object goes before the
  // store it writes to, and the scoped clock before the clock it was given.
  MemoryKeyValueStore store_;
  TandrelAuth auth_{store_};
  async::FakeClock clock_;
  async::ScopedClock scopedClock_{clock_};
};

TEST_F(TandrelAuthTest, SignedInMeansThatAnAccessTokenEntryExists) {
  EXPECT_FALSE(auth_.isLoggedIn());
  auth_.setAccessToken("token");
  EXPECT_TRUE(auth_.isLoggedIn());
  auth_.setAccessToken("");
  EXPECT_TRUE(auth_.isLoggedIn()) << "an empty text is still an entry";
  EXPECT_EQ(auth_.getAccessToken(), "");
  auth_.setAccessToken(std::nullopt);
  EXPECT_FALSE(auth_.isLoggedIn());
  EXPECT_EQ(store_.get(kAccessTokenKey), std::nullopt);
}

TEST_F(TandrelAuthTest, ExpiryIsStoredAsIso8601InUtc) {
  auth_.setExpiresIn(0);
  ASSERT_TRUE(auth_.expiration());
  EXPECT_LE(*auth_.expiration(), async::now());
  EXPECT_EQ(*store_.get(kExpirationKey), async::now().toIso8601());

  auth_.setExpiresIn(3600);
  // 3600 seconds times 1,000,000 gives the microseconds expected here; the match is exact only
  // while the clock stands still between the calls.
  EXPECT_EQ(auth_.expiration()->micros() - async::now().micros(), 3'600'000'000);

  // A local date-time goes in as its UTC equivalent.
  QDateTime local(QDate(2031, 5, 6), QTime(7, 8, 9), QTimeZone("Europe/Berlin"));
  // Berlin is two hours ahead of UTC in May, so 07:08:09 is stored as 05:08:09. QDateTime equality
  // compares instants, so the value read back may be in another zone.
  auth_.setExpiration(Timestamp::fromQDateTime(local));
  EXPECT_EQ(*store_.get(kExpirationKey), "2031-05-06T05:08:09.000Z");
  EXPECT_EQ(auth_.expiration()->toQDateTime(), local);

  auth_.setExpiresIn(std::nullopt);
  EXPECT_EQ(store_.get(kExpirationKey), std::nullopt);
  EXPECT_EQ(auth_.expiration(), std::nullopt);
}

TEST_F(TandrelAuthTest, AnUnreadableExpiryIsAFormatError) {
  store_.set(kExpirationKey, "next tuesday");
  EXPECT_THROW((void)auth_.expiration(), FormatError);
}

TEST_F(TandrelAuthTest, AnExpiryBeyondTheRangeOfDatesIsRefused) {
  // Either extreme overflows 64 bits once scaled to microseconds. The refusal must also leave the
  // store without an entry.
  EXPECT_THROW(auth_.setExpiresIn(INT64_MAX), RangeError);
  EXPECT_THROW(auth_.setExpiresIn(INT64_MIN), RangeError);
  EXPECT_EQ(store_.get(kExpirationKey), std::nullopt);
}

TEST_F(TandrelAuthTest, SignOutRemovesTheTokensOnly) {
  auth_.setAccessToken("a");
  auth_.setRefreshToken("r");
  auth_.setExpiresIn(60);
  auth_.setUser(Json{{"id", "u1"}});
  store_.set("cv", "verifier");
  store_.set("last_project_id", "p");
  auth_.signOut();
  EXPECT_FALSE(auth_.isLoggedIn());
  EXPECT_EQ(auth_.getRefreshToken(), std::nullopt);
  EXPECT_EQ(auth_.expiration(), std::nullopt);
  EXPECT_EQ(auth_.user(), std::nullopt);
  EXPECT_EQ(store_.get("cv"), "verifier");
  EXPECT_EQ(store_.get("last_project_id"), "p");
}

TEST_F(TandrelAuthTest, ARestartKeepsTheTokensButNotTheUser) {
  testing::TempDir dir;
  auto path = dir.file("local_store.json");
  {
    // The inner scope destroys the first store and auth object before the path is opened again, so
    // the values below come from the file.
    FileKeyValueStore file(path);
    TandrelAuth first(file);
    first.setAccessToken("a");
    first.setRefreshToken("r");
    first.setExpiresIn(120);
    first.setUser(Json{{"id", "u1"}});
  }
  FileKeyValueStore file(path);
  TandrelAuth second(file);
  EXPECT_EQ(second.getAccessToken(), "a");
  EXPECT_EQ(second.getRefreshToken(), "r");
  EXPECT_EQ(second.expiration()->micros() - async::now().micros(), 120'000'000);
  EXPECT_EQ(second.user(), std::nullopt);
}

TEST_F(TandrelAuthTest, TheUserIdIsReadAsText) {
  EXPECT_EQ(auth_.userId(), "");
  auth_.setUser(Json{{"id", "u1"}});
  EXPECT_EQ(auth_.userId(), "u1");
  auth_.setUser(Json{{"id", 42}});
  EXPECT_EQ(auth_.userId(), "42");
  // A user without an id reads the same as no user at all: an empty text.
  auth_.setUser(Json{{"email", "a@b.c"}});
  EXPECT_EQ(auth_.userId(), "");
}

TEST(TandrelAuthCurrent, IsOneInstanceOverTheLocalStore) {
  MemoryKeyValueStore store;
  ScopedLocalStore scoped(store);
  EXPECT_EQ(&TandrelAuth::current(), &TandrelAuth::current());
  TandrelAuth::current().setAccessToken("a");
  EXPECT_EQ(store.get(kAccessTokenKey), "a");
  TandrelAuth::current().signOut();

  MemoryKeyValueStore other;
  TandrelAuth replacement(other);
  // Declared last so that it is undone first, while the replacement and its store still exist.
  ScopedTandrelAuth scopedAuth(replacement);
  EXPECT_EQ(&TandrelAuth::current(), &replacement);
}

}  // namespace
}  // namespace tandrel::auth
