/*
 * Holds the row rules of the dataset table: cleaning blank input, checking a type filter on loaded
 * batches, and building row keys. TypeFilter keeps the value typeFilterValue extracts and tests
 * each row's "type" against it. rowKeyColumn picks the column whose name and value rowKey joins.
 * Values that can't be read fail the filter or give no key instead of throwing.
 */
#include "components/data_grid/dataset/dataset_rows.h"

#include "components/data_grid/dataset/value_format.h"

#include <QRegularExpression>
#include <QString>

namespace tandrel::data_grid {

std::optional<std::string> normalizedText(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  const QString trimmed = QString::fromStdString(*text).trimmed();
  if (trimmed.isEmpty()) return std::nullopt;
  return trimmed.toStdString();
}

std::optional<std::string> typeFilterValue(const std::optional<std::string>& filter) {
  if (!filter) return std::nullopt;
  // The whole filter must have this form: TYPE = 'it''s' gives it's, while type = 'a' or type =
  // 'b' doesn't match, since a lone quote can't occur inside the value.
  static const QRegularExpression form(QStringLiteral("^type\\s*=\\s*'((?:''|[^'])*)'$"),
                                       QRegularExpression::CaseInsensitiveOption);
  const auto match = form.match(QString::fromStdString(*filter).trimmed());
  if (!match.hasMatch()) return std::nullopt;
  return match.captured(1).replace(QStringLiteral("''"), QStringLiteral("'")).toStdString();
}

bool TypeFilter::passes(const BatchColumns& batch, std::int64_t row) const {
  if (!value_) return true;
  const ArrowArray* type = batch.arrayNamed("type");
  // With an active filter, a batch without a "type" column or a row outside it fails.
  if (!type || row < 0 || row >= type->length()) return false;
  try {
    const ArrowValue value = type->at(row);
    return value.kind() == ArrowValue::Kind::text && value.text() == *value_;
  } catch (const std::exception&) {
    return false;
  }
}

std::vector<bool> TypeFilter::hiddenRows(const BatchColumns& batch, std::int64_t from, std::int64_t count) const {
  // Without a filter the list is empty rather than `count` flags long, so check for that before
  // indexing. Otherwise flag i stands for batch row from + i.
  if (!value_) return {};
  std::vector<bool> hidden(std::size_t(count), false);
  for (std::int64_t i = 0; i < count; ++i) hidden[std::size_t(i)] = !passes(batch, from + i);
  return hidden;
}

std::optional<std::string> rowKeyColumn(const std::vector<std::string>& columns) {
  // The outer loop runs over the preferred names, so "item_id" wins even when "id" comes earlier
  // in `columns`.
  for (const char* name : {"item_id", "id", "message_id"}) {
    for (const auto& column : columns) {
      if (column == name) return column;
    }
  }
  return std::nullopt;
}

std::optional<std::string> rowKey(const BatchColumns& batch, std::int64_t row,
                                  const std::optional<std::string>& keyColumn) {
  if (!keyColumn) return std::nullopt;
  const ArrowArray* array = batch.arrayNamed(*keyColumn);
  if (!array || row < 0 || row >= array->length()) return std::nullopt;
  try {
    const ArrowValue value = array->at(row);
    // A null gives no key, so rows lacking a value never share one.
    if (value.isNull()) return std::nullopt;
    return *keyColumn + ":" + ownTextForm(value);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace tandrel::data_grid
