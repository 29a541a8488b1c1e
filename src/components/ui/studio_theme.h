#pragma once

// The application's one look: dark only, near-black surfaces, near-white
// text, grey borders, a red destructive colour; inputs with a thin border and
// small rounded corners that turn lighter when focused.

#include <QString>

class QWidget;

namespace tandrel::studio {

namespace colors {
inline constexpr const char* kBackground = "#09090b";
inline constexpr const char* kForeground = "#fafafa";
inline constexpr const char* kMuted = "#a1a1aa";
inline constexpr const char* kBorder = "#27272a";
inline constexpr const char* kDestructive = "#ef4444";
}  // namespace colors

// The style sheet of the whole application.
[[nodiscard]] const QString& studioStyleSheet();
// Puts the theme on `root` (its style sheet and palette).
void applyStudioTheme(QWidget* root);

// Marks a button as one of the kit's variants ("primary", "outline").
void setButtonVariant(QWidget* button, const char* variant);

}  // namespace tandrel::studio
