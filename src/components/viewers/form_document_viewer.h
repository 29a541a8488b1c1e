#pragma once

// A ".form" document shown as a card of labelled fields: the root's
// "title" and "description" head the card and each child element is one
// field ("input": a text input, "select": a choice among its "option"
// children). Nothing typed or chosen goes back into the document. A field
// of another tag, or an option without "text", shows an error in its place;
// the other fields still render. A root without children shows nothing.

#include "tandrel/documents/document.h"

#include <QWidget>

namespace tandrel::studio {

class ChangeNotifierBuilder;
class ElementViewColumn;

// One field element; it rebuilds when its element changes.
class FormDocumentField final : public QWidget {
public:
  explicit FormDocumentField(VornElementPtr element, QWidget* parent = nullptr);
  [[nodiscard]] const VornElementPtr& element() const { return element_; }
  // The shown field's editor (an input or a select), or the error text.
  [[nodiscard]] QWidget* content() const;
  [[nodiscard]] QString errorText() const;

private:
  [[nodiscard]] QWidget* build(QWidget* previous);

  VornElementPtr element_;
  ChangeNotifierBuilder* builder_;
};

class FormDocumentViewer final : public QWidget {
public:
  explicit FormDocumentViewer(VornDocumentPtr document, QWidget* parent = nullptr);
  ~FormDocumentViewer() override;

  [[nodiscard]] std::vector<FormDocumentField*> fields() const;
  // Whether the card is shown (a root with children).
  [[nodiscard]] bool showsCard() const;

private:
  VornDocumentPtr document_;
  ChangeNotifierBuilder* builder_;
};

}  // namespace tandrel::studio
