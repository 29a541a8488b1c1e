// The client response dialog tool as a chat runs it: the arguments shown,
// the JSON answer typed in the editor, and every outcome as content.

#include "components/ui_toolkit/client_response_dialog.h"

#include "components/code_editor/code_editor.h"
#include "components/ui/badge.h"
#include "components/ui/dialog.h"
#include "components/ui/nearest_ancestor.h"
#include "support/test_support.h"
#include "support/window_input.h"

#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

namespace tandrel {
namespace {

using studio::ClientResponseDialogToolkit;
using studio::Dialog;

// Drives the toolkit as a caller would: run() starts the tool, openDialog() waits for its dialog,
// the test acts on that, and contentOf() waits for the answer.
class ClientResponseDialogTest : public ::testing::Test {
protected:
  ClientResponseDialogTest() {
    window->resize(1000, 760);
    window->show();
  }
  // Dialogs still open are dismissed so that their calls can end, and the drain runs those endings
  // while the window exists. A test may have destroyed the window itself, hence the check.
  ~ClientResponseDialogTest() override {
    if (window) {
      for (auto* dialog : studio::findDescendants<Dialog>(window.get())) dialog->dismiss();
    }
    async::drainMicrotasks();
  }

  // The context carries the window alone, without participant names or a file picker. The schema
  // asks for nothing more than an object.
  std::shared_ptr<ClientResponseDialogToolkit> toolkitTitled(std::optional<std::string> title,
                                                             std::string description = "Pick an answer") {
    return std::make_shared<ClientResponseDialogToolkit>(studio::UIContext{window.get(), {}, {}}, description,
                                                         Json{{"type", "object"}}, "approve_plan", title);
  }
  // Returns while the dialog still waits for the user, so the future stays pending until the test
  // acts.
  async::Future<ToolCallOutputPtr> run(ClientResponseDialogToolkit& toolkit, const Json& arguments) {
    return toolkit.execute("approve_plan", ToolContentInput::make(std::make_shared<JsonContent>(arguments)));
  }
  // Waits for the call to end, so the test must first act on the dialog that the call is waiting
  // for.
  static ContentPtr contentOf(const async::Future<ToolCallOutputPtr>& running) {
    return outputAs<ToolContentOutput>(testing::waitFor(running))->content();
  }
  // The dialog need not be open when run() returns, so events are pumped until one is. Closed
  // dialogs that still exist are passed over, and the result is null if none opens.
  Dialog* openDialog() {
    Dialog* found = nullptr;
    testing::pumpUntil([&] {
      for (auto* dialog : studio::findDescendants<Dialog>(window.get())) {
        if (dialog->isOpen()) found = dialog;
      }
      return found != nullptr;
    });
    return found;
  }
  static QPushButton* button(Dialog* dialog, const QString& text) {
    for (auto* candidate : dialog->findChildren<QPushButton*>()) {
      if (candidate->text() == text) return candidate;
    }
    return nullptr;
  }
  // isVisibleTo() asks whether a label is hidden within the dialog, whatever the state of the
  // window around it. Hidden sections therefore do not count as shown.
  static QStringList texts(Dialog* dialog) {
    QStringList out;
    for (auto* label : dialog->findChildren<QLabel*>()) {
      if (label->isVisibleTo(dialog) && !label->text().isEmpty()) out << label->text();
    }
    return out;
  }

  // Held by pointer so that a test can destroy the window while the toolkit lives on.
  std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
};

TEST_F(ClientResponseDialogTest, SendsTheTypedObjectAfterRefusingOtherJson) {
  // The blanks around the title must be trimmed, since the labels are searched for the bare text.
  auto toolkit = toolkitTitled("  Approve the plan  ");
  auto running = run(*toolkit, {{"plan", "ship it"}});
  auto* dialog = openDialog();
  ASSERT_NE(dialog, nullptr);
  const auto shown = texts(dialog);
  for (const char* expected : {"Approve the plan", "Pick an answer", "Arguments", "Response"}) {
    EXPECT_TRUE(shown.contains(expected)) << expected << " in " << shown.join("|").toStdString();
  }
  EXPECT_TRUE(shown.contains(QString::fromStdString(Json{{"plan", "ship it"}}.dump(2))));
  auto* editor = studio::findDescendant<studio::CodeEditor>(dialog);
  ASSERT_NE(editor, nullptr);
  ASSERT_NE(editor->controller(), nullptr);
  // The editor starts with a sample object to fill in, not with an empty text.
  EXPECT_EQ(editor->controller()->text(), "{\n  \"answer\": \"\"\n}");
  EXPECT_EQ(editor->editorStyle().fontSize, 14);
  // The alert shown now, if any.
  auto alert = [dialog]() -> studio::InlineAlert* {
    for (auto* candidate : studio::findDescendants<studio::InlineAlert>(dialog)) {
      if (candidate->isVisibleTo(dialog)) return candidate;
    }
    return nullptr;
  };
  EXPECT_EQ(alert(), nullptr);

  // Two ways to be refused: valid JSON of the wrong kind, and text that breaks off midway. Neither
  // may close the dialog or end the call, so the user can correct the text and send again.
  const std::pair<const char*, const char*> refused[] = {
      {"[1, 2]", "Response must be a JSON object."},
      {"{\"answer\": ", "parse error"},
  };
  for (const auto& [text, error] : refused) {
    editor->controller()->setText(text);
    testing::click(button(dialog, "Send"));
    async::drainMicrotasks();
    EXPECT_TRUE(dialog->isOpen());
    ASSERT_NE(alert(), nullptr) << text;
    EXPECT_TRUE(alert()->title().contains(error)) << alert()->title().toStdString();
  }
  // Typing clears the alert.
  editor->controller()->setText("{\"answer\": \"yes\"}");
  ASSERT_TRUE(testing::pumpUntil([&] { return alert() == nullptr; }));
  testing::click(button(dialog, "Send"));
  const auto answer = contentOf(running);
  ASSERT_TRUE(contentAs<JsonContent>(answer));
  EXPECT_EQ(contentAs<JsonContent>(answer)->json(), Json({{"answer", "yes"}}));
}

TEST_F(ClientResponseDialogTest, CancelDismissalAndAGoneViewAnswerWithErrors) {
  // No arguments: no "Arguments" section; a blank title gives the name, a blank description the standard one.
  auto toolkit = toolkitTitled("   ", " ");
  auto cancelled = run(*toolkit, Json::object());
  auto* dialog = openDialog();
  ASSERT_NE(dialog, nullptr);
  EXPECT_FALSE(texts(dialog).contains("Arguments"));
  EXPECT_TRUE(texts(dialog).contains("approve_plan"));
  EXPECT_TRUE(texts(dialog).contains("The agent requested a response from this client-side tool."));
  testing::click(button(dialog, "Cancel"));
  EXPECT_EQ(contentAs<ErrorContent>(contentOf(cancelled))->text(), "Client toolkit request was cancelled.");

  // Closing the dialog without a button must give the caller the same answer as Cancel.
  auto dismissed = run(*toolkit, Json::object());
  openDialog()->dismiss();
  EXPECT_EQ(contentAs<ErrorContent>(contentOf(dismissed))->text(), "Client toolkit request was cancelled.");

  // The toolkit now outlives its window. The call has to notice this and answer with error
  // content, as there is nothing left to open a dialog on.
  window.reset();
  auto gone = run(*toolkit, Json::object());
  EXPECT_EQ(contentAs<ErrorContent>(contentOf(gone))->text(),
            "Client toolkit request could not be shown because the chat view is no longer mounted.");
}

}  // namespace
}  // namespace tandrel
