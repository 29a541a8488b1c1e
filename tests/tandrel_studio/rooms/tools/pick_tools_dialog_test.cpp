/*
 * Drives two dialogs through a real window: one narrows tool cards by toolkit check boxes and a
 * search field, the other sends a tool call from a name and a URL. Each fixture opens its dialog
 * over the shared window and keeps the returned future in `closed`, which tells a test when the
 * dialog has gone. Clicks and keys go in through the window, and results are read back from
 * visible labels, the picker's card list or the calls the test room host recorded. Since dialogs
 * react a turn later, the tests pump until a condition holds before reading.
 */
#include "tandrel_studio/rooms/tools/pick_tools_dialog.h"

#include "components/forms/controlled_form.h"
#include "tandrel_studio/rooms/tools/room_tools.h"
#include "tandrel_studio/rooms/tools/tool_dialog_fixture.h"

#include <QCheckBox>
#include <QLineEdit>

namespace tandrel::studio {
namespace {

using testing::pumpUntil;

// Leaves the input and output specs unset, which is what makes the picker say "Input: not
// declared" and the info dialog fall back to its notes.
ToolDescription tool(std::string name, std::string title, std::string description = {}) {
  ToolDescription t;
  t.name = std::move(name);
  t.title = std::move(title);
  t.description = std::move(description);
  return t;
}

class PickToolsDialogTest : public ToolDialogFixture {
protected:
  // The three toolkits cover a titled one, one without a title and one without tools. alpha and
  // beta both hold "search" with the same title, so a card is only identified together with its
  // toolkit.
  PickToolsDialog* openPicker() {
    std::vector<ToolkitDescription> toolkits{
        ToolkitDescription("alpha", "Alpha", std::nullopt, std::nullopt,
                           {tool("search", "Search files", "Finds files by name"), tool("sum", "summarize"),
                            tool("zip", "Archive")}),
        ToolkitDescription("beta", std::nullopt, std::nullopt, std::nullopt, {tool("search", "Search files")}),
        ToolkitDescription("empty", "Empty", std::nullopt, std::nullopt, {}),
    };
    closed = showPickToolsDialog(&window, *client, {}, std::move(toolkits));
    auto* picker = findDescendant<PickToolsDialog>(&window);
    EXPECT_TRUE(picker && pumpUntil([&] { return picker->isVisible(); }));
    return picker;
  }
  // The cards shown: toolkit name and tool title.
  [[nodiscard]] static std::vector<std::string> cards(const PickToolsDialog* picker) {
    std::vector<std::string> out;
    // `shownTools()` yields index pairs into `toolkits()`, not the tools themselves: toolkit 0
    // with tool 2 becomes "alpha/Archive".
    for (const auto& [k, t] : picker->shownTools()) {
      out.push_back(picker->toolkits()[k].name() + "/" + picker->toolkits()[k].tools()[t].title);
    }
    return out;
  }
  // Waits up to two seconds for a visible box with exactly this label, and returns null when none
  // appears, so callers must check the result.
  [[nodiscard]] static QCheckBox* box(const PickToolsDialog* picker, const QString& label) {
    QCheckBox* found = nullptr;
    pumpUntil([&] {
      for (auto* b : findDescendants<QCheckBox>(picker)) {
        if (b->text() == label && b->isVisible()) found = b;
      }
      return found != nullptr;
    }, std::chrono::seconds(2));
    return found;
  }
  // Types into the search field through the window.
  // A check box takes clicks on its mark and label only.
  static void tick(QCheckBox* box) {
    // A failed assertion here leaves only this helper; the calling test goes on.
    ASSERT_TRUE(box);
    // Eight pixels from the left edge at half height lands on the mark; the middle of a wide box
    // could miss both mark and label.
    testing::click(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));
  }
  // Replaces the old query by selecting it and pressing Backspace, so an empty `text` simply
  // leaves the field cleared.
  static void searchFor(PickToolsDialog* picker, const QString& text) {
    picker->searchField()->selectAll();
    testing::pressKey(picker->searchField(), Qt::Key_Backspace);
    if (!text.isEmpty()) testing::type(picker->searchField(), text);
  }

  async::Future<void> closed;
};

TEST_F(PickToolsDialogTest, ToolkitsAndTheSearchNarrowTheCards) {
  auto* picker = openPicker();
  ASSERT_TRUE(picker);
  EXPECT_TRUE(showsText(topDialog(), "View tools"));
  // The number in a label is the toolkit's tool count. beta was given no title, so its label holds
  // nothing before " (1)".
  for (const char* label : {"Alpha (3)", " (1)", "Empty (0)"}) EXPECT_TRUE(box(picker, label)) << label;
  // Cards are ordered by title across toolkits: Archive is alpha's third tool but comes first. The
  // two equal titles follow toolkit order.
  const std::vector<std::string> all{"alpha/Archive", "alpha/Search files", "beta/Search files", "alpha/summarize"};
  EXPECT_EQ(cards(picker), all);

  // Ticks add up from here on: beta alone gives one card, the toolless Empty adds none, and Alpha
  // completes the set.
  tick(box(picker, " (1)"));
  EXPECT_EQ(cards(picker), std::vector<std::string>{"beta/Search files"});
  tick(box(picker, "Empty (0)"));
  EXPECT_EQ(cards(picker), std::vector<std::string>{"beta/Search files"});
  tick(box(picker, "Alpha (3)"));
  EXPECT_EQ(cards(picker), all) << "every toolkit ticked shows what none does";

  const struct {
    const char* query;
    std::vector<std::string> cards;
  } cases[] = {
      {"   ", all},
      {"serch", {"alpha/Search files", "beta/Search files"}},
      {"summarise", {"alpha/summarize"}},
      {"qqqqqqqq", {}},
  };
  // All three boxes are still ticked, so only the query narrows the cards. A blank query filters
  // nothing, and near spellings still match: "serch" finds both Search files cards and "summarise"
  // finds summarize.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    searchFor(picker, c.query);
    EXPECT_EQ(cards(picker), c.cards);
  }
  // A hit in an unticked toolkit shows nothing.
  tick(box(picker, "Alpha (3)"));
  tick(box(picker, "Empty (0)"));
  // Only beta is ticked now, while summarize belongs to alpha, so the tick filter and the search
  // must both pass for a card to show.
  searchFor(picker, "summarise");
  EXPECT_EQ(cards(picker), std::vector<std::string>{});
}

TEST_F(PickToolsDialogTest, InfoShowsTheNotesOfAToolWithoutSpecs) {
  auto* picker = openPicker();
  ASSERT_TRUE(picker);
  EXPECT_TRUE(showsText(picker, "Input: not declared"));
  auto infoButtons = findDescendants<QPushButton>(picker);
  QPushButton* info = nullptr;
  // The first visible Info button belongs to the first card, Archive, which is why the names
  // expected below are alpha and zip.
  for (auto* b : infoButtons) {
    if (b->text() == "Info" && b->isVisible()) {
      info = b;
      break;
    }
  }
  ASSERT_TRUE(info);
  testing::click(info);
  // The info dialog opens on top of the picker, which stays open, hence two dialogs; pressing OK
  // must bring the count back to one.
  ASSERT_TRUE(pumpUntil([&] { return openDialogs().size() == 2; }));
  auto* dialog = topDialog();
  EXPECT_TRUE(showsText(dialog, "Tool Developer Info"));
  EXPECT_TRUE(showsText(dialog, "Use this metadata when integrating toolkit calls."));
  EXPECT_TRUE(showsText(dialog, "<code>alpha</code>"));
  EXPECT_TRUE(showsText(dialog, "<code>zip</code>"));
  EXPECT_TRUE(showsText(dialog, "{\n  \"note\": \"No input schema\"\n}"));
  EXPECT_TRUE(showsText(dialog, "{\n  \"note\": \"No output schema\"\n}"));
  press(dialog, "OK");
  ASSERT_TRUE(pumpUntil([&] { return openDialogs().size() == 1; }));
}

TEST_F(PickToolsDialogTest, AddMoreClosesThePickerBeforeTheCallDialogOpens) {
  auto* picker = openPicker();
  ASSERT_TRUE(picker);
  press(picker, "Add More...");
  // Waiting for both conditions shows that the picker's future completes while the call dialog is
  // the only one open.
  ASSERT_TRUE(pumpUntil([&] { return closed.isDone() && openDialogs().size() == 1; }));
  EXPECT_TRUE(showsText(topDialog(), "Call agents or toolkits to add them to the room"));
  topDialog()->dismiss();
  ASSERT_TRUE(pumpUntil([&] { return openDialogs().empty(); }));
  // Runs continuations queued by the dismissal, so a picker reopened by one of them would be
  // caught by the next check.
  async::drainMicrotasks();
  EXPECT_TRUE(openDialogs().empty()) << "the picker does not come back";
}

class CallToolsDialogTest : public ToolDialogFixture {
protected:
  // The base constructor has already shown the window and started the client, so the dialog can be
  // opened here, before each test body.
  CallToolsDialogTest() { closed = showCallToolsDialog(&window, *client); }
  // Gives null when no form is open or the field is not a text field; `fill` uses the result
  // directly and so needs the dialog open.
  [[nodiscard]] TextFormField* field(const QString& id) const {
    auto* form = findDescendant<ControlledForm>(&window);
    return form ? dynamic_cast<TextFormField*>(form->form().field(id)) : nullptr;
  }
  void fill(const QString& id, const QString& text) {
    auto* edit = field(id)->lineEdit();
    edit->selectAll();
    testing::pressKey(edit, Qt::Key_Backspace);
    if (!text.isEmpty()) testing::type(edit, text);
  }
  [[nodiscard]] bool showsFailure() const {
    auto* failure = findDescendant<QLabel>(&window, "callFailure");
    // The label must be visible as well as carry the exact text, so a hidden label counts as no
    // failure.
    return failure && failure->isVisible() && failure->text() == "Call was not successful, your URL may be incorrect.";
  }

  async::Future<void> closed;
};

TEST_F(CallToolsDialogTest, EmptyOrBlankFieldsAreRefusedAndNothingIsSent) {
  press(topDialog(), "Call");
  EXPECT_EQ(field("name")->error(), "Name is required");
  EXPECT_EQ(field("url")->error(), "URL is required");
  fill("name", "a");
  EXPECT_EQ(field("name")->error(), "") << "validated again on change";
  fill("name", "   ");
  fill("url", "  ");
  press(topDialog(), "Call");
  EXPECT_EQ(field("name")->error(), "Name is required");
  EXPECT_EQ(field("url")->error(), "URL is required");
  // Lets queued work run first; otherwise a call still waiting to be sent would escape the check
  // on the host.
  async::drainMicrotasks();
  EXPECT_TRUE(host.roomCalls().empty());
  EXPECT_FALSE(showsFailure());
}

TEST_F(CallToolsDialogTest, AFailedCallShowsTheFixedTextUntilACallSucceeds) {
  bool refuse = true;
  // The handler reads `refuse` by reference at each call, so setting it to false below turns the
  // next answer into a success.
  host.setRoomCallHandler([&refuse](const Json&) -> ContentPtr {
    if (refuse) return std::make_shared<ErrorContent>("no agent at that address");
    return std::make_shared<EmptyContent>();
  });
  fill("name", " helper ");
  fill("url", "https://agents.example.test/helper");
  press(topDialog(), "Call");
  ASSERT_TRUE(pumpUntil([&] { return showsFailure(); }));
  ASSERT_EQ(host.roomCalls().size(), 1u);
  EXPECT_EQ(host.roomCalls()[0]["name"], " helper ") << "sent as typed";
  EXPECT_EQ(host.roomCalls()[0]["url"], "https://agents.example.test/helper");
  EXPECT_EQ(host.roomCalls()[0]["arguments"], Json::object());
  // The room's own error text must not reach the user; only the fixed message does.
  EXPECT_FALSE(showsText(&window, "no agent at that address"));
  fill("name", "helper");
  EXPECT_TRUE(showsFailure()) << "editing keeps the message";
  refuse = false;
  press(topDialog(), "Call");
  ASSERT_TRUE(pumpUntil([&] { return closed.isDone(); }));
  EXPECT_EQ(host.roomCalls().size(), 2u);
}

}  // namespace
}  // namespace tandrel::studio
