/*
 * Joins an exec session to a terminal emulator and the view that draws it. Session output is
 * written to the emulator, first the chunks already received and then the live stream. In the
 * other direction, bytes the emulator emits go to the session's write(), and size changes pass
 * through forwarder_ to its resize(). When the exit code future fails, the stack swaps the
 * terminal for a panel with the error.
 */
#include "devtools/views/container_terminal.h"

#include "components/ui/studio_theme.h"
#include "core/errors.h"
#include "core/logging.h"
#include "devtools/views/terminal_view.h"
#include "tandrel/services/exec_session.h"

#include <QLabel>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace tandrel::devtools {
namespace {

const Logger& terminalLogger() {
  static const Logger logger("tandrel.devtools.terminal");
  return logger;
}

}  // namespace

ContainerTerminal::ContainerTerminal(std::shared_ptr<ExecSession> session, QWidget* parent)
    : QWidget(parent),
      session_(std::move(session)),
      terminal_(80, 24, TerminalTheme::palette()),
      forwarder_([weak = std::weak_ptr<ExecSession>(session_)](int width, int height) {
        // A resize can come out of the queue after the session has closed or been released; it is
        // then dropped.
        auto session = weak.lock();
        if (!session || session->isClosed() || session->isInputClosed()) return;
        session->resize(width, height).ignore();
      }),
      view_(new TandrelTerminalView(terminal_, true, QMargins(kPadding, kPadding, kPadding, kPadding))),
      endedPanel_(new QWidget),
      errorLabel_(new QLabel),
      stack_(new QStackedLayout) {
  setObjectName(QStringLiteral("ContainerTerminal"));
  terminal_.onResize = [this](int columns, int rows) { forwarder_.queue(columns, rows); };
  terminal_.onOutput = [weak = std::weak_ptr<ExecSession>(session_)](const QByteArray& bytes) {
    // Refused by a closed session; nothing to show for it.
    if (auto session = weak.lock()) session->write(bytes).ignore();
  };

  auto* title = new QLabel(tr("Terminal Session Ended"));
  title->setObjectName(QStringLiteral("TerminalSessionEnded"));
  studio::setTextStyle(title, "title");
  title->setAlignment(Qt::AlignCenter);
  errorLabel_->setObjectName(QStringLiteral("TerminalSessionError"));
  errorLabel_->setAlignment(Qt::AlignCenter);
  errorLabel_->setWordWrap(true);
  errorLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  errorLabel_->setProperty("role", "error");
  auto* ended = new QVBoxLayout(endedPanel_);
  ended->addStretch(1);
  ended->addWidget(title);
  ended->addSpacing(8);
  ended->addWidget(errorLabel_);
  ended->addStretch(1);

  stack_->addWidget(view_);
  stack_->addWidget(endedPanel_);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addLayout(stack_);

  // The replay and the subscription in one step: no chunk can come between.
  for (const QByteArray& chunk : session_->outputChunks()) terminal_.write(chunk);
  output_ = session_->standardOutput().listen(
      [this](const QByteArray& chunk) { terminal_.write(chunk); },
      [](std::exception_ptr error) {
        terminalLogger().fine("terminal output decode error: " + describeError(error));
      });

  session_->exitCode().listen([this, alive = std::weak_ptr<bool>(alive_)](const async::Future<std::int64_t>& exit) {
    // Nothing cancels this listener, so it may run after the widget is gone.
    if (alive.expired()) return;
    if (exit.hasError()) {
      onExit(true, QString::fromStdString(failureTextForm(exit.error())));
    } else {
      onExit(false, {});
    }
  });
}

ContainerTerminal::~ContainerTerminal() {
  alive_.reset();
  output_.cancel();
  // onResize captures this, so both callbacks are cleared before the view is torn down and can no
  // longer reach a half-destroyed widget.
  terminal_.onResize = nullptr;
  terminal_.onOutput = nullptr;
  // The view reads the emulator, which goes before the children do.
  delete view_;
}

void ContainerTerminal::onExit(bool failed, const QString& error) {
  ended_ = true;
  // An exit code of any value counts as an ending without failure, so the terminal's last output
  // stays in view; the panel is for a session that failed.
  if (!failed) return;
  errorText_ = error;
  errorLabel_->setText(error);
  stack_->setCurrentWidget(endedPanel_);
}

}  // namespace tandrel::devtools
