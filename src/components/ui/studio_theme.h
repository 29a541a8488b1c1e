#pragma once

// The application's one look: dark only, near-black surfaces, near-white
// text, grey borders, a red destructive colour; inputs with a thin border and
// small rounded corners that turn lighter when focused.
//
// Views pick their look through dynamic properties that the style sheet
// matches, never through style sheets of their own:
// - text: `setTextStyle(label, "heading" | "title" | "muted" | "small" | "caption" | "code")`;
// - buttons: `setButtonVariant(button, "primary" | "secondary" | "outline" | "ghost" | "destructive")`,
//   `setButtonSize(button, "sm" | "icon" | "icon-sm" | "icon-lg")`;
// - surfaces: the "role" property ("card", "popover", "dialog", "sheet", "toast", "badge", "alert").

#include <QColor>
#include <QVariant>
#include <QString>

#include <chrono>

class QWidget;
class QPalette;

namespace tandrel::studio {

namespace colors {
inline constexpr const char* kBackground = "#09090b";
inline constexpr const char* kForeground = "#fafafa";
// Secondary text: descriptions, placeholders, captions.
inline constexpr const char* kMuted = "#a1a1aa";
// Quiet filled surfaces: secondary buttons, skeletons, selected rows.
inline constexpr const char* kMutedSurface = "#27272a";
inline constexpr const char* kBorder = "#27272a";
// Focus rings and the border of a focused input.
inline constexpr const char* kRing = "#71717a";
inline constexpr const char* kDestructive = "#ef4444";
// The fill of destructive buttons and badges.
inline constexpr const char* kDestructiveSurface = "#b91c1c";
// The highlight of a hovered or keyboard-highlighted entry (menus, lists).
inline constexpr const char* kAccent = "#27272a";
inline constexpr const char* kCard = "#0f0f11";
inline constexpr const char* kPopover = "#111113";
inline constexpr const char* kHover = "#1c1c1f";
inline constexpr const char* kSelection = "#3f3f46";
inline constexpr const char* kLink = "#60a5fa";
// Text on the primary (near-white) fill.
inline constexpr const char* kPrimaryForeground = "#18181b";
}  // namespace colors

// The same colours as QColor.
[[nodiscard]] inline QColor color(const char* name) { return QColor(name); }

// How long the kit's popovers take to close (the refocusing of inputs waits
// as long).
inline constexpr std::chrono::milliseconds kPopoverCloseDuration{200};

// The style sheet of the whole application.
[[nodiscard]] const QString& studioStyleSheet();
// The dark palette the style sheet is drawn over.
[[nodiscard]] QPalette studioPalette();
// Puts the theme on `root` and on the whole application: the palette, and the
// style sheet, which popovers, dialogs and toasts need as well. They are
// children of the window, beside the root (in the application the window is
// the host's, around the engine view), so a sheet on the root alone would
// leave them unstyled.
void applyStudioTheme(QWidget* root);

// Marks a button as one of the kit's variants.
void setButtonVariant(QWidget* button, const char* variant);
// A smaller button ("sm") or a square icon button ("icon" 32 × 32, "icon-sm" 24 × 24,
// "icon-lg" 40 × 40).
void setButtonSize(QWidget* button, const char* size);
// Gives a label one of the kit's text styles.
void setTextStyle(QWidget* label, const char* style);
// Sets a dynamic property the style sheet matches and re-polishes the widget,
// so a change after it was shown takes effect.
void setStyleProperty(QWidget* widget, const char* name, const QVariant& value);

}  // namespace tandrel::studio
