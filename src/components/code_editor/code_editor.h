#pragma once

// The system's one code view and editor: a syntax-highlighted, multi-line
// editor in a monospaced face over a `CodeLineEditingController` that its
// owner creates and disposes. It fixes the font, the caret and selection
// colours and the size the control gets, and calls `onChanged` only when the
// text really changed (never for cursor or selection moves, nor for a
// change that leaves the text as it was).
//
// Without a controller it takes no space and accepts no input. A
// controller's control is shown by one editor at a time; the owner gives
// the editor another controller (or none) before disposing the one shown.
//
// Sizes: the control gets the editor's width less the padding's right inset
// and its height less the bottom inset; the left and top insets are inside
// the control, around its text.

#include "components/code_editor/code_highlight_theme.h"
#include "components/code_editor/code_line_editing_controller.h"
#include "components/code_editor/focus_node.h"

#include <QColor>
#include <QMargins>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QsciLexer;
class QsciScintilla;

namespace tandrel::studio {

// The family every caller names; the kit loads it as Source Code Pro.
inline constexpr const char* kCodeEditorFontFamily = "SourceCodePro";

struct CodeEditorStyle {
  std::optional<QColor> backgroundColor;
  std::optional<QColor> cursorColor;
  QString fontFamily = kCodeEditorFontFamily;
  double fontSize = 16;
  std::optional<QColor> textColor;
  CodeHighlightTheme codeTheme;
};

class CodeEditor final : public QWidget {
public:
  explicit CodeEditor(QWidget* parent = nullptr);
  ~CodeEditor() override;

  // Not owned. A different controller: the old one is let go first.
  void setController(CodeLineEditingController* controller);
  [[nodiscard]] CodeLineEditingController* controller() const { return control_ ? controller_ : nullptr; }
  void setEditorStyle(CodeEditorStyle style);
  [[nodiscard]] const CodeEditorStyle& editorStyle() const { return style_; }
  void setPadding(std::optional<QMargins> padding);
  void setReadOnly(bool readOnly);
  [[nodiscard]] bool isReadOnly() const { return readOnly_; }
  void setLineWrap(bool lineWrap);
  // Not owned; receives the control's key events first.
  void setFocusNode(FocusNode* focusNode);
  // A new callback fires only for changes made after it arrived.
  void setOnChanged(std::function<void(const QString& text)> onChanged);

  // The control shown now, or null.
  [[nodiscard]] QsciScintilla* control() const;
  // The mode of the "default" language of the style's theme.
  [[nodiscard]] std::optional<HighlightMode> mode() const;
  // The font of the text.
  [[nodiscard]] QFont textFont() const;
  // The caret colour: the style's cursor colour, else its text colour, else blue.
  [[nodiscard]] QColor caretColor() const;

  [[nodiscard]] QSize sizeHint() const override;
  [[nodiscard]] QSize minimumSizeHint() const override;

protected:
  void resizeEvent(QResizeEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  void attach();
  void detach();
  void applyStyle();
  void applyOptions();
  void layOutControl();
  void handleChanged();

  CodeLineEditingController* controller_ = nullptr;
  // Held as a widget (see PlatformCodeLineEditingController).
  QPointer<QWidget> control_;
  Subscription subscription_;
  std::optional<QString> lastText_;
  std::unique_ptr<QsciLexer> lexer_;
  CodeEditorStyle style_;
  std::optional<QMargins> padding_;
  bool readOnly_ = false;
  bool lineWrap_ = false;
  FocusNode* focusNode_ = nullptr;
  std::function<void(const QString&)> onChanged_;
};

}  // namespace tandrel::studio
