// The frames and the three list editors of the scheduled-task editor, driven
// through the window.

#include "tandrel_studio/accounts/services/environment_list_editor.h"
#include "tandrel_studio/accounts/services/map_editor.h"
#include "tandrel_studio/accounts/services/mini_frame.h"
#include "tandrel_studio/accounts/services/storage_mounts_editor.h"

#include "support/test_support.h"
#include "support/window_input.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>

namespace tandrel::studio {
namespace {

// Holds the one window a test works in. A second show() destroys the first window together with
// its view, so pointers taken from the earlier view must not be used afterwards.
class ListEditorsTest : public ::testing::Test {
protected:
  // Adding the view to the layout makes the window its parent, so the window deletes it and
  // callers keep a plain pointer. Events are processed before returning because the tests read
  // positions and visibility straight away.
  template <class View>
  View* show(View* view) {
    window_ = std::make_unique<QWidget>();
    auto* layout = new QVBoxLayout(window_.get());
    layout->addWidget(view);
    // The stretch takes the spare height, so the view is not pulled apart to fill 700 pixels and a
    // growing row can be measured.
    layout->addStretch();
    window_->resize(640, 700);
    window_->show();
    QApplication::processEvents();
    return view;
  }
  // Select-all lets the typed text replace the old one. Typing an empty text would press no key
  // and leave the selection standing, so that case needs Delete.
  static void retype(QWidget* editor, const QString& text) {
    testing::pressKey(editor, Qt::Key_A, Qt::ControlModifier);
    if (text.isEmpty()) {
      testing::pressKey(editor, Qt::Key_Delete);
    } else {
      testing::type(editor, text);
    }
  }
  // The rows are laid out again after each change: the click waits for the
  // layout so it lands on the button where it now is.
  static void clickAndSettle(QWidget* widget) {
    // A row that grew sends a second layout request once the first is done.
    for (int round = 0; round < 3; ++round) {
      // Posted layout requests are delivered first, so the events processed next already see the
      // new positions.
      QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
      QApplication::processEvents();
    }
    testing::click(widget);
    QApplication::processEvents();
  }
  // Matches the whole text and counts only labels that are on screen, since a hidden label is
  // still found among the children. Needs a window from show().
  bool shows(const QString& text) const {
    for (auto* label : window_->findChildren<QLabel*>()) {
      if (label->text() == text && label->isVisible()) return true;
    }
    return false;
  }

  std::unique_ptr<QWidget> window_;
};

TEST_F(ListEditorsTest, AFrameInsetsItsContentAndBuildsItAgainFromTheOwnersDataWhenReopened) {
  int builds = 0;
  QString owned = "first";
  // Without an indent the content starts at the frame's left edge; with 30 it starts 30 pixels in.
  const struct {
    std::optional<int> indent;
    int expectedLeft;
  } cases[] = {{std::nullopt, 0}, {30, 30}};
  for (const auto& c : cases) {
    // The builder captures the locals by reference, so it reads `owned` when it is called, not
    // when the frame is made.
    auto* frame = show(new MiniFrame({"Title", [&] {
                                        ++builds;
                                        return new QLabel(owned);
                                      },
                                      nullptr, c.indent}));
    ASSERT_TRUE(frame->isOpen()) << "a frame starts open";
    ASSERT_TRUE(frame->content());
    auto* label = frame->content()->findChild<QLabel*>();
    // Mapped into the frame's coordinates, so offsets of the widgets in between are counted too.
    EXPECT_EQ(label->mapTo(frame, QPoint(0, 0)).x(), c.expectedLeft);
    // y plus height is the first pixel below the header button, so the difference is the free gap:
    // at least 12 pixels.
    EXPECT_GE(frame->content()->y() - (frame->toggleButton()->y() + frame->toggleButton()->height()), 12);
  }
  // The two frames above were built through the same counter, so it starts again for the frame
  // that is closed and reopened.
  builds = 0;
  auto* frame = show(new MiniFrame({"Title", [&] {
                                      ++builds;
                                      return new QLabel(owned);
                                    },
                                    new QPushButton("Act"), std::nullopt}));
  // QRect::right() is x + width - 1. For a button at 0 that is 100 wide, right() is 99 and the
  // trailing widget sits at 104, a gap of four pixels.
  EXPECT_EQ(frame->trailing()->x(), frame->toggleButton()->geometry().right() + 5) << "right after the header";
  clickAndSettle(frame->toggleButton());
  EXPECT_FALSE(frame->isOpen());
  // Closing drops the content instead of hiding it, which is why reopening has to call the builder
  // and picks up the text changed in between.
  EXPECT_FALSE(frame->content());
  owned = "second";
  clickAndSettle(frame->toggleButton());
  ASSERT_TRUE(frame->content());
  EXPECT_EQ(frame->content()->findChild<QLabel*>()->text(), "second");
  // One build when the frame was made and one when it was reopened; closing adds none.
  EXPECT_EQ(builds, 2);
}

TEST_F(ListEditorsTest, TheEnvironmentEditorReportsItsWholeListAfterEveryChange) {
  std::vector<std::vector<EnvironmentVariable>> reports;
  // One row of each sort: a plain value, a token and a secret, with the other members left unset.
  EnvironmentVariable plain{"A", std::string("1"), std::nullopt, std::nullopt};
  EnvironmentVariable token{"T", std::nullopt, TokenValue{"bot", std::nullopt, "agent"}, std::nullopt};
  EnvironmentVariable secret{"S", std::nullopt, std::nullopt, SecretValue{"who", "s1"}};
  auto* editor = show(new EnvironmentListEditor(
      {"Environment Variables", {plain, token, secret}, [&](const auto& rows) { reports.push_back(rows); }}));
  ASSERT_EQ(editor->rows().size(), 3u);
  EXPECT_EQ(editor->nameField(1)->text(), "T");
  EXPECT_EQ(editor->valueField(1)->text(), "") << "no plain value: an empty field";
  EXPECT_EQ(editor->nameField(0)->placeholderText(), "NAME");
  EXPECT_EQ(editor->valueField(0)->placeholderText(), "value");

  testing::click(editor->valueField(0));
  testing::type(editor->valueField(0), "2");
  // One character typed gives one report, and that report carries all three rows.
  ASSERT_EQ(reports.size(), 1u);
  // Only row 0 was edited, yet the token and secret rows lose their token and secret in the report
  // as well: the list goes out as plain values.
  for (const auto& row : reports.back()) {
    EXPECT_FALSE(row.token) << row.name;
    EXPECT_FALSE(row.secret) << row.name;
  }
  EXPECT_EQ(reports.back()[0].value, "12");

  clickAndSettle(editor->addButton());
  ASSERT_EQ(reports.size(), 2u);
  ASSERT_EQ(reports.back().size(), 4u);
  // The new row's value is an empty text, not an unset one.
  EXPECT_EQ(reports.back().back(), (EnvironmentVariable{"", std::string(), std::nullopt, std::nullopt}))
      << "a blank row is reported as it is";
  testing::type(editor->nameField(3), "NEW");
  EXPECT_EQ(reports.back().back().name, "NEW");

  // Removing row 0 moves the others up, so "T" is now found at index 0.
  clickAndSettle(editor->removeButton(0));
  ASSERT_EQ(reports.back().size(), 3u);
  EXPECT_EQ(reports.back().front().name, "T");
  EXPECT_EQ(editor->nameField(0)->text(), "T") << "the rows are drawn again from the list";
  // Three rows are left. The button is looked up again on each round because the rows are redrawn
  // after a removal.
  for (int i = 0; i < 3; ++i) clickAndSettle(editor->removeButton(0));
  EXPECT_TRUE(reports.back().empty());
  EXPECT_TRUE(shows("No variables."));
}

TEST_F(ListEditorsTest, TheMapEditorKeepsTheFirstPlaceAndTheLastValueOfARepeatedKey) {
  // The first "a" takes the first place, "b" the second, and the later "a" only overwrites the
  // value: a=2, b=x.
  EXPECT_EQ(mapEditorValue({{"a", "1"}, {"b", "x"}, {"a", "2"}}), (TextMap{{"a", "2"}, {"b", "x"}}));
  EXPECT_EQ(mapEditorValue({{"", "v"}}), (TextMap{{"", "v"}})) << "an empty key is reported too";

  std::vector<TextMap> reports;
  auto* editor = show(new MapEditor({"Annotations", TextMap{{"a", "1"}}, [&](const TextMap& map) { reports.push_back(map); }}));
  EXPECT_EQ(editor->keyField(0)->text(), "a");
  clickAndSettle(editor->addButton());
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports.back(), (TextMap{{"a", "1"}, {"", ""}}));
  // Both rows now have the key "a". The rows stay separate on screen, but the reported map has a
  // single entry with the value of the lower row.
  testing::type(editor->keyField(1), "a");
  testing::click(editor->valueField(1));
  testing::type(editor->valueField(1), "2");
  EXPECT_EQ(reports.back(), (TextMap{{"a", "2"}}));

  // Taken while the value is "2" alone, to compare with the height after a second line.
  const int oneLine = editor->valueField(1)->height();
  // Return adds a line break to the value instead of ending the edit, so "2" becomes "2\n3".
  testing::pressKey(editor->valueField(1), Qt::Key_Return);
  testing::type(editor->valueField(1), "3");
  EXPECT_EQ(reports.back(), (TextMap{{"a", "2\n3"}}));
  EXPECT_GT(editor->valueField(1)->height(), oneLine) << "the value grows with its lines";

  // The removed row is the upper one, a=1, whose value was already overridden, so the reported map
  // stays the same.
  clickAndSettle(editor->removeButton(0));
  EXPECT_EQ(reports.back(), (TextMap{{"a", "2\n3"}}));
  clickAndSettle(editor->removeButton(0));
  EXPECT_TRUE(reports.back().empty());
  EXPECT_TRUE(shows("No entries."));
}

TEST_F(ListEditorsTest, TheMountsEditorReportsOnlyItsTwoListsAndNoneWhenBothAreEmpty) {
  using Kind = StorageMountsEditor::Kind;
  ContainerMountSpec given;
  given.room = std::vector<RoomStorageMountSpec>{{"/data", std::string("in"), true}};
  given.images = std::vector<ImageStorageMountSpec>{{"alpine", "/img", std::nullopt, true}};
  // A mount kind the editor has no list for, given so that the report can show it is left out.
  given.configs = std::vector<ConfigMountSpec>{ConfigMountSpec{}};
  std::vector<std::optional<ContainerMountSpec>> reports;
  auto* editor = show(new StorageMountsEditor({given, [&](const auto& storage) { reports.push_back(storage); }}));
  EXPECT_TRUE(shows("No project mounts."));
  EXPECT_EQ(editor->mountFrame(Kind::room, 0)->title(), "/data");
  EXPECT_EQ(editor->subpathField(Kind::room, 0)->text(), "in");
  EXPECT_TRUE(editor->readOnlySwitch(Kind::room, 0)->isChecked());

  clickAndSettle(editor->addButton(Kind::project));
  ASSERT_EQ(reports.size(), 1u);
  ASSERT_TRUE(reports.back());
  // A new project mount starts at "/" and read-only. Images and configs were given but are missing
  // from the report.
  EXPECT_EQ(reports.back()->toJson(),
            Json::parse(R"({"room":[{"path":"/data","subpath":"in","read_only":true}],
                            "project":[{"path":"/","read_only":true}]})"))
      << "the other kinds are not this editor's";
  // Unlike a project mount, a new room mount leaves read-only unset, so its JSON has no such key.
  clickAndSettle(editor->addButton(Kind::room));
  EXPECT_EQ(reports.back()->room->back().toJson(), Json::parse(R"({"path":"/"})")) << "no read-only value";

  // The same field is typed into several times, which works only as long as typing does not redraw
  // the row.
  auto* path = editor->pathField(Kind::room, 1);
  testing::click(path);
  testing::type(path, "out");
  EXPECT_EQ(reports.back()->room->back().path, "/out");
  EXPECT_EQ(editor->mountFrame(Kind::room, 1)->title(), "/out") << "the frame is titled with the path";
  retype(path, "");
  EXPECT_EQ(reports.back()->room->back().path, "") << "an empty path stays an empty text";

  auto* subpath = editor->subpathField(Kind::room, 1);
  testing::click(subpath);
  testing::type(subpath, "ab");
  EXPECT_EQ(reports.back()->room->back().subpath, "ab");
  // Clearing the subpath makes it unset, whereas clearing the path above leaves an empty text. Two
  // presses are needed for "ab".
  testing::pressKey(subpath, Qt::Key_Backspace);
  testing::pressKey(subpath, Qt::Key_Backspace);
  EXPECT_EQ(reports.back()->room->back().subpath, std::nullopt) << "not the last character typed";

  auto* readOnly = editor->readOnlySwitch(Kind::room, 1);
  // Clicks at the left end, where a check box has its indicator; the middle of a wide one can lie
  // outside the part that reacts.
  testing::click(readOnly, Qt::LeftButton, {}, QPoint(7, readOnly->height() / 2));
  EXPECT_EQ(reports.back()->room->back().readOnly, true);

  clickAndSettle(editor->removeButton(Kind::room, 0));
  clickAndSettle(editor->removeButton(Kind::room, 0));
  ASSERT_TRUE(reports.back()) << "project mounts remain";
  // While the project list still has a mount, the emptied room list is reported as an empty list,
  // not as unset.
  EXPECT_EQ(reports.back()->room, std::vector<RoomStorageMountSpec>{});
  EXPECT_TRUE(shows("No room mounts."));
  clickAndSettle(editor->removeButton(Kind::project, 0));
  EXPECT_FALSE(reports.back()) << "no mounts of either kind";
}

}  // namespace
}  // namespace tandrel::studio
