// The keychain against the test room's "secrets" toolkit, and the
// confirmation before a connector is authorized.

#include "components/secrets/connector_confirmation.h"
#include "components/secrets/keychain_dialog.h"

#include "components/ui/badge.h"
#include "components/ui/dialog.h"
#include "components/ui/nearest_ancestor.h"
#include "components/ui/page_views.h"
#include "components/ui/toast.h"
#include "support/peers/test_secrets_toolkit.h"
#include "support/room_client_fixture.h"
#include "support/window_input.h"

#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

namespace tandrel {
namespace {

using studio::Dialog;
using studio::KeychainDialog;

// A secret without a delegate carries the key with a null value; the key is not left out.
Json secret(const std::string& id, const std::string& name, Json delegatedTo = nullptr) {
  return Json{{"id", id}, {"type", "oauth"}, {"name", name}, {"delegated_to", std::move(delegatedTo)}};
}

class KeychainTest : public testing::RoomClientFixture {
protected:
  KeychainTest() {
    window.resize(1100, 760);
    window.show();
  }
  // Dialogs are children of the window and may still be open when a test ends early. They are
  // dismissed, and the work this queues is run, while the secrets toolkit and the room fixture
  // still exist.
  ~KeychainTest() override {
    for (auto* dialog : studio::findDescendants<Dialog>(&window)) dialog->dismiss();
    async::drainMicrotasks();
  }
  KeychainDialog* open(RoomClient& room) {
    // The future completes when the dialog closes, and is kept so that a test can watch for it.
    // The dialog itself is then looked up among the window's descendants.
    closed = KeychainDialog::open(&window, room);
    auto* keychain = studio::findDescendant<KeychainDialog>(&window);
    EXPECT_NE(keychain, nullptr);
    return keychain;
  }
  bool waitUntilLoaded(KeychainDialog* keychain) {
    return testing::pumpUntil([&] { return keychain->state() == KeychainDialog::State::loaded; });
  }
  // The open confirmation dialog's button of that text, or null.
  QPushButton* confirmationButton(const QString& text) {
    // The keychain sits in a dialog of its own, so a dialog containing it is passed over;
    // otherwise one of its buttons could be taken for the confirmation's.
    for (auto* dialog : studio::findDescendants<Dialog>(&window)) {
      // A closed dialog lingers until its deferred deletion.
      if (!dialog->isOpen() || studio::findDescendant<KeychainDialog>(dialog)) continue;
      for (auto* button : dialog->findChildren<QPushButton*>()) {
        if (button->text() == text) return button;
      }
    }
    return nullptr;
  }
  QStringList labelsOf(KeychainDialog* keychain) const {
    QStringList texts;
    for (auto* label : keychain->findChildren<QLabel*>()) {
      // Visibility is asked relative to the keychain, which leaves out labels hidden inside it
      // without depending on the window being on screen. Where a label has a tool tip, that is
      // taken in place of its text.
      if (label->isVisibleTo(keychain) && !label->text().isEmpty()) texts << (label->toolTip().isEmpty() ? label->text() : label->toolTip());
    }
    return texts;
  }

  QWidget window;
  testing::TestSecretsToolkit secrets{host};
  async::Future<QVariant> closed;
};

TEST_F(KeychainTest, ListsTheSecretsInTheRoomsOrder) {
  // The order tells the room's order from a sorted one: by name, Drive would come first, but it is
  // expected last. Linear has no delegate and accounts for the "N/A".
  secrets.stored = std::vector<Json>{secret("s1", "GitHub", "agent-1"), secret("s2", "Linear"), secret("s3", "Drive", "agent-2")};
  auto* keychain = open(startClient());
  // Holds right after opening, as nothing has run since that could bring the room's answer.
  EXPECT_EQ(keychain->state(), KeychainDialog::State::loading);
  ASSERT_TRUE(waitUntilLoaded(keychain));
  const auto texts = labelsOf(keychain);
  for (const char* expected : {"Keychain", "Name", "Delegated To", "GitHub", "agent-1", "Linear", "N/A", "Drive"}) {
    EXPECT_TRUE(texts.contains(expected)) << expected << " in " << texts.join(", ").toStdString();
  }
  EXPECT_LT(texts.indexOf("GitHub"), texts.indexOf("Linear"));
  EXPECT_LT(texts.indexOf("Linear"), texts.indexOf("Drive"));
  ASSERT_NE(keychain->card(), nullptr);
  // The window measures 1100 by 760, larger than the card's limits of 860 by 560, so the limits
  // are what is tested and not the window's size.
  EXPECT_LE(keychain->card()->width(), 860);
  EXPECT_LE(keychain->card()->height(), 560);
}

TEST_F(KeychainTest, DeletingAsksFirstThenSendsTheIdAndAbsentDelegation) {
  secrets.stored = std::vector<Json>{secret("s2", "Linear")};
  auto* keychain = open(startClient());
  ASSERT_TRUE(waitUntilLoaded(keychain));
  testing::click(keychain->deleteButton("s2"));
  ASSERT_TRUE(testing::pumpUntil([&] { return confirmationButton("Remove") != nullptr; }));
  // With the question still open the room must not have been asked to delete anything.
  EXPECT_TRUE(secrets.callsOf("delete_secret").empty());

  // Cancel sends nothing: the one delete below is the only one the room sees.
  testing::click(confirmationButton("Cancel"));

  testing::click(keychain->deleteButton("s2"));
  ASSERT_TRUE(testing::pumpUntil([&] { return confirmationButton("Remove") != nullptr; }));
  testing::click(confirmationButton("Remove"));
  ASSERT_TRUE(host.waitForCalls(3));  // list, delete, list again
  const auto deletes = secrets.callsOf("delete_secret");
  ASSERT_EQ(deletes.size(), 1u);
  // The missing delegate is sent as an explicit null, the same form in which the room listed it.
  EXPECT_EQ(deletes[0]->arguments()["json"], Json({{"id", "s2"}, {"delegated_to", nullptr}}));
  // The second list request has reached the room by now, but its answer may still be on the way.
  ASSERT_TRUE(waitUntilLoaded(keychain));
  EXPECT_TRUE(labelsOf(keychain).contains("No connectors found."));
}

TEST_F(KeychainTest, ADeleteUnderWayShowsProgressAndAFailedOneRestoresTheRow) {
  secrets.stored = std::vector<Json>{secret("s1", "GitHub", "agent-1")};
  // Makes the room refuse the deletion, while listing still works as usual.
  secrets.answers["delete_secret"] = std::make_shared<ErrorContent>("not allowed");
  auto* keychain = open(startClient());
  ASSERT_TRUE(waitUntilLoaded(keychain));
  // Kept for comparison: finding the same button after the failure shows that the row was restored
  // and not built anew.
  auto* button = keychain->deleteButton("s1");
  testing::click(button);
  ASSERT_TRUE(testing::pumpUntil([&] { return confirmationButton("Remove") != nullptr; }));
  testing::click(confirmationButton("Remove"));
  // Runs the continuation of the confirmed dialog, which marks the row busy and sends the request.
  async::drainMicrotasks();
  EXPECT_FALSE(button->isEnabled());  // busy before the room answers

  auto* toasts = studio::ToastHost::of(&window);
  // The toast is the sign that the refusal has arrived; until then the button stays disabled.
  ASSERT_TRUE(testing::pumpUntil([&] { return !toasts->toasts().empty(); }));
  EXPECT_TRUE(button->isEnabled());
  EXPECT_EQ(keychain->deleteButton("s1"), button);  // the same row, not reloaded
  EXPECT_EQ(secrets.callsOf("delete_secret")[0]->arguments()["json"],
            Json({{"id", "s1"}, {"delegated_to", "agent-1"}}));
  // A failed deletion does not list again, in contrast to a successful one, which makes a second
  // list request.
  EXPECT_EQ(secrets.callsOf("list_secrets").size(), 1u);
  const auto toastTexts = toasts->toasts()[0]->findChildren<QLabel*>();
  QStringList texts;
  for (auto* label : toastTexts) texts << label->text();
  EXPECT_TRUE(texts.contains("Unable to remove \"GitHub\"")) << texts.join("|").toStdString();
  EXPECT_TRUE(texts.contains("not allowed")) << texts.join("|").toStdString();
}

TEST_F(KeychainTest, AFailedListCanOnlyBeClosed) {
  secrets.answers["list_secrets"] = std::make_shared<ErrorContent>("no secrets here");
  auto* keychain = open(startClient());
  ASSERT_TRUE(testing::pumpUntil([&] { return keychain->state() == KeychainDialog::State::failed; }));
  EXPECT_TRUE(labelsOf(keychain).contains("Failed to load saved connections: no secrets here"));
  auto buttons = keychain->findChildren<QPushButton*>();
  // One button in all means that a failed list offers no retry and no row to delete.
  ASSERT_EQ(buttons.size(), 1);
  EXPECT_EQ(buttons[0]->text(), "Close");
  testing::click(buttons[0]);
  EXPECT_TRUE(testing::pumpUntil([&] { return closed.isDone(); }));
}

TEST(ConnectorConfirmation, NamesWhoAsksAndTheProvidersHost) {
  QWidget window;
  window.resize(800, 600);
  window.show();
  // Both answers are tried in the same window, so the second round starts while the first dialog
  // may still be among its descendants.
  for (const auto& [button, answer] : {std::pair{"Continue", true}, std::pair{"Cancel", false}}) {
    auto answered = studio::confirmConnectorAuthorization(&window, "Research Agent", "accounts.provider.example");
    Dialog* dialog = nullptr;
    for (auto* candidate : studio::findDescendants<Dialog>(&window)) {
      if (candidate->isOpen() && candidate->objectName() == "ConnectorConfirmation") dialog = candidate;  // the one before lingers until its deferred deletion
    }
    ASSERT_NE(dialog, nullptr);
    QStringList texts;
    for (auto* label : dialog->findChildren<QLabel*>()) texts << label->text();
    // The texts are joined so that the check does not depend on which label carries the sentence.
    EXPECT_TRUE(texts.join(" ").contains("Research Agent would like permission to use one of your accounts"));
    EXPECT_TRUE(texts.join(" ").contains("accounts.provider.example"));
    QPushButton* pressed = nullptr;
    for (auto* candidate : dialog->findChildren<QPushButton*>()) {
      if (candidate->text() == button) pressed = candidate;
    }
    ASSERT_NE(pressed, nullptr);
    testing::click(pressed);
    // Pressing a button settles the future: true for Continue and false for Cancel.
    EXPECT_EQ(testing::waitFor(answered), answer) << button;
  }
}

}  // namespace
}  // namespace tandrel
