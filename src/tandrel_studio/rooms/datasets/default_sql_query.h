#pragma once

// The SQL a table tab writes for itself: the default query over a table's
// schema, the names in it written bare or quoted, and the alias under which
// the query names the table (the table reference sent with it says which
// table, branch and version the alias stands for). Names come from the
// service and the user, so every one of them goes through the quoting here;
// nothing else is spliced into the text.

#include "arrow/data_types.h"

#include <QRegularExpression>
#include <QString>

#include <string>

namespace tandrel::studio {

// "^[A-Za-z_][A-Za-z0-9_]*$", "^[a-z_]" and "[a-z0-9_]".
[[nodiscard]] const QRegularExpression& plainSqlIdentifierPattern();
[[nodiscard]] const QRegularExpression& sqlIdentifierStartPattern();
[[nodiscard]] const QRegularExpression& sqlIdentifierCharacterPattern();

// Lower-case words that name something to SQL: the standard's reserved
// words and the dataset service's own keywords. A column named after one
// is quoted, so it never reads as the keyword or the function it names.
[[nodiscard]] bool isReservedSqlWord(const QString& word);

// The name in double quotes, each double quote inside doubled.
[[nodiscard]] QString quoteSqlIdentifier(const QString& name);
// Bare when plain, lower case and not reserved; quoted otherwise.
[[nodiscard]] QString formatSqlIdentifier(const QString& name);
// The table's name made a plain identifier: lower case, other characters
// "_", "table_" before a name that does not start as one, "_ref" after a
// reserved word. "Orders 2024" gives orders_2024.
[[nodiscard]] QString tableViewerSqlTableAlias(const QString& table);

// The field's "content-type", trimmed and in lower case, starts "image/".
[[nodiscard]] bool isDefaultSqlImageField(const ArrowField& field);
[[nodiscard]] bool hasDefaultSqlImageField(const ArrowSchema& schema);
// Binary of any width or layout, or a dictionary of such values.
[[nodiscard]] bool isDefaultSqlBinaryType(const ArrowDataType& type);

// Every displayable column (binary ones only when they hold images) of the
// table under `alias`, 100 rows (10 when an image is among them):
//   SELECT\n  id,\n  label\nFROM orders\nLIMIT 100
[[nodiscard]] QString defaultSqlQueryForSchema(const ArrowSchema& schema, const QString& alias);

}  // namespace tandrel::studio
