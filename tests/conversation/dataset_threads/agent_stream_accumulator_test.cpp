/*
 * Checks how streamed agent output is pieced together from partial updates. A joining function
 * decides whether a delta extends or replaces the text so far, and two accumulators keep text and
 * file streams under trimmed item ids. An update returns a snapshot, so the tests hold on to older
 * results and check that later updates left them alone. Completing changes the status and keeps
 * the content, and a later upsert sets the same stream back to in progress.
 */
#include "conversation/dataset_threads/agent_stream_accumulator.h"

#include <gtest/gtest.h>

namespace tandrel::testing {
namespace {

using namespace tandrel::chat;

TEST(AgentStreamAccumulatorTest, JoiningDeltas) {
  struct Case {
    const char* text;
    const char* delta;
    const char* joined;
  };
  for (const auto& c : std::vector<Case>{
           {"Hello", "", "Hello"},
           {"", "Hi", "Hi"},
           {"Hel", "Hello wor", "Hello wor"},  // a cumulative snapshot
           {"Hel", "l", "Hell"},               // a doubled letter is a genuine piece
           {"one\n", "\n", "one\n\n"},         // so is a paragraph break
           {"I", "In", "In"},
           {"abc", "bc", "abcbc"},
           {"abc", "xbc", "abcxbc"},
           {"Hello", "hello!", "Hellohello!"},  // compared exactly
       }) {
    // A delta that starts with the whole text so far replaces it: "I" and "In" give "In". Anything
    // else is appended, even when it overlaps the end, so "abc" and "bc" give "abcbc".
    EXPECT_EQ(accumulateTextStreamDelta(c.text, c.delta), c.joined) << c.text << " + " << c.delta;
  }
  std::string text;
  for (const auto* token : {"Hel", "l", "o", "\n", "\n", "Wo", "o", "!"}) text = accumulateTextStreamDelta(text, token);
  EXPECT_EQ(text, "Hello\n\nWoo!");

  EXPECT_EQ(coalesceText(" a ", "b"), "a");
  EXPECT_EQ(coalesceText("  ", "b"), "b");
  EXPECT_EQ(coalesceText(std::nullopt, std::nullopt), std::nullopt);
}

TEST(AgentStreamAccumulatorTest, TextStreams) {
  TextStreamAccumulator streams;
  // Completing an unknown id returns null and does not create the stream.
  EXPECT_EQ(streams.complete("x"), nullptr);
  EXPECT_EQ(streams.find("x"), nullptr);
  streams.remove("x");

  const auto started = streams.upsert(" item ", "t1", {.phase = "commentary", .senderName = " Bot "});
  EXPECT_EQ(*started, (AccumulatedTextStream{"item", "t1", "in_progress", "", "Bot", "commentary"}));
  // A blank or null field keeps the earlier value: the turn stays "t1" and the sender "Bot".
  const auto first = streams.appendDelta("Hel", "item", std::nullopt, " ", std::nullopt);
  const auto second = streams.appendDelta("lo", "item  ", "Other", "t2", "final_answer");
  EXPECT_EQ(first->text, "Hel");  // handed-out snapshots never change
  EXPECT_EQ(*second, (AccumulatedTextStream{"item", "t2", "in_progress", "Hello", "Other", "final_answer"}));

  const auto done = streams.complete("item");
  EXPECT_EQ(done->status, "completed");
  EXPECT_EQ(second->status, "in_progress");
  EXPECT_EQ(streams.upsert("item", std::nullopt)->status, "in_progress");
  EXPECT_EQ(streams.find(" item")->text, "Hello");
  streams.remove("item ");
  EXPECT_EQ(streams.find("item"), nullptr);
  streams.upsert("a", std::nullopt);
  streams.clear();
  EXPECT_EQ(streams.find("a"), nullptr);
}

TEST(AgentStreamAccumulatorTest, FileStreams) {
  FileStreamAccumulator files;
  EXPECT_EQ(files.complete("f"), nullptr);
  files.appendUrl("f", "Bot", "t1", " room:///a.png ");
  const auto twice = files.appendUrl(" f ", std::nullopt, std::nullopt, "room:///a.png");
  // A blank URL adds nothing to the list, but the turn id passed with it is still taken.
  const auto empty = files.appendUrl("f", std::nullopt, "t2", "  ");
  EXPECT_EQ(*twice->urls, std::vector<std::string>{"room:///a.png"});
  EXPECT_EQ(empty->turnId, "t2");
  EXPECT_EQ(empty->senderName, "Bot");
  const auto more = files.appendUrl("f", std::nullopt, std::nullopt, "room:///b.png");
  EXPECT_EQ(*more->urls, (std::vector<std::string>{"room:///a.png", "room:///b.png"}));
  // The older snapshot still has one URL, so adding the second must not write into a list already
  // handed out.
  EXPECT_EQ(twice->urls->size(), 1u);

  EXPECT_EQ(files.complete("f")->status, "completed");
  const auto reopened = files.upsert("f", std::nullopt);
  EXPECT_EQ(reopened->status, "in_progress");
  EXPECT_EQ(*reopened->urls, (std::vector<std::string>{"room:///a.png", "room:///b.png"}));
  files.clear();
  EXPECT_EQ(files.find("f"), nullptr);
}

}  // namespace
}  // namespace tandrel::testing
