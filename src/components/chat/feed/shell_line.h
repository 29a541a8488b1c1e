#pragma once

// The row of an `exec` entry: the command an agent ran, collapsed to two
// lines until its toggle is pressed, then with its result, output and
// standard error (red), each cut at 1024 characters. Consecutive commands
// read as one terminal panel: only the first has the "Terminal" header and
// rounded top corners, only the last rounded bottom corners.

#include "tandrel/documents/document_node.h"

#include <QString>
#include <QWidget>

#include <memory>
#include <set>

namespace tandrel::studio {
class GlyphView;
}

namespace tandrel::chat {

class SpanTextView;

// The shell lines of one feed that are expanded, by node id: a line made
// anew (a command appended after it) stays as the user left it.
using ShellLineExpansions = std::set<QString>;

class ShellLine final : public QWidget {
public:
  static constexpr qsizetype kShownOutput = 1024;
  static constexpr int kRadius = 10;
  static constexpr int kCollapsedLines = 2;

  struct Params {
    VornElementPtr previous;
    VornElementPtr element;
    VornElementPtr next;
    // Shared by the feed's lines; none: the line's own.
    std::shared_ptr<ShellLineExpansions> expansions;
  };

  // 1024 characters or more: the first 1024 and "...".
  [[nodiscard]] static QString trim(const QString& text);

  explicit ShellLine(Params params, QWidget* parent = nullptr);

  [[nodiscard]] bool isExpanded() const;
  void setExpanded(bool expanded);
  [[nodiscard]] bool joinsPrevious() const { return joinsPrevious_; }
  [[nodiscard]] bool joinsNext() const { return joinsNext_; }
  [[nodiscard]] QWidget* header() const { return header_; }
  [[nodiscard]] QWidget* toggle() const { return toggle_; }
  [[nodiscard]] SpanTextView* text() const { return text_; }

protected:
  void paintEvent(QPaintEvent* event) override;

private:
  void showText();

  Params params_;
  QString key_;
  bool joinsPrevious_ = false;
  bool joinsNext_ = false;
  QWidget* panel_ = nullptr;
  QWidget* header_ = nullptr;
  QWidget* toggle_ = nullptr;
  studio::GlyphView* chevron_ = nullptr;
  SpanTextView* text_ = nullptr;
};

}  // namespace tandrel::chat
