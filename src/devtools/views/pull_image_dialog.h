#pragma once

// "Pull an Image": an image tag and the registry credentials to pull it
// with. "Pull Image" checks the form ("image tag is required"), then pulls
// with exactly the credentials the editor shows; success closes the dialog,
// a failure replaces the form with its text and "Back", which shows a fresh
// form whose editor starts empty, and so does the list that is sent. No
// credential reaches a log, and a failure's text never shows a password.

#include "async/future.h"
#include "tandrel/services/containers_records.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

class QLabel;
class QPushButton;
class QStackedLayout;

namespace tandrel {
class RoomClient;
}

namespace tandrel::studio {
class Form;
}

namespace tandrel::devtools {

class DockerSecretsEditor;

// The dialog's body (1000 × 650) with its action row.
class PullImage final : public QWidget {
public:
  explicit PullImage(RoomClient& room, QWidget* parent = nullptr);
  ~PullImage() override;

  // As tall as asked whatever it shows (the form or a one-line error).
  [[nodiscard]] QSize sizeHint() const override { return {1000, 650}; }
  [[nodiscard]] bool hasHeightForWidth() const override { return false; }

  [[nodiscard]] bool isPulling() const { return pulling_; }
  // The credentials a pull sends now.
  [[nodiscard]] const std::vector<DockerSecret>& credentials() const { return credentials_; }
  [[nodiscard]] studio::Form* form() const { return form_; }
  [[nodiscard]] DockerSecretsEditor* editor() const { return editor_; }
  [[nodiscard]] QPushButton* pullButton() const { return pull_; }
  [[nodiscard]] QPushButton* backButton() const { return back_; }
  [[nodiscard]] QLabel* errorLabel() const { return error_; }
  [[nodiscard]] bool showsError() const;

  void pull();
  void back();

private:
  void showForm();
  void showPulling();

  RoomClient& room_;
  std::vector<DockerSecret> credentials_;
  bool pulling_ = false;
  QStackedLayout* pages_;
  QWidget* formPage_;
  QPointer<QWidget> formScroll_;
  QWidget* errorPage_;
  QLabel* error_;
  QPushButton* back_;
  studio::Form* form_ = nullptr;
  DockerSecretsEditor* editor_ = nullptr;
  QWidget* spinnerSlot_;
  QWidget* spinner_;
  QPushButton* pull_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// Opens "Pull an Image" (1000 × 750); true once an image was pulled, false
// when dismissed.
async::Future<bool> openPullImage(QWidget* context, RoomClient& room);
// The console's "Pull Image" button: opens the dialog, then `onPulled`
// after a pull.
[[nodiscard]] QPushButton* pullImageButton(RoomClient& room, std::function<void()> onPulled);

}  // namespace tandrel::devtools
