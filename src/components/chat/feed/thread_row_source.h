#pragma once

// Where the thread viewport takes its rows from: a keyed list, newest first.
// The viewport asks only for the rows it shows; a row's widget is made once
// per key and brought up to date (and measured again) when the row's
// revision changes. The source notifies when the list changes.

#include "core/change_emitter.h"

#include <QString>

#include <cstdint>

class QWidget;

namespace tandrel::chat {

class ThreadRowSource : public ChangeEmitter {
public:
  [[nodiscard]] virtual int rowCount() const = 0;
  [[nodiscard]] virtual QString rowKey(int index) const = 0;
  // Stays the same while the keys do (0: not known, the viewport compares
  // them).
  [[nodiscard]] virtual std::uint64_t keysRevision() const { return 0; }
  // Changes whenever what the row shows changes.
  [[nodiscard]] virtual std::uint64_t rowRevision(int index) const = 0;
  // The height assumed for a row that has not been measured yet.
  [[nodiscard]] virtual int estimatedRowHeight(int /*index*/) const { return 48; }
  // A new widget for the row (the viewport owns it).
  [[nodiscard]] virtual QWidget* createRow(int index, QWidget* parent) = 0;
  // Brings the widget made for this row's key up to date.
  virtual void updateRow(QWidget* row, int index) = 0;

protected:
  ThreadRowSource() = default;
};

}  // namespace tandrel::chat
