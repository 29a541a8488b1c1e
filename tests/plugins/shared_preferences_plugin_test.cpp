/*
 * Checks stored preferences by calling the plugin over its channel and comparing what it answers.
 * Each test builds its plugin on the fixture's messenger and on one file in a temporary directory,
 * and that file is what carries values from one plugin to the next. Every call waits for its
 * answer, so a later call sees what an earlier one stored. The tests cover restarts, selection of
 * keys, refused values and a damaged file.
 */
#include "plugin_channel.h"
#include "plugins/shared_preferences_plugin.h"

#include <QFile>
#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace tandrel::plugins {
namespace {

using testing::PluginChannel;

class SharedPreferencesPluginTest : public ::testing::Test {
protected:
  [[nodiscard]] QString path() const { return QString::fromStdString(dir_.file("data/prefs.json")); }
  testing::TempDir dir_;
  PluginChannel channel_{"tandrel/shared_preferences"};
};

TEST_F(SharedPreferencesPluginTest, KeepsTypedValuesAcrossRestarts) {
  {
    // The inner block destroys this plugin before the next one opens, since both would answer on
    // the same channel and use the same file.
    SharedPreferencesPlugin plugin(channel_.platform(), path());
    EXPECT_EQ(channel_.call("setString", {{"key", "tq:access_token"}, {"value", "abc"}}), true);
    channel_.call("setBool", {{"key", "flag"}, {"value", true}});
    channel_.call("setInt", {{"key", "count"}, {"value", 3}});
    channel_.call("setDouble", {{"key", "ratio"}, {"value", 2}});
    channel_.call("setStringList", {{"key", "list"}, {"value", {"a", "b"}}});
  }
  SharedPreferencesPlugin reopened(channel_.platform(), path());
  const Json all = channel_.call("getAll", {{"prefix", ""}});
  EXPECT_EQ(all, Json({{"tq:access_token", "abc"}, {"flag", true}, {"count", 3}, {"ratio", 2.0}, {"list", {"a", "b"}}}));
  // JSON numbers compare by value, 2 being equal to 2.0, so the comparison above would accept an
  // integer too. Only this line checks the kind of number.
  EXPECT_TRUE(all["ratio"].is_number_float()) << "a double stays a double";
  EXPECT_EQ(QFileInfo(path()).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), 0)
      << "tokens are readable by the user only";
}

TEST_F(SharedPreferencesPluginTest, SelectsByPrefixAndAllowList) {
  SharedPreferencesPlugin plugin(channel_.platform(), path());
  for (const char* key : {"tq:a", "tq:b", "cv", "last_project_id"}) {
    channel_.call("setString", {{"key", key}, {"value", key}});
  }
  EXPECT_EQ(channel_.call("getAll", {{"prefix", "tq:"}}), Json({{"tq:a", "tq:a"}, {"tq:b", "tq:b"}}));
  // The allow list names exact keys. The empty prefix matches all four, the list leaves cv, and
  // nope, which was never stored, is left out without an error.
  EXPECT_EQ(channel_.call("getAll", {{"prefix", ""}, {"allowList", {"cv", "nope"}}}), Json({{"cv", "cv"}}));
  channel_.call("remove", {{"key", "cv"}});
  channel_.call("clear", {{"prefix", "tq:"}});
  EXPECT_EQ(channel_.call("getAll", {{"prefix", ""}}), Json({{"last_project_id", "last_project_id"}}));
}

TEST_F(SharedPreferencesPluginTest, RefusesValuesOfTheWrongType) {
  SharedPreferencesPlugin plugin(channel_.platform(), path());
  EXPECT_EQ(channel_.errorCode("setBool", {{"key", "k"}, {"value", "true"}}), "invalid_arguments");
  EXPECT_EQ(channel_.errorCode("setInt", {{"key", "k"}, {"value", 1.5}}), "invalid_arguments");
  EXPECT_EQ(channel_.errorCode("setStringList", {{"key", "k"}, {"value", {"a", 1}}}), "invalid_arguments");
  EXPECT_EQ(channel_.errorCode("setString", {{"key", "k"}}), "invalid_arguments");
  // All four refused calls named the key k, so an empty result shows that none of them stored a
  // converted or partial value.
  EXPECT_EQ(channel_.call("getAll", {{"prefix", ""}}), Json::object());
}

TEST_F(SharedPreferencesPluginTest, StartsEmptyFromADamagedFileAndReplacesIt) {
  // QFile::open creates no directories, so data/ has to exist first.
  QDir().mkpath(QFileInfo(path()).absolutePath());
  QFile file(path());
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("{not json");
  file.close();
  SharedPreferencesPlugin plugin(channel_.platform(), path());
  EXPECT_EQ(channel_.call("getAll", {{"prefix", ""}}), Json::object());
  channel_.call("setString", {{"key", "k"}, {"value", "v"}});
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(json::parse(file.readAll().toStdString()), Json({{"k", "v"}}));
}

}  // namespace
}  // namespace tandrel::plugins
