// Streams our writer produces (through the arrow_ipc tool, from JSON rows)
// read by an independent implementation, the apache-arrow npm package, and
// by our own reader, giving the same cells. Each stream is also written a
// second time from its decoded columns, which copies their buffers where
// the layout allows: the peer must read the same cells from that one.

#include "arrow_test_support.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

namespace tandrel::testing {
namespace {

// Each case: the tool's input document and the cells both readers must give.
const char* kCases = R"json([
{"name": "integers",
 "schema": [{"name": "i8", "type": "int8"}, {"name": "u8", "type": "uint8"}, {"name": "i16", "type": "int16"},
            {"name": "u16", "type": "u16"}, {"name": "i32", "type": "int"}, {"name": "u32", "type": "uint32"},
            {"name": "i64", "type": "bigint"}, {"name": "u64", "type": "uint64", "nullable": false}],
 "rows": [{"i8": -128, "u8": 255, "i16": -32768, "u16": 65535, "i32": -2147483648, "u32": 4294967295,
           "i64": {"$bigint": "-9223372036854775808"}, "u64": {"$bigint": "18446744073709551615"}},
          {"i8": 127, "u8": 0, "i16": 32767, "u16": 0, "i32": 2147483647, "u32": 0, "i64": 5, "u64": 0},
          {}],
 "expected": [{"i8": -128, "u8": 255, "i16": -32768, "u16": 65535, "i32": -2147483648, "u32": 4294967295,
               "i64": {"$bigint": "-9223372036854775808"}, "u64": {"$bigint": "18446744073709551615"}},
              {"i8": 127, "u8": 0, "i16": 32767, "u16": 0, "i32": 2147483647, "u32": 0, "i64": {"$bigint": "5"},
               "u64": {"$bigint": "0"}},
              {"i8": null, "u8": null, "i16": null, "u16": null, "i32": null, "u32": null, "i64": null,
               "u64": null}]},
{"name": "floats",
 "schema": [{"name": "h", "type": "float16"}, {"name": "f", "type": "float"}, {"name": "d", "type": "double"},
            {"name": "b", "type": "boolean"}],
 "rows": [{"h": 1.0, "f": 0.5, "d": {"$double": "NaN"}, "b": true},
          {"h": 65504, "f": {"$double": "-Infinity"}, "d": 1e300, "b": false},
          {"h": 5.960464477539063e-8, "f": 3, "d": -0.25}, {}],
 "expected": [{"h": 1.0, "f": 0.5, "d": {"$double": "NaN"}, "b": true},
              {"h": 65504.0, "f": {"$double": "-Infinity"}, "d": 1e300, "b": false},
              {"h": 5.960464477539063e-8, "f": 3.0, "d": -0.25, "b": null},
              {"h": null, "f": null, "d": null, "b": null}]},
{"name": "strings",
 "schema": [{"name": "s", "type": "string"}, {"name": "ls", "type": "large_string"},
            {"name": "sv", "type": "string_view"}, {"name": "b", "type": "binary"},
            {"name": "lb", "type": "large_binary"}, {"name": "bv", "type": "binary_view"},
            {"name": "fb", "type": "fixed_size_binary[3]"}],
 "rows": [{"s": "héllo", "ls": "", "sv": "short", "b": {"$bytes": "AAEC"}, "lb": [1, 2, 3],
           "bv": {"$bytes": "YSBiaW5hcnkgdmFsdWUgbG9uZ2VyIHRoYW4gMTI="}, "fb": [7, 8, 9]},
          {"s": "", "ls": "日本語", "sv": "a string longer than twelve bytes", "b": [], "lb": {"$bytes": ""},
           "bv": [1], "fb": {"$bytes": "AAAA"}},
          {}],
 "expected": [{"s": "héllo", "ls": "", "sv": "short", "b": {"$bytes": "AAEC"}, "lb": {"$bytes": "AQID"},
               "bv": {"$bytes": "YSBiaW5hcnkgdmFsdWUgbG9uZ2VyIHRoYW4gMTI="}, "fb": {"$bytes": "BwgJ"}},
              {"s": "", "ls": "日本語", "sv": "a string longer than twelve bytes", "b": {"$bytes": ""},
               "lb": {"$bytes": ""}, "bv": {"$bytes": "AQ=="}, "fb": {"$bytes": "AAAA"}},
              {"s": null, "ls": null, "sv": null, "b": null, "lb": null, "bv": null, "fb": null}]},
{"name": "temporal",
 "schema": [{"name": "d32", "type": "date32"}, {"name": "d64", "type": "date64"},
            {"name": "t_s", "type": "time32"}, {"name": "t_ms", "type": "time32[ms]"},
            {"name": "t_us", "type": "time64"}, {"name": "t_ns", "type": "time64(ns)"},
            {"name": "ts_ms", "type": "timestamp[ms, \"UTC\"]"}, {"name": "ts_ns", "type": "timestamp(ns)"},
            {"name": "dur_s", "type": "duration[s]"}, {"name": "dur_ns", "type": "duration[ns]"},
            {"name": "ym", "type": "interval[year_month]"}, {"name": "dt", "type": "interval[day_time]"},
            {"name": "mdn", "type": "interval"}],
 "rows": [{"d32": "2024-01-02", "d64": {"$date": 1, "unit": "day"}, "t_s": 86399, "t_ms": 5, "t_us": 86399999999,
           "t_ns": 1, "ts_ms": "1970-01-01T00:00:01Z", "ts_ns": {"$timestamp": 1, "unit": "second"},
           "dur_s": -5, "dur_ns": 9223372036854775807, "ym": {"months": 14}, "dt": {"days": 1, "milliseconds": 500},
           "mdn": {"months": -1, "days": 30, "nanoseconds": 4294967296}},
          {"d32": {"$date": -1, "unit": "day"}, "d64": 86400000, "t_s": 0, "t_ms": 0, "t_us": 0, "t_ns": 0,
           "ts_ms": {"$timestamp": 1500000, "unit": "microsecond"}, "ts_ns": -1, "dur_s": 0, "dur_ns": 0,
           "ym": {}, "dt": {"days": -2}, "mdn": {"nanoseconds": -1}},
          {}],
 "expected": [{"d32": {"$date": 19724, "unit": "day"}, "d64": {"$date": 86400000, "unit": "millisecond"},
               "t_s": 86399, "t_ms": 5, "t_us": 86399999999, "t_ns": 1,
               "ts_ms": {"$timestamp": 1000, "unit": "millisecond", "timezone": "UTC"},
               "ts_ns": {"$timestamp": 1000000000, "unit": "nanosecond"}, "dur_s": -5, "dur_ns": 9223372036854775807,
               "ym": {"months": 14}, "dt": {"days": 1, "milliseconds": 500},
               "mdn": {"months": -1, "days": 30, "nanoseconds": 4294967296}},
              {"d32": {"$date": -1, "unit": "day"}, "d64": {"$date": 86400000, "unit": "millisecond"},
               "t_s": 0, "t_ms": 0, "t_us": 0, "t_ns": 0,
               "ts_ms": {"$timestamp": 1500, "unit": "millisecond", "timezone": "UTC"},
               "ts_ns": {"$timestamp": -1, "unit": "nanosecond"}, "dur_s": 0, "dur_ns": 0,
               "ym": {"months": 0}, "dt": {"days": -2, "milliseconds": 0},
               "mdn": {"months": 0, "days": 0, "nanoseconds": -1}},
              {"d32": null, "d64": null, "t_s": null, "t_ms": null, "t_us": null, "t_ns": null, "ts_ms": null,
               "ts_ns": null, "dur_s": null, "dur_ns": null, "ym": null, "dt": null, "mdn": null}]},
{"name": "decimals",
 "schema": [{"name": "d", "type": "decimal(10, 2)"}, {"name": "w", "type": "decimal256(76, 0)"}],
 "rows": [{"d": "12.345", "w": {"$bigint": "1606938044258990275541962092341162602522202993782792835301376"}},
          {"d": -0.5, "w": "-57896044618658097711785492504343953926634992332820282019728792003956564819968"},
          {"d": 7, "w": 0}, {"d": {"$bigint": "-1"}}],
 "expected": [{"d": {"$decimal": "12.34"},
               "w": {"$decimal": "1606938044258990275541962092341162602522202993782792835301376"}},
              {"d": {"$decimal": "-0.50"},
               "w": {"$decimal": "-57896044618658097711785492504343953926634992332820282019728792003956564819968"}},
              {"d": {"$decimal": "7.00"}, "w": {"$decimal": "0"}}, {"d": {"$decimal": "-0.01"}, "w": null}]},
{"name": "nested",
 "schema": [{"name": "l", "type": "list<int32>"}, {"name": "ll", "type": "large_list<item: utf8 not null>"},
            {"name": "fl", "type": "fixed_size_list[2]<int16>"},
            {"name": "s", "type": "struct<x: int32, y utf8, z list<bool>>"},
            {"name": "m", "type": "map<utf8, int32>"}, {"name": "mi", "type": "map<int64, utf8, keys_sorted=true>"}],
 "rows": [{"l": [1, 2], "ll": ["a"], "fl": [1, null], "s": {"x": 1, "y": "a", "z": [true, null]},
           "m": {"a": 1, "b": null}, "mi": {"$map": [[1, "one"], [2, "two"]]}},
          {"l": [], "ll": [], "fl": [3, 4], "s": 5, "m": {}, "mi": {"$map": []}},
          {"l": 7, "ll": ["b", "c"], "s": {"y": "q"}}],
 "expected": [{"l": [1, 2], "ll": ["a"], "fl": [1, null], "s": {"x": 1, "y": "a", "z": [true, null]},
               "m": {"a": 1, "b": null}, "mi": {"$map": [[{"$bigint": "1"}, "one"], [{"$bigint": "2"}, "two"]]}},
              {"l": [], "ll": [], "fl": [3, 4], "s": {"x": null, "y": null, "z": null}, "m": {}, "mi": {}},
              {"l": [], "ll": ["b", "c"], "fl": null, "s": {"x": null, "y": "q", "z": null}, "m": null,
               "mi": null}]},
{"name": "unions",
 "schema": [{"name": "du", "type": "union<dense, 0 i: int32, 1 s: utf8>"},
            {"name": "su", "type": "union<sparse, 3 f float64, 7 b bool>"},
            {"name": "ints", "type": "union<dense, 0 small int8, 1 big int64>"}],
 "rows": [{"du": 1, "su": 1.5, "ints": 5}, {"du": "x", "su": true, "ints": 300},
          {"su": null, "ints": {"$bigint": "9000000000"}}, {"du": 2, "su": false, "ints": -128}],
 "expected": [{"du": 1, "su": 1.5, "ints": 5}, {"du": "x", "su": true, "ints": {"$bigint": "300"}},
              {"du": null, "su": null, "ints": {"$bigint": "9000000000"}}, {"du": 2, "su": false, "ints": -128}]},
{"name": "dictionaries",
 "schema": [{"name": "a", "type": "dictionary<int32, utf8, id=3>"},
            {"name": "b", "type": "dict<uint8, int64, id=1, ordered=true>"},
            {"name": "c", "type": "dictionary<int16, utf8, id=3>"}],
 "rows": [{"a": "x", "b": 10, "c": "y"}, {"a": "y", "b": 10, "c": "x"}, {"a": "x", "b": null}, {"b": 20}],
 "expected": [{"a": "x", "b": {"$bigint": "10"}, "c": "y"}, {"a": "y", "b": {"$bigint": "10"}, "c": "x"},
              {"a": "x", "b": null, "c": null}, {"a": null, "b": {"$bigint": "20"}, "c": null}]},
{"name": "no_rows",
 "schema": [{"name": "a", "type": "int32"}, {"name": "s", "type": "struct<>"}],
 "rows": [],
 "expected": []},
{"name": "nulls",
 "schema": [{"name": "n", "type": "null"}, {"name": "i", "type": "int64"}],
 "rows": [{}, {"i": 1}],
 "expected": [{"n": null, "i": null}, {"n": null, "i": {"$bigint": "1"}}]}
])json";

// Works in two phases. The loop turns each case into two streams, checks both with our reader and
// saves them to disk; afterwards a single Node process reads all the files at once. The phases are
// joined only by position in the files list, so a case must contribute exactly two files, in
// order. Failures that would upset that pairing use ASSERT and end the test, while differing cells
// use EXPECT so that the other cases still run.
TEST(ArrowPeerWriter, ThePeerReadsEveryStreamWeWrite) {
  TempDir dir;
  // In these cases the rows are loose input and the expected cells are normalised output, so the
  // two often differ. An int64 given as 5 returns as a $bigint holding "5". A date64 given as 1
  // day returns as 86400000 milliseconds, and 1500000 microseconds in a millisecond timestamp
  // column returns as 1500. In decimal(10, 2), 7 becomes "7.00", the text "12.345" becomes
  // "12.34", and the $bigint "-1" is taken as the unscaled integer, giving "-0.01". A column
  // absent from a row reads as null.
  const Json cases = Json::parse(kCases);
  std::vector<std::string> files;
  for (const auto& c : cases) {
    const std::string name = c["name"];
    SCOPED_TRACE(name);
    // Only the schema and rows reach the tool; the expected cells stay here, so the tool's output
    // cannot depend on them. The document goes in on stdin and the finished stream comes back on
    // stdout, which is why stdout must hold nothing but stream bytes.
    Json input{{"schema", c["schema"]}, {"rows", c["rows"]}};
    const auto written = runProcess(TANDREL_ARROW_IPC_TOOL, {"write"}, QByteArray::fromStdString(json::dump(input)));
    // Stopping here matters: skipping a case and carrying on would shift every later file against
    // its case when the results are matched by index.
    ASSERT_EQ(written.exitCode, 0) << written.err.toStdString();
    const auto decoded = ArrowRecordBatch::fromIpcBytes(written.out);
    // The new batch is built from schema and columns alone, so it has no stream bytes and
    // ipcBytes() has to serialise. Calling ipcBytes() on the decoded batch itself would return the
    // bytes it was created from and test nothing new. Since columns() covers the first batch of a
    // stream, this step also relies on the tool putting all the rows of a case into one batch.
    const QByteArray again = ArrowRecordBatch(decoded.schema(), decoded.columns()).ipcBytes();
    // Writing std::pair out for both elements gives them one type, a C string with a QByteArray,
    // which the braced list needs to be iterated. The case "integers" produces integers.arrows and
    // then integers-again.arrows.
    for (const auto& [suffix, stream] : {std::pair{"", written.out}, std::pair{"-again", again}}) {
      const std::string file = dir.file(name + suffix + ".arrows");
      writeBinaryFile(file, stream);
      files.push_back(file);
      // Unions show why cells are compared in tagged form: in the column with a small int8 and a
      // big int64 child, 5 and -128 fit the first child and return as plain numbers, while 300
      // does not and returns as a $bigint from the second. Likewise a scalar given to a list
      // column reads back as an empty list, and one given to a struct as a struct whose fields are
      // all null, whereas a missing value is null itself. NaN is compared through its $double tag,
      // as a NaN number would not equal itself.
      EXPECT_EQ(rowsJson(stream), c["expected"]) << "our reader" << suffix;
    }
  }
  // The paths are passed as arguments in the order they were written, and the script must answer
  // with one result per path in that same order.
  const auto read = runNodeScript("peer_read.mjs", files);
  ASSERT_EQ(read.exitCode, 0) << read.err.toStdString();
  const Json results = json::parse(read.out.toStdString());
  // The sizes must agree before the loop below indexes both lists with the same counter.
  ASSERT_EQ(results.size(), files.size());
  for (std::size_t i = 0; i < files.size(); ++i) {
    SCOPED_TRACE(files[i]);
    // The script reports a stream it could not read as an "error" entry in place of rows. The
    // message after the assertion is evaluated only when it fails, so the key is looked up only
    // when it exists.
    ASSERT_FALSE(results[i].contains("error")) << results[i]["error"];
    // Two files per case make i / 2 the case index: files 0 and 1 belong to case 0, files 2 and 3
    // to case 1, and with ten cases files 18 and 19 belong to case 9. Adding a third variant to
    // the loop above means changing this divisor too.
    EXPECT_EQ(results[i]["rows"], cases[i / 2]["expected"]);
  }
}

// An int8 holds -128 to 127, so 300 has to be refused instead of wrapping to 44. This differs from
// the union case above, where a second, wider child can take the value. The tool must exit with 1
// and print the exception's name, the offending value and the column type on one line of stderr.
TEST(ArrowPeerWriter, ToolRejectsValuesThatDoNotFitTheirColumn) {
  const auto result = runProcess(TANDREL_ARROW_IPC_TOOL, {"write"},
                                 R"({"schema": [{"name": "a", "type": "int8"}], "rows": [{"a": 300}]})");
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.err.toStdString(), "ArrowIpcFormatException: integer value 300 does not fit int8\n");
}

}  // namespace
}  // namespace tandrel::testing
