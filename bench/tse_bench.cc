// The trade-script machine on a loop-heavy script (nested while loops, arithmetic, comparisons,
// an if and increments, about ten million instructions per run), against the same algorithm in
// Lua 5.4 written with globals and while loops, in the same run.
#include <benchmark/benchmark.h>

#include <lua5.4/lua.hpp>

#include <cstring>
#include <string>

#include "core/tse/tse.h"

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

// The script loaded once into the engine, as start-up would.
bool loadScript() {
  static bool loaded = false;
  if (loaded) return true;
  CTse::initTse(nullptr, nullptr, nullptr);
  if (CTse::loadLibDornel() != 0) return false;
  std::string text = kScript;
  DornelData data;
  if (CTse::ts_prase(&text[0], &data) != 0) return false;
  CTse::m_mapTseMeta["loop"] = new CTseMeta("loop", &data, CTse::m_mapInst);
  CTse::call_libDornel_freeDornel(&data);
  CTse::closeLibDornel();
  loaded = CTse::ts_setCusFun() == 0;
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
