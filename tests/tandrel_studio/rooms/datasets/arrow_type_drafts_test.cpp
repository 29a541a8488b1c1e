/*
 * Checks the editable text drafts of Arrow types by turning them into real types and back. Most
 * tests start from a type key or a parsed type, convert the draft with toType(), and compare the
 * formatted text, so the Arrow parser and formatter serve as the yardstick. A draft can be
 * converted from its separate parameters or, with toType(true), from advancedSource alone, and the
 * two agree only after the text has been brought up to date. The later tests edit draft members
 * directly and then look at which checks fire, which texts go stale and which children are
 * replaced.
 */
#include "tandrel_studio/rooms/datasets/arrow_type_drafts.h"

#include "arrow/exceptions.h"
#include "arrow/type_syntax.h"
#include "core/errors.h"
#include "tandrel/room/room_server_exception.h"
#include "tandrel_studio/rooms/datasets/arrow_schema_editor_controller.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <functional>

namespace tandrel::studio {
namespace {

// Formats through the pointer, so the type must not be null. Comparing text makes a failed check
// show both types in readable form.
std::string textOf(const ArrowDataTypePtr& type) { return formatArrowDataType(*type); }

// The message of the RoomServerException `run` raises ("" when it raises
// nothing); the failure is checked to carry no code and not to be retryable.
std::string roomMessageOf(const std::function<void()>& run) {
  // Only RoomServerException is caught. A parse or format error passes through and fails the
  // calling test, which keeps the two kinds of failure apart.
  try {
    run();
  } catch (const RoomServerException& error) {
    EXPECT_FALSE(error.code().has_value());
    EXPECT_FALSE(error.retryable());
    return error.message();
  }
  // An empty result cannot match an expected message, so a call that wrongly succeeds still fails
  // the comparison in the caller.
  return {};
}

// One row per type key. The key and readBack differ where several keys build the same type: "json"
// builds plain utf8, and nothing in that type tells it from "utf8" on the way back.
struct KeyCase {
  const char* key;
  const char* text;      // a new draft's type text
  const char* readBack;  // the key of the draft read back from that type
};

// The order counts: the test below compares row i with entry i of arrowTypeKeys(), so a new key
// needs its row at the same position. The texts must be spelled exactly as formatArrowDataType()
// prints them. A 16-byte fixed_size_binary reads back as "uuid", which is why that row does not
// return to its own key.
const KeyCase kKeyCases[] = {
    {"null", "null", "null"},
    {"bool", "bool", "bool"},
    {"int8", "int8", "int8"},
    {"uint8", "uint8", "uint8"},
    {"int16", "int16", "int16"},
    {"uint16", "uint16", "uint16"},
    {"int32", "int32", "int32"},
    {"uint32", "uint32", "uint32"},
    {"int64", "int64", "int64"},
    {"uint64", "uint64", "uint64"},
    {"float16", "float16", "float16"},
    {"float32", "float32", "float32"},
    {"float64", "float64", "float64"},
    {"utf8", "utf8", "utf8"},
    {"large_utf8", "large_utf8", "large_utf8"},
    {"utf8_view", "utf8_view", "utf8_view"},
    {"binary", "binary", "binary"},
    {"large_binary", "large_binary", "large_binary"},
    {"binary_view", "binary_view", "binary_view"},
    {"fixed_size_binary", "fixed_size_binary[16]", "uuid"},
    {"date32", "date32", "date32"},
    {"date64", "date64", "date64"},
    {"time32_s", "time32[s]", "time32_s"},
    {"time32_ms", "time32[ms]", "time32_ms"},
    {"time64_us", "time64[us]", "time64_us"},
    {"time64_ns", "time64[ns]", "time64_ns"},
    {"timestamp_s", "timestamp[s, \"UTC\"]", "timestamp_s"},
    {"timestamp_ms", "timestamp[ms, \"UTC\"]", "timestamp_ms"},
    {"timestamp_us", "timestamp[us, \"UTC\"]", "timestamp_us"},
    {"timestamp_ns", "timestamp[ns, \"UTC\"]", "timestamp_ns"},
    {"duration_s", "duration[s]", "duration_s"},
    {"duration_ms", "duration[ms]", "duration_ms"},
    {"duration_us", "duration[us]", "duration_us"},
    {"duration_ns", "duration[ns]", "duration_ns"},
    {"interval_year_month", "interval[year_month]", "interval_year_month"},
    {"interval_day_time", "interval[day_time]", "interval_day_time"},
    {"interval_month_day_nano", "interval[month_day_nano]", "interval_month_day_nano"},
    {"decimal128", "decimal128(38, 0)", "decimal128"},
    {"decimal256", "decimal256(76, 0)", "decimal256"},
    {"uuid", "fixed_size_binary[16]", "uuid"},
    {"json", "utf8", "utf8"},
    {"jsonb", "binary", "binary"},
    {"list", "list<item utf8>", "list"},
    {"large_list", "large_list<item utf8>", "large_list"},
    {"list_view", "list_view<item utf8>", "list_view"},
    {"large_list_view", "large_list_view<item utf8>", "large_list_view"},
    {"fixed_size_list", "fixed_size_list[4]<item utf8>", "fixed_size_list"},
    {"vector_float32", "fixed_size_list[1536]<item float32 not null>", "vector_float32"},
    {"struct", "struct<field1 utf8>", "struct"},
    {"map", "map<utf8, utf8>", "map"},
    {"union_sparse", "union<sparse, 0 field1 utf8>", "union_sparse"},
    {"union_dense", "union<dense, 0 field1 utf8>", "union_dense"},
    {"dictionary", "dictionary<int32, utf8, id=0>", "dictionary"},
    {"run_end_encoded", "run_end_encoded<run_ends int32 not null, values utf8>", "run_end_encoded"},
    {"custom", "utf8", "utf8"},
};

TEST(ArrowTypeDrafts, EveryKeyHasItsInitialTypeTextAndRoundTrips) {
  // Fatal on purpose, because the loop indexes arrowTypeKeys() by the row number and a shorter
  // list would be read past its end.
  ASSERT_EQ(arrowTypeKeys().size(), std::size(kKeyCases));
  for (std::size_t i = 0; i < std::size(kKeyCases); ++i) {
    const auto& c = kKeyCases[i];
    SCOPED_TRACE(c.key);
    EXPECT_EQ(arrowTypeKeys()[i], QString::fromLatin1(c.key));
    ArrowTypeDraft draft{QString::fromLatin1(c.key)};
    const auto type = draft.toType();
    EXPECT_EQ(textOf(type), c.text);
    // No syncAdvancedSource() call comes before this, so a new draft must have its advanced text
    // without being asked.
    EXPECT_EQ(draft.advancedSource.toStdString(), c.text);
    EXPECT_EQ(arrowTypeSourceForKey(c.key).toStdString(), c.text);
    EXPECT_EQ(formatDraftType(draft).toStdString(), c.text);
    // The type text reads back as the same type, in advanced mode too.
    EXPECT_EQ(textOf(draft.toType(true)), c.text);

    // The way back starts from the type alone, so the original key is lost and only readBack can
    // be expected.
    const auto back = ArrowTypeDraft::fromType(*type);
    EXPECT_EQ(back->typeKey.toStdString(), c.readBack);
    EXPECT_EQ(back->advancedSource.toStdString(), c.text);
    EXPECT_EQ(textOf(back->toType()), c.text);
    // The text checks cover only what the formatter prints; this one compares the type objects
    // themselves.
    EXPECT_TRUE(*back->toType() == *type);
  }
}

// What drafts cannot hold comes back in the form a new draft converts to;
// what they can hold survives.
TEST(ArrowTypeDrafts, TypesReadBackKeepWhatDraftsHold) {
  // Each pair is the source type and what its draft converts to. A dictionary's int8 index becomes
  // int32 and its ordered flag goes, while the id stays. List children lose their own name and
  // "not null", so "element int64 not null" comes back as "item int64". Run-end types keep int64,
  // but their values turn nullable. Decimal parameters, time zones, struct fields and union ids
  // come through whole.
  const std::pair<const char*, const char*> cases[] = {
      {"dictionary<int8, large_utf8, id=3, ordered=true>", "dictionary<int32, large_utf8, id=3>"},
      {"dictionary<int32, dictionary<int16, utf8, id=1>, id=2>",
       "dictionary<int32, dictionary<int32, utf8, id=1>, id=2>"},
      {"map<int32, list<item float64>, keys_sorted=true>", "map<int32, list<item float64>>"},
      {"list<element int64 not null>", "list<item int64>"},
      {"fixed_size_list[3]<item float32>", "fixed_size_list[3]<item float32>"},
      {"fixed_size_list[8]<v float32 not null>", "fixed_size_list[8]<item float32 not null>"},
      {"decimal128(10, 2)", "decimal128(10, 2)"},
      {"decimal256(50, 7)", "decimal256(50, 7)"},
      {"timestamp[ns]", "timestamp[ns]"},
      {"timestamp[ms, \"Europe/Paris\"]", "timestamp[ms, \"Europe/Paris\"]"},
      {"fixed_size_binary[4]", "fixed_size_binary[4]"},
      {"struct<a int64 not null, \"b c\" struct<d list<item bool>>>",
       "struct<a int64 not null, \"b c\" struct<d list<item bool>>>"},
      {"union<dense, 5 a int8, 7 b utf8>", "union<dense, 5 a int8, 7 b utf8>"},
      {"run_end_encoded<ends int64 not null, v float64 not null>",
       "run_end_encoded<run_ends int64 not null, values float64>"},
      {"large_list_view<item list_view<item utf8_view>>", "large_list_view<item list_view<item utf8_view>>"},
  };
  for (const auto& [source, expected] : cases) {
    SCOPED_TRACE(source);
    const auto draft = ArrowTypeDraft::fromType(*parseArrowDataType(source));
    // Converts from the parameters, not the text. The advanced text still spells the source type,
    // so for the lossy rows the two differ until the draft is synchronised.
    EXPECT_EQ(textOf(draft->toType()), expected);
    // advancedSource is the text of the type the draft came from.
    EXPECT_EQ(draft->advancedSource.toStdString(), textOf(parseArrowDataType(source)));
  }
  // A fixed-size list whose item is a non-null float32 is read as "vector_float32", and the item
  // name "v" plays no part. With a nullable item, as two checks further down, the same size and
  // item type give "fixed_size_list".
  const auto keys = ArrowTypeDraft::fromType(*parseArrowDataType("fixed_size_list[8]<v float32 not null>"));
  EXPECT_EQ(keys->typeKey, "vector_float32");
  EXPECT_EQ(keys->size, "8");
  EXPECT_EQ(ArrowTypeDraft::fromType(*parseArrowDataType("fixed_size_list[8]<float32>"))->typeKey, "fixed_size_list");
  // A timestamp without a zone is held as empty text, which toType() turns back into no zone.
  EXPECT_EQ(ArrowTypeDraft::fromType(*parseArrowDataType("timestamp[s]"))->timezone, "");
}

TEST(ArrowTypeDrafts, NestedFieldsKeepNamesNullabilityAndMetadata) {
  // The nested field is non-null and has metadata of its own, so a copy that handled only the
  // outer field would show up here.
  auto inner = std::make_shared<ArrowStructType>(
      std::vector<ArrowField>{ArrowField("x", ArrowUtf8Type::plain(), false, ArrowMetadata{{"k", "v"}})});
  const ArrowField field("s", inner, true, ArrowMetadata{{"a", "1"}});
  const auto draft = ArrowFieldDraft::fromField(field);
  EXPECT_TRUE(draft->toField() == field);
  ASSERT_EQ(draft->type->fields.size(), 1u);
  // Looks at the inner metadata directly, so the test does not rest on what field equality
  // compares.
  EXPECT_EQ(draft->type->fields[0]->metadata, (ArrowMetadata{{"k", "v"}}));
}

TEST(ArrowTypeDrafts, ParametersAreCheckedWhenConverted) {
  // The edits write straight into the members, which leaves advancedSource at the text of the new
  // draft. The draft is held by shared_ptr so that the const Case rows can still be changed
  // through it by syncAdvancedSource().
  const auto draftOf = [](const char* key, const std::function<void(ArrowTypeDraft&)>& edit) {
    auto draft = std::make_shared<ArrowTypeDraft>(QString::fromLatin1(key));
    edit(*draft);
    return draft;
  };
  struct Case {
    std::shared_ptr<ArrowTypeDraft> draft;
    const char* message;
  };
  // Rows with two faults fix the order of the checks: precision "abc" with scale "-1" reports the
  // precision. In the union row " 0 , , 1 " yields two ids against the single starting field,
  // hence the mismatch. The map row shows that a child's message reaches the caller unchanged. The
  // last row sets typeKey directly, so the unknown key is first met during conversion.
  const Case cases[] = {
      {draftOf("decimal128", [](auto& d) { d.precision = "abc", d.scale = "-1"; }), "precision must be a positive integer"},
      {draftOf("decimal256", [](auto& d) { d.scale = "-1"; }), "scale must be a non-negative integer"},
      {draftOf("decimal128", [](auto& d) { d.precision = "0"; }), "precision must be a positive integer"},
      {draftOf("fixed_size_binary", [](auto& d) { d.byteWidth = "0"; }), "byte width must be a positive integer"},
      {draftOf("fixed_size_binary", [](auto& d) { d.byteWidth = "1.5"; }), "byte width must be a positive integer"},
      {draftOf("fixed_size_list", [](auto& d) { d.size = ""; }), "list size must be a positive integer"},
      // The item converts before the size.
      {draftOf("fixed_size_list",
               [](auto& d) {
                 d.size = "x";
                 d.itemType->setKey("struct");
                 // setKey("struct") gives the item one starting field, so it has to be emptied for
                 // the item to fail.
                 d.itemType->fields.clear();
               }),
       "Struct fields are required"},
      {draftOf("vector_float32", [](auto& d) { d.size = "-3"; }), "vector size must be a positive integer"},
      {draftOf("dictionary", [](auto& d) { d.dictionaryId = "-1"; }), "dictionary id must be a non-negative integer"},
      {draftOf("struct", [](auto& d) { d.fields.clear(); }), "Struct fields are required"},
      {draftOf("union_sparse", [](auto& d) { d.typeIds = " 0 , , 1 "; }),
       "Union type IDs must match the number of union fields"},
      {draftOf("map", [](auto& d) { d.keyType->setKey("decimal128"), d.keyType->scale = "-2"; }),
       "scale must be a non-negative integer"},
      {draftOf("utf8", [](auto& d) { d.typeKey = "tensor"; }), "Unsupported Arrow type tensor"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    EXPECT_EQ(roomMessageOf([&] { (void)c.draft->toType(); }), c.message);
    // syncAdvancedSource() lets the failure out with the same message, whereas setKey() swallows
    // it, as a later test shows.
    EXPECT_EQ(roomMessageOf([&] { c.draft->syncAdvancedSource(); }), c.message);
    // The select falls back to the key's initial text.
    EXPECT_EQ(formatDraftType(*c.draft), arrowTypeSourceForKey(c.draft->typeKey));
  }
  // Parameters are trimmed; a sign is accepted.
  auto decimal = draftOf("decimal128", [](auto& d) { d.precision = " +12 ", d.scale = " 3"; });
  // " +12 " and " 3" are read as 12 and 3.
  EXPECT_EQ(textOf(decimal->toType()), "decimal128(12, 3)");
  auto stamp = draftOf("timestamp_ms", [](auto& d) { d.timezone = "  Asia/Tokyo "; });
  EXPECT_EQ(textOf(stamp->toType()), "timestamp[ms, \"Asia/Tokyo\"]");
  // A time zone of blanks only counts as none, so the type is printed without a zone.
  stamp->timezone = "   ";
  EXPECT_EQ(textOf(stamp->toType()), "timestamp[ms]");
  // Advanced mode reads only the text.
  stamp->advancedSource = " list<item int64> ";
  // The draft's key is still "timestamp_ms", yet the result is a list: the key and the parameters
  // are ignored in this mode.
  EXPECT_EQ(textOf(stamp->toType(true)), "list<item int64>");
  stamp->advancedSource = "list<";
  // Bad type text raises the parser's own exception, not the RoomServerException used for bad
  // parameters, so callers have to expect both.
  EXPECT_THROW((void)stamp->toType(true), ArrowSchemaParseException);
  // The "custom" key parses customType even without advanced mode. The parser also takes "name:
  // type" fields, which the formatter prints without the colon.
  auto custom = draftOf("custom", [](auto& d) { d.customType = " struct<name: utf8, score: float64> "; });
  EXPECT_EQ(textOf(custom->toType()), "struct<name utf8, score float64>");
  custom->customType = "nonsense<";
  EXPECT_THROW((void)custom->toType(), ArrowSchemaParseException);
}

TEST(ArrowTypeDrafts, UnionTypeIdsAreSplitTrimmedAndCounted) {
  ArrowTypeDraft draft{"union_dense"};
  draft.typeIds = " 0 , , 1 ";
  // The draft already has field1, so the appended one is numbered 2 and named "field_2". That
  // makes two fields for the ids 0 and 1, the empty piece between the commas being dropped.
  appendFieldDraft(draft.fields, "field_");
  EXPECT_EQ(textOf(draft.toType()), "union<dense, 0 field1 utf8, 1 field_2 utf8>");
  draft.typeIds = "0, x";
  // Two pieces match the two fields, so the count is fine and the failure comes from reading "x"
  // as a number. It surfaces as FormatError rather than as a room exception.
  EXPECT_THROW((void)draft.toType(), FormatError);
  // No fields and no ids: a union without members.
  draft.fields.clear();
  draft.typeIds = "  ";
  const auto empty = draft.toType();
  // Checks the cast before the next line dereferences it.
  ASSERT_TRUE(empty->as<ArrowUnionType>());
  EXPECT_TRUE(empty->as<ArrowUnionType>()->fields().empty());

  // 128 members convert, format and read back whole.
  ArrowTypeDraft wide{"union_sparse"};
  // The new draft brings field1 and this list brings id 0, so the loop starts at 1 and adds 127 of
  // each. The ids then run from 0 to 127, the non-negative range of Arrow's 8-bit union type ids.
  QStringList ids{"0"};
  for (int i = 1; i < 128; ++i) {
    appendFieldDraft(wide.fields, "field_");
    ids << QString::number(i);
  }
  wide.typeIds = ids.join(",");
  const auto type = wide.toType();
  ASSERT_EQ(type->as<ArrowUnionType>()->fields().size(), 128u);
  const auto back = ArrowTypeDraft::fromType(*type);
  EXPECT_EQ(back->fields.size(), 128u);
  EXPECT_TRUE(*back->toType() == *type);
}

TEST(ArrowTypeDrafts, SetKeyReplacesChildrenAndKeepsTexts) {
  ArrowTypeDraft draft{"decimal128"};
  EXPECT_EQ(draft.precision, "38");
  draft.setKey("decimal256");
  // Parameter texts survive a change of key. The precision stays at the 38 of the old key, while a
  // draft newly made for decimal256 starts at 76.
  EXPECT_EQ(draft.precision, "38");
  EXPECT_EQ(draft.advancedSource, "decimal256(38, 0)");
  EXPECT_EQ(ArrowTypeDraft("decimal256").precision, "76");

  draft.setKey("vector_float32");
  EXPECT_EQ(draft.size, "1536");
  ASSERT_TRUE(draft.itemType);
  EXPECT_EQ(draft.itemType->typeKey, "float32");
  draft.setKey("fixed_size_list");
  // A new fixed_size_list draft starts at 4; here the vector's 1536 is kept. The item is treated
  // differently and goes back to utf8.
  EXPECT_EQ(draft.size, "1536");
  EXPECT_EQ(draft.itemType->typeKey, "utf8");
  EXPECT_EQ(draft.advancedSource, "fixed_size_list[1536]<item utf8>");

  // The same key again changes nothing; another key resets the children.
  draft.itemType->setKey("int64");
  // The address is remembered because an equal but freshly built child would pass a check by
  // value.
  const ArrowTypeDraft* item = draft.itemType.get();
  draft.setKey("fixed_size_list");
  EXPECT_EQ(draft.itemType.get(), item);
  draft.setKey("struct");
  EXPECT_FALSE(draft.itemType);
  ASSERT_EQ(draft.fields.size(), 1u);
  EXPECT_EQ(draft.fields[0]->name, "field1");
  draft.fields[0]->name = "renamed";
  // Leaving for another key and returning rebuilds the fields, so the name "renamed" is lost
  // although both keys use fields.
  draft.setKey("union_sparse");
  draft.setKey("struct");
  EXPECT_EQ(draft.fields[0]->name, "field1");
  // This key uses runEndsType and valueType. The keyType child belongs to other keys and stays
  // null.
  draft.setKey("run_end_encoded");
  EXPECT_EQ(draft.runEndsType->typeKey, "int32");
  EXPECT_EQ(draft.valueType->typeKey, "utf8");
  EXPECT_FALSE(draft.keyType);

  // A kept text that does not convert for the new key leaves the type
  // texts as they were and does not throw.
  ArrowTypeDraft bad{"decimal128"};
  bad.precision = "abc";
  // Still "decimal128(38, 0)", since writing precision does not touch the text. After setKey() the
  // draft therefore has the key decimal256 next to the text of a decimal128.
  const QString before = bad.advancedSource;
  bad.setKey("decimal256");
  EXPECT_EQ(bad.typeKey, "decimal256");
  EXPECT_EQ(bad.advancedSource, before);
  // The draft cannot be converted with precision "abc", so the label is the key's initial text and
  // not the stale advancedSource.
  EXPECT_EQ(formatDraftType(bad), "decimal256(76, 0)");
}

TEST(ArrowTypeDrafts, SyncAdvancedSourceReachesEveryChild) {
  ArrowTypeDraft draft{"map"};
  // The edits are made on children and grandchildren, and the timezone is assigned as a bare
  // member, so the root's text is out of date until the one call below.
  draft.valueType->setKey("list");
  draft.valueType->itemType->setKey("timestamp_us");
  draft.valueType->itemType->timezone = "";
  draft.syncAdvancedSource();
  EXPECT_EQ(draft.advancedSource, "map<utf8, list<item timestamp[us]>>");
  EXPECT_EQ(draft.valueType->advancedSource, "list<item timestamp[us]>");
  EXPECT_EQ(draft.valueType->itemType->advancedSource, "timestamp[us]");
}

TEST(ArrowTypeDrafts, FieldsTrimNamesAndCopyMetadata) {
  // A name that is blank after trimming becomes "field", so a field never gets an empty name here.
  const std::pair<const char*, const char*> names[] = {{"  ", "field"}, {"", "field"}, {"  id ", "id"}};
  for (const auto& [typed, built] : names) {
    ArrowFieldDraft draft{typed, false, ArrowMetadata{{"a", "1"}}};
    const auto field = draft.toField();
    EXPECT_EQ(field.name(), built);
    EXPECT_FALSE(field.nullable());
    EXPECT_EQ(field.metadata(), (ArrowMetadata{{"a", "1"}}));
    // No type was given to the draft, and it falls back to utf8.
    EXPECT_EQ(textOf(field.type()), "utf8");
  }
  // With a null type draft the last argument decides the type.
  EXPECT_EQ(textOf(ArrowFieldDraft("n", true, {}, nullptr, "int64").toField().type()), "int64");
}

TEST(ArrowTypeDrafts, MetadataEntriesBuildAMap) {
  using Entries = std::vector<MetadataEntryDraft>;
  // Keys are trimmed but values are not, so " x " keeps its blanks. Rows blank on both sides are
  // skipped, which lets an editor show an unfilled row.
  EXPECT_EQ(metadataFromDrafts({{" a ", " x "}, {"", ""}, {"  ", "   "}}), (ArrowMetadata{{"a", " x "}}));
  EXPECT_TRUE(metadataFromDrafts({}).empty());
  // A key with an empty value is a real entry and is kept.
  EXPECT_EQ(metadataFromDrafts({{"b", "2"}, {"a", ""}}), (ArrowMetadata{{"b", "2"}, {"a", ""}}));
  // Duplicates are found after trimming, so "a" and " a" clash. A value with a blank key is an
  // error and is not skipped, because dropping it would lose typed text.
  const std::pair<Entries, const char*> failures[] = {
      {{{"a", "1"}, {"a", "2"}}, "Duplicate metadata key: a"},
      {{{"a", "1"}, {" a", "2"}}, "Duplicate metadata key: a"},
      {{{"", "x"}}, "Metadata key is required"},
      {{{"ok", "1"}, {" ", "x"}}, "Metadata key is required"},
  };
  for (const auto& [entries, message] : failures) {
    EXPECT_EQ(roomMessageOf([&] { (void)metadataFromDrafts(entries); }), message);
  }
}

TEST(ArrowTypeDrafts, ParameterReadersAndKeyPredicates) {
  // The second argument is only the parameter's name for the message, as the "list size" check
  // below shows.
  EXPECT_EQ(positiveInt(" 7 ", "n"), 7);
  EXPECT_EQ(nonNegativeInt("0", "n"), 0);
  EXPECT_EQ(roomMessageOf([] { (void)positiveInt("0", "list size"); }), "list size must be a positive integer");
  EXPECT_EQ(roomMessageOf([] { (void)nonNegativeInt("-1", "scale"); }), "scale must be a non-negative integer");
  const std::pair<const char*, ArrowTimeUnit> units[] = {{"time32_s", ArrowTimeUnit::second},
                                                         {"duration_ms", ArrowTimeUnit::millisecond},
                                                         {"timestamp_ns", ArrowTimeUnit::nanosecond},
                                                         {"time64_us", ArrowTimeUnit::microsecond},
                                                         {"utf8", ArrowTimeUnit::microsecond}};
  // The unit follows the key's suffix, and a key without a time unit, such as "utf8", gets
  // microseconds.
  for (const auto& [key, unit] : units) EXPECT_EQ(timeUnitForKey(key), unit) << key;
  int containers = 0;
  int values = 0;
  for (const auto& key : arrowTypeKeys()) {
    // Each predicate adds 0 or 1, so the totals change when a key joins or leaves a group, and the
    // expected numbers below must then change too.
    containers += arrowContainerNeedsChild(key);
    values += arrowNeedsValueChild(key);
  }
  EXPECT_EQ(containers, 6);
  EXPECT_EQ(values, 3);
  EXPECT_TRUE(arrowContainerNeedsChild("vector_float32"));
  EXPECT_TRUE(arrowNeedsValueChild("run_end_encoded"));
}

}  // namespace
}  // namespace tandrel::studio
