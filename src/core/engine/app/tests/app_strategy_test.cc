// Strategies reached through the real program: a back test whose trade-script or JavaScript
// strategy trades and leaves its trades in the database, and start-ups that refuse a script
// that does not parse.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "common/tests/test_support.h"
#include "core/connectors/tests/bar_files.h"
#include "core/engine/app/tests/program_env.h"
#include "core/engine/app/tests/script_files.h"
#include "core/records/tbl_price_bar.h"
#include "core/store/tests/db_test_support.h"

namespace {

// Buys whenever nothing is held, with a limit ten points above the ask; rising prices close
// every trade at its limit. It trades only when the start-up handed it the configuration name.
const char kTsBuyer[] = R"(
if (_GetTsShareAttr("iniFile") == "Brennic.ini" && _IsHoldTrade() == 0) {
  ask = _GetOffer("Ask");
  id = _OpenMarketOrder("B", 1000, 1, ask - 0.0050, ask + 0.0010, 0);
}
)";

const char kJsBuyer[] = R"(
var ini = _Params.iniFile;
function _main(symbol) {
  if (ini == 'Brennic.ini' && _Params.curPath != '' && !_IsHoldTrade(symbol)) {
    var ask = _GetOffer(symbol, 'Ask');
    _OpenMarketOrder(symbol, 'B', 1000, ask - 0.005, ask + 0.001);
  }
}
)";

class AppStrategyTest : public ScriptProgramTest {
 protected:
  // A back test over one day of rising m1 and m5 bars; the strategy entry of EUR/USD is
  // placeorder name, and the script element lists the files.
  static ProgramSettings configure(const ProgramEnv& env, const TestDbEnv& db,
                                   const std::string& account, const std::string& type,
                                   const std::vector<std::string>& files,
                                   const std::string& placeorder) {
    ProgramSettings settings;
    settings.accountId = account;
    settings.scriptType = type;
    settings.startDate = "2021/01/06 09:00:00";
    settings.endDate = "2021/01/07 09:00:00";
    env.configure(settings, db);
    listScripts(env, files);
    EXPECT_TRUE(patchFile(env, "mst/implparam.xml", "</symbol>",
                          "</symbol><placeorder name=\"" + placeorder + "\"/>"));
    BarFiles bars(env.dataDir(), "EUR/USD", 0.0002);
    const time_t monday = utcTime(2021, 1, 4, 0, 0);
    bars.addRun("m1", monday, 4 * 1440, 1.2000, 0.0001);
    bars.addRun("m5", monday, 4 * 288, 1.2000, 0.0005);
    bars.write();
    return settings;
  }
};

TEST_F(AppStrategyTest, BackTestStrategiesTrade) {
  struct Case {
    const char* name;
    const char* type;
    const char* file;
    const char* source;
    bool enciphered;
  };
  const Case cases[] = {
      {"trade script", "ts", "buyer.ts", kTsBuyer, true},
      {"JavaScript", "js", "buyer.js", kJsBuyer, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProgramEnv env(std::string("app-strategy-") + c.type);
    const std::string account = key(std::string("st") + c.type);
    configure(env, env_, account, c.type, {c.file}, "buyer");
    env.write(std::string("ts/") + c.file, c.source);
    std::vector<std::string> args = {"--start"};
    std::string input;
    if (c.enciphered) {
      encipher(env, {"ts/" + std::string(c.file)});
      args.push_back("--pass=-");
      input = std::string(kStartKey) + "\n";
    }
    ProgramEnv::Run run = env.run(args, input, 300);
    EXPECT_EQ(0, run.code) << run.out << run.err << env.log();
    EXPECT_NE(std::string::npos, run.out.find("End:")) << run.out;
    EXPECT_EQ(std::string::npos, env.log().find("[ERROR]")) << env.log();
    EXPECT_GT(countRows("Trade", "`AccountID`='" + account + "'"), 1u) << env.log();
  }
}

TEST_F(AppStrategyTest, ScriptThatDoesNotParseStopsTheStart) {
  struct Case {
    const char* name;
    std::vector<std::string> bad;  // the files with a syntax error
    const char* named;             // the file the error names
    const char* unparsed;          // a bad file never reached ("" for none)
  };
  const Case cases[] = {
      {"second of three", {"b.ts", "c.ts"}, "b.ts", "c.ts"},
      {"last of three", {"c.ts"}, "c.ts", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProgramEnv env("app-strategy-parse");
    const std::vector<std::string> files = {"a.ts", "b.ts", "c.ts"};
    configure(env, env_, key("sp"), "ts", files, "a");
    for (const std::string& f : files) {
      bool bad = false;
      for (const std::string& b : c.bad) bad = bad || b == f;
      env.write("ts/" + f, bad ? "x = (1 + ;" : "x = 1;");
    }
    encipher(env, {"ts/a.ts", "ts/b.ts", "ts/c.ts"});
    ProgramEnv::Run run = env.run({"--start", "--pass=-"}, std::string(kStartKey) + "\n", 120);
    EXPECT_EQ(1, run.code) << run.out << run.err << env.log();
    // The run never began, so it has no end to print.
    EXPECT_EQ(std::string::npos, run.out.find("End:")) << run.out;
    const std::string log = env.log();
    EXPECT_NE(std::string::npos,
              log.find(std::string("TradeScript parse error. [ts name:]") + c.named))
        << log;
    if (c.unparsed[0] != '\0') {
      EXPECT_EQ(std::string::npos,
                log.find(std::string("TradeScript parse error. [ts name:]") + c.unparsed))
          << log;
    }
  }
}

TEST_F(AppStrategyTest, StartUpFailures) {
  struct Case {
    const char* name;
    const char* type;
    const char* extra;  // inserted into the main file before the masters
    const char* logged;
    int code;
    const char* dealt = "";  // a second dealt symbol, with bars but no ImplParam entry
  };
  const Case cases[] = {
      // The JavaScript modules are read on the engine's thread: its failed start ends the run.
      {"JavaScript module missing", "js", "", "absent.js] read error.", 1},
      {"model library loaded", "ts", "<tf dev=\"cpu\"/>", "", 0},
      {"model that does not load", "ts",
       "<tf dev=\"cpu\"><graph path=\"models/\"><model name=\"m\" load=\"1\" inlayer=\"x\" "
       "outlayer=\"y\">absent.pb</model></graph></tf>",
       "[CFxDesk::initDesk]", 1},
      // Its bars are there, yet the back test holds bars only of symbols with an entry.
      {"dealt symbol without an ImplParam entry", "ts", "",
       "Cannot get historical data. [USD/JPY, m1] A back test reads bars only for dealt symbols "
       "with an ImplParam entry, and USD/JPY has none: add one, or set target=\"0\" on USD/JPY "
       "in the instrument master.",
       1, "USD/JPY"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProgramEnv env("app-strategy-fail");
    std::vector<std::string> files;
    if (std::string(c.type) == "js") files.push_back("absent.js");
    configure(env, env_, key("sf"), c.type, files, "buyer");
    ASSERT_TRUE(patchFile(env, "Brennic.ini", "<mst ", std::string(c.extra) + "<mst "));
    if (c.dealt[0] != '\0') {
      ASSERT_TRUE(patchFile(env, "mst/instrument.xml", "</instruments>",
                            std::string("<instrument target=\"1\" id=\"8\" pointsize=\"0.01\">") +
                                c.dealt + "</instrument></instruments>"));
      BarFiles bars(env.dataDir(), c.dealt, 0.02);
      const time_t monday = utcTime(2021, 1, 4, 0, 0);
      bars.addRun("m1", monday, 4 * 1440, 103.00, 0.01);
      bars.addRun("m5", monday, 4 * 288, 103.00, 0.05);
      bars.write();
    }
    ProgramEnv::Run run = env.run({"--start"}, "", 120);
    EXPECT_EQ(c.code, run.code) << run.out << run.err << env.log();
    EXPECT_NE(std::string::npos, env.log().find(c.logged)) << env.log();
  }
}

}  // namespace
