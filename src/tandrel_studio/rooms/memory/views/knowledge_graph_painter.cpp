/*
 * Turns a graph and its node positions into drawable arrows, labels and header text, and paints
 * them along with single node pills. The KnowledgeGraphPainter constructor does the measuring,
 * eliding and colouring up front, so paint only reads stored results and can run for each frame.
 * Changed positions, fonts or theme therefore need a new painter. The pill functions stand apart
 * from the class and work out their colours and text at each call.
 */
#include "tandrel_studio/rooms/memory/views/knowledge_graph_painter.h"

#include "components/ui/studio_theme.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace tandrel::studio {

KnowledgeGraphTheme knowledgeGraphTheme() {
  // The studio's look is dark only; its primary fill is the near-white
  // foreground.
  return {true, color(colors::kForeground).rgba()};
}

// Starts from the application font, so the family follows it while size and weight are fixed here.
QFont knowledgeGraphBodyFont(int pixelSize, QFont::Weight weight) {
  QFont font = QGuiApplication::font();
  font.setPixelSize(pixelSize);
  font.setWeight(weight);
  return font;
}

KnowledgeGraphPainterInputs knowledgeGraphViewPainterInputs(bool showHeader, double canvasWidth, QString subtitle) {
  KnowledgeGraphPainterInputs inputs;
  inputs.labelBackgroundColor = qColorOf(knowledgeGraphLabelBackgroundColor(kKnowledgeGraphPaper));
  inputs.labelFont = knowledgeGraphBodyFont(10, QFont::Normal);
  inputs.theme = knowledgeGraphTheme();
  inputs.showHeader = showHeader;
  inputs.canvasWidth = canvasWidth;
  inputs.title = QStringLiteral("Knowledge Graph");
  inputs.subtitle = std::move(subtitle);
  inputs.titleFont = knowledgeGraphBodyFont(21, QFont::DemiBold);
  // Has to be set before the painter is built, because the constructor measures and elides the
  // title with this font.
  inputs.titleFont.setLetterSpacing(QFont::AbsoluteSpacing, 0.2);
  inputs.subtitleFont = knowledgeGraphBodyFont(12, QFont::Normal);
  inputs.subtitleColor = color(colors::kMuted);
  return inputs;
}

QString knowledgeGraphSubtitle(const std::string& memoryName,
                               const std::optional<std::vector<std::string>>& namespacePath, std::size_t nodes,
                               std::size_t relationships) {
  QStringList segments;
  if (namespacePath) {
    for (const auto& segment : *namespacePath) segments << QString::fromStdString(segment);
  }
  // An absent path and a present but empty one read the same. A path of "team" and "notes" shows
  // as team/notes.
  const QString where = segments.isEmpty() ? QStringLiteral("default namespace") : segments.join('/');
  return QString::fromStdString(memoryName) + " • " + where + " • " + QString::number(nodes) + " nodes • " +
         QString::number(relationships) + " relationships";
}

// The text is filled in last because chained arg calls search the whole string so far: a "%1"
// inside a name inserted earlier would be replaced by a later value. Escaping keeps "<" and "&"
// literal, and pre-wrap keeps the text's own spaces and line breaks.
QString knowledgeGraphColoredHtml(const QString& text, const QColor& color) {
  return QStringLiteral("<div align=\"center\" style=\"color: rgba(%1, %2, %3, %4); white-space: pre-wrap;\">%5</div>")
      .arg(color.red())
      .arg(color.green())
      .arg(color.blue())
      .arg(color.alphaF(), 0, 'f', 3)
      .arg(text.toHtmlEscaped());
}

KnowledgeGraphPainter::KnowledgeGraphPainter(const MemoryGraphData& graph, const KnowledgeGraphPositions& positions,
                                             KnowledgeGraphPainterInputs inputs)
    : inputs_(std::move(inputs)) {
  const QFontMetricsF labelMetrics(inputs_.labelFont);
  edges_.reserve(graph.edges.size());
  for (const auto& edge : graph.edges) {
    const auto source = positions.find(edge.sourceEntityId);
    const auto target = positions.find(edge.targetEntityId);
    // An edge without both end positions, or without a geometry, is dropped, so edges_ can be
    // shorter than graph.edges and their indexes need not match.
    if (source == positions.end() || target == positions.end()) continue;
    const auto geometry = knowledgeGraphEdgeGeometry(source->second, target->second, inputs_.nodeWidth);
    if (!geometry) continue;
    PaintedEdge painted;
    painted.geometry = *geometry;
    const QString type = QString::fromStdString(edge.relationshipType);
    painted.color = qColorOf(
        withAlpha(knowledgeGraphRelationshipColor(type, inputs_.theme.darkTones, inputs_.theme.tint), 255));
    // Elided before measuring, so the pill fits the text that is drawn rather than the full type.
    painted.label = labelMetrics.elidedText(type, Qt::ElideRight, kKnowledgeGraphLabelMaxWidth);
    const double textWidth = labelMetrics.horizontalAdvance(painted.label);
    const double textHeight = labelMetrics.height();
    // Leaves 8 units on each side and 4 above and below: a label of 60 by 14 gets a pill of 76 by
    // 22.
    painted.pill = QRectF(0, 0, textWidth + 16, textHeight + 8);
    painted.pill.moveCenter(geometry->labelCentre);
    QPolygonF outline({geometry->start, geometry->tip, geometry->left, geometry->right});
    // Paint skips an edge by this rectangle, so it must cover all that is drawn. The margin of 2
    // takes in half the 1.3 wide line and its antialiased rim.
    painted.bounds = outline.boundingRect().united(painted.pill).adjusted(-2, -2, 2, 2);
    edges_.push_back(std::move(painted));
  }
  // When the header is left out, title_ stays empty, which is what paintHeader tests.
  if (inputs_.showHeader && inputs_.headerHeight > 0 && !inputs_.title.isEmpty()) {
    const double width = std::max(0.0, inputs_.canvasWidth - 24);
    const QFontMetricsF titleMetrics(inputs_.titleFont);
    const QFontMetricsF subtitleMetrics(inputs_.subtitleFont);
    title_ = titleMetrics.elidedText(inputs_.title, Qt::ElideRight, width);
    subtitle_ = inputs_.subtitle.isEmpty() ? QString() : subtitleMetrics.elidedText(inputs_.subtitle, Qt::ElideRight, width);
    const double t = titleMetrics.height();
    const double s = subtitle_.isEmpty() ? 0 : subtitleMetrics.height();
    const double gap = subtitle_.isEmpty() ? 0 : 4;
    // Centres the block of lines in the band, and starts at 0 if it is taller than the band. With
    // a band of 60, a title of 26 and a subtitle of 14, the block is 44 high, so the title starts
    // at 8 and the subtitle at 38.
    const double top = std::max(0.0, (inputs_.headerHeight - (t + gap + s)) / 2);
    const double titleWidth = titleMetrics.horizontalAdvance(title_);
    titleRect_ = QRectF((inputs_.canvasWidth - titleWidth) / 2, top, titleWidth, t);
    if (!subtitle_.isEmpty()) {
      const double subtitleWidth = subtitleMetrics.horizontalAdvance(subtitle_);
      subtitleRect_ = QRectF((inputs_.canvasWidth - subtitleWidth) / 2, top + t + 4, subtitleWidth, s);
    }
  }
}

void KnowledgeGraphPainter::paint(QPainter& painter, const QRectF& exposed, double levelOfDetail) const {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, true);
  paintHeader(painter);
  // The first pill can speak for all, since their heights come from the same font. A pill 22 high
  // is dropped at scale 0.1 (2.2) and kept at 0.2 (4.4). The empty test comes first because
  // front() needs an element.
  const bool labels = edges_.empty() || edges_.front().pill.height() * levelOfDetail >= 3;
  for (const auto& edge : edges_) {
    if (!edge.bounds.intersects(exposed)) continue;
    painter.setPen(QPen(edge.color, 1.3));
    // The line ends at the head's base, not its tip, so the stroke's width does not blunt the
    // point.
    painter.drawLine(edge.geometry.start, edge.geometry.base);
    painter.setPen(Qt::NoPen);
    painter.setBrush(edge.color);
    const QPointF arrow[] = {edge.geometry.tip, edge.geometry.left, edge.geometry.right};
    painter.drawPolygon(arrow, 3);
    if (!labels) continue;
    // paintEdgeLabel fills the pill with whatever brush is current, so this has to come before the
    // call, after the arrowhead used the edge colour.
    painter.setBrush(inputs_.labelBackgroundColor);
    paintEdgeLabel(painter, edge, inputs_.labelFont);
  }
  painter.restore();
}

void KnowledgeGraphPainter::paintHeader(QPainter& painter) const {
  if (title_.isEmpty()) return;
  painter.setFont(inputs_.titleFont);
  painter.setPen(inputs_.titleColor);
  painter.drawText(titleRect_, Qt::AlignCenter | Qt::TextSingleLine, title_);
  if (subtitle_.isEmpty()) return;
  painter.setFont(inputs_.subtitleFont);
  painter.setPen(inputs_.subtitleColor);
  painter.drawText(subtitleRect_, Qt::AlignCenter | Qt::TextSingleLine, subtitle_);
}

void KnowledgeGraphPainter::paintEdgeLabel(QPainter& painter, const PaintedEdge& edge, const QFont& font) {
  painter.setPen(Qt::NoPen);
  const double radius = edge.pill.height() / 2;
  painter.drawRoundedRect(edge.pill, radius, radius);
  painter.setFont(font);
  painter.setPen(edge.color);
  painter.drawText(edge.pill, Qt::AlignCenter | Qt::TextSingleLine, edge.label);
}

Argb knowledgeGraphChipFill(const MemoryGraphNode& node, bool selected, bool hovered,
                            const KnowledgeGraphTheme& theme) {
  const Argb fill = selected ? kKnowledgeGraphSelectedFill
                             : knowledgeGraphNodeColor(QString::fromStdString(node.entityType), theme.darkTones,
                                                       theme.tint);
  // White is laid over whichever fill was chosen, a little less of it on a selected pill.
  return hovered ? blendOver(0xFFFFFFFF, selected ? 18 : 22, fill) : fill;
}

void paintKnowledgeGraphChip(QPainter& painter, const QRectF& box, const MemoryGraphNode& node, bool selected,
                             bool hovered, double horizontalPadding, const KnowledgeGraphTheme& theme) {
  // The text colour is picked from the fill without hover, so it cannot switch between tones as
  // the pointer enters and leaves.
  const Argb base = knowledgeGraphChipFill(node, selected, false, theme);
  const Argb fill = knowledgeGraphChipFill(node, selected, hovered, theme);
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, true);
  const double radius = box.height() / 2;
  if (selected) {
    painter.setPen(QPen(qColorOf(withAlpha(knowledgeGraphStrokeColor(theme.darkTones), 200)), 1.3));
  } else {
    painter.setPen(Qt::NoPen);
  }
  painter.setBrush(qColorOf(fill));
  // Half the 1.3 pen width: a stroke is centred on its path, so this keeps the border's outer edge
  // on the box. A box 30 high then has its radius cut from 15 to 14.35.
  const double inset = selected ? 0.65 : 0;
  painter.drawRoundedRect(box.adjusted(inset, inset, -inset, -inset), radius - inset, radius - inset);
  const QFont font = knowledgeGraphBodyFont(13, QFont::DemiBold);
  painter.setFont(font);
  painter.setPen(qColorOf(knowledgeGraphReadableTextColor(base)));
  const QRectF text = box.adjusted(horizontalPadding, 0, -horizontalPadding, 0);
  // Paddings wider than the box make the width negative, as 20 less twice 12 gives -4, so it is
  // held at 0.
  const QString name =
      QFontMetricsF(font).elidedText(QString::fromStdString(node.name), Qt::ElideRight, std::max(0.0, text.width()));
  painter.drawText(text, Qt::AlignCenter | Qt::TextSingleLine, name);
  painter.restore();
}

}  // namespace tandrel::studio
