/*
 * Edits a text map through rows_, a vector of pairs rather than a map, so two rows may share a key
 * while one is still being typed. Field edits write into rows_ by index and report; adding or
 * removing a row also rebuilds the widgets through the frame. The map is made from the rows afresh
 * for each report and is not kept here.
 */
#include "tandrel_studio/accounts/services/map_editor.h"

#include "components/ui/studio_theme.h"
#include "tandrel_studio/accounts/services/mini_frame.h"

#include <QAbstractTextDocumentLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextDocument>
#include <QVBoxLayout>

namespace tandrel::studio {
namespace {

// Index 0 with "Key" gives "MapRow0Key".
QString mapRowName(int index, const char* part) { return QStringLiteral("MapRow%1%2").arg(index).arg(QLatin1String(part)); }

// A value as tall as its lines (the plain layout measures the document in
// lines), over whatever frame and padding the style gives it.
class MapValueEdit final : public QPlainTextEdit {
public:
  explicit MapValueEdit(const QString& text) : QPlainTextEdit(text) {
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Without wrapping, the line count depends on the text alone and not on the width, so the
    // height needs no refit when the editor is resized sideways.
    setLineWrapMode(QPlainTextEdit::NoWrap);
    setTabChangesFocus(true);
    connect(this, &QPlainTextEdit::textChanged, this, [this] { fit(); });
    fit();
  }

protected:
  void showEvent(QShowEvent* event) override {
    // The first fit ran before the widget was visible and used an estimate; now the real frame and
    // padding can be measured.
    QPlainTextEdit::showEvent(event);
    fit();
  }

private:
  void fit() {
    const int lines = std::max(1, int(document()->documentLayout()->documentSize().height()));
    // Chrome is what the widget adds around its viewport. Before it is shown that is estimated: a
    // frame width of 1 gives 2 * 1 + 16 = 18.
    const int chrome = isVisible() ? height() - viewport()->height() : 2 * frameWidth() + 16;
    // Three lines at a spacing of 17, a document margin of 4 and a chrome of 18 need 51 + 8 + 18 =
    // 77 pixels.
    const int needed = lines * fontMetrics().lineSpacing() + int(document()->documentMargin() * 2) + chrome;
    // The minimum is checked too, since a height that merely happens to match is not yet fixed.
    if (height() != needed || minimumHeight() != needed) setFixedHeight(needed);
  }
};

}  // namespace

// Rows a=1, b=2, a=3 report a as 3, so the map can hold fewer entries than there are rows.
TextMap mapEditorValue(const std::vector<std::pair<std::string, std::string>>& rows) {
  TextMap map;
  for (const auto& [key, value] : rows) map.set(key, value);
  return map;
}

MapEditor::MapEditor(MapEditorParams params, QWidget* parent)
    : QWidget(parent), params_(std::move(params)), add_(frameAddButton()) {
  setObjectName(QStringLiteral("MapEditor"));
  // Filled before the frame is made, because its constructor already builds the rows.
  for (const auto& entry : params_.map) rows_.push_back(entry);
  params_.map = TextMap();
  connect(add_, &QPushButton::clicked, this, [this] {
    rows_.emplace_back();
    frame_->rebuildContent();
    emitMap();
  });
  frame_ = new MiniFrame({params_.title, [this] { return buildRows(); }, add_, std::nullopt});
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(frame_);
}

QWidget* MapEditor::buildRows() {
  auto* box = new QWidget;
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(8);
  if (rows_.empty()) {
    auto* empty = new QLabel(QStringLiteral("No entries."));
    setTextStyle(empty, "muted");
    column->addWidget(empty);
    return box;
  }
  for (int index = 0; index < int(rows_.size()); ++index) {
    const auto& [key, value] = rows_[std::size_t(index)];
    auto* line = new QHBoxLayout;
    line->setSpacing(8);
    auto* keyField = new QLineEdit(QString::fromStdString(key));
    keyField->setObjectName(mapRowName(index, "Key"));
    keyField->setPlaceholderText(QStringLiteral("NAME"));
    auto* valueField = new MapValueEdit(QString::fromStdString(value));
    valueField->setObjectName(mapRowName(index, "Value"));
    valueField->setPlaceholderText(QStringLiteral("value"));
    auto* remove = frameRemoveButton();
    remove->setObjectName(mapRowName(index, "Remove"));
    connect(keyField, &QLineEdit::textEdited, this, [this, index](const QString& text) {
      rows_[std::size_t(index)].first = text.toStdString();
      emitMap();
    });
    connect(valueField, &QPlainTextEdit::textChanged, this, [this, index, valueField] {
      const std::string text = valueField->toPlainText().toStdString();
      // textChanged also fires for changes that leave the text the same, such as formatting; this
      // keeps them from being reported.
      if (rows_[std::size_t(index)].second == text) return;
      rows_[std::size_t(index)].second = text;
      emitMap();
    });
    connect(remove, &QPushButton::clicked, this, [this, index] {
      // Later rows move down by one, so the rebuild must follow to renew the indexes the handlers
      // captured.
      rows_.erase(rows_.begin() + index);
      frame_->rebuildContent();
      emitMap();
    });
    // Top alignment keeps the key and the remove button beside the first line as the value grows.
    line->addWidget(keyField, 2, Qt::AlignTop);
    line->addWidget(valueField, 3, Qt::AlignTop);
    line->addWidget(remove, 0, Qt::AlignTop);
    column->addLayout(line);
  }
  return box;
}

void MapEditor::emitMap() {
  if (params_.onChanged) params_.onChanged(mapEditorValue(rows_));
}

QLineEdit* MapEditor::keyField(int index) const { return findChild<QLineEdit*>(mapRowName(index, "Key")); }
// MapValueEdit is local to this source, so callers get it as its Qt base class.
QPlainTextEdit* MapEditor::valueField(int index) const {
  return findChild<QPlainTextEdit*>(mapRowName(index, "Value"));
}
QPushButton* MapEditor::removeButton(int index) const { return findChild<QPushButton*>(mapRowName(index, "Remove")); }

}  // namespace tandrel::studio
