#pragma once

// A presentation document: a column of slides, each a 1200 × 900 canvas
// (black, with the "background" file filling it) laid out at that size and
// scaled as a whole to the width it is given. The slide's "title" and each
// child's "line" are edited in place; all fields of one presentation share
// one editor controller, so one title or line is edited at a time.

#include "components/viewers/element_editor_controller.h"
#include "tandrel/documents/document.h"

#include <QGraphicsView>
#include <QPointer>
#include <QWidget>

#include <memory>

class QGraphicsProxyWidget;

namespace tandrel {
class RoomClient;
}

namespace tandrel::studio {

class ChangeNotifierBuilder;
class ElementTextField;
class ElementViewColumn;

// One slide, scaled to its width (its height follows, 4 : 3 with the margin).
class PresentationSlide final : public QGraphicsView {
public:
  PresentationSlide(RoomClient* room, VornElementPtr slide, ElementEditorController& controller,
                    QWidget* parent = nullptr);
  ~PresentationSlide() override;

  void refresh();
  [[nodiscard]] const VornElementPtr& slide() const { return slide_; }
  [[nodiscard]] ElementTextField* titleField() const { return title_; }
  [[nodiscard]] std::vector<ElementTextField*> lineFields() const;
  // The canvas as laid out (1200 × 900) and the scale it is drawn at.
  [[nodiscard]] QWidget* canvas() const { return canvas_; }
  [[nodiscard]] double scale() const;
  [[nodiscard]] QWidget* background() const { return background_; }

  [[nodiscard]] bool hasHeightForWidth() const override { return true; }
  [[nodiscard]] int heightForWidth(int width) const override;
  [[nodiscard]] QSize sizeHint() const override;

protected:
  void resizeEvent(QResizeEvent* event) override;

private:
  RoomClient* room_;
  VornElementPtr slide_;
  ElementEditorController& controller_;
  QWidget* frame_;
  QWidget* canvas_;
  QGraphicsProxyWidget* proxy_;
  QPointer<QWidget> background_;
  ElementTextField* title_;
  ElementViewColumn* lines_;
};

class PresentationViewerElement final : public QWidget {
public:
  PresentationViewerElement(RoomClient* room, VornElementPtr root, QWidget* parent = nullptr);
  ~PresentationViewerElement() override;

  void refresh();
  [[nodiscard]] const VornElementPtr& element() const { return root_; }
  [[nodiscard]] ElementEditorController& controller() { return controller_; }
  [[nodiscard]] std::vector<PresentationSlide*> slides() const;

private:
  RoomClient* room_;
  VornElementPtr root_;
  ElementEditorController controller_;
  Subscription controllerSubscription_;
  ChangeNotifierBuilder* builder_;
};

class PresentationViewer final : public QWidget {
public:
  PresentationViewer(RoomClient* room, VornDocumentPtr document, QWidget* parent = nullptr);
  ~PresentationViewer() override;

  [[nodiscard]] PresentationViewerElement* rootView() const;

private:
  RoomClient* room_;
  VornDocumentPtr document_;
  ChangeNotifierBuilder* builder_;
};

}  // namespace tandrel::studio
