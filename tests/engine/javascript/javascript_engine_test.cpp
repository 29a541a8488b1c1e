// The JavaScript engine: values in and out, failures as the script's own
// text, the host's functions (and calls back into the engine from them),
// engines that share nothing, and an engine used on another thread.

#include "engine/javascript/javascript_engine.h"

#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>
#include <thread>

namespace tandrel::engine {
namespace {

// The text and line `run` fails with ("" when it does not).
std::pair<std::string, int> failureOf(const std::function<void()>& run) {
  try {
    run();
  } catch (const ScriptError& e) {
    return {e.what(), e.line()};
  }
  return {};
}

TEST(JavaScriptEngineTest, AnswersComeBackAsJson) {
  JavaScriptEngine js;
  // Values that JSON cannot express, such as undefined, a function, a symbol or NaN, come back as
  // null instead of failing.
  const std::pair<const char*, Json> cases[] = {
      {"40 + 2", 42},
      {"0.5", 0.5},
      {"'t\\u00e9xt \\ud83d\\ude00'", "t\xC3\xA9xt \xF0\x9F\x98\x80"},
      {"({a: [1, 'b', null], t: true})", Json({{"a", {1, "b", nullptr}}, {"t", true}})},
      {"undefined", nullptr},
      {"(function () {})", nullptr},
      {"Symbol('s')", nullptr},
      {"NaN", nullptr},
      {"false", false},
      // A lone surrogate has no UTF-8 form: the replacement character.
      {"'\\ud800'", "\xEF\xBF\xBD"},
  };
  for (const auto& [source, expected] : cases) EXPECT_EQ(js.evaluate(std::string_view(source)), expected) << source;
  // The QString overload has to hand over characters, not bytes: this letter is one UTF-16 unit
  // but two bytes in UTF-8, so a length of 2 would show a wrong decoding.
  EXPECT_EQ(js.evaluate(QStringLiteral("'\u00e9'.length")), 1);
}

TEST(JavaScriptEngineTest, CallsPassArgumentsAsValues) {
  JavaScriptEngine js;
  // The function notes whether it was called on its own object and returns the type and JSON form
  // of each argument, so a changed type or value shows in the text.
  js.evaluate(std::string_view("var seen = []; var tools = { joined: function () { seen.push(this === tools); "
                               "return Array.prototype.map.call(arguments, function (a) { return typeof a + ':' + "
                               "JSON.stringify(a); }).join(' '); } };"));
  // Quotes, a backslash, the line separator U+2028 and script text would break out of a literal
  // pasted into source. They have to arrive as plain characters of one string.
  const std::string awkward = "a\"b'c\\d\xE2\x80\xA8</script>); throw 1; (";
  EXPECT_EQ(js.call("tools.joined", {awkward, QStringLiteral("\u00e9"), ScriptArgument::json({{"n", 1}})}),
            "string:" + Json(awkward).dump() + " string:\"\xC3\xA9\" object:{\"n\":1}");
  EXPECT_EQ(js.call("tools.joined"), "");
  EXPECT_EQ(js.evaluate(std::string_view("JSON.stringify(seen)")), "[true,true]") << "called as methods";
  EXPECT_TRUE(js.isFunction("tools.joined"));
  EXPECT_FALSE(js.isFunction("tools.missing"));
  EXPECT_FALSE(js.isFunction("nothing.here"));
  EXPECT_FALSE(js.isFunction("seen"));
  // A name is a dotted path, not an expression: source text that merely begins with a function's
  // name is no function, and calling such text throws.
  EXPECT_FALSE(js.isFunction("tools.joined(); x"));
  EXPECT_THROW(js.call("tools.joined(1) + tools.joined"), Error);
}

TEST(JavaScriptEngineTest, FailuresCarryTheScriptsTextAndLine) {
  JavaScriptEngine js;
  const std::pair<std::function<void()>, std::pair<std::string, int>> cases[] = {
      {[&] { js.evaluate(std::string_view("1;\nthrow new TypeError('not today')")); }, {"TypeError: not today", 2}},
      {[&] { js.evaluate(std::string_view("throw 'plain'")); }, {"plain", 1}},
      {[&] { js.call("tandrel.registerDocument", {"x"}); }, {"ReferenceError: tandrel is not defined", 1}},
      {[&] { js.evaluate(std::string_view("undefined.x")); },
       {"TypeError: Cannot read properties of undefined (reading 'x')", 1}},
      {[&] { js.evaluate(std::string_view("(function f() { f(); })()")); },
       {"RangeError: Maximum call stack size exceeded", 1}},
  };
  for (const auto& [run, expected] : cases) EXPECT_EQ(failureOf(run), expected);
  // Only the kind of error is compared, as the rest is the parser's own wording.
  EXPECT_EQ(failureOf([&] { js.evaluate(std::string_view("var o = {;")); }).first.rfind("SyntaxError: ", 0), 0u);
  EXPECT_EQ(js.evaluate(std::string_view("typeof o")), "undefined") << "a script that does not compile runs nothing";
  EXPECT_EQ(js.evaluate(std::string_view("'still' + ' fine'")), "still fine");
}

TEST(JavaScriptEngineTest, HostFunctionsAnswerThrowAndCallBackIn) {
  JavaScriptEngine js;
  std::vector<std::string> received;
  // The host's functions get text: a missing argument arrives as "undefined" and the number 7 as
  // "7". Structured values have to be passed as JSON text by the script.
  js.setFunction("host", "record", [&](const std::string& argument) {
    received.push_back(argument);
    return Json();
  });
  js.setFunction("host", "twice", [](const std::string& argument) {
    const Json parsed = json::parse(argument);
    return Json::array({parsed, parsed});
  });
  // A C++ exception crosses into the script as an Error with the same message, which the script
  // can catch. Uncaught, it comes back out as a script failure, with "Error: " in front whatever
  // its C++ type was.
  js.setFunction("host", "refuse", [](const std::string& argument) -> Json { throw RangeError("no " + argument); });
  // This calls into the engine while a script is still waiting for the host's answer. The JSON
  // text "x" is passed on unchanged, parsed by the inner function and returned twice.
  js.setFunction("host", "reenter", [&](const std::string& argument) {
    return js.call("host.twice", {argument});
  });
  EXPECT_EQ(js.evaluate(std::string_view("host.record(JSON.stringify({a: 1})); host.record(); host.record(7)")),
            nullptr);
  EXPECT_EQ(received, (std::vector<std::string>{"{\"a\":1}", "undefined", "7"}));
  EXPECT_EQ(js.evaluate(std::string_view("host.twice('[1,2]')")), Json::parse("[[1,2],[1,2]]"));
  EXPECT_EQ(js.evaluate(std::string_view("try { host.refuse('way') } catch (e) { e instanceof Error && e.message }")),
            "no way");
  EXPECT_EQ(failureOf([&] { js.evaluate(std::string_view("host.refuse('way')")); }).first, "Error: no way");
  EXPECT_EQ(js.evaluate(std::string_view("host.reenter('\"x\"')")), Json::parse("[\"x\",\"x\"]"));
}

TEST(JavaScriptEngineTest, EnginesShareNothingAndRunOnAnyOneThread) {
  JavaScriptEngine first;
  JavaScriptEngine second;
  first.evaluate(std::string_view("var x = 40"));
  EXPECT_EQ(second.evaluate(std::string_view("typeof x")), "undefined");

  // Made here, used on another thread (the stack's limit follows the thread).
  Json answer;
  // A recursion of 1000 calls adds 1000 to the x of 40 that was set on the first thread, giving
  // 1040.
  std::thread worker([&] { answer = first.evaluate(std::string_view("(function f(n) { return n ? f(n - 1) + 1 : x; })(1000)")); });
  // The engine and the answer are touched by one thread at a time; the join comes before the
  // result is read.
  worker.join();
  EXPECT_EQ(answer, 1040);
  std::thread own([&] {
    JavaScriptEngine made;
    answer = made.evaluate(std::string_view("[1, 2, 3].map(function (n) { return n * 2; })"));
  });
  own.join();
  EXPECT_EQ(answer, Json::parse("[2,4,6]"));
}

TEST(JavaScriptEngineTest, CompiledCodeIsKeptForThatSourceOnly) {
  QTemporaryDir folder;
  // The folder "kept" does not exist yet, so saving the cache has to create it.
  const QString cache = folder.filePath("kept/script.code");
  const QString source = "var made = (function () { return function (n) { return n * 2; }; })(); made(21)";
  {
    JavaScriptEngine js;
    EXPECT_FALSE(js.saveCodeCache()) << "no script run with a cache file yet";
    EXPECT_EQ(js.evaluate(source, "script", cache), 42);
    EXPECT_TRUE(js.saveCodeCache());
    EXPECT_FALSE(js.saveCodeCache()) << "written once";
  }
  ASSERT_TRUE(QFile::exists(cache));
  {
    JavaScriptEngine js;
    EXPECT_EQ(js.evaluate(source, "script", cache), 42);
    EXPECT_FALSE(js.saveCodeCache()) << "compiled from the file: nothing new to write";
    // The function left behind by the cached script still works when called later: 5 * 2 is 10.
    EXPECT_EQ(js.evaluate(std::string_view("made(5)")), 10);
  }
  // Another source of the same length runs as itself, and takes the file over.
  QString other = source;
  // The length stays the same, so a cache matched by length alone would run the old code and give
  // 42 instead of 21 + 2 = 23.
  other.replace("n * 2", "n + 2");
  {
    JavaScriptEngine js;
    EXPECT_EQ(js.evaluate(other, "script", cache), 23);
    EXPECT_TRUE(js.saveCodeCache());
  }
  // A damaged file is only a cache miss.
  {
    QFile file(cache);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    QByteArray bytes = file.readAll();
    // Every seventh byte from offset 40 on is changed and the file keeps its size, so neither its
    // length nor its opening bytes give the damage away.
    for (qsizetype i = 40; i < bytes.size(); i += 7) bytes[i] = char(bytes[i] ^ 0x5A);
    file.seek(0);
    file.write(bytes);
  }
  JavaScriptEngine js;
  // The answer has to come from the source itself, with no error reaching the caller.
  EXPECT_EQ(js.evaluate(other, "script", cache), 23);
}

}  // namespace
}  // namespace tandrel::engine
