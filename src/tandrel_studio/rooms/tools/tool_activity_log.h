#pragma once

// The activity log of a tool call: what went in and came out, oldest first.
// Entries are only ever appended, so a long stream costs one row per chunk
// and a view shows it through QListView without rebuilding anything.

#include <QAbstractListModel>
#include <QListView>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QString>

#include <vector>

class QPlainTextEdit;

namespace tandrel::studio {

enum class _ToolActivityKind { input, output, system };

// "Input", "Output", "System".
[[nodiscard]] QString activityLabel(_ToolActivityKind kind);

struct _ToolActivityEntry {
  _ToolActivityKind kind;
  QString text;
};

class ToolActivityModel final : public QAbstractListModel {
public:
  static constexpr int kKindRole = Qt::UserRole + 1;
  // "Input", "Output" or "System".
  static constexpr int kLabelRole = Qt::UserRole + 2;

  using QAbstractListModel::QAbstractListModel;

  void appendEntry(const QString& text, _ToolActivityKind kind);
  void clear();
  [[nodiscard]] const std::vector<_ToolActivityEntry>& entries() const { return entries_; }

  [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
  [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;

private:
  std::vector<_ToolActivityEntry> entries_;
};

// One framed box per entry, 8 px apart: the label above the text in the
// monospaced face. With `reverseFeed` it stays at its newest entry while the
// user has not scrolled away from it. The hovered entry's text can be
// selected and copied: a read-only text laid over it, which stays while it
// holds a selection until the user presses elsewhere.
class ToolActivityView final : public QListView {
public:
  ToolActivityView(ToolActivityModel* model, bool reverseFeed, QWidget* parent = nullptr);

  [[nodiscard]] bool isReverseFeed() const { return reverseFeed_; }
  // The selectable text over `row`, if it is the one shown.
  [[nodiscard]] QPlainTextEdit* selectableText(int row) const;
  // The row under the selectable text (-1: none).
  [[nodiscard]] int selectableTextRow() const;

protected:
  void mousePressEvent(QMouseEvent* event) override;
  void updateGeometries() override;
  void scrollContentsBy(int dx, int dy) override;

private:
  void showSelectableText(const QModelIndex& index, bool keepSelection);
  void placeSelectableText();

  bool reverseFeed_;
  QPersistentModelIndex textIndex_;
  QPointer<QPlainTextEdit> text_;
  bool follow_ = true;
  bool scrollPending_ = false;
};

}  // namespace tandrel::studio
