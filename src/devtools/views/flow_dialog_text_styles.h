#pragma once

// The text styles of the install dialogs, in Inter: a heading (weight 600,
// 15 px, line height 1.1) for titles and field labels, and a muted helper
// (weight 400, 14 px, line height 1.35) for secondary text. Phone layouts
// would use a compact variant; on the desktop it never applies.

#include <QColor>
#include <QFont>

class QLabel;

namespace tandrel::devtools {

inline constexpr const char* kFlowDialogFontFamily = "Inter";

struct FlowDialogTextStyle {
  QFont font;
  double lineHeight = 1;
  bool muted = false;
};

[[nodiscard]] bool usesCompactMobileDialogFormLayout();
[[nodiscard]] FlowDialogTextStyle flowDialogDesktopHeadingStyle();
[[nodiscard]] FlowDialogTextStyle flowDialogDesktopHelperStyle();
[[nodiscard]] FlowDialogTextStyle flowDialogContentTitleStyle();
[[nodiscard]] FlowDialogTextStyle flowDialogInputLabelStyle();
[[nodiscard]] FlowDialogTextStyle flowDialogSecondaryTextStyle();

// The style's font and colour (muted: the palette's placeholder colour) on
// `label`, and its line height on rich text.
void applyFlowDialogTextStyle(QLabel* label, const FlowDialogTextStyle& style);

}  // namespace tandrel::devtools
