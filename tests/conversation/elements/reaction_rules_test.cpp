// Reaction values, groups and tooltips, and the local user's toggle written
// through document sync to the test room's copy of the thread.

#include "conversation/elements/reaction_rules.h"

#include "conversation/chat_room_fixture.h"
#include "support/node_process.h"

#include <gtest/gtest.h>

namespace tandrel::chat {
namespace {

using testing::waitFor;

// Checks how reaction values are cleaned up, grouped and toggled. The first tests call pure
// functions on tables of input, among them a comparison of grapheme counts with a Node script. The
// fixture tests then plant reaction elements on one message, sync after each write, and judge
// toggles by what a fresh open of the thread returns. Row groups are computed from the local
// message instead.
TEST(ReactionValues, CanonicalFormsAndSingleGraphemes) {
  struct Case {
    QString value;
    std::optional<QString> canonical;
  };
  // Input is trimmed first. A lone symbol gains the emoji selector U+FE0F, and a text selector
  // U+FE0E is replaced by it. U+2665 is folded into U+2764, so both hearts count as one reaction.
  // Joined families, flag pairs, skin tones and keycaps pass unchanged as one grapheme. Three
  // regional indicators are a flag plus a leftover, so they are refused, as are two emoji, plain
  // letters and blanks.
  const std::vector<Case> cases = {
      {QStringLiteral("\u2764"), QStringLiteral("\u2764\uFE0F")},
      {QStringLiteral(" \u2665 "), QStringLiteral("\u2764\uFE0F")},
      {QStringLiteral("\u2764\uFE0E"), QStringLiteral("\u2764\uFE0F")},
      {QStringLiteral("\u26A0"), QStringLiteral("\u26A0\uFE0F")},
      {QStringLiteral("\U0001F6E0"), QStringLiteral("\U0001F6E0\uFE0F")},
      {QStringLiteral("\u2764\uFE0F\u200D\U0001F525"), QStringLiteral("\u2764\uFE0F\u200D\U0001F525")},
      {QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467"),
       QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467")},
      {QStringLiteral("\U0001F1EB\U0001F1F7"), QStringLiteral("\U0001F1EB\U0001F1F7")},
      {QStringLiteral("\U0001F44D\U0001F3FD"), QStringLiteral("\U0001F44D\U0001F3FD")},
      {QStringLiteral("1\uFE0F\u20E3"), QStringLiteral("1\uFE0F\u20E3")},
      {QStringLiteral("\U0001F44D\U0001F44E"), std::nullopt},
      {QStringLiteral("\U0001F1EB\U0001F1F7\U0001F1E9"), std::nullopt},
      {QStringLiteral("ab"), std::nullopt},
      {QStringLiteral("   "), std::nullopt},
      {QString(), std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(normalizeReactionValue(c.value), c.canonical) << c.value.toStdString();
  // Unlike the canonical form, this key also drops the joiner and both variation selectors,
  // leaving just the two base emoji.
  EXPECT_EQ(normalizeEmojiPresentationKey(QStringLiteral(" \u2764\uFE0F\u200D\U0001F525\uFE0E ")),
            QStringLiteral("\u2764\U0001F525"));

  // Every picker option is one grapheme already in its canonical form.
  ASSERT_EQ(reactionPickerOptions().size(), 67);
  for (const auto& option : reactionPickerOptions()) EXPECT_EQ(normalizeReactionValue(option), option);
}

TEST(ReactionValues, GraphemesAgreeWithAnIndependentSegmenter) {
  QStringList texts = reactionPickerOptions();
  // These sequences stress the joining rules: long joiner chains, a flag built from tag
  // characters, a combining accent, Hangul jamo, CR LF, and letters around a joiner, which must
  // not merge the way emoji do.
  texts << QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466")
        << QStringLiteral("\U0001F3F3\uFE0F\u200D\U0001F308") << QStringLiteral("\U0001F1EF\U0001F1F5\U0001F1FA")
        << QStringLiteral("\U0001F3F4\U000E0067\U000E0062\U000E0073\U000E0063\U000E0074\U000E007F")
        << QStringLiteral("\U0001F9D1\U0001F3FD\u200D\U0001F4BB") << QStringLiteral("e\u0301")
        << QStringLiteral("\u1100\u1161\u11A8") << QStringLiteral("\r\n")
        << QStringLiteral("\U0001F44D\U0001F44E") << QStringLiteral("a\u200Db") << QStringLiteral("#\uFE0F\u20E3");
  Json input = Json::array();
  for (const auto& text : texts) input.push_back(text.toStdString());
  // All texts go to the script as one JSON argument, and one count per text comes back in the same
  // order.
  const auto result = testing::runNodeScript(
      testing::sourceDir() + "/tests/conversation/elements/graphemes_with_graphemer.js", {input.dump()});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  const auto counts = Json::parse(result.out);
  for (qsizetype i = 0; i < texts.size(); ++i) {
    // Only "exactly one or not" is compared. Three regional indicators count as 2 graphemes, so
    // isSingleGrapheme must say false.
    EXPECT_EQ(isSingleGrapheme(texts[i]), counts.at(std::size_t(i)).get<int>() == 1) << texts[i].toStdString();
  }
}

TEST(ReactionValues, UsersTooltip) {
  QStringList eleven;
  // Zero padding gives user00 to user10, so sorting by text keeps the numeric order.
  for (int i = 0; i < 11; ++i) eleven << QStringLiteral("user%1").arg(i, 2, 10, QChar('0'));
  struct Case {
    QStringList names;
    QString text;
  };
  // Names are trimmed, blanks dropped, repeats merged and the rest sorted, so the two spellings of
  // Ann count once. At most ten names are listed: of eleven, the last becomes "and 1 others".
  const std::vector<Case> cases = {
      {{}, "No users"},
      {{" ", ""}, "No users"},
      {{"bob", " Ann ", "carl", "Ann"}, "Ann, bob, carl"},
      {eleven, "user00, user01, user02, user03, user04, user05, user06, user07, user08, user09, and 1 others"},
  };
  for (const auto& c : cases) EXPECT_EQ(reactionUsersTooltipText(c.names), c.text) << c.names.join('|').toStdString();
}

TEST(ReactionValues, RequestedTargets) {
  // The kind is matched without regard to case or outer spaces, and the reference is trimmed.
  EXPECT_EQ(ReactionTarget::requested(" Attachment ", " f1 "),
            (ReactionTarget{ReactionTarget::Kind::attachment, "f1"}));
  // A blank reference or an unknown kind falls back to the message itself; neither is an error.
  EXPECT_EQ(ReactionTarget::requested("attachment", "  "), ReactionTarget::message());
  EXPECT_EQ(ReactionTarget::requested("file", "f1"), ReactionTarget::message());
}

// Opens a thread holding one message by Bob and offers helpers that write to that message, then
// sync. Each helper ends with a round trip, because stored() opens the thread anew and would
// otherwise miss the last write.
class Reactions : public testing::ChatRoomFixture {
protected:
  void SetUp() override {
    ChatRoomFixture::SetUp();
    startClient();
    document = openThread("t.thread", {"Ann", "Bob"});
    auto list = document->root()->getElementsByTagName("messages").front();
    message = list->createChildElement("message", Json{{"id", "m1"}, {"author_name", "Bob"}, {"text", "hi"}});
    roundTrip();
  }
  // Writes the element directly, bypassing toggleReaction, so tests can plant duplicates and
  // invalid values that a toggle would refuse. An empty reference leaves the attribute out.
  void react(const std::string& user, const std::string& value, const std::string& target = "message",
             const std::string& reference = "") {
    Json attributes{{"user_name", user}, {"value", value}, {"target", target}, {"created_at", "2024-01-01T00:00:00Z"}};
    if (!reference.empty()) attributes["attachment_ref"] = reference;
    message->createChildElement("reaction", attributes);
    roundTrip();
  }
  // The reactions on the room's copy: user, value, target, reference.
  std::vector<std::vector<std::string>> stored() {
    auto copy = waitFor(client->sync().open("t.thread", testing::threadTestSchema()));
    std::vector<std::vector<std::string>> rows;
    for (const auto& reaction : reactionElements(*messagesOf(*copy).front())) {
      std::vector<std::string> row;
      for (const char* name : {"user_name", "value", "target", "attachment_ref"}) {
        // A missing or non-string attribute reads as "-", which keeps it distinct from an empty
        // string.
        const Json* value = reaction->getAttribute(name);
        row.push_back(value && value->is_string() ? value->get<std::string>() : "-");
      }
      rows.push_back(std::move(row));
    }
    return rows;
  }
  // The default name is padded on purpose: each toggle that relies on it also checks that the name
  // is trimmed before matching and storing.
  void toggle(const QString& value, const ReactionTarget& target, bool removeIfSame,
              std::optional<QString> local = QStringLiteral(" Ann ")) {
    toggleReaction(*message, local, value, target, removeIfSame);
    roundTrip();
  }

  VornDocumentPtr document;
  VornElementPtr message;
};

TEST_F(Reactions, ToggleReplacesTheLocalUsersReactionOnItsTargetOnly) {
  react("Bob", "👍");
  react("ANN", "👍");
  react("ann", "not one emoji");  // the user's, though it never shows
  react("Ann", "🎉", "attachment", "f1");
  const auto attachment = ReactionTarget::attachment("f1");
  // Finds the reaction stored under "ANN", so names match without regard to case, and the invalid
  // value under "ann" is passed over.
  EXPECT_EQ(selectedReactionForTarget(*message, "Ann", ReactionTarget::message()), "👍");

  // The same value without removeIfSame leaves everything as it was.
  toggle("👍", ReactionTarget::message(), false);
  EXPECT_EQ(stored().size(), 4u);

  // Another value: both of the user's message reactions go, the new one
  // comes last; the attachment's stays.
  toggle("\u2764", ReactionTarget::message(), false);
  using Rows = std::vector<std::vector<std::string>>;
  // The timestamp comes from the fixture's clock; planted reactions carry a fixed 2024 date, so
  // this one must be newly written.
  EXPECT_EQ(reactionElements(*message).back()->getAttribute("created_at")->get<std::string>(),
            clock.now().toIso8601());
  // Four rows minus the two by "ANN" and "ann" plus the new one make three. The new row has the
  // trimmed name and the canonical heart, though the toggle passed a bare U+2764.
  EXPECT_EQ(stored(), (Rows{{"Bob", "👍", "message", "-"},
                            {"Ann", "🎉", "attachment", "f1"},
                            {"Ann", "\u2764\uFE0F", "message", "-"}}));

  // The same value with removeIfSame removes it; on the attachment the same.
  toggle("\u2665", ReactionTarget::message(), true);
  // U+2665 above removed the stored U+2764 because both are compared in canonical form; here the
  // target limits the removal to the attachment's reaction.
  toggle("🎉", attachment, true);
  EXPECT_EQ(stored(), (Rows{{"Bob", "👍", "message", "-"}}));
  // With nothing of Ann's left on the attachment, this is a plain add.
  toggle("🚀", attachment, false);
  EXPECT_EQ(stored(), (Rows{{"Bob", "👍", "message", "-"}, {"Ann", "🚀", "attachment", "f1"}}));
  EXPECT_EQ(selectedReactionForTarget(*message, "ann", attachment), "🚀");

  // Without a local user, or with an invalid value, nothing is written.
  toggle("👎", ReactionTarget::message(), false, std::nullopt);
  toggle("👎", ReactionTarget::message(), false, QStringLiteral("  "));
  toggle("👎👎", ReactionTarget::message(), false);
  // Still Bob's and Ann's rows: none of the three refused toggles added or removed anything.
  EXPECT_EQ(stored().size(), 2u);
}

TEST_F(Reactions, RowGroupsOrderAndTheLocalUsersSelection) {
  react("Bob", "🔥");
  react("carl", "✨");
  react("Carl", "✨");  // the same user: counts once, shown as written last
  react("Dana", "♥");
  // Joins Dana's group, since both hearts share one canonical value.
  react("Ann", "❤️");
  react("Eve", "👍👍");  // never shown
  react("  ", "👍");     // nobody's
  react("Bob", "🎉", "attachment", " ");  // a blank reference: the message's
  react("Bob", "😎", "attachment", "f1");

  const auto row = reactionRowModel(*message, "Ann", ReactionTarget::message(), false);
  std::vector<std::pair<QString, QStringList>> groups;
  for (const auto& group : row.groups) groups.emplace_back(group.value, group.displayNames);
  // Groups follow the code points of their emoji, not count or time of writing: U+2728, U+2764,
  // U+1F389, U+1F525. Within a group names keep the order of writing, so Dana comes before Ann.
  // Bob appears in two groups, as his party popper with the blank reference counts for the
  // message.
  EXPECT_EQ(groups, (std::vector<std::pair<QString, QStringList>>{{"\u2728", {"Carl"}},
                                                                  {"\u2764\uFE0F", {"Dana", "Ann"}},
                                                                  {"🎉", {"Bob"}},
                                                                  {"🔥", {"Bob"}}}));
  EXPECT_EQ(row.selected, "\u2764\uFE0F");
  EXPECT_TRUE(row.groups[1].mine);
  // Ann has already reacted, so there is no add button even though groups exist.
  EXPECT_FALSE(row.showAdd);

  // The add button: a local user who has not reacted, and groups or showAddWhenEmpty.
  struct Case {
    std::optional<QString> local;
    ReactionTarget target;
    bool showAddWhenEmpty;
    bool showAdd;
  };
  // Fred has no reaction anywhere. The message has groups, so the button shows without the flag.
  // Without a local user even the flag doesn't help. Attachment "none" has no groups, so the flag
  // alone decides; "f1" has Bob's reaction, so the flag isn't needed.
  const std::vector<Case> cases = {
      {"Fred", ReactionTarget::message(), false, true},
      {std::nullopt, ReactionTarget::message(), true, false},
      {"Fred", ReactionTarget::attachment("none"), false, false},
      {"Fred", ReactionTarget::attachment("none"), true, true},
      {"Fred", ReactionTarget::attachment("f1"), false, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(reactionRowModel(*message, c.local, c.target, c.showAddWhenEmpty).showAdd, c.showAdd)
        << c.local.value_or("-").toStdString() << " " << c.target.attachmentRef.toStdString();
  }
}

}  // namespace
}  // namespace tandrel::chat
