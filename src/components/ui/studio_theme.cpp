#include "components/ui/studio_theme.h"

#include <QPalette>
#include <QWidget>

namespace tandrel::studio {

const QString& studioStyleSheet() {
  static const QString sheet = QStringLiteral(R"(
QWidget { background: #09090b; color: #fafafa; font-size: 14px; }
QLabel { background: transparent; }
QLabel[role="heading"] { font-size: 24px; font-weight: 700; }
QLabel[role="title"] { font-size: 18px; font-weight: 600; }
QLabel[role="caption"] { color: #a1a1aa; font-size: 12px; }
QLabel[role="muted"] { color: #a1a1aa; }
QLineEdit { background: #09090b; border: 1px solid #27272a; border-radius: 6px; padding: 6px 8px; }
QLineEdit:focus { border: 1px solid #71717a; }
QPushButton { background: #fafafa; color: #18181b; border: 1px solid #fafafa; border-radius: 6px;
              padding: 7px 16px; font-weight: 500; }
QPushButton:hover { background: #e4e4e7; }
QPushButton[variant="outline"] { background: transparent; color: #fafafa; border: 1px solid #27272a; }
QPushButton[variant="outline"]:hover { background: #27272a; }
QFrame[role="card"] { background: #09090b; border: 1px solid #27272a; border-radius: 8px; }
QFrame[role="alert"] { border: 1px solid #27272a; border-radius: 8px; }
QFrame[role="alert"][variant="destructive"] { border: 1px solid #ef4444; }
QFrame[role="alert"][variant="destructive"] QLabel { color: #ef4444; }
QProgressBar { border: none; background: #27272a; border-radius: 2px; max-height: 4px; }
QProgressBar::chunk { background: #fafafa; border-radius: 2px; }
)");
  return sheet;
}

void applyStudioTheme(QWidget* root) {
  QPalette palette = root->palette();
  palette.setColor(QPalette::Window, QColor(colors::kBackground));
  palette.setColor(QPalette::WindowText, QColor(colors::kForeground));
  palette.setColor(QPalette::Base, QColor(colors::kBackground));
  palette.setColor(QPalette::Text, QColor(colors::kForeground));
  palette.setColor(QPalette::Button, QColor(colors::kForeground));
  palette.setColor(QPalette::ButtonText, QColor("#18181b"));
  root->setPalette(palette);
  root->setStyleSheet(studioStyleSheet());
}

void setButtonVariant(QWidget* button, const char* variant) { button->setProperty("variant", variant); }

}  // namespace tandrel::studio
