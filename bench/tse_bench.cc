// The trade-script machine on a loop-heavy script (nested while loops, arithmetic, comparisons,
// an if and increments, about ten million instructions per run), against the same algorithm in
// Lua 5.4 written with globals and while loops, in the same run. Also how long an endless script
// takes to reach the instruction limit, and how soon a stop request from another thread ends
// one; the tests check only that these end such scripts, by counts.
#include <benchmark/benchmark.h>

#include <lua5.4/lua.hpp>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "core/tse/tse.h"
#include "core/tse/tse_meta.h"

namespace {

constexpr int kOuter = 3500;

const std::string kScript =
    "total = 0; i = 0;\n"
    "while (i < " + std::to_string(kOuter) + ") {\n"
    "  j = 0;\n"
    "  while (j < 100) {\n"
    "    x = i * j + 3;\n"
    "    if (x % 7 < 3) total += x / 7; else total -= 1;\n"
    "    j++;\n"
    "  }\n"
    "  i++;\n"
    "}\n";

const std::string kLua =
    "total = 0; i = 0\n"
    "while i < " + std::to_string(kOuter) + " do\n"
    "  j = 0\n"
    "  while j < 100 do\n"
    "    x = i * j + 3\n"
    "    if x % 7 < 3 then total = total + x / 7 else total = total - 1 end\n"
    "    j = j + 1\n"
    "  end\n"
    "  i = i + 1\n"
    "end\n";

// Loads one script into the engine under the name, as start-up would.
bool loadNamed(const std::string& name, const std::string& source) {
  CTse::initTse(nullptr, nullptr, nullptr);
  if (CTse::loadLibDornel() != 0) return false;
  std::string text = source;
  DornelData data;
  if (CTse::ts_prase(&text[0], &data) != 0) return false;
  CTse::m_mapTseMeta[name] = new CTseMeta(name, &data, CTse::m_mapInst);
  CTse::call_libDornel_freeDornel(&data);
  CTse::closeLibDornel();
  return CTse::ts_setCusFun() == 0;
}

// The loop script loaded once.
bool loadScript() {
  static bool loaded = false;
  if (!loaded) loaded = loadNamed("loop", kScript);
  return loaded;
}

// An endless script loaded once.
bool loadSpin() {
  static bool loaded = false;
  if (!loaded) loaded = loadNamed("spin", "while (1) {}");
  return loaded;
}

double scriptTotal() { return CTse::m_mapTseMeta["loop"]->getSymbol("total")->value.dbl; }

void BM_TseLoop(benchmark::State& state) {
  if (!loadScript()) {
    state.SkipWithError("cannot load the script (libDornel.so)");
    return;
  }
  for (auto _ : state) {
    if (CTse::ts_exec("loop") != 0) {
      state.SkipWithError("run failed");
      return;
    }
    benchmark::DoNotOptimize(scriptTotal());
  }
  state.counters["instructions"] = static_cast<double>(CTseMeta::getExecuted());
  state.counters["total"] = scriptTotal();
}
BENCHMARK(BM_TseLoop)->Unit(benchmark::kMillisecond);

// An endless script until the default instruction limit ends it: what "stops within seconds"
// comes to on this machine.
void BM_TseEndlessToLimit(benchmark::State& state) {
  if (!loadSpin()) {
    state.SkipWithError("cannot load the script (libDornel.so)");
    return;
  }
  for (auto _ : state) {
    if (CTse::ts_exec("spin") != -1) {
      state.SkipWithError("the endless script did not fail");
      return;
    }
  }
  state.counters["instructions"] = static_cast<double>(CTseMeta::getExecuted());
}
BENCHMARK(BM_TseEndlessToLimit)->Unit(benchmark::kMillisecond)->Iterations(3);

// Milliseconds from another thread's stop request to the end of an endless script.
void BM_TseStopToEnd(benchmark::State& state) {
  if (!loadSpin()) {
    state.SkipWithError("cannot load the script (libDornel.so)");
    return;
  }
  double late = 0;
  for (auto _ : state) {
    std::chrono::steady_clock::time_point asked;
    std::thread stopper([&asked] {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      asked = std::chrono::steady_clock::now();
      CTseMeta::requestStop();
    });
    const int result = CTse::ts_exec("spin");
    const auto end = std::chrono::steady_clock::now();
    stopper.join();
    CTseMeta::clearStop();
    if (result != -1 || CTseMeta::getExecuted() > CTseMeta::getInstructionLimit()) {
      state.SkipWithError("the stop request did not end the run");
      return;
    }
    late += std::chrono::duration<double, std::milli>(end - asked).count();
  }
  state.counters["late_ms"] = benchmark::Counter(late, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_TseStopToEnd)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_LuaLoop(benchmark::State& state) {
  lua_State* L = luaL_newstate();
  luaL_openlibs(L);
  if (luaL_loadstring(L, kLua.c_str()) != LUA_OK) {
    state.SkipWithError("lua load failed");
    lua_close(L);
    return;
  }
  for (auto _ : state) {
    lua_pushvalue(L, -1);
    if (lua_pcall(L, 0, 0, 0) != LUA_OK) {
      state.SkipWithError("lua run failed");
      break;
    }
  }
  lua_getglobal(L, "total");
  state.counters["total"] = lua_tonumber(L, -1);
  lua_close(L);
}
BENCHMARK(BM_LuaLoop)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
