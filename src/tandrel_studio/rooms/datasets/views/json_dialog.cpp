/*
 * Shows a JSON value as text in a dialog, inside a scroll area that other dialogs can use for
 * their own bodies.
 */
#include "tandrel_studio/rooms/datasets/views/json_dialog.h"

#include "components/ui/dialog.h"
#include "components/ui/studio_fonts.h"
#include "tandrel_studio/rooms/datasets/json_value_text.h"

#include <QLabel>

namespace tandrel::studio {

DialogScrollArea::DialogScrollArea(QWidget* content, QSize preferred, QWidget* parent)
    : QScrollArea(parent),
      preferred_(preferred) {
  // The scroll area owns the content from here on and deletes it with itself.
  setWidget(content);
  setWidgetResizable(true);
  setFrameShape(QFrame::NoFrame);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

async::Future<QVariant> showJsonDialog(QWidget* context, const QString& title, const Json& value) {
  auto* dialog = new Dialog(context);
  dialog->setObjectName(QStringLiteral("JsonDialog"));
  dialog->setTitle(title);
  auto* text = new QLabel(jsonValueToString(value));
  text->setObjectName(QStringLiteral("JsonDialogText"));
  text->setFont(codeFont(13));
  // Without this, a string in the value that looks like HTML would be rendered instead of shown.
  text->setTextFormat(Qt::PlainText);
  text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  dialog->setBody(new DialogScrollArea(text, QSize(640, 520)));
  // 688 wide: the body's preferred 640 plus 48 around it.
  dialog->setExtent(640 + 48);
  return dialog->open();
}

}  // namespace tandrel::studio
