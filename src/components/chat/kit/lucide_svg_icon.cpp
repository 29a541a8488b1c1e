/*
 * Finds icon SVGs by name, recolours their text and renders them, either through a QIcon engine or
 * in a small fixed-size widget. Both routes end in paintSvg, which takes the text from a
 * process-wide cache, puts the colour in and parses the result afresh for each paint. The first
 * lookup of a name settles its cached text, even when that is empty, so the application has to be
 * bound before icons are first asked for.
 */
#include "components/chat/kit/lucide_svg_icon.h"

#include "async/uncaught.h"
#include "components/ui/studio_theme.h"
#include "engine/app_binding.h"

#include <QFile>
#include <QHash>
#include <QIconEngine>
#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>

#include <memory>

namespace tandrel::chat {

namespace {

// The SVG text of each name, read once (empty when the file is missing).
const QByteArray& svgText(const QString& name) {
  static QHash<QString, QByteArray> texts;
  auto it = texts.find(name);
  if (it == texts.end()) {
    QByteArray text;
    const QString path = lucideSvgPath(name);
    if (QFile file(path); !path.isEmpty() && file.open(QIODevice::ReadOnly)) text = file.readAll();
    it = texts.insert(name, text);
  }
  // The reference points into the hash, where a later insert may move entries, so callers copy the
  // text or use it at once.
  return *it;
}

void paintSvg(QPainter& painter, const QRectF& rect, const QString& name, const QColor& color) {
  QByteArray text = svgText(name);
  if (text.isEmpty()) return;
  // HexRgb carries no alpha, so the colour's alpha is applied as painter opacity below: a
  // half-transparent colour on a painter at 0.5 draws at about 0.25.
  text.replace("currentColor", color.name(QColor::HexRgb).toLatin1());
  QSvgRenderer renderer(text);
  if (!renderer.isValid()) return;
  painter.save();
  painter.setOpacity(painter.opacity() * color.alphaF());
  renderer.render(&painter, rect);
  painter.restore();
}

class SvgIconEngine final : public QIconEngine {
public:
  SvgIconEngine(QString name, QColor color) : name_(std::move(name)), color_(std::move(color)) {}
  void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override {
    paintSvg(*painter, rect, name_, mode == QIcon::Disabled ? QColor(studio::colors::kMuted) : color_);
  }
  QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
    QPixmap pixmap(size);
    // A new QPixmap has undefined contents, so it is cleared before the icon is drawn over it.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    paint(&painter, QRect(QPoint(0, 0), size), mode, state);
    return pixmap;
  }
  [[nodiscard]] QIconEngine* clone() const override { return new SvgIconEngine(name_, color_); }

private:
  QString name_;
  QColor color_;
};

}  // namespace

QString lucideSvgPath(const QString& name) {
  if (!engine::isAppBound()) return {};
  return engine::assetPath(QStringLiteral("icons/lucide/%1.svg").arg(name));
}

bool hasLucideSvg(const QString& name) { return !svgText(name).isEmpty(); }

// The QIcon takes ownership of the engine.
QIcon lucideSvgIcon(const QString& name, const QColor& color) { return QIcon(new SvgIconEngine(name, color)); }

LucideSvgView::LucideSvgView(QString name, int iconPixels, int slotPixels, QWidget* parent)
    : QWidget(parent), name_(std::move(name)), iconPixels_(iconPixels), color_(studio::colors::kForeground) {
  setFixedSize(slotPixels, slotPixels);
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

void LucideSvgView::setName(const QString& name) {
  if (name == name_) return;
  name_ = name;
  update();
}

void LucideSvgView::setColor(const QColor& color) {
  if (color == color_) return;
  color_ = color;
  update();
}

void LucideSvgView::paintEvent(QPaintEvent*) {
  async::runGuarded([&] {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Dividing by 2.0 keeps the half pixel: a 15-pixel icon in a 24-pixel slot starts at 4.5.
    const QRectF box((width() - iconPixels_) / 2.0, (height() - iconPixels_) / 2.0, iconPixels_, iconPixels_);
    paintSvg(painter, box, name_, color_);
  }, "icon paint");
}

}  // namespace tandrel::chat
