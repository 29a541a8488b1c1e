/*
 * Turns the counts and flags of a load into two status texts, keeping no state of its own. The
 * primary text takes the first case that fits, from affected rows through a missing total to a row
 * count. The secondary text reports progress while rows stream in and otherwise joins whichever
 * notes apply.
 */
#include "components/data_grid/dataset/table_status.h"

#include "components/data_grid/dataset/value_format.h"

#include <QStringList>

namespace tandrel::data_grid {

namespace {

const QString kDot = QStringLiteral(" \u00b7 ");

// A size below one byte adds nothing, so 12 rows with 0 bytes read "Rows: 12" without a trailing
// dot.
QString withBytes(QString text, std::int64_t bytes) {
  if (bytes >= 1) text += kDot + formatBytes(bytes);
  return text;
}

}  // namespace

QString VuduriTableStatus::primaryText() const {
  // Affected rows are tested before the total, since a statement without a row total would
  // otherwise read "Loading".
  if (rowsAffected && *rowsAffected < 0) return QStringLiteral("Statement executed.");
  if (rowsAffected) return QStringLiteral("Statement executed. Rows affected: %1").arg(*rowsAffected);
  if (!totalRows && loadedBytes < 1) return QStringLiteral("Loading");
  if (!totalRows) return QStringLiteral("Loading") + kDot + formatBytes(loadedBytes);
  if (isSql) return withBytes(QStringLiteral("Rows: %1").arg(*totalRows), loadedBytes);
  return withBytes(QStringLiteral("Row Count: %1").arg(*totalRows), loadedBytes);
}

QString VuduriTableStatus::secondaryText() const {
  if (isStreaming && isSql) return withBytes(QStringLiteral("Loaded %1").arg(loadedRows), loadedBytes);
  if (isStreaming) {
    const QString total = totalRows ? QString::number(*totalRows) : QString();
    return withBytes(QStringLiteral("Loaded %1/%2").arg(loadedRows).arg(total), loadedBytes);
  }
  QStringList parts;
  if (isTruncated) parts << QStringLiteral("Result cut at %1 rows").arg(loadedRows);
  if (isCancelled) parts << QStringLiteral("Query cancelled");
  if (skippedBinaryColumns >= 1) {
    parts << QStringLiteral("Skipping %1 binary %2")
                 .arg(skippedBinaryColumns)
                 .arg(skippedBinaryColumns == 1 ? QStringLiteral("column") : QStringLiteral("columns"));
  }
  return parts.join(kDot);
}

}  // namespace tandrel::data_grid
