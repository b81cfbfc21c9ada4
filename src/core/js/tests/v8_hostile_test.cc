// Hostile scripts through the engine's JavaScript strategy host. Each case runs in a child
// process of its own (a death test re-runs this binary) with its CPU time and address space
// bounded by setrlimit, so that an abort, a crash, a hang or a runaway allocation ends that child
// alone and fails the case. A case passes when the script ends with the engine's own error in the
// log, and the runner then still serves _main.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/js/pelmora.h"
#include "core/js/tests/js_test_support.h"
#include "core/js/v8_strategy_host.h"

namespace {

struct HostileCase {
  const char* name;
  std::string top;   // the module's top-level code
  std::string tick;  // the body of _tick(symbol)
  int started;       // what startThread gives
  int ticked;        // what the _tick call gives (after a successful start)
  std::vector<std::string> logged;  // texts the log holds afterwards
  std::string result;               // _Params.r afterwards, when not empty
  // The script time-out: "1" where the case is about the clock stopping it; off elsewhere, so
  // that a slow machine cannot stop a script before the check it is about (the child's CPU
  // limit still ends a hang).
  const char* timeout = "0";
};

// CPU seconds and address-space room a child gets beyond what it maps when it starts (the
// sanitizer's shadow included): far above what a refused script needs, far below what the
// scripts take when nothing stops them.
constexpr rlim_t kCpuSeconds = 60;
constexpr rlim_t kRoomBytes = rlim_t{3} << 30;

void limitChild() {
  const rlimit cpu = {kCpuSeconds, kCpuSeconds};
  setrlimit(RLIMIT_CPU, &cpu);
  rlim_t pages = 0;
  std::ifstream("/proc/self/statm") >> pages;
  const rlim_t bytes = pages * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + kRoomBytes;
  const rlimit space = {bytes, bytes};
  setrlimit(RLIMIT_AS, &space);
}

class HostileScriptTest : public JsTest {
 protected:
  // The child's part: runs the case through a strategy host and ends the process with 0 when
  // everything held, else with 1 after printing what did not.
  [[noreturn]] void runChild(const HostileCase& c) {
    limitChild();
    std::string failed;
    {
      write("js/h.js", c.top + "\nfunction _tick(symbol) {\n" + c.tick +
                           "\n}\nfunction _main(symbol) { _Params.main = 'ran ' + symbol; }\n");
      write("mst/implparam.xml",
            "<implparams><implparam isimpl=\"1\"><symbol>EUR/USD</symbol><placeorder name=\"p1\">"
            "<method name=\"a\"/><method name=\"b\"/></placeorder></implparam></implparams>");
      configure(std::string("<script path=\"js/\" timeout=\"") + c.timeout +
                "\" heap=\"64\"><m>h.js</m></script>");
      m_runner.reset();
      CPelmora pelmora;
      pelmora.initPelmora("cpu");
      CV8Runner::setPelmora(&pelmora);
      CV8StrategyHost host(m_config.get(), m_fxData.get(), nullptr);
      host.setParam("base", base());
      const int started = host.startThread();
      v8::Isolate* iso = CV8Runner::getIsolate();
      if (started != c.started) failed += "start gave " + std::to_string(started) + "\n";
      if (started == 0) {
        const int ticked = host.runner()->runTickProc(iso, "EUR/USD");
        if (ticked != c.ticked) failed += "_tick gave " + std::to_string(ticked) + "\n";
        host.endCalls();
        if (!c.result.empty() && host.runner()->getParams("r") != c.result) {
          failed += "_Params.r is [" + host.runner()->getParams("r") + "]\n";
        }
        host.runner()->runMainProc(iso, nullptr, "EUR/USD", nullptr);
        if (host.runner()->getParams("main") != "ran EUR/USD") failed += "_main did not run afterwards\n";
      }
      const std::string log = logText();
      for (const std::string& text : c.logged) {
        if (log.find(text) == std::string::npos) failed += "the log lacks [" + text + "]\n";
      }
      if (std::filesystem::exists(base() + "outside") && !outsideUntouched(base())) {
        failed += "a write went through a link out of tmp/\n";
      }
      if (!failed.empty()) failed += "log:\n" + log;
    }
    fprintf(stderr, "%s", failed.c_str());
    fflush(stderr);
    _exit(failed.empty() ? 0 : 1);
  }

  void runAll(const std::vector<HostileCase>& cases) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const HostileCase& c : cases) {
      SCOPED_TRACE(c.name);
      EXPECT_EXIT(runChild(c), ::testing::ExitedWithCode(0), "");
    }
  }
};

// A script that makes the next store fail or stops a conversion in the middle, and patterns
// that would overflow the matcher's stack.
TEST_F(HostileScriptTest, ArraysAndPatterns) {
  const std::string kDir = "var dir = _Params.base + 'js';";
  runAll({
      {"array stores past a throwing index setter",
       "Object.defineProperty(Array.prototype, '0', { set: function (v) { throw 'x'; } });" + kDir,
       "_Params.r = _Num2Str([1.5])[0] + ' ' + _GetMethods('EUR/USD').length + ' ' + "
       "_ListDir(dir, 'h\\\\.js$')[0];",
       0, 0, {}, "1.500000 2 h.js"},
      {"a filespec whose text never ends", "", "_ListDir('.', { toString: function () { for (;;) {} } });", 0,
       -1, {"[CV8Runner::runTickProc] Script [_tick] ran over 1 s and was terminated."}, "", "1"},
      {"a back-reference and an overlong filespec", kDir,
       "_Params.r = _ListDir(dir, '(|)(\\\\1\\\\1)*').length + ' ' + _ListDir(dir, '.*'.repeat(200)).length + "
       "' ' + _ListDir(dir, '(h)\\\\.js').length;",
       0, 0, {}, "0 0 1"},
  });
}

// Script code that would run after the time limit is off: the failure report's conversions
// and the tasks drained after the top-level code.
TEST_F(HostileScriptTest, ReportsAndTasksStayUnderTheTimeLimit) {
  const std::vector<std::string> overran = {"[CV8Runner::runTickProc] Script [_tick] ran over 1 s and was terminated."};
  runAll({
      {"a thrown object whose text never ends", "", "throw { toString: function () { for (;;) {} } };", 0, -1,
       overran, "", "1"},
      {"an error whose stack never ends", "",
       "var e = new Error('b'); Object.defineProperty(e, 'stack', { get: function () { for (;;) {} } }); throw e;",
       0, -1, overran, "", "1"},
      {"a thrown object whose text and stack never end", "",
       "throw { toString: function () { for (;;) {} }, get stack() { for (;;) {} } };", 0, -1, overran, "", "1"},
      {"a stack formatter that never ends", "Error.prepareStackTrace = function () { for (;;) {} };",
       "throw new Error('c');", 0, -1, overran, "", "1"},
      {"a finalization callback that never ends",
       "var reg = new FinalizationRegistry(function () { for (;;) {} });\n"
       "(function () { for (var i = 0; i < 1000; i++) reg.register({}, i); })();\n"
       "for (var i = 0; i < 400; i++) new Array(100000).fill(i);",
       "", -1, 0, {"[CV8Runner::runMain] Script [h.js] ran over 1 s and was terminated."}, "", "1"},
  });
}

// Memory and element counts: the heap limit ends a script that fills it, and globals that walk
// a script's array refuse one beyond their cap.
TEST_F(HostileScriptTest, HeapAndElementCounts) {
  const std::string kLong = "var a = []; a.length = 2 ** 32 - 1;";
  runAll({
      {"a script that fills the heap", "", "var keep = []; for (;;) keep.push(new Array(1e7).fill(0));", 0, -1,
       {"[CV8Runner::runTickProc] Script [_tick] ran out of its 64 MB heap and was terminated."}, ""},
      {"_Num2Str over 2^32-1 elements", "", kLong + "_Num2Str(a);", 0, -1,
       {"_Num2Str: the array holds more than 1000000 elements."}, ""},
      {"_WritePng of 8192 x 8192", "", "_WritePng(_Params.base + 'tmp/x.png', new Array(8192 * 8192), 8192, 8192, 1);",
       0, -1, {"_WritePng: the image holds more than 16777216 bytes."}, ""},
      {"price bars from an overlong array", "", kLong + "_GetPriceArray(a, 'Ask');", 0, -1,
       {"_GetPriceArray: the array holds more than 1000000 elements."}, ""},
      {"model input from an overlong array", "", kLong + "_TfSrvClassify('m', a, 1, 1, 1);", 0, -1,
       {"_TfSrvClassify: the array holds more than 16777216 elements."}, ""},
  });
}

// _WriteFile through links in tmp/ that lead out of it.
TEST_F(HostileScriptTest, WriteFileFollowsNoLinkOutOfTmp) {
  linkTmpOutside(base());
  runAll({
      {"links out of tmp/", "", "_WriteFile('linkdir/x.txt', 'pwned', '1'); _WriteFile('f.txt', 'pwned', '1');", 0,
       0, {"Cannot open [linkdir/x.txt] for output.", "Cannot open [f.txt] for output."}, ""},
  });
}

}  // namespace
