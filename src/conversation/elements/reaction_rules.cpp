// Reaction values, targets, the local user's toggle and the row's groups.

#include "conversation/elements/reaction_rules.h"

#include "async/clock.h"
#include "conversation/elements/thread_elements.h"

#include <QTextBoundaryFinder>

#include <algorithm>
#include <map>

namespace tandrel::chat {

namespace {

std::optional<QString> nonBlank(const QString& text) {
  QString trimmed = text.trimmed();
  if (trimmed.isEmpty()) return std::nullopt;
  return trimmed;
}

// The local name in the form that reaction user keys are compared with: " Ann " becomes "ann", and
// a blank name counts as no user.
std::optional<QString> localKey(const std::optional<QString>& localName) {
  if (!localName) return std::nullopt;
  auto name = normalizeReactionUserName(*localName);
  return name;
}

}  // namespace

// An attachment target needs both the word "attachment", in any case, and a reference that is not
// blank; everything else falls back to the default target.
ReactionTarget ReactionTarget::requested(const QString& target, const QString& attachmentRef) {
  const auto reference = normalizeReactionAttachmentRef(attachmentRef);
  if (target.trimmed().toLower() == u"attachment" && reference) return {Kind::attachment, *reference};
  return {};
}

// Drops the two variation selectors and the zero-width joiner. The result serves for comparison
// only, since without its joiner a combined emoji falls apart into separate ones.
QString normalizeEmojiPresentationKey(const QString& text) {
  QString key = text;
  key.remove(QChar(0xFE0F)).remove(QChar(0xFE0E)).remove(QChar(0x200D));
  return key.trimmed();
}

bool isSingleGrapheme(const QString& text) {
  if (text.isEmpty()) return false;
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
  // The first boundary after the start must be the end of the text. One emoji stored as a
  // surrogate pair has size 2 and boundary 2, so it passes; "ab" has size 2 but boundary 1, so it
  // fails.
  return finder.toNextBoundary() == text.size();
}

// Accepts any single grapheme, not just emoji: "a" comes back as it is, while "ab" and blank text
// give none.
std::optional<QString> normalizeReactionValue(const QString& value) {
  const QString grapheme = value.trimmed();
  if (!isSingleGrapheme(grapheme)) return std::nullopt;
  // Text-presentation forms of these are shown as their emoji.
  const QString key = normalizeEmojiPresentationKey(grapheme);
  // Two heart characters fold into one value, so reactions made with either land in the same
  // group. A heart joined to a flame keeps the flame in its key and is left alone.
  if (key == QString(QChar(0x2764)) || key == QString(QChar(0x2665))) return QStringLiteral("\u2764\uFE0F");
  if (key == QString(QChar(0x26A0))) return QStringLiteral("\u26A0\uFE0F");
  if (key == QStringLiteral("\U0001F6E0")) return QStringLiteral("\U0001F6E0\uFE0F");
  return grapheme;
}

std::optional<QString> normalizeReactionUserName(const QString& name) {
  auto trimmed = nonBlank(name);
  if (!trimmed) return std::nullopt;
  return trimmed->toLower();
}

std::optional<QString> normalizeReactionAttachmentRef(const QString& reference) { return nonBlank(reference); }

ReactionTarget reactionTargetFromElement(const VornElement& reaction) {
  const auto read = readThreadReaction(reaction);
  if (read.belongsToMessage()) return ReactionTarget::message();
  return {ReactionTarget::Kind::attachment, read.attachmentRef};
}

std::vector<VornElementPtr> reactionElements(const VornElement& message) {
  return message.getElementsByTagName("reaction");
}

std::vector<VornElementPtr> reactionElementsForTarget(const VornElement& message, const ReactionTarget& target) {
  auto all = reactionElements(message);
  // Filters the local list only; the document's elements are untouched.
  std::erase_if(all, [&](const VornElementPtr& reaction) { return reactionTargetFromElement(*reaction) != target; });
  return all;
}

std::optional<QString> selectedReactionForTarget(const VornElement& message, const std::optional<QString>& localName,
                                                 const ReactionTarget& target) {
  const auto me = localKey(localName);
  if (!me) return std::nullopt;
  for (const auto& element : reactionElementsForTarget(message, target)) {
    const auto reaction = readThreadReaction(*element);
    if (reaction.userKey != *me) continue;
    // Takes the first usable value in element order; a reaction of this user with an unusable
    // value is passed over.
    if (auto value = normalizeReactionValue(reaction.value)) return value;
  }
  return std::nullopt;
}

// Gives the user one reaction per target when the value changes. With a thumbs-up in place,
// choosing a heart deletes the thumbs-up and adds the heart; choosing thumbs-up again deletes it
// if removeIfSame is set and otherwise changes nothing. A blank user or unusable value leaves the
// message as it was.
void toggleReaction(VornElement& message, const std::optional<QString>& localName, const QString& value,
                    const ReactionTarget& target, bool removeIfSame) {
  const auto me = localKey(localName);
  const auto canonical = normalizeReactionValue(value);
  if (!me || !canonical) return;
  std::vector<VornElementPtr> mine;
  std::vector<VornElementPtr> same;
  for (const auto& element : reactionElementsForTarget(message, target)) {
    const auto reaction = readThreadReaction(*element);
    if (reaction.userKey != *me) continue;
    // Holds every reaction of this user on the target, those with unusable values included, so a
    // replacement clears them too.
    mine.push_back(element);
    // Both sides are canonical, so a stored plain heart equals a chosen emoji heart.
    if (normalizeReactionValue(reaction.value) == canonical) same.push_back(element);
  }
  if (!same.empty()) {
    if (removeIfSame) {
      for (const auto& element : same) element->deleteElement();
    }
    // Leaves in both cases, so choosing a value already present never adds a second element.
    return;
  }
  for (const auto& element : mine) element->deleteElement();
  // The name is stored trimmed but with its letter case, for display; comparisons lower it when
  // reading. localName is set here because me was derived from it.
  Json attributes{{"user_name", localName->trimmed().toStdString()},
                  {"value", canonical->toStdString()},
                  {"target", target.targetText().toStdString()},
                  {"created_at", async::now().toIso8601()}};
  if (target.kind == ReactionTarget::Kind::attachment) attributes["attachment_ref"] = target.attachmentRef.toStdString();
  (void)message.createChildElement("reaction", attributes);
}

// Works in two passes: first it gathers the target's reactions into users per canonical value,
// then it turns each entry into a group in the map's order.
ReactionRowModel reactionRowModel(const VornElement& message, const std::optional<QString>& localName,
                                  const ReactionTarget& target, bool showAddWhenEmpty) {
  ReactionRowModel model;
  const auto me = localKey(localName);
  model.hasLocalUser = me.has_value();
  struct Users {
    std::vector<QString> order;              // user keys, first seen first
    std::map<QString, QString> displayNames;  // by user key; the latest wins
    bool mine = false;
  };
  // Keyed by the canonical value: QString's ordering compares UTF-16 code units.
  std::map<QString, Users> groups;
  for (const auto& element : reactionElementsForTarget(message, target)) {
    const auto reaction = readThreadReaction(*element);
    const auto value = normalizeReactionValue(reaction.value);
    if (!value || reaction.userKey.isEmpty()) continue;
    auto& users = groups[*value];
    // A user who repeats a value is listed once, at the first position. Reactions by "Ann" and
    // then "ANN", if they share a key, give one entry shown as "ANN".
    if (!users.displayNames.contains(reaction.userKey)) users.order.push_back(reaction.userKey);
    users.displayNames[reaction.userKey] = reaction.userName;
    if (me && reaction.userKey == *me) users.mine = true;
  }
  for (auto& [value, users] : groups) {
    ReactionGroup group{value, {}, users.mine};
    for (const auto& key : users.order) group.displayNames << users.displayNames[key];
    // With several values from the local user, the first in map order is selected, whereas
    // selectedReactionForTarget goes by element order.
    if (group.mine && !model.selected) model.selected = value;
    model.groups.push_back(std::move(group));
  }
  // The add button needs a known local user who has nothing selected; on a row without groups it
  // also needs showAddWhenEmpty.
  model.showAdd = me && !model.selected && (showAddWhenEmpty || !model.groups.empty());
  return model;
}

QString reactionUsersTooltipText(const QStringList& names) {
  QStringList shown;
  for (const auto& name : names) {
    const QString trimmed = name.trimmed();
    // Repeats are dropped by exact text after trimming, so "Ann" and "ann" both stay.
    if (!trimmed.isEmpty() && !shown.contains(trimmed)) shown << trimmed;
  }
  if (shown.isEmpty()) return QStringLiteral("No users");
  // The sort ignores case, and being stable it keeps names that differ only in case in the order
  // they came.
  std::stable_sort(shown.begin(), shown.end(),
                   [](const QString& a, const QString& b) { return a.toLower() < b.toLower(); });
  constexpr qsizetype kNamed = 10;
  if (shown.size() <= kNamed) return shown.join(QStringLiteral(", "));
  // Thirteen names give the first ten in sorted order and then ", and 3 others".
  return shown.mid(0, kNamed).join(QStringLiteral(", ")) + QStringLiteral(", and ") +
         QString::number(shown.size() - kNamed) + QStringLiteral(" others");
}

// Built on the first call and shared afterwards, so the reference stays valid. Each option is
// already in the form normalizeReactionValue returns; a new heart, warning sign or tools entry
// needs its U+FE0F, or it would not equal the stored value.
const QStringList& reactionPickerOptions() {
  static const QStringList options = {
      QStringLiteral("\U0001F44D"), QStringLiteral("\U0001F44E"), QStringLiteral("\u2764\uFE0F"),
      QStringLiteral("\u2764\uFE0F\u200D\U0001F525"), QStringLiteral("\u2764\uFE0F\u200D\U0001FA79"),
      QStringLiteral("\U0001F602"), QStringLiteral("\U0001F923"), QStringLiteral("\U0001F604"),
      QStringLiteral("\U0001F601"), QStringLiteral("\U0001F606"), QStringLiteral("\U0001F642"),
      QStringLiteral("\U0001F60A"), QStringLiteral("\U0001F609"), QStringLiteral("\U0001F60D"),
      QStringLiteral("\U0001F618"), QStringLiteral("\U0001F61C"), QStringLiteral("\U0001F92A"),
      QStringLiteral("\U0001F60E"), QStringLiteral("\U0001F929"), QStringLiteral("\U0001F973"),
      QStringLiteral("\U0001F62E"), QStringLiteral("\U0001F62F"), QStringLiteral("\U0001F632"),
      QStringLiteral("\U0001F622"), QStringLiteral("\U0001F62D"), QStringLiteral("\U0001F621"),
      QStringLiteral("\U0001F624"), QStringLiteral("\U0001F914"), QStringLiteral("\U0001F928"),
      QStringLiteral("\U0001F634"), QStringLiteral("\U0001F62C"), QStringLiteral("\U0001F643"),
      QStringLiteral("\U0001FAE0"), QStringLiteral("\U0001F440"), QStringLiteral("\U0001F64C"),
      QStringLiteral("\U0001F44F"), QStringLiteral("\U0001F64F"), QStringLiteral("\U0001F91D"),
      QStringLiteral("\U0001F4AA"), QStringLiteral("\U0001F525"), QStringLiteral("\u2728"),
      QStringLiteral("\U0001F4AF"), QStringLiteral("\u2705"), QStringLiteral("\u274C"),
      QStringLiteral("\u26A0\uFE0F"), QStringLiteral("\u2753"), QStringLiteral("\U0001F4A1"),
      QStringLiteral("\U0001F9EA"), QStringLiteral("\U0001F6E0\uFE0F"), QStringLiteral("\U0001F41B"),
      QStringLiteral("\U0001F680"), QStringLiteral("\U0001F4CC"), QStringLiteral("\U0001F4CE"),
      QStringLiteral("\U0001F4DD"), QStringLiteral("\U0001F4F7"), QStringLiteral("\U0001F389"),
      QStringLiteral("\U0001F38A"), QStringLiteral("\U0001F388"), QStringLiteral("\U0001F381"),
      QStringLiteral("\U0001F3C6"), QStringLiteral("\u2B50"), QStringLiteral("\U0001F31F"),
      QStringLiteral("\u26A1"), QStringLiteral("\u2615"), QStringLiteral("\U0001F355"),
      QStringLiteral("\U0001F37B"), QStringLiteral("\U0001F916"),
  };
  return options;
}

}  // namespace tandrel::chat
