// The order built-ins against the trading engine: over the back-test connector on two hours of
// minute bars (orders fill, trades close, stops change in the store), before the engine's login
// (nothing is sent), and the implementation plan read from the test database for an account
// whose id needs quoting.
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/engine/tests/engine_env.h"
#include "core/records/tbl_impl_plan.h"
#include "core/records/tbl_trade.h"
#include "core/records/tbl_ts_context.h"
#include "core/records/text_escape.h"
#include "core/tse/tests/tse_test_support.h"

namespace {

// Monday 4 January 2021, 12:00 UTC (21:00 in Tokyo), where the back test's clock stands.
const char kStart[] = "2021/01/04 21:00:00";
const char kEnd[] = "2021/01/04 22:00:00";

// Side and amount of each trade, in the store's order: "B1000,S2000".
std::string summary(const std::vector<CTblTrade*>& trades) {
  std::string text;
  for (const CTblTrade* t : trades) {
    if (!text.empty()) text += ",";
    text += t->getBS() + std::to_string(static_cast<int>(t->getAmount()));
  }
  return text;
}

class TseEngineBuiltinTest : public TseTest {
 protected:
  // The engine over minute bars of EUR/USD around the start, logged in (the back-test
  // connector) and loaded when login is set; the engine made but never logged in otherwise.
  void makeEngine(EngineEnv& env, bool login) {
    BarFiles files = env.bars("EUR/USD");
    files.addRun("m1", 1609761600 - 3600, 180, 1.1000, 0.0001);
    files.write();
    EngineSettings s;
    s.startDate = kStart;
    s.endDate = kEnd;
    env.make(s);
    CTse::initTse(env.config(), env.store(), env.engine());
    if (!login) return;
    ASSERT_EQ(0, env.engine()->login());
    ASSERT_GT(env.engine()->loadTradeData(), 0);
  }

  // The open and the closed trades of the store, summarised.
  static std::string openTrades(EngineEnv& env) { return trades(env, true); }
  static std::string closedTrades(EngineEnv& env) { return trades(env, false); }
  static std::string trades(EngineEnv& env, bool open) {
    std::vector<CTblTrade*> list;
    if (open) env.store()->getOpenTrades("", list, true, true);
    else env.store()->getClosedTrades("", list, true, true);
    std::string text = summary(list);
    for (CTblTrade* t : list) t->release();
    return text;
  }
};

struct OrderCase {
  const char* source;  // run for EUR/USD
  double x;            // what the script leaves in x
  const char* open;    // the store's open trades afterwards
  const char* closed;  // and closed trades
};

TEST_F(TseEngineBuiltinTest, OrdersThroughTheBackTestConnector) {
  const OrderCase cases[] = {
      {"x = _OpenMarketOrder(\"B\", 1000, 1, 0, 0, 0) != \"\";", 1, "B1000", ""},
      {"x = _OpenMarketOrder(\"B\", 0, 1, 0, 0, 0) == \"\";", 1, "", ""},
      {"x = _OpenEntryOrder(\"B\", 0, 1.05, 1, 0, 0, 0) == \"\";", 1, "", ""},
      {"id = _OpenEntryOrder(\"B\", 1000, 1.05, 1, 0, 0, 0); x = (id != \"\") + _IsHoldOrder();", 2, "",
       ""},
      // Every trade is closed except those whose trade method is "Manual"; the result is the
      // number of trades closed.
      {"a = _OpenMarketOrder(\"B\", 1000, 1, 0, 0, 0); _SetTsContext(\"\", \"c\", \"\", \"t\", 1); "
       "_SetTsContextTrail(a, \"c\", \"m1\", \"Manual\", \"\", \"\", \"\"); "
       "b = _OpenMarketOrder(\"S\", 2000, 1, 0, 0, 0); x = _CloseAllTrade();",
       1, "B1000", "S2000"},
      {"_OpenMarketOrder(\"B\", 1000, 1, 0, 0, 0); _OpenMarketOrder(\"S\", 2000, 1, 0, 0, 0); "
       "x = _CloseAllTrade();",
       2, "", "B1000,S2000"},
      // "B" closes buys, any other side sells.
      {"_OpenMarketOrder(\"B\", 1000, 1, 0, 0, 0); _OpenMarketOrder(\"S\", 2000, 1, 0, 0, 0); "
       "_CloseTradesByInstr(\"x\"); x = _GetTradeCount(\"\");",
       1, "B1000", "S2000"},
      {"_OpenMarketOrder(\"B\", 1000, 1, 0, 0, 0); _OpenMarketOrder(\"S\", 2000, 1, 0, 0, 0); "
       "_CloseTradesByInstr(\"B\"); x = _GetTradeCount(\"\");",
       1, "S2000", "B1000"},
      // A refused stop leaves the stored one.
      {"_OpenMarketOrder(\"B\", 1000, 1, 0, 0, 0); t = _GetTradeObjByInstr(); "
       "_ChangeTradeSL(t.id, 1.05, 1.2, 0); _ChangeTradeSL(t.id, _Sqrt(-1), 1.3, 0); "
       "u = _GetTradeObjByInstr(); x = u.stop + u.limit;",
       2.25, "B1000", ""},
      {"_OpenMarketOrder(\"B\", 1000, 1, 0, 0, 0); t = _GetTradeObjByInstr(); "
       "_CloseTradeById(t.id, _Sqrt(-1)); x = _GetTradeCount(\"EUR/USD\"); _CloseTradeById(t.id, 1000);",
       1, "", "B1000"},
      {"d = _ToDate(-1); x = (_GetLastOfferTime() == 1609761600) + (d.time == 1609761600);", 2, "", ""},
      // "Now" is the simulated clock: the close of that week (Friday 8 January 2021, 21:01 UTC)
      // and any other negative time.
      {"d = _GetMarketCloseTime(); e = _ToDate(-2); x = d.time + (e.time == 1609761600);", 1610139661,
       "", ""},
  };
  for (const OrderCase& c : cases) {
    EngineEnv env("tse-engine-orders");
    makeEngine(env, true);
    ASSERT_EQ(0, runAlone(c.source, "EUR/USD")) << c.source << "\n" << logText();
    EXPECT_NEAR(c.x, num("t", "x"), 1e-9) << c.source;
    EXPECT_EQ(c.open, openTrades(env)) << c.source;
    EXPECT_EQ(c.closed, closedTrades(env)) << c.source;
    EXPECT_EQ(0, env.logged("[ERROR]", "Tse execute error")) << c.source;
    env.drop();
  }
}

TEST_F(TseEngineBuiltinTest, BeforeLoginNothingIsSent) {
  EngineEnv env("tse-engine-no-login");
  makeEngine(env, false);
  ASSERT_EQ(nullptr, env.engine()->getTradeObj());
  // An open trade whose method would be closed, by period or all at once.
  CTblTrade* trade = new CTblTrade();
  trade->setTradeID("7");
  trade->setInstrument("EUR/USD");
  trade->setBS("B");
  trade->setAmount(1000);
  trade->setOpenOrderID("O7");
  ASSERT_EQ(1, env.store()->updateOpenTrade("7", trade, true));
  trade->release();
  CTblTsContext* context = new CTblTsContext();
  context->setOrderID("O7");
  context->setTradeID("7");
  context->setTradeMethodName("Cross");
  context->setTradeMethodPeriod("m5");
  env.store()->addTsContex("O7", context, true);

  ASSERT_EQ(0, runAlone("a = _OpenMarketOrder(\"B\", 1000, 1, 0, 0, 0); "
                        "b = _OpenEntryOrder(\"B\", 1000, 1.05, 1, 0, 0, 0); "
                        "_ChangeTradeSL(\"7\", 1.05, 1.2, 0); _CloseTradeById(\"7\", 1000); "
                        "_CloseTradesByInstr(\"B\"); _LoadImplPlan(\"a\"); "
                        "x = _CloseTradeByPeriod(\"m5\") + _CloseAllTrade() + _GetLastOfferTime(); "
                        "y = a + b == \"\"; d = _ToDate(-1); z = d.time;",
                        "EUR/USD"))
      << logText();
  EXPECT_EQ(0, num("t", "x"));
  EXPECT_EQ(1, num("t", "y"));
  EXPECT_GT(num("t", "z"), 1.7e9);  // the system clock
  EXPECT_EQ("B1000", openTrades(env));
  CTblTrade* kept = env.store()->getOpenTradeById("7", true);
  ASSERT_NE(nullptr, kept);
  EXPECT_EQ(0, kept->getStop());
  kept->release();
  EXPECT_EQ(1, env.logged("[ERROR]", "_LoadImplPlan: no database or no connector."));
  env.drop();
}

// The configuration's dealt lists and weekly market close (Friday 21:01 UTC by default), and
// the same built-ins without a configuration.
TEST_F(TseEngineBuiltinTest, ConfigurationBuiltIns) {
  struct Case {
    const char* source;
    double withConfig;
    double without;
  };
  const Case cases[] = {
      {"l = _GetDealInstrumentList(); x = l.count + (l.first == \"EUR/USD\") + (l[1] == \"USD/JPY\");", 4, -1},
      {"l = _GetDealCurrencyList(); x = l.count + (l[0] == \"EUR\") + (l[1] == \"JPY\") + (l.last == \"USD\");",
       6, -1},
      {"l = _GetDealInstrumentList(); m = _GetDealCurrencyList(); x = l.count + m.count;", 5, 0},
      // From Monday 4 January 2021 12:00 UTC: Friday the 8th, 21:01 UTC, Saturday 06:01 in Tokyo.
      {"d = _GetMarketCloseTime(1609761600); x = d.time;", 1610139660, -1},
      {"d = _GetMarketCloseTime(1609761600); x = d.week * 100 + d.hour;", 606, -1},
      {"d = _GetMarketCloseTime(); x = d.time > 1.7e9;", 1, -1},
      {"d = _GetMarketCloseTime(); x = d == 0;", 0, 1},
      {"x = _GetInstrument() == \"EUR/USD\";", 1, 1},
  };
  EngineEnv env("tse-engine-config");
  EngineSettings s;
  s.symbols = {"EUR/USD", "USD/JPY"};
  env.make(s);
  for (bool withConfig : {true, false}) {
    CTse::initTse(withConfig ? env.config() : nullptr, store_.get(), nullptr);
    for (const Case& c : cases) {
      double expected = withConfig ? c.withConfig : c.without;
      std::string what = std::string(c.source) + (withConfig ? "" : " (no configuration)");
      if (expected == -1) {
        // The run ends: an element of an empty list, or a member of a null date.
        EXPECT_EQ(-1, runAlone(c.source, "EUR/USD")) << what;
        continue;
      }
      ASSERT_EQ(0, runAlone(c.source, "EUR/USD")) << what << "\n" << logText();
      EXPECT_NEAR(expected, num("t", "x"), 1e-9) << what;
    }
  }
  env.drop();
}

// Log lines keep a script's text as it is, at the built-in's level.
TEST_F(TseEngineBuiltinTest, OutputLevels) {
  clearLog();
  ASSERT_EQ(0, runAlone("_Print(\"p 100% %s %n\"); _Warn(\"w %d\"); _Debug(\"d %%\"); _Print(1.5);"));
  const std::pair<const char*, const char*> lines[] = {
      {"[INFO]", "p 100% %s %n"}, {"[WARN]", "w %d"}, {"[DEBUG]", "d %%"}, {"[INFO]", "1.500000"},
  };
  std::string log = logText();
  for (const auto& l : lines) {
    size_t at = log.find(std::string(" ") + l.second + "\n");
    ASSERT_NE(std::string::npos, at) << l.second << "\n" << log;
    size_t start = log.rfind('\n', at);
    start = start == std::string::npos ? 0 : start + 1;
    EXPECT_EQ(0u, log.compare(start, strlen(l.first), l.first)) << l.second << "\n" << log;
  }
}

// The plan rows of an account whose id holds both quotes and a backslash, next to the rows of
// an account named like its first part; removed again afterwards.
class TseImplPlanTest : public TseTest {
 protected:
  void SetUp() override {
    TseTest::SetUp();
    std::string missing;
    if (!db_.load(&missing)) FAIL() << testDbMissingMessage(missing);
    account_ = "q'uo\\te\"" + std::to_string(getpid());
    decoy_ = "q";
  }
  void TearDown() override {
    if (mysql_ != nullptr) {
      exec("DELETE FROM `ImplPlan` WHERE `AccountID` IN (" + CTextEscape::sqlQuoted(account_) + ", " +
           CTextEscape::sqlQuoted(decoy_) + ")");
    }
    env_.reset();
    mysql_.reset();
    TseTest::TearDown();
  }

  void exec(const std::string& sql) { EXPECT_EQ(0, mysql_->exec(sql.c_str(), false, true)) << sql; }

  void plan(const std::string& account, const char* symbol, const std::vector<std::string>& values) {
    CTblImplPlan row;
    row.setAccountID(account.c_str());
    row.setInstrument(symbol);
    row.IP = values;
    row.IP.resize(CTblImplPlan::kMaxParams);
    exec(row.getDelSql());
    exec(row.getInsSql());
  }

  // The engine over the database, logged in under the account id.
  void loginAs(const std::string& account) {
    env_.reset(new EngineEnv("tse-impl-plan"));
    mysql_.reset(new CMysql(env_->log().logger(), std::string(QUILLMAR_BINARY_DIR) + "/"));
    ASSERT_EQ(0, mysql_->connect(db_.name.c_str(), db_.hostPort().c_str(), db_.user.c_str(),
                                 db_.password.c_str()));
    EngineSettings s;
    s.startDate = kStart;
    s.endDate = kEnd;
    env_->make(s, mysql_.get());
    CTag* id = env_->config()->getConfigTags()->getTagByNames("tradetool", "account", "id", "");
    ASSERT_NE(nullptr, id);
    id->m_sValue = account;
    ASSERT_EQ(0, env_->engine()->login());
    ASSERT_EQ(account, env_->engine()->getAccountId());
    CTse::initTse(env_->config(), env_->store(), env_->engine());
  }

  TestDbEnv db_;
  std::unique_ptr<CMysql> mysql_;
  std::unique_ptr<EngineEnv> env_;
  std::string account_;
  std::string decoy_;
};

TEST_F(TseImplPlanTest, ThreeNamesOverPlansOfTwoValues) {
  loginAs(account_);
  plan(account_, "EUR/USD", {"1.5", "abc"});
  plan(account_, "USD/JPY", {"7", "x'y"});
  plan(decoy_, "GBP/USD", {"9", "9", "9"});
  CTse::setTsShareAttr("EUR/USDb", "old");

  ASSERT_EQ(0, runAlone("_LoadImplPlan(\"a\", \"b\", \"c\");")) << logText();
  const std::pair<const char*, const char*> expected[] = {
      {"EUR/USDa", "1.5"}, {"EUR/USDb", "abc"}, {"EUR/USDc", ""},
      {"USD/JPYa", "7"},   {"USD/JPYb", "x'y"}, {"USD/JPYc", ""},
      {"GBP/USDa", ""},
  };
  for (const auto& e : expected) EXPECT_EQ(e.second, CTse::getTsShareAttr(e.first)) << e.first;
  EXPECT_EQ(0u, CTse::m_TseContext.shareAttrs.count("EUR/USDc"));
  EXPECT_EQ(0, env_->logged("[ERROR]", ""));
  // The statement is logged at debug level with the id quoted.
  EXPECT_EQ(1, env_->logged("[DEBUG]", "WHERE AccountID = " + CTextEscape::sqlQuoted(account_)));
}

TEST_F(TseImplPlanTest, AnAccountWithoutPlansSetsNothing) {
  loginAs(decoy_ + "\\");
  plan(decoy_, "GBP/USD", {"9"});
  ASSERT_EQ(0, runAlone("_LoadImplPlan(\"a\");")) << logText();
  EXPECT_TRUE(CTse::m_TseContext.shareAttrs.empty());
  EXPECT_EQ(0, env_->logged("[ERROR]", ""));
}

}  // namespace
