/*
 * Holds the style sheet and the palette beneath it, installs both on the application, and switches
 * the dynamic properties that the sheet's selectors test. The theme is applied first through
 * applyStudioTheme; from then on a widget changes its look through setStyleProperty, which the
 * three short setters call with a fixed property name. Property names and values are plain strings
 * that nothing checks: a value that no selector names leaves the widget with the general rule for
 * its type. Names used in the setters and in the sheet therefore have to change together.
 */
#include "components/ui/studio_theme.h"

#include <QApplication>
#include <QPalette>
#include <QStyle>
#include <QToolTip>
#include <QWidget>

namespace tandrel::studio {

// Rules combine by weight first and by order second. A ghost button of size "sm" takes its
// transparent fill from the variant rule and its 4px 12px padding from the size rule.
// `QPushButton:hover` and `QPushButton[variant="secondary"]` weigh the same, so the later variant
// rule wins even under the pointer; that is why the variants carry their own `:hover` rules.
// Moving a rule can change the look even when its text stays the same. Selectors also name the
// widget type, so one role value such as "title" applies to a QLabel but not to a QFrame.
const QString& studioStyleSheet() {
  // Built on the first call and shared afterwards, which makes returning a reference valid. The
  // colours are written out in the text, so editing a constant in `colors` does not reach the
  // sheet: a new border grey has to replace #27272a here as well as in kBorder. The same holds for
  // the code font's family name. The radio button's dot is a gradient rather than an image:
  // near-white up to 0.45 of the radius, dark from 0.55 on, and the short blend between them
  // softens its edge.
  static const QString sheet = QStringLiteral(R"(
QWidget { color: #fafafa; font-size: 14px; }
QLabel { background: transparent; }
QLabel[role="heading"] { font-size: 24px; font-weight: 700; }
QLabel[role="title"] { font-size: 18px; font-weight: 600; }
QLabel[role="caption"] { color: #a1a1aa; font-size: 12px; }
QLabel[role="muted"] { color: #a1a1aa; }
QLabel[role="small"] { font-size: 12px; }
QLabel[role="code"], QPlainTextEdit[role="code"] { font-family: "Source Code Pro"; font-size: 13px; }
QLabel[role="label"] { font-weight: 500; }
QLabel[role="error"] { color: #ef4444; font-size: 12px; }
QLabel[role="link"] { color: #60a5fa; }

QLineEdit, QPlainTextEdit, QTextEdit { background: #09090b; border: 1px solid #27272a; border-radius: 6px;
                                       padding: 6px 8px; selection-background-color: #3f3f46; }
QLineEdit:focus, QPlainTextEdit:focus, QTextEdit:focus { border: 1px solid #71717a; }
QLineEdit:disabled, QPlainTextEdit:disabled { color: #a1a1aa; }
QLineEdit[role="bare"] { border: none; padding: 0px; background: transparent; }
QFrame[role="input"] { background: #09090b; border: 1px solid #27272a; border-radius: 6px; }
QFrame[role="input"][focused="true"] { border: 1px solid #71717a; }

QPushButton, QToolButton { background: #fafafa; color: #18181b; border: 1px solid #fafafa; border-radius: 6px;
                           padding: 7px 16px; font-weight: 500; }
QPushButton:hover, QToolButton:hover { background: #e4e4e7; border-color: #e4e4e7; }
QPushButton:disabled, QToolButton:disabled { background: #a1a1aa; border-color: #a1a1aa; }
QPushButton[variant="secondary"], QToolButton[variant="secondary"] { background: #27272a; color: #fafafa; border-color: #27272a; }
QPushButton[variant="secondary"]:hover, QToolButton[variant="secondary"]:hover { background: #3f3f46; border-color: #3f3f46; }
QPushButton[variant="outline"], QToolButton[variant="outline"] { background: transparent; color: #fafafa; border: 1px solid #27272a; }
QPushButton[variant="outline"]:hover, QToolButton[variant="outline"]:hover { background: #27272a; }
QPushButton[variant="ghost"], QToolButton[variant="ghost"] { background: transparent; color: #fafafa; border: 1px solid transparent; }
QPushButton[variant="ghost"]:hover, QToolButton[variant="ghost"]:hover { background: #27272a; border-color: #27272a; }
QPushButton[variant="ghost"][highlighted="true"] { background: #27272a; border-color: #27272a; }
QPushButton[variant="ghost"][tone="destructive"] { color: #ef4444; }
QWidget[role="menu"] { background: transparent; }
QPushButton[variant="destructive"], QToolButton[variant="destructive"] { background: #b91c1c; color: #fafafa; border-color: #b91c1c; }
QPushButton[variant="destructive"]:hover, QToolButton[variant="destructive"]:hover { background: #dc2626; border-color: #dc2626; }
QPushButton[variant="outline"]:disabled, QPushButton[variant="ghost"]:disabled,
QPushButton[variant="secondary"]:disabled { color: #71717a; background: transparent; }
QPushButton[buttonSize="sm"], QToolButton[buttonSize="sm"] { padding: 4px 12px; font-size: 13px; }
QPushButton[buttonSize="icon"], QToolButton[buttonSize="icon"] { padding: 0px; min-width: 32px; max-width: 32px;
                                                     min-height: 32px; max-height: 32px; }
QPushButton[buttonSize="icon-lg"], QToolButton[buttonSize="icon-lg"] { padding: 0px; min-width: 40px; max-width: 40px;
                                                           min-height: 40px; max-height: 40px; }
QPushButton[buttonSize="icon-sm"], QToolButton[buttonSize="icon-sm"] { padding: 0px; min-width: 24px; max-width: 24px;
                                                           min-height: 24px; max-height: 24px; border-radius: 4px; }
QPushButton[buttonSize="menu-item"] { text-align: left; padding: 6px 8px; border-radius: 4px; font-weight: 400; }
QPushButton[buttonSize="menu-item"]:focus { background: #27272a; border-color: #27272a; }

QCheckBox, QRadioButton { background: transparent; spacing: 8px; }
QCheckBox::indicator, QRadioButton::indicator { width: 14px; height: 14px; border: 1px solid #71717a; background: #09090b; }
QCheckBox::indicator { border-radius: 3px; }
QRadioButton::indicator { border-radius: 7px; }
QCheckBox::indicator:checked { background: #fafafa; border-color: #fafafa; image: url(:/ui/checkbox_check.svg); }
QRadioButton::indicator:checked { border: 1px solid #fafafa;
  background: qradialgradient(cx: 0.5, cy: 0.5, radius: 0.5, fx: 0.5, fy: 0.5,
                              stop: 0 #fafafa, stop: 0.45 #fafafa, stop: 0.55 #09090b, stop: 1 #09090b); }

QScrollArea { border: none; background: transparent; }
QScrollBar:vertical { background: transparent; width: 10px; margin: 0px; }
QScrollBar:horizontal { background: transparent; height: 10px; margin: 0px; }
QScrollBar::handle { background: #3f3f46; border-radius: 4px; min-height: 24px; min-width: 24px; }
QScrollBar::add-line, QScrollBar::sub-line { width: 0px; height: 0px; }
QScrollBar::add-page, QScrollBar::sub-page { background: transparent; }

QListView, QTreeView, QTableView { background: #09090b; border: 1px solid #27272a; border-radius: 6px;
                                   selection-background-color: #27272a; selection-color: #fafafa; outline: none; }
QListView::item { padding: 6px 8px; border-radius: 4px; }
QListView::item:hover { background: #1c1c1f; }
QListView::item:selected { background: #27272a; color: #fafafa; }

QFrame[role="card"] { background: #0f0f11; border: 1px solid #27272a; border-radius: 8px; }
QFrame[role="popover"] { background: #111113; border: 1px solid #27272a; border-radius: 6px; }
QFrame[role="dialog"] { background: #09090b; border: 1px solid #27272a; border-radius: 8px; }
QFrame[role="dialog"][variant="alert"] { border: 1px solid #7f1d1d; }
QFrame[role="dialog"][variant="alert"] QLabel[role="title"] { color: #ef4444; }
QFrame[role="sheet"] { background: #09090b; border: 1px solid #27272a; }
QFrame[role="fill"] { background: transparent; border: none; }
QFrame[role="toast"] { background: #09090b; border: 1px solid #27272a; border-radius: 8px; }
QFrame[role="toast"][variant="destructive"] { background: #7f1d1d; border-color: #b91c1c; }
QFrame[role="tooltip"] { background: #fafafa; border: none; border-radius: 4px; }
QFrame[role="tooltip"] QLabel { color: #18181b; font-size: 12px; }
QFrame[role="separator"] { background: #27272a; border: none; min-height: 1px; max-height: 1px; }
QWidget[role="scrim"] { background: rgba(0, 0, 0, 160); }

QLabel[role="badge"] { background: #fafafa; color: #18181b; border: 1px solid #fafafa; border-radius: 6px;
                       padding: 1px 8px; font-size: 12px; font-weight: 600; }
QLabel[role="badge"][variant="secondary"] { background: #27272a; color: #fafafa; border-color: #27272a; }
QLabel[role="badge"][variant="outline"] { background: transparent; color: #fafafa; border-color: #27272a; }
QLabel[role="badge"][variant="destructive"] { background: #b91c1c; color: #fafafa; border-color: #b91c1c; }
QFrame[role="chip"] { background: #fafafa; border: 1px solid #fafafa; border-radius: 6px; }
QFrame[role="chip"] QLabel { color: #18181b; font-size: 12px; font-weight: 600; }

QFrame[role="alert"] { border: 1px solid #27272a; border-radius: 8px; }
QFrame[role="alert"][variant="destructive"] { border: 1px solid #ef4444; }
QFrame[role="alert"][variant="destructive"] QLabel { color: #ef4444; }
QProgressBar { border: none; background: #27272a; border-radius: 2px; max-height: 4px; }
QProgressBar::chunk { background: #fafafa; border-radius: 2px; }
)");
  return sheet;
}

// Covers what Qt paints from the palette rather than from a style sheet rule. Buttons and tooltips
// are inverted against the window: near-white fill with dark text, as in the sheet's plain button
// and its tooltip frame.
QPalette studioPalette() {
  QPalette palette;
  const QColor background(colors::kBackground), foreground(colors::kForeground), muted(colors::kMuted);
  // Each setColor call fills a single group, so all three are set in turn; an inactive window then
  // keeps the same colours as the active one.
  for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
    // Disabling changes only WindowText and Text, from near-white to the muted grey. Button and
    // ButtonText keep their colours, so the disabled look of buttons comes from the sheet's
    // `:disabled` rules.
    const bool disabled = group == QPalette::Disabled;
    palette.setColor(group, QPalette::Window, background);
    palette.setColor(group, QPalette::WindowText, disabled ? muted : foreground);
    palette.setColor(group, QPalette::Base, background);
    palette.setColor(group, QPalette::AlternateBase, QColor(colors::kCard));
    palette.setColor(group, QPalette::Text, disabled ? muted : foreground);
    palette.setColor(group, QPalette::PlaceholderText, muted);
    palette.setColor(group, QPalette::Button, foreground);
    palette.setColor(group, QPalette::ButtonText, QColor(colors::kPrimaryForeground));
    palette.setColor(group, QPalette::BrightText, foreground);
    palette.setColor(group, QPalette::Highlight, QColor(colors::kSelection));
    palette.setColor(group, QPalette::HighlightedText, foreground);
    palette.setColor(group, QPalette::ToolTipBase, foreground);
    palette.setColor(group, QPalette::ToolTipText, QColor(colors::kPrimaryForeground));
    palette.setColor(group, QPalette::Link, QColor(colors::kLink));
    palette.setColor(group, QPalette::LinkVisited, QColor(colors::kLink));
    // From here to Shadow are the shades styles use for bevels and frame edges; keeping them dark
    // avoids light 3D edges on the near-black surfaces.
    palette.setColor(group, QPalette::Light, QColor(colors::kSelection));
    palette.setColor(group, QPalette::Midlight, QColor(colors::kBorder));
    palette.setColor(group, QPalette::Mid, QColor(colors::kBorder));
    palette.setColor(group, QPalette::Dark, QColor(colors::kHover));
    palette.setColor(group, QPalette::Shadow, Qt::black);
  }
  return palette;
}

// `root` must not be null. Calling this again, for instance with another root, is fine: the
// palettes are set anew and the sheet stays as it is.
void applyStudioTheme(QWidget* root) {
  const QPalette palette = studioPalette();
  root->setPalette(palette);
  // Dark only: views made before they have a parent (popovers, dialogs)
  // start from the application's palette, overlays sit beside the root in
  // its window, and tooltips are windows of their own.
  QApplication::setPalette(palette);
  // QToolTip keeps a palette of its own for its text windows, so it is given the same one
  // explicitly.
  QToolTip::setPalette(palette);
  // Setting an application style sheet makes Qt restyle the existing widgets, which is costly, so
  // an identical sheet is not set twice. A different sheet that was there before is replaced, not
  // extended.
  if (qApp->styleSheet() != studioStyleSheet()) qApp->setStyleSheet(studioStyleSheet());
}

void setStyleProperty(QWidget* widget, const char* name, const QVariant& value) {
  // A property that was never set reads as an invalid QVariant, so the first real value passes
  // this test. Repeating the current value costs no restyling, which lets callers set it on every
  // state change.
  if (widget->property(name) == value) return;
  widget->setProperty(name, value);
  // Qt does not evaluate property selectors again when a dynamic property changes. Unpolishing
  // drops what was resolved for the old value and polishing resolves the rules anew, so a button
  // going from "outline" to "destructive" gets its red fill. The order matters, and only this
  // widget is polished, not its children.
  if (auto* style = widget->style()) {
    style->unpolish(widget);
    style->polish(widget);
  }
  // Schedules a repaint instead of painting at once, so several property changes in a row can
  // share one paint.
  widget->update();
}

// The C string turns into a QString inside the QVariant, so the equality test in setStyleProperty
// compares text, not pointers. "primary" has no rule of its own and shows the plain button rule.
void setButtonVariant(QWidget* button, const char* variant) { setStyleProperty(button, "variant", variant); }
// QWidget already has a real property called "size", so the selector needs a different name to
// test a dynamic one. The sheet also knows the value "menu-item", for left-aligned entries.
void setButtonSize(QWidget* button, const char* size) { setStyleProperty(button, "buttonSize", size); }
// Text styles share the "role" property with surfaces and badges, and a widget holds one role at a
// time: giving a badge label the style "muted" ends its badge look.
void setTextStyle(QWidget* label, const char* style) { setStyleProperty(label, "role", style); }

}  // namespace tandrel::studio
