#pragma once

// The single open in-place edit of one attribute of one document element.
//
// `startEditing` opens an edit: a text document holding the attribute's
// current text (all of it selected when it had a value) and a focus node
// that the editing field attaches its editor to. When the node loses the
// focus, the typed text is converted to the attribute's declared type and
// written into the synchronized document, and the edit ends. Escape ends
// the edit without writing anything; Enter takes the focus away (so the
// text is written) and ends the edit.
//
// Conversions: an empty text clears the attribute (null; a required string
// attribute gets "" instead, since views rely on it holding a string);
// strings are written as typed; numbers must be finite; booleans are
// exactly "true" or "false"; anything else, or an attribute the element's
// type does not declare, writes nothing.
//
// Listeners are told after every change of the open edit.

#include "core/change_emitter.h"
#include "core/json.h"
#include "tandrel/documents/document_node.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <string>

class QKeyEvent;
class QTextDocument;
class QWidget;

namespace tandrel::studio {

// The focus of one edit: the editor that an editing field attaches to it,
// whether that editor has the focus, and the edit's key handler. Listeners
// hear of every change of the focus.
class EditFocusNode final : public QObject, public ChangeEmitter {
public:
  // True: the key is consumed.
  using KeyHandler = std::function<bool(QKeyEvent* event)>;

  explicit EditFocusNode(KeyHandler keyHandler);
  ~EditFocusNode() override;

  // The editor that takes the focus for this node; a focus requested
  // before it is attached is given to it then.
  void attach(QWidget* editor);
  [[nodiscard]] QWidget* editor() const { return editor_; }
  void requestFocus();
  // Takes the focus away from the editor.
  void unfocus();
  [[nodiscard]] bool hasFocus() const { return hasFocus_; }

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  void setHasFocus(bool hasFocus);

  KeyHandler keyHandler_;
  QPointer<QWidget> editor_;
  bool hasFocus_ = false;
  bool focusRequested_ = false;
};

class ElementEditorController final : public ChangeEmitter {
public:
  ElementEditorController();
  ~ElementEditorController() override;
  ElementEditorController(const ElementEditorController&) = delete;
  ElementEditorController& operator=(const ElementEditorController&) = delete;

  void startEditing(const VornElementPtr& element, const std::string& attribute);
  // Drops the listeners and the current edit's focus node.
  void dispose();

  [[nodiscard]] const VornElementPtr& editingElement() const { return editingElement_; }
  [[nodiscard]] const std::optional<std::string>& editingAttribute() const { return editingAttribute_; }
  [[nodiscard]] EditFocusNode* focusNode() const { return focusNode_.get(); }
  [[nodiscard]] QTextDocument* textController() const { return textController_.get(); }
  // Whether the editor should select all of the text when it attaches.
  [[nodiscard]] bool selectsAllText() const { return selectAll_; }
  [[nodiscard]] const QString& currentText() const { return currentText_; }
  // Views that build their own input store every edited text here.
  void setCurrentText(QString text) { currentText_ = std::move(text); }
  [[nodiscard]] bool isEditing(const VornElement* element, const std::string& attribute) const;

  // The value the commit writes for `text` into `attribute` of `element`'s
  // type, or none when nothing is written.
  [[nodiscard]] static std::optional<Json> committedValue(const VornElement& element, const std::string& attribute,
                                                          const QString& text);

private:
  struct Edit;

  void endEdit();
  bool handleKey(const std::shared_ptr<Edit>& edit, QKeyEvent* event);
  void onFocusChange(const std::shared_ptr<Edit>& edit);

  VornElementPtr editingElement_;
  std::optional<std::string> editingAttribute_;
  std::unique_ptr<EditFocusNode> focusNode_;
  std::unique_ptr<QTextDocument> textController_;
  std::shared_ptr<Edit> edit_;
  QString currentText_;
  bool selectAll_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace tandrel::studio
