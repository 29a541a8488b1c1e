#pragma once

// A record shown as indented JSON in a dialog: selectable text in a
// scrolling area of 640 × 520 (less in a smaller window), no buttons; it
// closes when dismissed. The workbench shows table statistics in it, the
// memory screens their records.

#include "async/future.h"
#include "core/json.h"

#include <QScrollArea>
#include <QSize>
#include <QString>
#include <QVariant>

namespace tandrel::studio {

async::Future<QVariant> showJsonDialog(QWidget* context, const QString& title, const Json& value);

// A scrolling area that asks for `preferred` but shrinks with its window,
// the body of the workbench's larger dialogs.
class DialogScrollArea final : public QScrollArea {
public:
  DialogScrollArea(QWidget* content, QSize preferred, QWidget* parent = nullptr);
  [[nodiscard]] QSize sizeHint() const override { return preferred_; }
  [[nodiscard]] QSize minimumSizeHint() const override { return {120, 120}; }

private:
  QSize preferred_;
};

}  // namespace tandrel::studio
