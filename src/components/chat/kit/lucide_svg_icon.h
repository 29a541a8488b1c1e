#pragma once

// Icons drawn from the SVG files of the pinned icon set, found by name
// under the application's assets ("icons/lucide/<name>.svg"), in one
// colour (the files stroke in "currentColor"). A name whose file is
// missing, or no bound application, draws nothing.

#include <QColor>
#include <QIcon>
#include <QString>
#include <QWidget>

namespace tandrel::chat {

// The file's path for an icon name, or empty without a bound application.
[[nodiscard]] QString lucideSvgPath(const QString& name);
// Whether the icon's file can be drawn.
[[nodiscard]] bool hasLucideSvg(const QString& name);
// An icon that draws the SVG at every requested size.
[[nodiscard]] QIcon lucideSvgIcon(const QString& name, const QColor& color);

// A fixed-size slot with one icon centred in it.
class LucideSvgView final : public QWidget {
public:
  LucideSvgView(QString name, int iconPixels, int slotPixels, QWidget* parent = nullptr);
  [[nodiscard]] const QString& name() const { return name_; }
  void setName(const QString& name);
  void setColor(const QColor& color);
  [[nodiscard]] const QColor& color() const { return color_; }

protected:
  void paintEvent(QPaintEvent* event) override;

private:
  QString name_;
  int iconPixels_;
  QColor color_;
};

}  // namespace tandrel::chat
