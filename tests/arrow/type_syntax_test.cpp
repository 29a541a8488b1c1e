// The Arrow type text syntax: aliases, brackets, fields, options, every error
// text, and the round trip through the canonical text.

#include "arrow/type_syntax.h"

#include "arrow/exceptions.h"

#include <gtest/gtest.h>

namespace tandrel {
namespace {

// Exercises the parser and the formatter against each other, mostly through tables of texts. One
// group parses many spellings and compares the formatted result, another inspects the parsed
// objects for details the text hides, such as default child names and nullability. Failures are
// compared by their full message, offsets included, and canonical texts must come back unchanged.
// Changing a default, an alias or the wording of an error therefore shows up here first.
std::string canonical(const std::string& text) { return formatArrowDataType(*parseArrowDataType(text)); }

// Turns a parse failure into plain text so that tables can compare it. Only
// ArrowSchemaParseException is caught; another exception type escapes and fails the test. It
// returns message(), which lacks the class name that what() puts in front. The parameter is a
// QString because offsets count UTF-16 units.
std::string errorOf(const QString& text) {
  try {
    (void)parseArrowDataType(text);
  } catch (const ArrowSchemaParseException& error) {
    return error.message();
  }
  // This sentinel makes an unexpected success show up as a mismatch against the expected error
  // text.
  return "no error";
}

TEST(ArrowTypeSyntax, CanonicalTexts) {
  struct Case {
    const char* text;
    const char* canonical;
  };
  // Several rules are pinned only by these rows. Letter case is ignored in type names and a hyphen
  // can stand for an underscore, so "Large-List" is large_list. Omitted units default to seconds
  // for time32 and microseconds for time64, timestamp and duration. A time zone may follow tz= or
  // timezone=, or stand alone, quoted or as a plain word. A repeated option takes its last value,
  // so ID=1, id=2 gives id=2, and a dictionary without an id gets 0.
  const Case cases[] = {
      {"int32", "int32"},
      {"  INT ", "int32"},
      {"na", "null"},
      {"boolean", "bool"},
      {"u8", "uint8"},
      {"bigint", "int64"},
      {"halffloat", "float16"},
      {"float", "float32"},
      {"double", "float64"},
      {"json", "utf8"},
      {"large_text", "large_utf8"},
      {"string_view", "utf8_view"},
      {"jsonb", "binary"},
      {"fixed_binary(16)", "fixed_size_binary[16]"},
      {"uuid", "fixed_size_binary[16]"},
      {"date", "date32"},
      {"date64", "date64"},
      {"time32", "time32[s]"},
      {"time64", "time64[us]"},
      {"time32[ns]", "time32[ns]"},
      {"timestamp", "timestamp[us]"},
      {"timestamp(Milliseconds)", "timestamp[ms]"},
      {"timestamp(ms, tz='America/New_York')", "timestamp[ms, \"America/New_York\"]"},
      {"timestamp[ms, timezone = 'America/New_York']", "timestamp[ms, \"America/New_York\"]"},
      {"timestamp[ms, 'America/New_York']", "timestamp[ms, \"America/New_York\"]"},
      {"timestamp[s, UTC]", "timestamp[s, \"UTC\"]"},
      {"duration", "duration[us]"},
      {"interval", "interval[month_day_nano]"},
      {"interval(DayTime)", "interval[day_time]"},
      {"decimal(10,2)", "decimal128(10, 2)"},
      {"decimal256[76, -3]", "decimal256(76, -3)"},
      {"Large-List<Int32>", "large_list<item int32>"},
      {"list<int32>", "list<item int32>"},
      {"list<item: int32 not null>", "list<item int32 not null>"},
      {"list<item int32 not null>", "list<item int32 not null>"},
      {"list_view<x: utf8 required>", "list_view<x utf8 not null>"},
      {"large_list_view<values float64 nullable>", "large_list_view<values float64>"},
      {"fixed_size_list(3)<float32>", "fixed_size_list[3]<item float32>"},
      {"vector", "fixed_size_list[1536]<item float32 not null>"},
      {"vector(3, float64)", "fixed_size_list[3]<item float64 not null>"},
      {"struct<>", "struct<>"},
      {"struct<int int32, 'a b': utf8 required>", "struct<int int32, \"a b\" utf8 not null>"},
      {"struct<\"q\\\"\": int8>", "struct<\"q\\\"\" int8>"},
      {"map<utf8, int64, keys_sorted=TRUE>", "map<utf8, int64, keys_sorted=true>"},
      {"map<k: utf8, v: int64 not null>", "map<utf8, int64>"},
      {"map<keys_sorted=true, keys_sorted=false>", "map<bool, null>"},
      {"map<utf8, int64, int8>", "map<utf8, int64>"},
      {"union<SPARSE, 0 a int32, 5 b: utf8>", "union<sparse, 0 a int32, 5 b utf8>"},
      {"union<dense, 0 a int32, 1 b utf8 not null>", "union<dense, 0 a int32, 1 b utf8 not null>"},
      {"union<dense>", "union<dense, >"},
      {"dict<int8, utf8>", "dictionary<int8, utf8, id=0>"},
      {"dict<uint16, utf8, ordered=true, id=7>", "dictionary<uint16, utf8, id=7, ordered=true>"},
      {"dictionary<int32, utf8, ID=1, id=2>", "dictionary<int32, utf8, id=2>"},
      {"ree<int32, utf8>", "run_end_encoded<run_ends int32, values utf8>"},
      {"run_end_encoded<e: int16, v: list<bool>>", "run_end_encoded<e int16, v list<item bool>>"},
      {"# comment\nint64 // trailing", "int64"},
      {"list < /* */ int8 >", "no error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // In this table the expected text "no error" is a marker that flips the check: the input must
    // fail to parse, with whatever message.
    if (std::string(c.canonical) == "no error") {
      EXPECT_NE(errorOf(QString::fromUtf8(c.text)), "no error");  // "/*" is no comment
      continue;
    }
    EXPECT_EQ(canonical(c.text), c.canonical);
  }
}

TEST(ArrowTypeSyntax, ParsedTypes) {
  const auto listType = parseArrowDataType("Large-List<Int32>");
  const auto list = listType->as<ArrowListType>();
  ASSERT_TRUE(list);
  EXPECT_TRUE(list->large());
  // A list child written as a bare type gets the name "item" and is nullable.
  EXPECT_EQ(list->field(), ArrowField("item", std::make_shared<ArrowIntType>(32, true), true));
  const auto mapType = parseArrowDataType("map<k: utf8, v: int64 not null>");
  const auto map = mapType->as<ArrowMapType>();
  ASSERT_TRUE(map);
  // Map children are normalised: the names k and v from the text are replaced by "key" and
  // "value", the key is always non-nullable, and the value comes out nullable even though the text
  // says not null. The struct that holds them is itself a non-nullable field called "entries".
  const auto& entries = map->entries();
  EXPECT_EQ(entries.name(), "entries");
  EXPECT_FALSE(entries.nullable());
  const auto& kv = entries.type()->as<ArrowStructType>()->fields();
  EXPECT_EQ(kv[0], ArrowField("key", ArrowUtf8Type::plain(), false));
  EXPECT_EQ(kv[1], ArrowField("value", std::make_shared<ArrowIntType>(64, true), true));
  const auto reeType = parseArrowDataType("ree<int32, utf8>");
  const auto ree = reeType->as<ArrowRunEndEncodedType>();
  EXPECT_TRUE(ree->runEnds().nullable() && ree->values().nullable());
  const auto vectorType = parseArrowDataType("vector");
  const auto vector = vectorType->as<ArrowFixedSizeListType>();
  // A bare "vector" falls back to 1536 elements of float32, and its child is non-nullable, unlike
  // the child of an ordinary list.
  EXPECT_EQ(vector->listSize(), 1536);
  EXPECT_FALSE(vector->field().nullable());
  const auto dictType = parseArrowDataType("dict<uint16, utf8, ordered=true, id=7>");
  const auto dict = dictType->as<ArrowDictionaryType>();
  EXPECT_EQ(dict->id(), 7);
  EXPECT_TRUE(dict->ordered());
  // The second constructor argument is signedness, so this is uint16; the index type is kept as
  // written, not widened.
  EXPECT_TRUE(dict->indexType()->equals(ArrowIntType(16, false)));
  const auto unionType = parseArrowDataType("union<SPARSE, 0 a int32, 5 b: utf8>");
  // Type ids are kept as written, gaps included, and are not renumbered to 0 and 1.
  EXPECT_EQ(unionType->as<ArrowUnionType>()->typeIds(), (std::vector<std::int32_t>{0, 5}));
  // "(" and "[" read alike; a UTF-8 text is read as UTF-16 positions.
  EXPECT_TRUE(parseArrowDataType("timestamp(ms)")->equals(*parseArrowDataType("timestamp[ms]")));
  // An unquoted name cannot begin with é, so parsing stops right after "struct<", which is seven
  // characters long.
  EXPECT_EQ(errorOf(QString::fromUtf8("struct<é int32>")), "expected field name at offset 7");
  // Quoting makes é acceptable, and the stray x then sits at 18. Counting UTF-8 bytes would give
  // 19, since é takes two bytes there but one UTF-16 unit.
  EXPECT_EQ(errorOf(QString::fromUtf8("struct<'é': int32 x>")), "expected \">\" at offset 18");
}

TEST(ArrowTypeSyntax, Errors) {
  struct Case {
    const char* text;
    const char* message;
  };
  // Offsets point to where the parser stopped, after skipping blanks: in "int32 x" that is 6, the
  // x itself. An unquoted zone ends at the slash, so "timestamp[ms, America/New_York]" fails at
  // 21. An unknown type name is reported at the position after it, 7 for "varchar", while unknown
  // units and union modes carry no offset. "list<int32 not null>" fails at 11 because a
  // nullability suffix needs a named child.
  const Case cases[] = {
      {"int32 x", "unexpected input at offset 6"},
      {"", "expected identifier at offset 0"},
      {"   ", "expected identifier at offset 3"},
      {"list<int32 not null>", "expected \">\" at offset 11"},
      {"struct<a int32,>", "expected field name at offset 15"},
      {"timestamp[ms, America/New_York]", "expected \"]\" at offset 21"},
      {"timestamp[ms)", "expected \"]\" at offset 12"},
      {"timestamp[ms, tz]", "expected identifier or string at offset 16"},
      {"decimal", "decimal type requires precision and scale at offset 7"},
      {"decimal(10)", "expected \",\" at offset 10"},
      {"fixed_size_binary", "expected bracketed integer at offset 17"},
      {"fixed_size_list<int8>", "expected bracketed integer at offset 15"},
      {"fixed_size_binary[x]", "expected integer at offset 18"},
      {"fixed_size_binary[-]", "expected integer at offset 18"},
      {"map<utf8>", "map requires key and item types at offset 9"},
      {"map<utf8, int64, sorted=true>", "unknown map option \"sorted\" at offset 24"},
      {"map<utf8, int64, keys_sorted=yes>", "expected boolean at offset 29"},
      {"dictionary<utf8, utf8>", "dictionary index type must be an integer type at offset 15"},
      {"dict<int8, utf8, Size=3>", "unknown dictionary option \"size\" at offset 22"},
      {"dict<int8, utf8, ordered=1>", "expected boolean at offset 25"},
      {"dict<int8, utf8, id 3>", "expected \"=\" at offset 20"},
      {"dict<int8, utf8, =3>", "expected identifier at offset 17"},
      {"union<mixed>", "unsupported union mode \"mixed\""},
      {"union<dense, x>", "expected integer at offset 13"},
      {"union<dense, >", "expected integer at offset 13"},
      {"interval[week]", "unsupported interval unit \"week\""},
      {"time64[Minutes]", "unsupported time unit \"Minutes\""},
      {"varchar", "unsupported Arrow type \"varchar\" at 7"},
      {"Var-Char(3)", "unsupported Arrow type \"var-char\" at 8"},
      {"\"unterminated", "unterminated string at offset 13"},
      {"'abc\\", "unterminated escape at offset 5"},
      {"struct<a int32 not nul>", "expected \"null\" at offset 19"},
      {"list<int32 x>", "expected \">\" at offset 11"},
      {"ree<int32>", "expected \",\" at offset 9"},
      {"fixed_size_binary[99999999999]", "integer out of range at offset 18"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(errorOf(QString::fromUtf8(c.text)), c.message);
  }
  // Deep nesting fails instead of exhausting the stack.
  QString deep;
  // The input opens 5000 lists and closes none, far beyond the limit of 64, so the depth check has
  // to fire before the missing content is noticed.
  for (int i = 0; i < 5000; ++i) deep += "list<";
  // Searching backwards from position 0 can match only at the start, so this is a prefix test that
  // leaves the rest of the message open.
  EXPECT_EQ(errorOf(deep).rfind("type nesting is deeper than 64 levels", 0), 0u);
  try {
    (void)parseArrowDataType("varchar");
  } catch (const ArrowSchemaParseException& error) {
    EXPECT_STREQ(error.what(), "ArrowSchemaParseException: unsupported Arrow type \"varchar\" at 7");
  }
}

// Every text here is already canonical, so formatting must reproduce it exactly, and a second
// parse must give an equal type. The list includes names that need quotes, such as "b c" and the
// empty name, negative ids, and struct fields called list and map, which work because a struct
// always expects a name before the type.
TEST(ArrowTypeSyntax, RoundTrips) {
  const char* texts[] = {
      "null", "bool", "int8", "uint16", "int32", "uint64", "float16", "float32", "float64", "utf8", "large_utf8",
      "utf8_view", "binary", "large_binary", "binary_view", "fixed_size_binary[7]", "date32", "date64",
      "time32[ms]", "time64[ns]", "timestamp[s]", "timestamp[ns, \"Europe/Paris\"]", "timestamp[us, \"+02:00\"]",
      "duration[ms]", "interval[year_month]", "interval[day_time]", "interval[month_day_nano]",
      "decimal128(38, 10)", "decimal256(76, 0)", "list<item int32>", "large_list<x utf8 not null>",
      "list_view<item list<item bool>>", "large_list_view<a struct<b int8>>", "fixed_size_list[4]<v float32 not null>",
      "struct<a int32, \"b c\" utf8 not null, \"\" bool>", "map<utf8, list<item int64>>",
      "map<int32, utf8, keys_sorted=true>", "union<sparse, 0 a int32, 3 b utf8>",
      "union<dense, -1 a float64 not null>", "dictionary<int8, utf8, id=0>",
      "dictionary<uint32, large_utf8, id=-5, ordered=true>", "run_end_encoded<run_ends int16, values utf8>",
      "struct<list list<item int32>, map map<utf8, utf8>>",
  };
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    const ArrowDataTypePtr type = parseArrowDataType(text);
    EXPECT_EQ(formatArrowDataType(*type), text);
    EXPECT_TRUE(parseArrowDataType(formatArrowDataType(*type))->equals(*type));
  }
  // Named like a type, a list child is read back as a bare type and fails.
  const ArrowListType named(ArrowField("int32", std::make_shared<ArrowIntType>(8, true)));
  // The formatter writes the child's name without quotes. On reading, int32 is taken as the whole
  // child type, and int8 then stands where ">" is expected.
  EXPECT_EQ(formatArrowDataType(named), "list<int32 int8>");
  EXPECT_THROW((void)parseArrowDataType(formatArrowDataType(named)), ArrowSchemaParseException);
}

// A schema's text has one field per line, joined by a comma and a newline with nothing after the
// last. Nullable is the unmarked default, so only b carries a suffix. Metadata on the field and on
// the schema is left out, which means the text alone cannot restore a schema that has any.
TEST(ArrowTypeSyntax, Schemas) {
  const ArrowSchema schema({ArrowField("a", std::make_shared<ArrowIntType>(32, true), true),
                            ArrowField("b", ArrowUtf8Type::plain(), false, {{"k", "v"}})},
                           {{"ignored", "yes"}});
  EXPECT_EQ(formatArrowSchema(schema), "a int32,\nb utf8 not null");
  EXPECT_EQ(formatArrowSchema(ArrowSchema()), "");
}

}  // namespace
}  // namespace tandrel
