// The engine host over real files: scripts enciphered by quillmar-cipher and deciphered through
// the configuration's cipher binding (libSamvet.so) in a temporary base folder; loading failures
// with their log lines, run requests and the run context, and the limits that keep a run from
// holding the engine.
#include <dlfcn.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "common/config_file.h"
#include "core/tse/tse_meta.h"
#include "core/tse/tse_strategy_host.h"
#include "core/tse/tests/tse_test_support.h"

namespace {

// Records the run context a built-in sees.
struct Seen {
  static std::vector<std::string> argv;
  static std::string instrument;
  static void handler(std::string&, std::vector<_dat>&, CTseMeta* meta) {
    argv = CTse::m_TseContext.argv;
    instrument = CTse::getInstrument();
    meta->push(1.0);
  }
};
std::vector<std::string> Seen::argv;
std::string Seen::instrument;

// Tells another thread that a run is under way.
struct Started {
  static std::atomic<bool> flag;
  static void handler(std::string&, std::vector<_dat>&, CTseMeta* meta) {
    flag = true;
    meta->push(1.0);
  }
};
std::atomic<bool> Started::flag{false};

class TseHostTest : public TseTest {
 public:
  TseHostTest() : base_("tse-host") {}

  void SetUp() override {
    TseTest::SetUp();
    setenv("QUILLMAR_CIPHER_ITERATIONS", "1000", 1);
    std::filesystem::create_directories(base_.file("lib"));
    std::filesystem::create_symlink(std::string(QUILLMAR_BINARY_DIR) + "/lib/libSamvet.so",
                                    base_.file("lib/libSamvet.so"));
    writeScratch(base_, "derived.key", "D3rived\n");
    writeScratch(base_, "start.key", "start-up\n");
    ASSERT_EQ(0, tool("makekey --derived-key-file derived.key --start-key-file start.key nsgio"));
    writeScratch(base_, "Brennic.ini",
                "<config><tradetool api=\"order2back\"/><mst path=\"./mst/\" isdecrypt=\"false\">"
                "<instrument>instrument.xml</instrument><crawlurl>crawlurl.xml</crawlurl>"
                "<rate>rate.xml</rate><ta>ta.xml</ta><implparam>implparam.xml</implparam>"
                "<restapi>restapi.xml</restapi></mst></config>");
    const std::pair<const char*, const char*> masters[] = {
        {"instrument.xml", "<instruments><none/></instruments>"},
        {"crawlurl.xml", "<crawl><none/></crawl>"},
        {"rate.xml", "<rate><period><none/></period></rate>"},
        {"ta.xml", "<ta><none/></ta>"},
        {"implparam.xml", "<implparams><none/></implparams>"},
        {"restapi.xml", "<restapi><none/></restapi>"},
    };
    for (const auto& m : masters) writeScratch(base_, std::string("mst/") + m.first, m.second);
    ASSERT_EQ(0, tool("encrypt --key-file derived.key --name Brennic.ini Brennic.ini sealed.tmp"));
    std::filesystem::rename(base_.file("sealed.tmp"), base_.file("Brennic.ini"));
    config_ = std::make_unique<CConfigFile>(base_.dir().c_str());
    std::string err;
    ASSERT_EQ(0, config_->init("Brennic.ini", err, "start-up", false)) << err;
    ASSERT_NE(nullptr, config_->getCrypto());
    CTse::initTse(config_.get(), store_.get(), nullptr);
    CTse::m_mapPredComFun["_Seen"] = Seen::handler;
    CTse::m_mapPredComFun["_Started"] = Started::handler;
  }

  void TearDown() override {
    CTse::m_mapPredComFun.erase("_Seen");
    CTse::m_mapPredComFun.erase("_Started");
    TseTest::TearDown();
    config_.reset();
    unsetenv("QUILLMAR_CIPHER_ITERATIONS");
  }

  int tool(const std::string& args) const {
    std::string cmd = "cd '" + base_.dir() + "' && '" + QUILLMAR_BINARY_DIR + "/bin/quillmar-cipher' " +
                      args + " >/dev/null 2>&1";
    int rc = system(cmd.c_str());
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  }

  // Writes the source enciphered as it would be deployed: under its own file name.
  std::string script(const std::string& file, const std::string& source) {
    writeScratch(base_, "plain.tmp", source);
    std::string leaf = std::filesystem::path(file).filename().string();
    std::filesystem::create_directories(std::filesystem::path(base_.file(file)).parent_path());
    EXPECT_EQ(0, tool("encrypt --key-file derived.key --name " + leaf + " plain.tmp '" + file + "'"));
    return base_.file(file);
  }

  bool logged(const std::string& line) { return logText().find(line) != std::string::npos; }

  ScratchDir base_;
  std::unique_ptr<CConfigFile> config_;
};

TEST_F(TseHostTest, LoadsRegistersAndRunsEncipheredScripts) {
  ASSERT_EQ(0, CTse::loadLibDornel());
  ASSERT_EQ(0, CTse::ts_prase(script("lib.ts", "function twice(v) { return v * 2; }").c_str()));
  ASSERT_EQ(0, CTse::ts_prase(script("main.ts", "r = twice(21);").c_str()));
  ASSERT_EQ(0, CTse::closeLibDornel());
  ASSERT_EQ(0, CTse::ts_setCusFun());
  EXPECT_EQ(0, CTse::ts_exec("main"));
  EXPECT_EQ(42, num("main", "r"));
  CTse::outResult("main");
  CTse::outResult("absent");
  std::string log = logText();
  EXPECT_NE(std::string::npos, log.find("<<<< After execute >>>>\nSymbolName:1 SymbolVal:1.000000"));
  EXPECT_NE(std::string::npos, log.find("SymbolName:r SymbolVal:42.000000"));
  EXPECT_EQ(log.find("After execute"), log.rfind("After execute"));
}

struct LoadFailure {
  const char* what;
  std::function<std::string(TseHostTest&)> arrange;  // gives the path to load
  const char* line;                                  // the error line, or "" for none
};

TEST_F(TseHostTest, LoadFailuresAndTheirLogLines) {
  const LoadFailure rows[] = {
      {"not a .ts file", [](TseHostTest& t) { return t.script("a.txt", "r = 1;"); }, "File type error."},
      {"name too short", [](TseHostTest&) { return std::string("ts"); }, "File type error."},
      {"missing file", [](TseHostTest& t) { return t.base_.file("none.ts"); }, "File open error."},
      {"enciphered under another name",
       [](TseHostTest& t) {
         std::string path = t.script("one.ts", "r = 1;");
         std::filesystem::rename(path, t.base_.file("two.ts"));
         return t.base_.file("two.ts");
       },
       "two.ts does not decipher: the key is wrong, or the file was enciphered under another "
       "name than two.ts"},
      {"not enciphered",
       [](TseHostTest& t) {
         writeScratch(t.base_, "plain.ts", "r = 1;");
         return t.base_.file("plain.ts");
       },
       "plain.ts is not enciphered."},
      {"empty",
       [](TseHostTest& t) {
         writeScratch(t.base_, "empty.ts", "");
         return t.base_.file("empty.ts");
       },
       "empty.ts is empty."},
      {"syntax error", [](TseHostTest& t) { return t.script("bad.ts", "r = ;\n"); },
       "line 1, column 5: expected an expression"},
  };
  ASSERT_EQ(0, CTse::loadLibDornel());
  for (const LoadFailure& row : rows) {
    std::string path = row.arrange(*this);
    clearLog();
    EXPECT_EQ(-1, CTse::ts_prase(path.c_str())) << row.what;
    std::string log = logText();
    if (*row.line) {
      EXPECT_NE(std::string::npos, log.find(row.line)) << row.what << "\n" << log;
    } else {
      EXPECT_EQ("", log) << row.what;
    }
  }
  EXPECT_TRUE(CTse::m_mapTseMeta.empty());
}

TEST_F(TseHostTest, ParserEntryPointsThatCannotBeResolved) {
  std::string path = script("s.ts", "r = 1;");
  clearLog();
  EXPECT_EQ(-1, CTse::ts_prase(path.c_str()));  // no library loaded
  EXPECT_TRUE(logged("libDornel.so is not loaded.")) << logText();

  // A library without the entry points: the loader's text is the line.
  CTse::m_hLib = dlopen((std::string(QUILLMAR_BINARY_DIR) + "/lib/libSamvet.so").c_str(), RTLD_LAZY);
  ASSERT_NE(nullptr, CTse::m_hLib);
  clearLog();
  EXPECT_EQ(-1, CTse::ts_prase(path.c_str()));
  EXPECT_TRUE(logged("undefined symbol: initDornel")) << logText();
  EXPECT_EQ(-1, CTse::call_libDornel_parse(nullptr));
  ASSERT_EQ(0, CTse::closeLibDornel());
  EXPECT_EQ(-1, CTse::closeLibDornel());
}

TEST_F(TseHostTest, DuplicateScriptNameKeepsTheFirst) {
  ASSERT_EQ(0, CTse::loadLibDornel());
  ASSERT_EQ(0, CTse::ts_prase(script("a/s.ts", "r = 1;").c_str()));
  ASSERT_EQ(0, CTse::ts_prase(script("b/s.ts", "r = 2;").c_str()));
  ASSERT_EQ(1u, CTse::m_mapTseMeta.size());
  ASSERT_EQ(0, CTse::ts_exec("s"));
  EXPECT_EQ(1, num("s", "r"));
}

TEST_F(TseHostTest, RequestFormsAndTheRunContext) {
  ASSERT_EQ(0, CTse::loadLibDornel());
  ASSERT_EQ(0, CTse::ts_prase(script("s.ts", "r = _Seen();").c_str()));
  CTse::m_TseContext.shareAttrs["iniFile"] = "Brennic.ini";

  const std::pair<const char*, std::vector<std::string>> requests[] = {
      {"s", {}},
      {"s?", {}},
      {"s?one", {"one"}},
      {"s?a:b::c", {"a", "b", "", "c"}},
  };
  for (const auto& request : requests) {
    CTse::setInstrument("EUR/USD");
    CTse::setTradeId("T1");
    ASSERT_EQ(0, CTse::ts_exec(request.first)) << request.first;
    EXPECT_EQ(request.second, Seen::argv) << request.first;
    EXPECT_EQ("EUR/USD", Seen::instrument);
    // Emptied after the run; share attributes stay.
    EXPECT_EQ("", CTse::getInstrument());
    EXPECT_EQ("", CTse::getTradeId());
    EXPECT_EQ(nullptr, CTse::getImplParamTag());
    EXPECT_TRUE(CTse::m_TseContext.argv.empty());
    EXPECT_EQ("Brennic.ini", CTse::m_TseContext.shareAttrs["iniFile"]);
  }

  // A request for a script that is not loaded leaves nothing for the next run.
  CTse::setInstrument("USD/JPY");
  CTse::setTradeId("T2");
  EXPECT_EQ(-1, CTse::ts_exec("absent?x:y"));
  EXPECT_EQ("", CTse::getInstrument());
  EXPECT_EQ("", CTse::getTradeId());
  ASSERT_EQ(0, CTse::ts_exec("s"));
  EXPECT_TRUE(Seen::argv.empty());
  EXPECT_EQ("", Seen::instrument);
  EXPECT_EQ("Brennic.ini", CTse::m_TseContext.shareAttrs["iniFile"]);
}

// The run is ended by the count of its instructions, not by the clock: at the documented limit
// of a hundred million (how long that takes is measured in bench/tse_bench.cc).
TEST_F(TseHostTest, EndlessLoopStopsWithinSeconds) {
  ASSERT_EQ(0, CTse::loadLibDornel());
  ASSERT_EQ(0, CTse::ts_prase(script("spin.ts", "while (1) {}").c_str()));
  ASSERT_EQ(100000000u, CTseMeta::getInstructionLimit());
  EXPECT_EQ(-1, CTse::ts_exec("spin"));
  EXPECT_EQ(CTseMeta::getInstructionLimit() + 1, CTseMeta::getExecuted());
  EXPECT_TRUE(logged("Tse execute error in [spin]. instruction limit exceeded.")) << logText();

  // The limit counts per run.
  CTse::setInstructionLimit(1000);
  ASSERT_EQ(0, CTse::ts_prase(script("short.ts", "i = 0; while (i < 50) i++;").c_str()));
  EXPECT_EQ(0, CTse::ts_exec("short"));
  EXPECT_EQ(0, CTse::ts_exec("short"));
  EXPECT_EQ(-1, CTse::ts_exec("spin"));
  EXPECT_EQ(1001u, CTseMeta::getExecuted());
}

// The program's stop, from another thread: the run under way ends within a moment with a
// warning, not an error, and the host starts no run after it and counts none as failed.
class TseHostStopConcurrency : public TseHostTest {
 protected:
  void TearDown() override {
    CTseMeta::clearStop();
    TseHostTest::TearDown();
  }
};

// The interrupt comes once the endless run is under way, under an instruction limit of minutes
// of running, so an interrupt not honoured at once shows as a run that outlives it by a minute.
// Then the test lowers the limit itself to end the run; how soon the run ends is measured in
// bench/tse_bench.cc.
TEST_F(TseHostStopConcurrency, InterruptEndsTheRunUnderWayAndLaterOnes) {
  ASSERT_EQ(0, CTse::loadLibDornel());
  ASSERT_EQ(0, CTse::ts_prase(script("spin.ts", "r = _Started(); while (1) {}").c_str()));
  ASSERT_EQ(0, CTse::ts_prase(script("s.ts", "r = _Seen();").c_str()));
  const uint64_t minutesOfRunning = 100000000000ULL;
  CTse::setInstructionLimit(minutesOfRunning);
  CTseStrategyHost host;
  Started::flag = false;
  std::atomic<bool> ended{false};
  bool outlived = false;
  std::thread stopper([&] {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!Started::flag && std::chrono::steady_clock::now() < limit) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    host.interrupt();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!ended && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!ended) {
      outlived = true;
      CTse::setInstructionLimit(0);
    }
  });
  host.placeOrder(nullptr, "EUR/USD", "spin");
  ended = true;
  stopper.join();
  EXPECT_TRUE(Started::flag.load());
  EXPECT_FALSE(outlived) << "the run went on for a minute after the interrupt";
  EXPECT_LT(CTseMeta::getExecuted(), minutesOfRunning);
  EXPECT_TRUE(logged("[WARN]")) << logText();
  EXPECT_TRUE(logged("Tse execute error in [spin]. stopped: the program is stopping.")) << logText();
  EXPECT_FALSE(logged("[ERROR]")) << logText();
  EXPECT_EQ(0, host.getErrorCount());

  Seen::instrument = "none";
  host.placeOrder(nullptr, "EUR/USD", "s");
  EXPECT_EQ("none", Seen::instrument);
}

TEST_F(TseHostTest, DeepRecursionEndsCleanly) {
  ASSERT_EQ(0, CTse::loadLibDornel());
  ASSERT_EQ(0, CTse::ts_prase(script("deep.ts",
                                     "function down(k) { if (k <= 0) return 0; return 1 + down(k - 1); }\n"
                                     "r = down(n);").c_str()));
  ASSERT_EQ(0, CTse::ts_setCusFun());
  sym("deep", "n")->value.dbl = 10000;
  EXPECT_EQ(-1, CTse::ts_exec("deep"));
  EXPECT_TRUE(logged("Tse execute error in [deep]. nesting limit exceeded.")) << logText();
  EXPECT_TRUE(CTse::m_stkFrame.empty());
  EXPECT_EQ(0u, CTse::m_mapTseMeta["deep"]->stackSize());

  // The engine works on afterwards.
  sym("deep", "n")->value.dbl = 100;
  EXPECT_EQ(0, CTse::ts_exec("deep")) << logText();
  EXPECT_EQ(100, num("deep", "r"));
}

TEST_F(TseHostTest, TemporariesDoNotOutliveTheirRun) {
  ASSERT_EQ(0, CTse::loadLibDornel());
  ASSERT_EQ(0, CTse::ts_prase(script("keep.ts",
                                     "if (runs == 0) { s = \"a\" + \"b\"; lit = \"kept\"; o = _Seen(); }\n"
                                     "runs++;\n"
                                     "same = s == \"ab\"; zero = (s + \"!\") == \"0.000000!\"; ok = lit == \"kept\";\n")
                                  .c_str()));
  ASSERT_EQ(0, CTse::ts_exec("keep"));
  EXPECT_EQ(1, num("keep", "same"));
  ASSERT_EQ(0, CTse::ts_exec("keep"));
  // The concatenation is gone with its run; the literal stays.
  EXPECT_EQ(0, num("keep", "s"));
  EXPECT_EQ("", sym("keep", "s")->typeName);
  EXPECT_EQ(1, num("keep", "zero"));
  _symbol* lit = sym("keep", "lit");
  ASSERT_EQ(SYM_STRING, lit->symType);
  EXPECT_STREQ("kept", lit->value.str);
  EXPECT_EQ(1, num("keep", "ok"));
}

}  // namespace
