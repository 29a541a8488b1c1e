/*
 * Masks a line edit and adds a trailing eye action whose checked state switches between hidden and
 * plain text.
 */
#include "tandrel_studio/accounts/masked_input.h"

#include "components/ui/glyph_icon.h"
#include "components/ui/studio_fonts.h"

#include <QAction>
#include <QLineEdit>
#include <QToolButton>

namespace tandrel::studio {

QToolButton* maskWithRevealToggle(QLineEdit* input) {
  input->setEchoMode(QLineEdit::Password);
  auto* action = input->addAction(glyphIcon(icons::kEye), QLineEdit::TrailingPosition);
  action->setCheckable(true);
  action->setToolTip(QStringLiteral("Show"));
  QObject::connect(action, &QAction::toggled, input, [input, action](bool shown) {
    input->setEchoMode(shown ? QLineEdit::Normal : QLineEdit::Password);
    action->setToolTip(shown ? QStringLiteral("Hide") : QStringLiteral("Show"));
  });
  // Qt creates the button for the action internally, so it is found among the input's children by
  // its default action. The result is null if none matches, so callers must check it.
  QToolButton* toggle = nullptr;
  for (auto* button : input->findChildren<QToolButton*>()) {
    if (button->defaultAction() == action) toggle = button;
  }
  if (toggle) {
    toggle->setObjectName(QStringLiteral("RevealToggle"));
    toggle->setCursor(Qt::PointingHandCursor);
  }
  return toggle;
}

}  // namespace tandrel::studio
