// Number arrays made for scripts (indicator outputs, price lists, model results): for every
// length, short ones boxed element by element and longer ones copied in one step, a plain array
// with exactly the numbers, in order, that a script can change like its own; what a script did to
// the prototypes changes nothing; a script stopped while one is made is stopped.
#include "core/js/v8_number_array.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "core/js/tests/js_test_support.h"

namespace {

// Number i of every list: signed zero, NaN, the infinities, the extremes, whole and fractional
// numbers. kScript has the same as numberAt.
double valueOf(size_t i) {
  switch (i) {
    case 0: return -0.0;
    case 1: return std::numeric_limits<double>::quiet_NaN();
    case 2: return std::numeric_limits<double>::infinity();
    case 3: return -std::numeric_limits<double>::infinity();
    case 4: return std::numeric_limits<double>::denorm_min();
    case 5: return std::numeric_limits<double>::max();
    case 6: return -std::numeric_limits<double>::signaling_NaN();
    default: return i % 7 == 0 ? static_cast<double>(i) : static_cast<double>(i) * 0.37 - 100.125;
  }
}

const char kScript[] =
    "function numberAt(i) {\n"
    "  var special = [-0, NaN, Infinity, -Infinity, 5e-324, 1.7976931348623157e308, NaN];\n"
    "  if (i < special.length) return special[i];\n"
    "  return i % 7 === 0 ? i : i * 0.37 - 100.125;\n"
    "}\n"
    // The bytes of a number as stored in a Float64Array.
    "function bytesOf(x) {\n"
    "  var f = new Float64Array(1); f[0] = x;\n"
    "  return Array.prototype.join.call(new Uint8Array(f.buffer), ' ');\n"
    "}\n"
    // Every check of one array: a plain array of count own elements, each the number expected,
    // NaN the same NaN as the script's own.
    "function exact(a, count) {\n"
    "  var own = Object.prototype.hasOwnProperty;\n"
    "  if (!Array.isArray(a) || Object.getPrototypeOf(a) !== Array.prototype) return 'not an array';\n"
    "  if (a.length !== count || Object.keys(a).length !== count || own.call(a, count)) return 'length ' + a.length;\n"
    "  for (var i = 0; i < count; ++i) {\n"
    "    if (!own.call(a, i)) return 'element ' + i + ' not its own';\n"
    "    if (!Object.is(a[i], numberAt(i))) return 'element ' + i + ' is ' + a[i];\n"
    "    if (a[i] !== a[i] && bytesOf(a[i]) !== bytesOf(NaN)) return 'element ' + i + ' is another NaN';\n"
    "  }\n"
    "  return 'ok';\n"
    "}\n";

// _Numbers(count): the first count numbers of the list.
void numbers(const v8::FunctionCallbackInfo<v8::Value>& info) {
  v8::Isolate* iso = info.GetIsolate();
  std::vector<double> values(info[0]->Uint32Value(iso->GetCurrentContext()).FromMaybe(0));
  for (size_t i = 0; i < values.size(); ++i) values[i] = valueOf(i);
  info.GetReturnValue().Set(numberArray(iso, values));
}

class NumberArrayTest : public JsTest {
 protected:
  // A time-out no check here comes near on a loaded machine, but for the one about it.
  explicit NumberArrayTest(const char* timeout = "60") : m_timeout(timeout) {}

  void SetUp() override {
    write("js/n.js", std::string(kScript) + "function _tick(symbol) { for (;;) _Numbers(540); }\n");
    ASSERT_NO_FATAL_FAILURE(
        configure(std::string("<script path=\"js/\" timeout=\"") + m_timeout + "\"><m>n.js</m></script>"));
    ASSERT_EQ(0, m_runner->loadModule());
    ASSERT_EQ(0, start({{"_Numbers", numbers}}));
  }

  const char* m_timeout;  // the script time-out in seconds

  // The lengths around each way of making one, and around capacity steps.
  static std::vector<int> lengths() { return {0, 1, 15, 16, 17, 31, 32, 33, 511, 512, 540, 576, 577, 1024, 16383, 16384, 16385}; }

  // Every length gives the exact list, each time a new array, a change to one not showing in
  // the next.
  void checkAllLengths() {
    for (int count : lengths()) {
      const std::string n = std::to_string(count);
      check({
          {"return exact(_Numbers(" + n + "), " + n + ");", "ok"},
          {"var a = _Numbers(" + n + "), b = _Numbers(" + n + "); if (a === b) return 'same';\n"
           "if (a.length > 0) a[0] = 'y'; a.length = Math.max(0, a.length - 3);\n"
           "return exact(b, " + n + ") + ' ' + exact(_Numbers(" + n + "), " + n + ");",
           "ok ok"},
      });
    }
  }
};

TEST_F(NumberArrayTest, EveryLengthGivesAPlainArrayOfExactlyTheNumbers) {
  checkAllLengths();
  check({
      {"var a = _Numbers(540); a.push(1); a[2] = 'two'; a.sort(); a.reverse(); a.length = 1000; a.fill(3, 600);\n"
       "return [a.length, a[999], a.indexOf('two') >= 0, a[600]].join();",
       "1000,3,true,3"},
      {"return JSON.stringify(_Numbers(40).slice(7)) === JSON.stringify(_Numbers(12).slice(7).concat("
       "Array.from({length: 28}, function (v, i) { return numberAt(i + 12); })));",
       "true"},
  });
}

TEST_F(NumberArrayTest, PrototypesAScriptChangedAreNeverReached) {
  check({
      {"globalThis.hits = 0;\n"
       "[Array.prototype, Object.prototype].forEach(function (p) {\n"
       "  for (var i = 0; i < 600; i += 37) Object.defineProperty(p, i, {\n"
       "    get: function () { ++hits; return 'proto'; }, set: function (v) { ++hits; throw 'set'; }, configurable: true });\n"
       "});\n"
       "Object.defineProperty(Object.prototype, 'length', { get: function () { throw 'length'; }, set: function () { throw 'length'; } });\n"
       "Object.defineProperty(Float64Array.prototype, 3, { get: function () { throw 'typed'; }, configurable: true });\n"
       "Array.prototype.constructor = function () { throw 'constructor'; };\n"
       "Object.defineProperty(Array, Symbol.species, { get: function () { throw 'species'; } });\n"
       "Array.prototype[Symbol.iterator] = function () { throw 'iterator'; };\n"
       "Array.prototype.push = function () { throw 'push'; };\n"
       "Object.freeze(Array.prototype); Object.freeze(Object.prototype);\n"
       "return hits;",
       "0"},
  });
  checkAllLengths();
  check({{"return hits + ' ' + Object.isFrozen(Array.prototype);", "0 true"}});
}

// Under a short time-out: the endless _tick is stopped by the clock.
class NumberArrayStopTest : public NumberArrayTest {
 protected:
  NumberArrayStopTest() : NumberArrayTest("1") {}
};

TEST_F(NumberArrayStopTest, AScriptStoppedWhileOneIsMadeIsStopped) {
  v8::Isolate* isolate = CV8Runner::getIsolate();
  clearLog();
  const auto begin = std::chrono::steady_clock::now();
  EXPECT_EQ(-1, m_runner->runTickProc(isolate, "EUR/USD"));
  // Ends at all, well before a loaded machine could matter.
  EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - begin).count(), 30000);
  EXPECT_EQ(std::vector<std::string>({"[ERROR] [CV8Runner::runTickProc] Script [_tick] ran over 1 s and was terminated."}),
            logLines());
  CV8Runner::idleNotification();
  check({{"return exact(_Numbers(540), 540);", "ok"}});
}

}  // namespace
