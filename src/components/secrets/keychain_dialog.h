#pragma once

// The keychain dialog: the secrets a room keeps for its connections to
// outside applications, which the user may remove. The list and the
// deletions go through the room's secrets service.
//
// While the list loads only a progress indicator shows (no dialog frame). A
// failed list shows "Keychain" with "Failed to load saved connections: " and
// the error, and "Close". A loaded list shows "Keychain", "If you connect
// this room to an external application, you can remove the connection from
// here.", a body of 760 × 420 in a dialog of at most 860 × 560, and "Close";
// the body is "No connectors found." or a table of "Name", "Delegated To"
// (or "N/A") and a delete button (40 %, 40 %, 20 % of the width).
//
// Deleting asks first ("Remove connection?"); then the row's button turns
// into a progress indicator while the room deletes the secret (with its
// delegated-to value when it has one), and the list is requested again. A
// failed delete shows a destructive toast and the row as it was.

#include "async/future.h"
#include "components/ui/badge.h"
#include "tandrel/services/secrets_client.h"

#include <QPointer>
#include <QVariant>
#include <QWidget>

#include <optional>
#include <vector>

class QPushButton;
class QStackedLayout;

namespace tandrel {
class RoomClient;
}

namespace tandrel::studio {

class Dialog;

class KeychainDialog final : public QWidget {
public:
  enum class State { loading, failed, loaded };

  // Opens the keychain of `room` over `context`'s window; completes when it
  // closes.
  static async::Future<QVariant> open(QWidget* context, RoomClient& room);

  KeychainDialog(RoomClient& room, Dialog* dialog);

  [[nodiscard]] State state() const { return state_; }
  // The secrets shown, in the service's order.
  [[nodiscard]] const std::vector<SecretInfo>& secrets() const { return secrets_; }
  // The delete button of the row of that secret, or null.
  [[nodiscard]] QPushButton* deleteButton(const std::string& secretId) const;
  [[nodiscard]] Card* card() const { return card_; }

  // Asks for the list (again).
  void reload();

protected:
  void mousePressEvent(QMouseEvent* event) override;

private:
  void showLoading();
  void showFailure(const std::exception_ptr& error);
  void showList();
  // Shows `card` centred with "Close" at its foot.
  void showCard(Card* card);
  void askToDelete(const SecretInfo& secret);
  void deleteSecret(const SecretInfo& secret);
  [[nodiscard]] QWidget* tableOf(const std::vector<SecretInfo>& secrets);

  RoomClient& room_;
  QPointer<Dialog> dialog_;
  QStackedLayout* stack_;
  QPointer<QWidget> page_;
  QPointer<Card> card_;
  State state_ = State::loading;
  std::vector<SecretInfo> secrets_;
  std::vector<std::pair<std::string, QPointer<QPushButton>>> buttons_;
  int request_ = 0;
};

}  // namespace tandrel::studio
