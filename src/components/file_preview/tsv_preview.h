#pragma once

// A tab-separated file of room storage as a read-only table: downloaded
// once, read as UTF-8 (broken sequences become replacement characters) and
// split without any quoting rules by `parseTsv`. The first line that is not
// blank holds the column titles.

#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <optional>

namespace tandrel {
class RoomClient;
}

namespace tandrel::data_grid {
class InMemoryTable;
}

namespace tandrel::studio {

struct TsvData {
  QStringList header;
  QList<QStringList> rows;
  friend bool operator==(const TsvData&, const TsvData&) = default;
};

// Lines end at a line feed, a carriage return or both; lines blank after
// trimming are dropped (the others are kept untrimmed); every tab splits a
// field, empty fields included. No lines: the empty value.
[[nodiscard]] TsvData parseTsv(const QString& text);

// The grid's height in a box of this height (none: unbounded).
[[nodiscard]] int tsvGridHeight(std::optional<int> incomingHeight);

class TsvPreview final : public QWidget {
public:
  TsvPreview(QString path, RoomClient* room, QWidget* parent = nullptr);

  [[nodiscard]] const QString& path() const { return path_; }
  [[nodiscard]] bool isLoaded() const { return data_ || error_; }
  [[nodiscard]] const std::optional<TsvData>& data() const { return data_; }
  [[nodiscard]] const std::optional<QString>& error() const { return error_; }
  // The table (null before the data or without columns).
  [[nodiscard]] data_grid::InMemoryTable* table() const;

protected:
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

private:
  void load();
  void showData(TsvData data);
  void fail(const QString& reason);
  void setBody(QWidget* body);

  QString path_;
  RoomClient* room_;
  bool started_ = false;
  std::optional<TsvData> data_;
  std::optional<QString> error_;
  QPointer<data_grid::InMemoryTable> table_;
  QPointer<QWidget> body_;
};

}  // namespace tandrel::studio
