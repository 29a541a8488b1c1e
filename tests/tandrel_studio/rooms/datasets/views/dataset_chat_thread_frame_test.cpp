// The dataset chat-thread frame and its debug table against the test room
// server's dataset toolkit over real sockets, every press through the
// window: the selects for each state of the model controller, a change in
// progress dimming them, the chat and debug tabs, the type filter reaching
// the grid, and which model controllers the frame disposes.

#include "tandrel_studio/rooms/datasets/views/dataset_chat_thread_frame.h"

#include "arrow/type_syntax.h"
#include "components/data_grid/dataset/shared_grid.h"
#include "components/data_grid/dataset/vuduri_table_view.h"
#include "components/ui/page_views.h"
#include "components/ui/searchable_select.h"
#include "conversation/dataset_threads/dataset_chat_model_controller.h"
#include "conversation/dataset_threads/dataset_thread_values.h"
#include "support/peers/test_dataset_toolkit.h"
#include "support/room_client_fixture.h"
#include "support/window_input.h"
#include "tandrel_studio/tabs/tabs.h"

#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QPushButton>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace tandrel::studio {
namespace {

using chat::DatasetChatModelController;

// Opens the select and clicks the option of that label in its list; done
// when the list has closed or the select has made way for a new one.
bool chooseOption(SearchableSelect* select, const QString& label) {
  // Choosing an option may rebuild the selects and delete this one. The guarded pointer turns null
  // then, so the final wait never touches a freed select; after the option is clicked, the raw
  // pointer must not be used.
  QPointer<SearchableSelect> chosen(select);
  testing::click(select->button());
  // Item rectangles are of use only once the list is on screen, so both the popover and its list
  // are awaited before one is measured.
  if (!testing::pumpUntil([&] { return select->popoverController().isOpen() && select->list()->isVisible(); })) {
    return false;
  }
  auto* list = select->list();
  for (int i = 0; i < list->count(); ++i) {
    // The match is on the exact text and the first hit wins. A label that isn't there falls
    // through to false, with the popover still open.
    if (list->item(i)->text() != label) continue;
    // visualItemRect answers in viewport coordinates, so the click goes to the viewport and not to
    // the list widget itself.
    testing::click(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(i)).center());
    return testing::pumpUntil([&] { return !chosen || !chosen->popoverController().isOpen(); });
  }
  return false;
}

// Two models of one provider: text only, and text with audio and two voices.
void offerModels(DatasetChatModelController& models, bool voiceModelFirst = false) {
  // The order matters to the tests: they expect the first model listed to be the chosen one and
  // its first modality to be the output. With voiceModelFirst the chosen model is m-voice with
  // output "text", so audio still has to be selected.
  const Json text = {{"name", "m-text"}, {"friendly_name", "Text Model"}, {"modalities", {"text"}}};
  const Json voice = {{"name", "m-voice"},
                      {"friendly_name", "Voice Model"},
                      {"modalities", {"text", "audio"}},
                      {"available_voices", {"alloy", "verse"}}};
  const Json list = voiceModelFirst ? Json::array({voice, text}) : Json::array({text, voice});
  models.applyModelsResponse(chat::arrowValueFromJson(
      Json{{"providers", {{{"name", "acme"}, {"friendly_name", "Acme"}, {"models", list}}}}}));
}

// A thread stand-in that notes, when it goes, whether its controller was
// still in service.
class FrameTestThread final : public QLabel {
public:
  FrameTestThread(DatasetChatModelController& models, std::vector<bool>* goneBeforeDispose)
      : QLabel(QStringLiteral("thread")), models_(models), goneBeforeDispose_(goneBeforeDispose) {}
  // Pushes true when the controller has not been disposed yet. It reads through the reference, so
  // the controller object must still exist whenever a thread is destroyed.
  ~FrameTestThread() override {
    if (goneBeforeDispose_) goneBeforeDispose_->push_back(!models_.disposed());
  }
  DatasetChatModelController& models_;
  std::vector<bool>* goneBeforeDispose_;
};

// Holds one frame at a time inside a real, shown window. A test gets its frame from open(), and
// the counts of open watches rely on no second frame being alive.
class DatasetChatThreadFrameTest : public testing::RoomClientFixture {
protected:
  void SetUp() override {
    // Four rows carry three distinct types: m1 and m3 share one. The type of m4 holds a single
    // quote, so that filtering by it shows whether the SQL literal is escaped.
    toolkit.putTable("run",
                     ArrowSchema({ArrowField("item_id", parseArrowDataType("utf8")),
                                  ArrowField("sequence", parseArrowDataType("int64")),
                                  ArrowField("type", parseArrowDataType("utf8")),
                                  ArrowField("data", parseArrowDataType("utf8"))}),
                     {row("m1", 1, "tandrel.agent.message"), row("m2", 2, "tool.call"),
                      row("m3", 3, "tandrel.agent.message"), row("m4", 4, "it's")},
                     {"chat"});
    window.resize(1000, 700);
    // The layout installs itself on the window, which owns it; open() later reaches it through
    // window.layout().
    new QVBoxLayout(&window);
    window.show();
    startClient();
  }
  void TearDown() override {
    // Deleting null does nothing, so a test that deletes the frame itself must also set the
    // pointer to null. The queued work left by the frame then runs while the toolkit and the
    // window still exist.
    delete frame;
    testing::runQueued();
  }
  // Values stand in the column order of the schema in SetUp: item_id, sequence, type, data.
  static std::vector<ArrowValue> row(const std::string& id, std::int64_t sequence, const std::string& type) {
    return {ArrowValue(id), ArrowValue(sequence), ArrowValue(type), ArrowValue(std::string("{}"))};
  }

  // Each call makes a new content label. With no controller passed, modelController stays null,
  // which is how a test has the frame make its own.
  StudioDatasetChatThreadViewParams params(const std::string& path, DatasetChatModelController* models = nullptr) {
    StudioDatasetChatThreadViewParams p;
    p.room = client.get();
    p.path = path;
    p.modelController = models;
    p.content = new QLabel(QStringLiteral("thread"));
    p.onOpenFile = [this](const QString& address) { opened.push_back(address); };
    return p;
  }
  StudioDatasetChatThreadView& open(StudioDatasetChatThreadViewParams p) {
    // Any reference returned by an earlier open() dangles from here on.
    delete frame;
    frame = new StudioDatasetChatThreadView(std::move(p));
    window.layout()->addWidget(frame);
    // Laid out, so that presses land on the tabs.
    testing::pumpUntil([&] { return frame->isVisible() && (!frame->tabs() || frame->tabs()->tabWidth() > 0); });
    QApplication::processEvents();
    return *frame;
  }
  [[nodiscard]] QWidget* shownBody() const { return frame->findChild<QStackedWidget*>()->currentWidget(); }
  // A select that was never built and one that is hidden both count as not shown, so an
  // expectation of false doesn't tell them apart.
  [[nodiscard]] static bool shown(QWidget* widget) { return widget && widget->isVisible(); }
  // Asks both ends: the service must hold exactly one open watch and the table must report that it
  // is watching.
  [[nodiscard]] bool watching() {
    const bool connected =
        testing::pumpUntil([&] { return toolkit.openWatches() == 1 && frame->debugTable()->state().isWatching(); });
    // The read under the watch settles (a watch cancelled in the very turn
    // it opened stays open at the service).
    testing::runQueued();
    return connected;
  }
  [[nodiscard]] QStringList listTexts(SearchableSelect* select) {
    QStringList texts;
    for (const auto& option : select->options()) texts << option.label;
    return texts;
  }

  testing::TestDatasetToolkit toolkit{host};
  QWidget window;
  StudioDatasetChatThreadView* frame = nullptr;
  std::vector<QString> opened;
};

TEST_F(DatasetChatThreadFrameTest, NewThreadHasSelectsAndNoTabs) {
  DatasetChatModelController models;
  offerModels(models);
  auto& view = open(params(kNewChatThreadPath, &models));
  EXPECT_FALSE(view.isDatasetPath());
  EXPECT_EQ(view.tabs(), nullptr);
  EXPECT_EQ(view.debugTable(), nullptr);
  EXPECT_EQ(shownBody(), view.content());
  ASSERT_TRUE(shown(view.modelSelect()));
  // The closed button carries the model's plain name, while the list joins the provider's and the
  // model's friendly names: "Acme" and "Text Model" give "Acme / Text Model".
  EXPECT_EQ(view.modelSelect()->button()->findChild<QLabel*>()->text(), "m-text");
  EXPECT_EQ(listTexts(view.modelSelect()), (QStringList{"Acme / Text Model", "Acme / Voice Model"}));
  EXPECT_EQ(view.typeFilter(), nullptr);
}

TEST_F(DatasetChatThreadFrameTest, SelectsShownForEachControllerState) {
  struct Case {
    const char* name;
    std::function<void(DatasetChatModelController&)> setUp;
    bool model, output, voice;
    QStringList voices;
  };
  // The output select is expected when the chosen model has more than one modality, and the voice
  // select when the output is audio. With m-text chosen, m-voice being on offer brings up neither.
  const std::vector<Case> cases = {
      {"no models", [](DatasetChatModelController&) {}, false, false, false, {}},
      {"text only", [](DatasetChatModelController& m) { offerModels(m); }, true, false, false, {}},
      {"text and audio, text chosen", [](DatasetChatModelController& m) { offerModels(m, true); }, true, true, false, {}},
      {"text and audio, audio chosen",
       [](DatasetChatModelController& m) {
         offerModels(m, true);
         m.selectOutputModality("audio");
       },
       true, true, true, {"alloy", "verse"}},
  };
  for (const auto& c : cases) {
    DatasetChatModelController models;
    c.setUp(models);
    auto& view = open(params("dataset://chat/run", &models));
    EXPECT_EQ(shown(view.modelSelect()), c.model) << c.name;
    EXPECT_EQ(shown(view.outputSelect()), c.output) << c.name;
    EXPECT_EQ(shown(view.voiceSelect()), c.voice) << c.name;
    if (c.voice) {
      EXPECT_EQ(listTexts(view.voiceSelect()), c.voices) << c.name;
    }
    // The frame refers to this round's controller, which ends with the loop body, so the frame has
    // to go first.
    delete frame;
    frame = nullptr;
  }
}

TEST_F(DatasetChatThreadFrameTest, ChoosingAudioOffersTheVoices) {
  DatasetChatModelController models;
  offerModels(models, true);
  auto& view = open(params("dataset://chat/run", &models));
  ASSERT_TRUE(shown(view.outputSelect()));
  EXPECT_EQ(view.voiceSelect(), nullptr);
  ASSERT_TRUE(chooseOption(view.outputSelect(), "audio"));
  EXPECT_EQ(models.outputModality(), "audio");
  // The select is fetched again on each turn, because it doesn't exist until the frame has
  // followed the controller's change. The first of the two voices, "alloy", is then expected as
  // the value.
  ASSERT_TRUE(testing::pumpUntil([&] { return shown(view.voiceSelect()); }));
  EXPECT_EQ(*view.voiceSelect()->value(), "alloy");
  EXPECT_EQ(*view.outputSelect()->value(), "audio");
}

TEST_F(DatasetChatThreadFrameTest, ModelChangeInProgressDimsAndLocksTheSelects) {
  DatasetChatModelController models;
  offerModels(models, true);
  models.selectOutputModality("audio");
  std::vector<std::string> asked;
  // The change handler returns this completer's future, which holds the controller in its changing
  // state until complete() is called below.
  async::Completer<void> switching;
  models.setModelChangeHandler([&](const chat::DatasetChatModelOption& option) {
    asked.push_back(option.model);
    return switching.future();
  });
  auto& view = open(params("dataset://chat/run", &models));
  ASSERT_TRUE(chooseOption(view.modelSelect(), "Acme / Text Model"));
  EXPECT_EQ(asked, std::vector<std::string>{"m-text"});
  ASSERT_TRUE(testing::pumpUntil([&] { return models.changing(); }));
  // All three selects are still expected here, though a text-only model was asked for: the voice
  // model's choices stay up while the change is pending.
  for (SearchableSelect* select : {view.modelSelect(), view.outputSelect(), view.voiceSelect()}) {
    ASSERT_TRUE(shown(select));
    EXPECT_FALSE(select->isEnabled());
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(select->graphicsEffect());
    ASSERT_NE(effect, nullptr);
    EXPECT_DOUBLE_EQ(effect->opacity(), 0.55);
  }
  // A press on a dimmed select opens nothing.
  testing::click(view.voiceSelect()->button());
  testing::runQueued();
  EXPECT_FALSE(view.voiceSelect()->popoverController().isOpen());

  switching.complete();
  // Waits for the controller and the select together, since the frame may follow the controller a
  // turn later. The opacity effect is then removed, not set back to full.
  ASSERT_TRUE(testing::pumpUntil([&] { return !models.changing() && view.modelSelect()->isEnabled(); }));
  EXPECT_EQ(view.modelSelect()->graphicsEffect(), nullptr);
  EXPECT_TRUE(view.voiceSelect()->isEnabled());
}

TEST_F(DatasetChatThreadFrameTest, DebugTabWatchesAndFiltersByType) {
  DatasetChatModelController models;
  offerModels(models);
  auto& view = open(params("dataset://chat/run", &models));
  QWidget* thread = view.content();
  EXPECT_EQ(view.tab(), StudioDatasetChatThreadTab::chat);
  EXPECT_EQ(shownBody(), thread);
  ASSERT_NE(view.tabs(), nullptr);
  EXPECT_EQ(view.tabs()->width(), 260);
  // Gives a watch or query started too early the chance to reach the service, so that the zeros
  // below mean something.
  testing::runQueued();
  EXPECT_EQ(toolkit.openWatches(), 0u);
  EXPECT_TRUE(toolkit.sqlRequests().empty());

  testing::click(view.tabButton(StudioDatasetChatThreadTab::debug));
  EXPECT_EQ(view.tab(), StudioDatasetChatThreadTab::debug);
  EXPECT_EQ(shownBody(), view.debugTable());
  EXPECT_FALSE(view.selects()->isVisible());
  ASSERT_TRUE(watching());
  // Four rows give three types, in order of first appearance and not sorted.
  ASSERT_TRUE(testing::pumpUntil([&] { return view.knownTypes().size() == 3; }));
  EXPECT_EQ(view.knownTypes(), (std::vector<std::string>{"tandrel.agent.message", "tool.call", "it's"}));
  // Four options are the three types plus "All types". The labels drop the leading "tandrel.",
  // while knownTypes keeps the full names.
  ASSERT_TRUE(testing::pumpUntil([&] { return view.typeFilter() && view.typeFilter()->options().size() == 4; }));
  EXPECT_EQ(view.typeFilter()->width(), 280);
  EXPECT_EQ(listTexts(view.typeFilter()), (QStringList{"All types", "agent.message", "tool.call", "it's"}));
  EXPECT_EQ(view.typeFilter()->button()->findChild<QLabel*>()->text(), "All types");
  ASSERT_NE(view.debugTable()->grid(), nullptr);
  EXPECT_FALSE(view.debugTable()->grid()->params().source.filter);

  ASSERT_TRUE(chooseOption(view.typeFilter(), "it's"));
  EXPECT_EQ(view.selectedType(), "it's");
  // The filter select may be replaced after a choice, so it is fetched afresh before its button is
  // read.
  ASSERT_TRUE(testing::pumpUntil([&] { return view.typeFilter() && view.typeFilter()->isVisible(); }));
  EXPECT_EQ(view.typeFilter()->button()->findChild<QLabel*>()->text(), "it's");
  // The quote inside the value is doubled, so it's becomes 'it''s' and the literal doesn't end
  // early.
  EXPECT_EQ(view.debugTable()->grid()->params().source.filter, "type = 'it''s'");

  // Types that no longer hold the chosen one: back to all types.
  view.handleDebugTypesChanged({"tool.call"});
  EXPECT_FALSE(view.selectedType());
  EXPECT_FALSE(view.debugTable()->grid()->params().source.filter);
  ASSERT_TRUE(testing::pumpUntil([&] { return view.typeFilter() && view.typeFilter()->isVisible(); }));
  EXPECT_EQ(view.typeFilter()->button()->findChild<QLabel*>()->text(), "All types");

  // Back to the thread as it was; the watch ends.
  testing::click(view.tabButton(StudioDatasetChatThreadTab::chat));
  EXPECT_EQ(shownBody(), thread);
  EXPECT_EQ(view.content(), thread);
  EXPECT_TRUE(view.selects()->isVisible());
  EXPECT_EQ(view.typeFilter(), nullptr);
  ASSERT_TRUE(testing::pumpUntil([&] { return toolkit.openWatches() == 0; }));
}

TEST_F(DatasetChatThreadFrameTest, DebugTableShowsAWatchFailure) {
  // Set before the debug tab is pressed, so that the first watch request already meets the error.
  host.addTool("dataset", "watch_table", testing::HostedTool::replying(std::make_shared<ErrorContent>("permission denied")));
  auto& view = open(params("dataset://chat/run"));
  testing::click(view.tabButton(StudioDatasetChatThreadTab::debug));
  ASSERT_TRUE(testing::pumpUntil([&] { return view.debugTable()->alert() != nullptr; }));
  EXPECT_EQ(view.debugTable()->alert()->title(), "Unable to watch thread dataset");
  EXPECT_EQ(view.debugTable()->alert()->text(), "permission denied");
  EXPECT_TRUE(testing::pumpUntil([&] { return view.debugTable()->alert()->isVisible(); }));
  // No timer is left waiting, so a refused watch isn't being retried on a delay.
  EXPECT_EQ(clock.pendingTimers(), 0u);
}

TEST_F(DatasetChatThreadFrameTest, NonDatasetPathReturnsToChat) {
  auto& view = open(params("dataset://chat/run"));
  testing::click(view.tabButton(StudioDatasetChatThreadTab::debug));
  ASSERT_EQ(view.tab(), StudioDatasetChatThreadTab::debug);
  // A watch must be open first; otherwise the final wait for zero would pass without anything
  // having been closed.
  ASSERT_TRUE(watching());
  auto next = params(kNewChatThreadPath);
  // Goes through setParams and not open(), so the same frame has to leave the debug tab and drop
  // its table by itself.
  view.setParams(std::move(next));
  EXPECT_EQ(view.tab(), StudioDatasetChatThreadTab::chat);
  EXPECT_EQ(view.tabs(), nullptr);
  EXPECT_EQ(view.debugTable(), nullptr);
  EXPECT_EQ(shownBody(), view.content());
  ASSERT_TRUE(testing::pumpUntil([&] { return toolkit.openWatches() == 0; }));
}

TEST_F(DatasetChatThreadFrameTest, OwnedControllersAreDisposedAndGivenOnesNever) {
  std::vector<DatasetChatModelController*> builtFor;
  std::vector<bool> goneBeforeDispose;
  auto built = [&](const std::string& path, DatasetChatModelController* given) {
    auto p = params(path, given);
    // params() always supplies a label; it is deleted so that the content comes from the builder
    // alone. The builder refers to the test's locals, so frames made with it are deleted before
    // the body ends.
    delete p.content;
    p.content = nullptr;
    p.contentBuilder = [&](DatasetChatModelController& models) -> QWidget* {
      builtFor.push_back(&models);
      return new FrameTestThread(models, &goneBeforeDispose);
    };
    return p;
  };

  // The document pane's form: no controller given, one made and owned.
  auto& view = open(built("dataset://chat/run", nullptr));
  EXPECT_TRUE(view.ownsModelController());
  ASSERT_EQ(builtFor.size(), 1u);
  EXPECT_EQ(builtFor[0], &view.modelController());
  // Still none given: the same owned controller.
  view.setParams(built("dataset://chat/run", nullptr));
  EXPECT_EQ(&view.modelController(), builtFor[0]);

  // A given controller replaces the owned one, whose thread goes first.
  DatasetChatModelController given;
  view.setParams(built("dataset://chat/run", &given));
  EXPECT_FALSE(view.ownsModelController());
  // One build for the first open and one for the given controller: the setParams between them,
  // with none given, built nothing.
  ASSERT_EQ(builtFor.size(), 2u);
  EXPECT_EQ(builtFor[1], &given);
  testing::runQueued();
  EXPECT_EQ(goneBeforeDispose, std::vector<bool>{true});

  // Another given one: the first is left alone.
  DatasetChatModelController other;
  view.setParams(built("dataset://chat/run", &other));
  testing::runQueued();
  EXPECT_FALSE(given.disposed());

  // The frame goes: a given controller stays in service.
  delete frame;
  frame = nullptr;
  EXPECT_FALSE(other.disposed());
  // Three threads have gone: the owned controller's, the one for given and the one for other.
  EXPECT_EQ(goneBeforeDispose.size(), 3u);

  // The messaging pane's form: content and controller given.
  DatasetChatModelController kept;
  auto& messaging = open(params("dataset://chat/run", &kept));
  EXPECT_FALSE(messaging.ownsModelController());
  delete frame;
  frame = nullptr;
  EXPECT_FALSE(kept.disposed());

  // An owned controller outlives its thread and goes with the frame.
  open(built("dataset://chat/run", nullptr));
  delete frame;
  frame = nullptr;
  // The label used in the messaging form records nothing, so the last entry belongs to this
  // frame's thread.
  EXPECT_EQ(goneBeforeDispose.back(), true);
}

}  // namespace
}  // namespace tandrel::studio
