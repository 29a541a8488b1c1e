#pragma once

// What the container log dialog shows of its container above the log: a
// bordered box of labelled values (state, exit code and reason, OOM kill,
// CPU, memory, ports, the exit message when there is one), or, while no
// record is known, "Loading container details" or the refresh's error.

#include "tandrel/services/containers_records.h"

#include <QFrame>

#include <optional>

class QLabel;
class QStackedLayout;

namespace tandrel::devtools {

// A label in the muted style above its value (two lines at most, "—" when
// empty), 120 to 320 px wide.
class ContainerDetail final : public QWidget {
public:
  ContainerDetail(const QString& label, const QString& value, QWidget* parent = nullptr);
  [[nodiscard]] QString label() const;
  [[nodiscard]] QString value() const;

private:
  QLabel* label_;
  QLabel* value_;
};

class ContainerDetailsPanel final : public QWidget {
public:
  explicit ContainerDetailsPanel(QWidget* parent = nullptr);

  // The record shown (none: the status line), and the error that line
  // shows while no record is known.
  void setDetails(const std::optional<RoomContainer>& container, const std::optional<QString>& error);
  [[nodiscard]] QLabel* statusLine() const { return status_; }
  // The items shown, in order (none without a record).
  [[nodiscard]] std::vector<ContainerDetail*> details() const;

private:
  QLabel* status_;
  QFrame* box_;
  QStackedLayout* stack_;
  std::optional<RoomContainer> shown_;
};

}  // namespace tandrel::devtools
