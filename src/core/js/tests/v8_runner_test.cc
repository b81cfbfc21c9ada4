// The runner: module loading, top-level runs, failure reports and entry calls, over real files,
// a real V8 and the real log.
#include "core/js/v8_runner.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "core/js/tests/js_test_support.h"

namespace {

typedef std::vector<std::string> Lines;

// Each module appends its letter to _Params.order.
std::string appender(const std::string& letter) {
  return "_Params.order = (_Params.order || '') + '" + letter + "';\n";
}

class RunnerTest : public JsTest {};

// Each case starts from an empty js directory, writes its files, optionally sets up a key and
// enciphers some files, then loads; cases that load also run the modules and read back what they
// appended.
TEST_F(RunnerTest, LoadsAndRunsModules) {
  // key decides whether prepareKey runs and "start-up" is passed to configure; enciphered lists
  // files rewritten after writing; loadResult is what loadModule must return; log holds the
  // expected lines, with %BASE% standing for base().
  struct Case {
    const char* what;
    std::string children;
    std::map<std::string, std::string> files;
    bool key;
    std::vector<std::string> enciphered;
    int loadResult;
    std::string order;  // what the modules appended, when loading succeeded
    Lines log;
  } cases[] = {
      {"two modules in document order", "<m>b.js</m><m>a.js</m>", {{"js/a.js", appender("a")}, {"js/b.js", appender("b")}},
       false, {}, 0, "ba", {}},
      {"one file name twice keeps the first text",
       "<m>a.js</m><m>sub/a.js</m>", {{"js/a.js", appender("a")}, {"js/sub/a.js", appender("X")}}, false, {}, 0, "aa", {}},
      {"capital extension", "<m>a.js</m><m>x.JS</m>", {{"js/a.js", appender("a")}, {"js/x.JS", appender("x")}}, false,
       {}, -1, "", {"[ERROR] File type error.", "[ERROR] JavaScript file [%BASE%js/x.JS] read error."}},
      {"two-letter name", "<m>js</m>", {{"js/js", appender("j")}}, false, {}, -1, "",
       {"[ERROR] File type error.", "[ERROR] JavaScript file [%BASE%js/js] read error."}},
      {"missing file", "<m>a.js</m><m>gone.js</m>", {{"js/a.js", appender("a")}}, false, {}, -1, "",
       {"[ERROR] File open error.", "[ERROR] JavaScript file [%BASE%js/gone.js] read error."}},
      {"enciphered with a key", "<m>a.js</m>", {{"js/a.js", appender("s")}}, true, {"js/a.js"}, 0, "s", {}},
      {"plain with a key", "<m>a.js</m>", {{"js/a.js", appender("p")}}, true, {}, 0, "p", {}},
  };
  // A case that fails to load skips start and goes straight to the next case, so every step below
  // must leave no state a later case depends on.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Files from earlier cases would otherwise linger, for example js/x.JS, and change what a
    // later case loads.
    std::filesystem::remove_all(m_dir.file("js"));
    for (const auto& file : c.files) write(file.first, file.second);
    std::string key;
    if (c.key) {
      prepareKey();
      key = "start-up";
    }
    // Files are written in plain text first, so enciphering has to come after writing; "plain with
    // a key" shows an unenciphered file still loads when a key is set.
    for (const std::string& name : c.enciphered) encipher(name);
    ASSERT_NO_FATAL_FAILURE(configure("<script path=\"js/\">" + c.children + "</script>", key));
    // Cleared after configure so only the messages of loadModule itself are compared.
    clearLog();
    ASSERT_EQ(c.loadResult, m_runner->loadModule());
    Lines expected;
    // Taken by value so the case's own log stays untouched; 6 is the length of "%BASE%", and only
    // its first occurrence in a line is replaced.
    for (std::string line : c.log) {
      const size_t at = line.find("%BASE%");
      if (at != std::string::npos) line.replace(at, 6, base());
      expected.push_back(line);
    }
    if (c.loadResult != 0) {
      EXPECT_EQ(expected, logLines());
      continue;
    }
    // Modules run at start, not at load, in the order of their m elements: "two modules in
    // document order" gives "ba" for b.js then a.js, and "one file name twice" runs the first a.js
    // text twice, giving "aa".
    ASSERT_EQ(0, start());
    EXPECT_EQ(c.order, m_runner->getParams("order"));
    // Neither entry is defined by these modules.
    expected = {"[WARN] Entry [_main] is not defined.", "[WARN] Entry [_trailmove] is not defined."};
    EXPECT_EQ(expected, logLines());
  }
}

TEST_F(RunnerTest, NoScriptElementLoadsNothing) {
  configure("");
  clearLog();
  EXPECT_EQ(0, m_runner->loadModule());
  // Without a script element loading still succeeds, but no module name is recorded.
  EXPECT_TRUE(m_runner->m_vecModuleName.empty());
  EXPECT_EQ(Lines({"[WARN] [CV8Runner::loadModule] The configuration has no script element; no module is loaded."}),
            logLines());
}

TEST_F(RunnerTest, ThrowingModuleStopsTheRestWithItsReport) {
  write("js/a.js", appender("a"));
  write("js/bad.js", "var x = 1;\n  throw new Error('boom');\n");
  write("js/c.js", appender("c"));
  configure("<script path=\"js/\"><m>a.js</m><m>bad.js</m><m>c.js</m></script>");
  // Loading only reads the files, so bad.js passes here; its throw shows up at start.
  ASSERT_EQ(0, m_runner->loadModule());
  clearLog();
  EXPECT_EQ(-1, start());
  // a.js ran before bad.js threw, and c.js never ran, so only "a" was appended.
  EXPECT_EQ("a", m_runner->getParams("order"));
  EXPECT_EQ(
      "[ERROR] bad.js execute error.\n"
      "bad.js:2: Error: boom\n"
      "  throw new Error('boom');\n"
      "  ^\n"
      "Error: boom\n"
      "    at bad.js:2:9\n",
      logText());
}

TEST_F(RunnerTest, SyntaxErrorIsReportedWithItsColumns) {
  write("js/syn.js", "var ok = 1;\nvar = 2;\n");
  configure("<script path=\"js/\"><m>syn.js</m></script>");
  // A syntax error is not caught at load either; it comes from start, with the caret under column
  // 4, where the '=' stands.
  ASSERT_EQ(0, m_runner->loadModule());
  clearLog();
  EXPECT_EQ(-1, start());
  EXPECT_EQ(
      "[ERROR] syn.js execute error.\n"
      "syn.js:2: SyntaxError: Unexpected token '='\n"
      "var = 2;\n"
      "    ^\n"
      "SyntaxError: Unexpected token '='\n",
      logText());
}

TEST_F(RunnerTest, EntryCalls) {
  write("js/s.js",
        "function _main() { _Params.main = arguments.length + ':' + Array.prototype.join.call(arguments, ','); 42; }\n"
        "function _trailmove(id, name) { _Params.trail = id + '/' + name; }\n"
        "function _trailmove_ex(ids, names) {\n"
        "  _Params.ex = Array.isArray(ids) + ',' + Array.isArray(names) + ':' + ids.join('|') + '=' + names.join('|');\n"
        "}\n"
        "function _tick(symbol) { if (symbol === 'bad') null.x; _Params.tick = symbol; return 7; }\n");
  configure("<script path=\"js/\"><m>s.js</m></script>");
  ASSERT_EQ(0, m_runner->loadModule());
  ASSERT_EQ(0, start());
  // These answers are settled by start, which looks the entries up once the modules have run.
  EXPECT_TRUE(m_runner->isDefMainProc() && m_runner->isDefTickProc() && m_runner->isDefTrailmoveProc() &&
              m_runner->isDefTrailmoveExProc());
  v8::Isolate* isolate = CV8Runner::getIsolate();
  clearLog();

  // The argument list ends at a null const char*; the cast keeps the terminator a pointer in the
  // variadic call. Of the eleven texts given, _main sees ten, so "11" is dropped.
  EXPECT_EQ(0, m_runner->runMainProc(isolate, nullptr, "1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11",
                                     static_cast<const char*>(nullptr)));
  EXPECT_EQ("10:1,2,3,4,5,6,7,8,9,10", m_runner->getParams("main"));
  // With only the terminator, _main gets no arguments: the count is 0 and the join is empty,
  // giving "0:".
  EXPECT_EQ(0, m_runner->runMainProc(isolate, nullptr, static_cast<const char*>(nullptr)));
  EXPECT_EQ("0:", m_runner->getParams("main"));
  EXPECT_EQ(0, m_runner->runMainProc(isolate, nullptr, "EUR/USD", static_cast<const char*>(nullptr)));
  EXPECT_EQ("1:EUR/USD", m_runner->getParams("main"));

  EXPECT_EQ(0, m_runner->runTickProc(isolate, "USD/JPY"));
  EXPECT_EQ("USD/JPY", m_runner->getParams("tick"));
  EXPECT_EQ(0, m_runner->runTrailmoveProc(isolate, "T1", "trail"));
  EXPECT_EQ("T1/trail", m_runner->getParams("trail"));
  // The vectors arrive as script arrays, which is why Array.isArray is true and join works.
  EXPECT_EQ(0, m_runner->runTrailmoveExProc(isolate, {"T1", "T2"}, {"a", "b"}));
  EXPECT_EQ("true,true:T1|T2=a|b", m_runner->getParams("ex"));
  // Empty vectors still arrive as arrays, so both joins are empty and the text ends in "=".
  EXPECT_EQ(0, m_runner->runTrailmoveExProc(isolate, {}, {}));
  EXPECT_EQ("true,true:=", m_runner->getParams("ex"));
  // Results are not printed: nothing was logged so far.
  EXPECT_EQ(Lines(), logLines());

  // Mismatched lengths are refused with an error before the entry is called.
  EXPECT_EQ(-1, m_runner->runTrailmoveExProc(isolate, {"T1", "T2"}, {"a"}));
  EXPECT_EQ(Lines({"[ERROR] [CV8Runner::runTrailmoveExProc] 2 trade ids but 1 names."}), logLines());

  // An exception inside an entry is reported; the context keeps working.
  clearLog();
  EXPECT_EQ(-1, m_runner->runTickProc(isolate, "bad"));
  Lines lines = logLines();
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ("[ERROR] s.js execute error.", lines[0]);
  EXPECT_EQ("s.js:6: TypeError: Cannot read properties of null (reading 'x')", lines[1]);
  // The same context takes the next call and its result, so one failure leaves no lasting damage.
  EXPECT_EQ(0, m_runner->runTickProc(isolate, "EUR/USD"));
  EXPECT_EQ("EUR/USD", m_runner->getParams("tick"));
}

// Entries left out, or names bound to something other than a function, are not defined.
TEST_F(RunnerTest, MissingEntries) {
  const struct {
    const char* source;
    bool trailmoveEx;  // defines _trailmove_ex
  } cases[] = {{"var loaded = true;\n", false},
               {"var _main = 5;\nvar _tick = {};\nvar _trailmove = 'f';\nfunction _trailmove_ex() {}\n", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    write("js/s.js", c.source);
    configure("<script path=\"js/\"><m>s.js</m></script>");
    ASSERT_EQ(0, m_runner->loadModule());
    clearLog();
    ASSERT_EQ(0, start());
    // Only _main and _trailmove draw warnings at start; a missing _tick or _trailmove_ex does not.
    EXPECT_EQ(Lines({"[WARN] Entry [_main] is not defined.", "[WARN] Entry [_trailmove] is not defined."}), logLines());
    EXPECT_FALSE(m_runner->isDefMainProc() || m_runner->isDefTickProc() || m_runner->isDefTrailmoveProc());
    EXPECT_EQ(c.trailmoveEx, m_runner->isDefTrailmoveExProc());
    v8::Isolate* isolate = CV8Runner::getIsolate();
    clearLog();
    // Each call to a missing _main logs its error again, so two calls give two identical lines.
    for (int i = 0; i < 2; ++i) {
      EXPECT_EQ(-1, m_runner->runMainProc(isolate, nullptr, "EUR/USD", static_cast<const char*>(nullptr)));
    }
    // A missing _tick or _trailmove returns -1 without logging anything.
    EXPECT_EQ(-1, m_runner->runTickProc(isolate, "EUR/USD"));
    EXPECT_EQ(-1, m_runner->runTrailmoveProc(isolate, "T1", "x"));
    // In the second case _trailmove_ex is a function, so even its empty body counts as defined and
    // the call returns 0.
    EXPECT_EQ(c.trailmoveEx ? 0 : -1, m_runner->runTrailmoveExProc(isolate, {"T1"}, {"x"}));
    EXPECT_EQ(Lines({"[ERROR] _main() is not defined.", "[ERROR] _main() is not defined."}), logLines());
  }
}

TEST_F(RunnerTest, OptionalEntriesDrawNoWarning) {
  write("js/s.js", "function _main() {}\nfunction _trailmove() {}\n");
  configure("<script path=\"js/\"><m>s.js</m></script>");
  ASSERT_EQ(0, m_runner->loadModule());
  clearLog();
  ASSERT_EQ(0, start());
  EXPECT_EQ(-1, m_runner->runTickProc(CV8Runner::getIsolate(), "EUR/USD"));
  EXPECT_EQ(Lines(), logLines());
}

TEST_F(RunnerTest, ParamsAndTaName) {
  configure("<script/>");
  m_runner->setParams("curPath", "/base/");
  m_runner->setParams("curPath", "/other/");
  // A second setParams on the same name replaces the first value.
  EXPECT_EQ("/other/", m_runner->getParams("curPath"));
  EXPECT_EQ("", m_runner->getParams("absent"));
  // getTaName takes the text after "_TA" up to "(": "_TAEMA(5)" gives "EMA", and "x = _TAMACD (1,
  // 2)" gives "MACD " with its space kept. With no "(" after it, no "_TA", or a "(" before "_TA",
  // it gives "".
  const char* names[][2] = {{"_TAEMA(5)", "EMA"}, {"x = _TAMACD (1, 2)", "MACD "}, {"_TAEMA", ""}, {"EMA(5)", ""}, {"(_TA)", ""}};
  for (const auto& name : names) EXPECT_EQ(name[1], CV8Runner::getTaName(name[0])) << name[0];
}

TEST_F(RunnerTest, LifeCycleGuards) {
  configure("<script/>");
  ASSERT_EQ(0, start());
  clearLog();
  // V8 runs already: nothing happens. A runner exists: V8 stays up.
  CV8Runner::initialize();
  // dispose is refused while this runner exists, so V8 and the context stay usable, as the eval
  // below shows.
  CV8Runner::dispose();
  EXPECT_EQ(Lines({"[ERROR] [CV8Runner::dispose] A runner still exists; V8 stays up."}), logLines());
  EXPECT_EQ("3", eval("return 1 + 2;"));
}

TEST(RunnerRestartDeathTest, NoSecondStartAfterDispose) {
  // Run in a child process because dispose ends V8 for the whole process; the threadsafe style
  // starts the child by running the test binary again.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        CV8Runner::initialize();
        CV8Runner::dispose();
        CV8Runner::initialize();
        exit(CV8Runner::getIsolate() == nullptr ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "V8 was disposed and cannot start again");
}

}  // namespace
