#pragma once

// The controller behind every code editor: it owns the platform's editing
// control (a QScintilla editor, with its text, selection and undo history)
// and notifies its listeners, in registration order, on every change the
// control reports: edits, selection and cursor moves alike. The screen that
// shows an editor creates its controller, reads and writes it, and disposes
// it; `CodeEditor` only listens to it and shows its control.

#include "core/change_emitter.h"
#include "core/subscription.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <memory>

class QsciScintilla;

namespace tandrel::studio {

// The initial text of a controller.
struct CodeLines {
  QString text;
  [[nodiscard]] static CodeLines fromText(QString text) { return {std::move(text)}; }
};

// Offsets into the text (UTF-16 code units); collapsed when equal.
struct CodeSelection {
  int start = 0;
  int end = 0;
  friend bool operator==(const CodeSelection&, const CodeSelection&) = default;
};

// The adapter over the platform control: text, selection, change listeners
// and disposal, nothing else.
class PlatformCodeLineEditingController final : public ChangeEmitter {
public:
  PlatformCodeLineEditingController();
  ~PlatformCodeLineEditingController() override;

  [[nodiscard]] QString text() const;
  void setText(const QString& text);
  [[nodiscard]] CodeSelection selection() const;
  void setSelection(CodeSelection selection);
  // The control; null once disposed.
  [[nodiscard]] QsciScintilla* control() const;
  void dispose();

private:
  // Held as a widget: the pointer is read while the control's own
  // destruction is under way, when it is a QsciScintilla no more.
  QPointer<QWidget> control_;
  bool replacing_ = false;
};

class CodeLineEditingController final : public ChangeEmitter {
public:
  explicit CodeLineEditingController(CodeLines lines = {});
  [[nodiscard]] static std::unique_ptr<CodeLineEditingController> fromText(QString text) {
    return std::make_unique<CodeLineEditingController>(CodeLines::fromText(std::move(text)));
  }
  ~CodeLineEditingController() override;

  [[nodiscard]] QString text() const;
  // Replaces the control's text (its listeners see the change).
  void setText(const QString& text);
  [[nodiscard]] CodeSelection selection() const;
  void setSelection(CodeSelection selection);
  // The text between the selection's ends, both clamped to the text; empty
  // for a collapsed selection or a negative offset.
  [[nodiscard]] QString selectedText() const;

  [[nodiscard]] PlatformCodeLineEditingController& platform() { return *platform_; }
  [[nodiscard]] bool isDisposed() const { return disposed_; }
  // Stops listening to the control and disposes it; the controller never
  // notifies again.
  void dispose();

private:
  void handleDelegateChange();

  std::unique_ptr<PlatformCodeLineEditingController> platform_;
  Subscription delegateSubscription_;
  bool disposed_ = false;
};

// `selectedText`'s rule on a given text and selection.
[[nodiscard]] QString selectedTextOf(const QString& text, CodeSelection selection);

}  // namespace tandrel::studio
