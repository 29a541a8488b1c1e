#pragma once

// An attribute of a document element shown as text, edited in place: a
// click gives the field the focus (a green border until the controller
// next changes), a double click opens the controller's edit of the
// attribute, and while that edit is open the field is a multi-line editor
// on the edit's text and focus node.

#include "components/viewers/element_editor_controller.h"
#include "core/subscription.h"
#include "tandrel/documents/document_node.h"

#include <QColor>
#include <QFont>
#include <QPointer>
#include <QWidget>

#include <string>

#include <QTextEdit>

namespace tandrel::studio {

struct ElementTextStyle {
  QFont font;
  QColor color;
  // A multiple of the font's pixel size.
  double lineHeight = 1.0;
};

class ElementTextField final : public QWidget {
public:
  ElementTextField(ElementEditorController& controller, VornElementPtr element, std::string attribute,
                   ElementTextStyle style, Qt::Alignment alignment, QWidget* parent = nullptr);
  ~ElementTextField() override;

  [[nodiscard]] const VornElementPtr& element() const { return element_; }
  [[nodiscard]] const std::string& attribute() const { return attribute_; }
  [[nodiscard]] bool isEditing() const { return editing_; }
  [[nodiscard]] bool showsFocus() const { return focused_; }
  // The text shown in display mode.
  [[nodiscard]] QString displayText() const;
  [[nodiscard]] QTextEdit* editor() const { return editor_; }

  [[nodiscard]] bool hasHeightForWidth() const override { return true; }
  [[nodiscard]] int heightForWidth(int width) const override;
  [[nodiscard]] QSize sizeHint() const override;
  [[nodiscard]] QSize minimumSizeHint() const override;

protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

private:
  void onControllerChanged();
  void showEditor();
  void hideEditor();
  void fitEditor();
  [[nodiscard]] double textHeight(double width) const;

  ElementEditorController& controller_;
  VornElementPtr element_;
  std::string attribute_;
  ElementTextStyle style_;
  Qt::Alignment alignment_;
  bool focused_ = false;
  bool editing_ = false;
  QPointer<QTextEdit> editor_;
  Subscription controllerSubscription_;
};

}  // namespace tandrel::studio
