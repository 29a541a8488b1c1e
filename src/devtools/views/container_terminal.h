#pragma once

// ContainerTerminal: a terminal over a running exec session. The output the
// session kept is written to the emulator first and the live output after
// it, in the same turn of the event loop, so nothing is missed or shown
// twice; the bytes go to libvterm as they came (a character cut between two
// chunks arrives whole). Keys and pastes go to the session's input (once it
// closed, the session refuses them and nothing is shown); size changes go
// out through a ResizeForwarder, never once the session is closed. When the
// session ends with a status, the terminal stays with its last output; when
// it fails, "Terminal Session Ended" and the error take its place.
//
// The view never stops the session: its owner does.

#include "devtools/terminal_emulator.h"
#include "devtools/terminal_resize_forwarder.h"
#include "core/subscription.h"

#include <QWidget>

#include <memory>

class QLabel;
class QStackedLayout;

namespace tandrel {
class ExecSession;
}

namespace tandrel::devtools {

class TandrelTerminalView;

class ContainerTerminal final : public QWidget {
public:
  static constexpr int kPadding = 16;

  explicit ContainerTerminal(std::shared_ptr<ExecSession> session, QWidget* parent = nullptr);
  ~ContainerTerminal() override;

  [[nodiscard]] const std::shared_ptr<ExecSession>& session() const { return session_; }
  [[nodiscard]] TerminalEmulator& terminal() { return terminal_; }
  [[nodiscard]] TandrelTerminalView* view() const { return view_; }
  [[nodiscard]] bool hasEnded() const { return ended_; }
  // The error that ended the session, empty when it ended with a status.
  [[nodiscard]] const QString& errorText() const { return errorText_; }
  [[nodiscard]] QWidget* endedPanel() const { return endedPanel_; }

private:
  void onExit(bool failed, const QString& error);

  std::shared_ptr<ExecSession> session_;
  TerminalEmulator terminal_;
  ResizeForwarder forwarder_;
  Subscription output_;
  TandrelTerminalView* view_;
  QWidget* endedPanel_;
  QLabel* errorLabel_;
  QStackedLayout* stack_;
  bool ended_ = false;
  QString errorText_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace tandrel::devtools
