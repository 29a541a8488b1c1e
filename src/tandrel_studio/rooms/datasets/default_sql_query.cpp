/*
 * Builds the starting SELECT statement for a table from its Arrow schema, and the alias that
 * stands for the table in it. The schema walk drops binary fields not marked as images, passes the
 * remaining names through the identifier formatter and picks the row limit. Formatter and alias
 * builder share one reserved-word set, so an alias made here comes out unquoted when the query
 * formats it. The word set and the patterns are built on first use and then kept.
 */
#include "tandrel_studio/rooms/datasets/default_sql_query.h"

#include <QSet>
#include <QStringList>

namespace tandrel::studio {
namespace {

// The SQL standard's reserved words, then the words the dataset service's
// SQL reads as keywords on top of them.
const QSet<QString>& reservedSqlWords() {
  static const QSet<QString> words = [] {
    // Add words in lower case: the lookup is an exact match and the callers test lower-case names,
    // so an entry such as "Order" would not be found.
    const char* const list[] = {
        "abs", "acos", "all", "allocate", "alter", "analyse", "analyze", "and", "any", "are", "array", "array_agg",
        "array_max_cardinality", "as", "asc", "asensitive", "asin", "asymmetric", "at", "atan", "atomic",
        "authorization", "avg", "begin", "begin_frame", "begin_partition", "between", "bigint", "binary", "blob",
        "boolean", "both", "by", "call", "called", "cardinality", "cascaded", "case", "cast", "ceil", "ceiling",
        "char", "char_length", "character", "character_length", "check", "classifier", "clob", "close", "coalesce",
        "collate", "collect", "column", "commit", "condition", "connect", "constraint", "contains", "convert", "copy",
        "corr", "corresponding", "cos", "cosh", "count", "covar_pop", "covar_samp", "create", "cross", "cube",
        "cume_dist", "current", "current_catalog", "current_date", "current_default_transform_group",
        "current_path", "current_role", "current_row", "current_schema", "current_time", "current_timestamp",
        "current_transform_group_for_type", "current_user", "cursor", "cycle", "date", "day", "deallocate", "dec",
        "decfloat", "decimal", "declare", "default", "define", "delete", "dense_rank", "deref", "desc", "describe",
        "deterministic", "disconnect", "distinct", "double", "drop", "dynamic", "each", "element", "else", "empty",
        "end", "end_frame", "end_partition", "equals", "escape", "every", "except", "exclude", "exec", "execute",
        "exists", "exp", "explain", "external", "extract", "false", "fetch", "filter", "first_value", "float",
        "floor", "following", "for", "foreign", "frame_row", "free", "from", "full", "function", "fusion", "get",
        "global", "grant", "group", "grouping", "groups", "having", "hold", "hour", "identity", "ilike", "in",
        "indicator", "initial", "inner", "inout", "insensitive", "insert", "int", "integer", "intersect",
        "intersection", "interval", "into", "is", "join", "json_array", "json_arrayagg", "json_exists",
        "json_object", "json_objectagg", "json_query", "json_table", "json_table_primitive", "json_value", "lag",
        "language", "large", "last_value", "lateral", "lead", "leading", "left", "like", "like_regex", "limit",
        "listagg", "ln", "local", "localtime", "localtimestamp", "log", "log10", "lower", "match", "match_number",
        "match_recognize", "matches", "max", "member", "merge", "method", "min", "minute", "mod", "modifies",
        "module", "month", "multiset", "national", "natural", "nchar", "nclob", "new", "no", "none", "normalize",
        "not", "nth_value", "ntile", "null", "nullif", "nulls", "numeric", "occurrences_regex", "octet_length", "of",
        "offset", "old", "omit", "on", "one", "only", "open", "or", "order", "out", "outer", "over", "overlaps",
        "overlay", "parameter", "partition", "pattern", "per", "percent", "percent_rank", "percentile_cont",
        "percentile_disc", "period", "pivot", "portion", "position", "position_regex", "power", "precedes",
        "preceding", "precision", "prepare", "primary", "procedure", "ptf", "qualify", "range", "rank", "reads",
        "real", "recursive", "ref", "references", "referencing", "regexp", "regr_avgx", "regr_avgy", "regr_count",
        "regr_intercept", "regr_r2", "regr_slope", "regr_sxx", "regr_sxy", "regr_syy", "release", "replace",
        "result", "return", "returns", "revoke", "right", "rlike", "rollback", "rollup", "row", "row_number",
        "rows", "running", "savepoint", "scope", "scroll", "search", "second", "seek", "select", "sensitive",
        "session_user", "set", "show", "similar", "sin", "sinh", "skip", "smallint", "some", "specific",
        "specifictype", "sql", "sqlexception", "sqlstate", "sqlwarning", "sqrt", "start", "static", "stddev_pop",
        "stddev_samp", "struct", "submultiset", "subset", "substring", "substring_regex", "succeeds", "sum",
        "symmetric", "system", "system_time", "system_user", "table", "tablesample", "tan", "tanh", "then", "time",
        "timestamp", "timezone_hour", "timezone_minute", "to", "trailing", "translate", "translate_regex",
        "translation", "treat", "trigger", "trim", "trim_array", "true", "truncate", "uescape", "unbounded", "union",
        "unique", "unknown", "unnest", "unpivot", "update", "upper", "user", "using", "value", "value_of", "values",
        "var_pop", "var_samp", "varbinary", "varchar", "varying", "versioning", "when", "whenever", "where",
        "width_bucket", "window", "with", "within", "without", "year",
    };
    QSet<QString> set;
    for (const char* word : list) set.insert(QString::fromLatin1(word));
    return set;
  }();
  return words;
}

}  // namespace

// Accepts capitals too, so a match alone does not let a name stand bare; formatSqlIdentifier adds
// the case and keyword checks.
const QRegularExpression& plainSqlIdentifierPattern() {
  static const QRegularExpression pattern(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
  return pattern;
}

const QRegularExpression& sqlIdentifierStartPattern() {
  static const QRegularExpression pattern(QStringLiteral("^[a-z_]"));
  return pattern;
}

// Has no anchors and finds an allowed character anywhere in a text, so tableViewerSqlTableAlias
// hands it one character at a time.
const QRegularExpression& sqlIdentifierCharacterPattern() {
  static const QRegularExpression pattern(QStringLiteral("[a-z0-9_]"));
  return pattern;
}

bool isReservedSqlWord(const QString& word) { return reservedSqlWords().contains(word); }

// The inner quotes are doubled before the outer ones are added, or those would be doubled as well:
// a"b becomes "a""b".
QString quoteSqlIdentifier(const QString& name) {
  QString inner = name;
  inner.replace(QLatin1Char('"'), QStringLiteral("\"\""));
  return '"' + inner + '"';
}

QString formatSqlIdentifier(const QString& name) {
  // The lower-case test precedes the keyword test, which knows lower-case words alone. id stays
  // bare; Id is quoted for its capital, order as a keyword and 2024 for its leading digit.
  const bool bare = plainSqlIdentifierPattern().match(name).hasMatch() && name == name.toLower() &&
                    !isReservedSqlWord(name);
  return bare ? name : quoteSqlIdentifier(name);
}

QString tableViewerSqlTableAlias(const QString& table) {
  const QString lower = table.toLower();
  QString alias;
  alias.reserve(lower.size());
  // Goes by UTF-16 units, so a character outside the basic plane gives two underscores. Different
  // tables can share an alias: "a-b" and "a b" both give a_b.
  for (const QChar unit : lower) {
    alias += sqlIdentifierCharacterPattern().match(QString(unit)).hasMatch() ? unit : QChar(u'_');
  }
  // "2024-sales" is 2024_sales by now and becomes table_2024_sales; an empty name becomes table_.
  if (alias.isEmpty() || !sqlIdentifierStartPattern().match(alias).hasMatch()) alias.prepend(QStringLiteral("table_"));
  // Tested last, on the finished text: "Order" is order here and becomes order_ref.
  if (isReservedSqlWord(alias)) alias += QStringLiteral("_ref");
  return alias;
}

// Goes by the metadata alone and ignores the field's type, so a text column marked "image/png"
// counts too. Without the entry a field is no image.
bool isDefaultSqlImageField(const ArrowField& field) {
  const std::string* type = field.metadata().find("content-type");
  return type && QString::fromStdString(*type).trimmed().toLower().startsWith(QStringLiteral("image/"));
}

bool hasDefaultSqlImageField(const ArrowSchema& schema) {
  for (const auto& field : schema.fields()) {
    if (isDefaultSqlImageField(field)) return true;
  }
  return false;
}

bool isDefaultSqlBinaryType(const ArrowDataType& type) {
  if (type.as<ArrowBinaryType>() || type.as<ArrowFixedSizeBinaryType>()) return true;
  // A dictionary is judged by its values, through nested dictionaries if need be; one without a
  // value type counts as not binary.
  const auto* dictionary = type.as<ArrowDictionaryType>();
  return dictionary && dictionary->valueType() && isDefaultSqlBinaryType(*dictionary->valueType());
}

QString defaultSqlQueryForSchema(const ArrowSchema& schema, const QString& alias) {
  QStringList columns;
  for (const auto& field : schema.fields()) {
    const bool binary = field.type() && isDefaultSqlBinaryType(*field.type());
    if (binary && !isDefaultSqlImageField(field)) continue;
    columns << QStringLiteral("  ") + formatSqlIdentifier(QString::fromStdString(field.name()));
  }
  // Image fields are not skipped above, so a single one in the schema is both listed and enough to
  // lower the limit to 10.
  const QString limit = hasDefaultSqlImageField(schema) ? QStringLiteral("10") : QStringLiteral("100");
  const QString from = "\nFROM " + formatSqlIdentifier(alias) + "\nLIMIT " + limit;
  // Reached when the schema has no fields or nothing but binary ones without images. The constant
  // column gives the statement something to select, and the limit is then 100.
  if (columns.isEmpty()) return "SELECT 1 AS " + quoteSqlIdentifier(QStringLiteral("no_displayable_columns")) + from;
  return "SELECT\n" + columns.join(QStringLiteral(",\n")) + from;
}

}  // namespace tandrel::studio
