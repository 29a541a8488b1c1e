/*
 * Builds the dialogs' text styles as plain values and puts them on labels. Titles and input labels
 * take the heading style and secondary text the helper style, so a change to either base reaches
 * all its users.
 */
#include "devtools/views/flow_dialog_text_styles.h"

#include <QLabel>
#include <QPalette>

namespace tandrel::devtools {
namespace {

QFont flowDialogFont(int pixels, QFont::Weight weight) {
  QFont font(QString::fromLatin1(kFlowDialogFontFamily));
  font.setPixelSize(pixels);
  font.setWeight(weight);
  return font;
}

}  // namespace

bool usesCompactMobileDialogFormLayout() { return false; }

FlowDialogTextStyle flowDialogDesktopHeadingStyle() { return {flowDialogFont(15, QFont::DemiBold), 1.1, false}; }

FlowDialogTextStyle flowDialogDesktopHelperStyle() { return {flowDialogFont(14, QFont::Normal), 1.35, true}; }

FlowDialogTextStyle flowDialogContentTitleStyle() { return flowDialogDesktopHeadingStyle(); }

FlowDialogTextStyle flowDialogInputLabelStyle() { return flowDialogDesktopHeadingStyle(); }

FlowDialogTextStyle flowDialogSecondaryTextStyle() { return flowDialogDesktopHelperStyle(); }

void applyFlowDialogTextStyle(QLabel* label, const FlowDialogTextStyle& style) {
  label->setFont(style.font);
  // The muted colour is read from the label's own palette at the time of this call. A style that
  // is not muted sets only the font and does not undo a muted one applied earlier.
  if (style.muted) {
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, palette.color(QPalette::PlaceholderText));
    label->setPalette(palette);
    label->setProperty("role", "muted");
  }
}

}  // namespace tandrel::devtools
