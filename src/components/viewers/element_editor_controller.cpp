#include "components/viewers/element_editor_controller.h"

#include "async/uncaught.h"

#include <QEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QTextDocument>
#include <QWidget>

#include <cmath>
#include <utility>

namespace tandrel::studio {

EditFocusNode::EditFocusNode(KeyHandler keyHandler) : keyHandler_(std::move(keyHandler)) {}

EditFocusNode::~EditFocusNode() {
  if (editor_) editor_->removeEventFilter(this);
}

void EditFocusNode::attach(QWidget* editor) {
  if (editor_ == editor) return;
  if (editor_) editor_->removeEventFilter(this);
  editor_ = editor;
  if (!editor) return;
  editor->installEventFilter(this);
  // An editor that goes away takes the focus with it.
  connect(editor, &QObject::destroyed, this, [this, editor] {
    if (editor_ == editor || editor_.isNull()) setHasFocus(false);
  });
  if (focusRequested_) editor->setFocus(Qt::OtherFocusReason);
}

void EditFocusNode::requestFocus() {
  focusRequested_ = true;
  if (editor_) editor_->setFocus(Qt::OtherFocusReason);
  setHasFocus(true);
}

void EditFocusNode::unfocus() {
  focusRequested_ = false;
  if (editor_ && editor_->hasFocus()) editor_->clearFocus();
  setHasFocus(false);
}

bool EditFocusNode::eventFilter(QObject* watched, QEvent* event) {
  if (watched != editor_) return false;
  switch (event->type()) {
    case QEvent::FocusIn:
      setHasFocus(true);
      break;
    case QEvent::FocusOut: {
      // Another window or a popup taking the keyboard is no move of the
      // focus inside the page.
      const auto reason = static_cast<QFocusEvent*>(event)->reason();
      if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason) {
        focusRequested_ = false;
        setHasFocus(false);
      }
      break;
    }
    case QEvent::Hide:
      focusRequested_ = false;
      setHasFocus(false);
      break;
    case QEvent::KeyPress:
      if (keyHandler_) return keyHandler_(static_cast<QKeyEvent*>(event));
      break;
    default:
      break;
  }
  return false;
}

void EditFocusNode::setHasFocus(bool hasFocus) {
  if (hasFocus_ == hasFocus) return;
  hasFocus_ = hasFocus;
  async::runGuarded([this] { notifyListeners(); }, "EditFocusNode");
}

struct ElementEditorController::Edit {
  VornElementPtr element;
  std::string attribute;
  bool cancelled = false;
  bool done = false;
  Subscription focusSubscription;
};

ElementEditorController::ElementEditorController() = default;

ElementEditorController::~ElementEditorController() { dispose(); }

bool ElementEditorController::isEditing(const VornElement* element, const std::string& attribute) const {
  return editingElement_ && editingElement_.get() == element && editingAttribute_ == attribute;
}

void ElementEditorController::startEditing(const VornElementPtr& element, const std::string& attribute) {
  if (!element) return;
  const Json* value = element->getAttribute(attribute);
  const bool hasValue = value != nullptr && !value->is_null();
  auto text = std::make_unique<QTextDocument>();
  text->setPlainText(hasValue ? QString::fromStdString(json::textForm(*value)) : QString());
  selectAll_ = hasValue;
  currentText_ = text->toPlainText();
  editingElement_ = element;
  editingAttribute_ = attribute;

  auto edit = std::make_shared<Edit>();
  edit->element = element;
  edit->attribute = attribute;
  // The previous edit's node goes first, so its loss of focus commits
  // nothing into the new edit.
  if (edit_) edit_->focusSubscription.cancel();
  std::weak_ptr<bool> alive = alive_;
  std::weak_ptr<Edit> weakEdit = edit;
  focusNode_ = std::make_unique<EditFocusNode>([this, alive, weakEdit](QKeyEvent* event) {
    auto current = weakEdit.lock();
    return !alive.expired() && current && handleKey(current, event);
  });
  // Editors of the previous edit still show its text until they hear of
  // the new edit; the text goes once the event loop is back.
  auto previousText = std::exchange(textController_, std::move(text));
  edit_ = edit;
  focusNode_->requestFocus();
  edit->focusSubscription = focusNode_->addListener([this, alive, weakEdit] {
    if (auto current = weakEdit.lock(); current && !alive.expired()) onFocusChange(current);
  });
  notifyListeners();
  if (previousText) previousText.release()->deleteLater();
}

void ElementEditorController::dispose() {
  if (edit_) edit_->focusSubscription.cancel();
  edit_.reset();
  focusNode_.reset();
  editingElement_.reset();
  editingAttribute_.reset();
}

void ElementEditorController::endEdit() {
  if (!editingElement_ && !editingAttribute_) return;
  editingElement_.reset();
  editingAttribute_.reset();
  notifyListeners();
}

bool ElementEditorController::handleKey(const std::shared_ptr<Edit>& edit, QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Escape:
      // The field leaving edit mode takes the focus away; the cancelled edit
      // must not write what was typed then.
      edit->cancelled = true;
      endEdit();
      return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      if (edit == edit_ && focusNode_) focusNode_->unfocus();
      endEdit();
      // The edit is over; the line break is not typed into it.
      return true;
    default:
      return false;
  }
}

void ElementEditorController::onFocusChange(const std::shared_ptr<Edit>& edit) {
  if (edit != edit_ || !focusNode_ || focusNode_->hasFocus() || edit->done) return;
  edit->done = true;
  if (!edit->cancelled) {
    if (const auto value = committedValue(*edit->element, edit->attribute, currentText_)) {
      edit->element->setAttribute(edit->attribute, *value);
    }
  }
  endEdit();
}

std::optional<Json> ElementEditorController::committedValue(const VornElement& element,
                                                            const std::string& attribute, const QString& text) {
  const auto& type = element.type();
  if (!type.hasProperty(attribute)) return std::nullopt;
  const auto* value = dynamic_cast<const ValueProperty*>(&type.property(attribute));
  if (text.isEmpty()) {
    // Views read required strings as text; only optional ones may be cleared.
    if (value != nullptr && value->type() == SimpleValue::string && value->required()) return Json("");
    return Json(nullptr);
  }
  if (value == nullptr) return std::nullopt;
  switch (value->type()) {
    case SimpleValue::string:
      return Json(text.toStdString());
    case SimpleValue::number: {
      bool ok = false;
      const double number = text.trimmed().toDouble(&ok);
      // NaN and the infinities have no JSON form.
      if (!ok || !std::isfinite(number)) return std::nullopt;
      return Json(number);
    }
    case SimpleValue::boolean:
      if (text == QLatin1String("true")) return Json(true);
      if (text == QLatin1String("false")) return Json(false);
      return std::nullopt;
    case SimpleValue::nullValue:
      return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace tandrel::studio
