// The rig of the whole-program live tests: a private database server, the fake broker's
// simulated market, and daemons trading through the REST plugin or on the virtual account over
// the first one's shared memory, each in a base folder of its own, with a watchdog that ends
// whatever the test started once it outlives its budget.
#ifndef QUILLMAR_TESTS_E2E_LIVE_RIG_H_
#define QUILLMAR_TESTS_E2E_LIVE_RIG_H_

#include <gtest/gtest.h>
#include <semaphore.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/config_file.h"
#include "common/tests/test_support.h"
#include "core/engine/app/tests/program_env.h"
#include "core/engine/app/tests/script_files.h"
#include "core/records/tbl_price_bar.h"
#include "core/records/tbl_trade.h"
#include "core/store/fx_data.h"
#include "core/store/fx_share.h"
#include "core/store/tests/db_test_support.h"
#include "tests/e2e/e2e_support.h"
#include "tests/peers/fake_broker.h"

namespace live {


// Upper bounds in seconds: each wait of the test, and the whole test.
constexpr int kStepSeconds = 300;
constexpr int kTestSeconds = 900;

inline std::string source(const std::string& name) {
  return std::string(QUILLMAR_SOURCE_DIR) + "/" + name;
}

using e2e::readAll;
using e2e::replaceAll;

inline bool waitFor(const std::function<bool()>& done, int seconds = kStepSeconds) {
  return e2e::waitFor(done, seconds);
}

// Runs scripts/test-db with the data folder; its standard output.
inline std::string testDb(const std::string& dir, const std::string& command) {
  const std::string line = "QUILLMAR_TEST_DB_DIR='" + dir + "' '" + source("scripts/test-db") +
                           "' " + command + " 2>&1";
  std::string out;
  FILE* pipe = popen(line.c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[512];
  while (fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
  pclose(pipe);
  return out;
}

// What the watchdog must undo when the test outlives its budget.
struct Started {
  std::atomic<pid_t> daemons[2] = {{-1}, {-1}};
  std::string dbDir;
  std::vector<std::string> shmNames;
};
inline Started g_started;

inline void removeShm(const std::vector<std::string>& names) {
  for (const std::string& name : names) {
    shm_unlink(("shm." + name).c_str());
    sem_unlink(name.c_str());
  }
}

// Kills what the test started once kTestSeconds have passed, so a hang fails the test and
// leaves nothing running.
inline void startWatchdog() {
  std::thread([] {
    std::this_thread::sleep_for(std::chrono::seconds(kTestSeconds));
    fprintf(stderr, "live_e2e: no end after %d s; killing what it started\n", kTestSeconds);
    for (auto& pid : g_started.daemons) {
      if (pid.load() > 0) kill(pid.load(), SIGKILL);
    }
    if (!g_started.dbDir.empty()) testDb(g_started.dbDir, "stop");
    removeShm(g_started.shmNames);
    _exit(1);
  }).detach();
}

// Three capital letters from the process id: a symbol and shared-memory names of this run.
inline std::string runLetters() {
  unsigned n = static_cast<unsigned>(getpid());
  std::string s;
  for (int i = 0; i < 3; ++i, n /= 26) s += static_cast<char>('A' + n % 26);
  return s;
}

// One daemon's base folder and configuration.
struct Daemon {
  std::string name;       // base folder name and log name
  std::string api;        // "order2plugin" or "order2virtual"
  std::string account;
  std::string gap;        // the strategy's stop and limit distance from the ask
  std::string shm;        // the shm element's children
  std::string extra;      // more elements of the tradetool option
  std::string script = "live_e2e_buy";  // the strategy, tests/e2e/<script>.<language>
  std::string language = "ts";           // "ts" (enciphered) or "js"
  std::vector<std::pair<std::string, std::string>> iniEdits;  // (old, new) in the plugin's INI
  std::string dbHost;     // the database's host:port; empty for the test's server
  std::unique_ptr<ProgramEnv> env;
  ProgramEnv::Run run;
  int slot = 0;           // place in g_started.daemons
};

class LiveTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    startWatchdog();
    // CTest runs groups of these cases side by side, each group on a server of its own.
    const char* dbDir = std::getenv("QUILLMAR_LIVE_E2E_DB_DIR");
    g_started.dbDir = dbDir != nullptr && dbDir[0] != '\0'
                          ? dbDir
                          : std::string(QUILLMAR_BINARY_DIR) + "/test-scratch/live-e2e-db";
    std::string out = testDb(g_started.dbDir, "start");
    std::string env = testDb(g_started.dbDir, "env");
    // "export NAME=VALUE" lines.
    std::istringstream lines(env);
    for (std::string line; std::getline(lines, line);) {
      if (line.compare(0, 7, "export ") != 0) continue;
      size_t eq = line.find('=');
      std::string value = line.substr(eq + 1);
      if (value.size() >= 2 && (value[0] == '\'' || value[0] == '"')) {
        value = value.substr(1, value.size() - 2);
      }
      setenv(line.substr(7, eq - 7).c_str(), value.c_str(), 1);
    }
    s_dbLog = out + env;
  }

  static void TearDownTestSuite() { testDb(g_started.dbDir, "stop"); }

  void SetUp() override {
    std::string missing;
    ASSERT_TRUE(db_.load(&missing)) << "private database did not start:\n" << s_dbLog;
    mysql_.reset(new CMysql(log_.logger(), std::string(QUILLMAR_BINARY_DIR) + "/"));
    ASSERT_EQ(0, mysql_->connect(db_.name.c_str(), db_.hostPort().c_str(), db_.user.c_str(),
                                 db_.password.c_str()));
    CTblPriceBar::loadTimePeriod();
    CTblPriceBar::loadPriceKbnText();

    const std::string letters = runLetters();
    const std::string pid = std::to_string(getpid());
    symbol_ = "EUR/" + letters;
    brokerSymbol_ = "EUR_" + letters;
    offerBlock_ = "offer.live" + pid;
    plugin_.name = "live-plugin";
    plugin_.api = "order2plugin";
    plugin_.account = "live" + pid + "p";
    plugin_.gap = "0.0500";
    plugin_.slot = 0;
    virtual_.name = "live-virtual";
    virtual_.api = "order2virtual";
    virtual_.account = "live" + pid + "v";
    virtual_.gap = "0.0010";
    virtual_.slot = 1;
    g_started.shmNames = {"account." + plugin_.account, offerBlock_, "trade." + plugin_.account,
                          "trade." + virtual_.account, "pricebar.EUR" + letters + "m1"};
    removeShm(g_started.shmNames);
  }

  void TearDown() override {
    // A case that leaves the database down must not take the next one with it.
    testDb(g_started.dbDir, "restart");
    for (Daemon* d : {&plugin_, &virtual_}) {
      if (d->run.pid > 0 && d->run.code == -1) {
        kill(d->run.pid, SIGKILL);
        d->env->wait(d->run, 10);
      }
      if (HasFailure() && d->env) {
        fprintf(stderr, "---- %s log ----\n%s\n---- stdout ----\n%s\n---- stderr ----\n%s\n",
                d->name.c_str(), d->env->log().c_str(), d->run.out.c_str(), d->run.err.c_str());
      }
      g_started.daemons[d->slot] = -1;
    }
    removeShm(g_started.shmNames);
  }

  // The simulated market: one symbol at 1.10000 rising a pip per simulated minute, the
  // clock moving 30 s on every price poll; and the broker routes of the plugin's INI file.
  void openMarket() {
    broker_.reset(new FakeBroker());
    const std::string account = "/v3/accounts/" + plugin_.account;
    broker_->setRoutes(
        "{\"GET " + account + "/pricing\": {\"market\": \"prices\"},"
        "\"GET " + account + "/trades\": {\"market\": \"trades\"},"
        "\"POST " + account + "/orders\": {\"market\": \"order\"},"
        "\"GET /v3/instruments/" + brokerSymbol_ + "/candles\": {\"market\": \"candles\", "
        "\"symbol\": \"" + brokerSymbol_ + "\"},"
        "\"GET " + account + "\": {\"body\": {\"account\": {\"id\": \"" + plugin_.account +
        "\", \"balance\": 10000, \"pl\": 0, \"name\": \"live\", \"currency\": \"USD\"}}}}");
    broker_->setMarket("{\"step_seconds\": 30, \"symbols\": {\"" + brokerSymbol_ +
                       "\": {\"price\": 1.1, \"drift\": 0.0001, \"spread\": 0.0002}}}");
  }

  // The live daemon that publishes the prices and bars the paper accounts trade on.
  void startPriceDaemon() {
    openMarket();
    plugin_.shm = "<b open=\"on\">account</b><b open=\"on\" readonly=\"false\" name=\"" +
                  offerBlock_ + "\">offer</b><b open=\"on\">trade</b><b open=\"on\">pricebar</b>";
    plugin_.extra = "<pricebar><source>h</source></pricebar>";
    ASSERT_NO_FATAL_FAILURE(writeBase(plugin_));
    ASSERT_NO_FATAL_FAILURE(startDaemon(plugin_));
    ASSERT_TRUE(waitFor([&] { return logged(plugin_, "Login succeeded."); }))
        << plugin_.env->log();
  }

  // The daemon's main file, for its base folder.
  std::string mainFile(const Daemon& d) const {
    const std::string plugin =
        d.api != "order2plugin" ? ""
                                : "<plugin><p load=\"1\" config=\"rest.ini\">" + d.env->dir() +
                                      "lib/libRestBroker.so</p></plugin>";
    const std::string host = d.dbHost.empty() ? db_.hostPort() : d.dbHost;
    return "<config><tradetool api=\"" + d.api + "\"><account><id>" + d.account +
           "</id></account>" + plugin +
           "<option><marketclose><wday>6</wday><time>23:59:59</time></marketclose>" + "<shm>" +
           d.shm + "</shm>" + d.extra + "</option></tradetool>" + "<dbserver><host>" + host +
           "</host><db>" + db_.name + "</db><user>" + db_.user + "</user><password>" +
           db_.password + "</password></dbserver>" +
           "<logger><level>debug</level><path>logs/</path><name>" + d.name + "</name></logger>" +
           "<script type=\"" + d.language + "\" path=\"ts/\"><s>" + d.script + "." + d.language +
           "</s></script>" +
           "<mst path=\"mst/\"><instrument>instrument.xml</instrument><rate>rate.xml</rate>"
           "<ta>ta.xml</ta><implparam>implparam.xml</implparam></mst></config>";
  }

  // Writes the daemon's main file again, enciphered, from its settings now; the rest of its
  // base stays.
  void rewriteMainFile(Daemon& d) {
    d.env->write("Brennic.ini", mainFile(d));
    setenv("QUILLMAR_CIPHER_ITERATIONS", "1000", 1);
    encipher(*d.env, {});
    unsetenv("QUILLMAR_CIPHER_ITERATIONS");
  }

  // Writes the daemon's base: the key file, the enciphered main file and strategy (read with
  // the start key kStartKey), the masters and (for the plugin) the plugin's INI file.
  void writeBase(Daemon& d) {
    d.env.reset();  // an earlier base of the same name goes before the new one is made
    d.env.reset(new ProgramEnv(d.name));
    ProgramEnv& env = *d.env;
    if (d.api == "order2plugin") {
      // The live demo's INI: what the demo runs is what this test runs.
      std::string ini = readAll(source("demo/live/rest.ini"));
      replaceAll(ini, "@PORT@", std::to_string(broker_->port()));
      replaceAll(ini, "@ACCOUNT@", d.account);
      for (const auto& edit : d.iniEdits) {
        EXPECT_NE(std::string::npos, ini.find(edit.first)) << edit.first;
        replaceAll(ini, edit.first, edit.second);
      }
      env.write("rest.ini", ini);
    }
    env.write("Brennic.ini", mainFile(d));
    const std::string script = writeStrategy(d);
    env.write("mst/instrument.xml", "<instruments><instrument target=\"1\" id=\"7\" "
                                    "pointsize=\"0.0001\">" + symbol_ + "</instrument></instruments>");
    env.write("mst/rate.xml", "<rate><period><p target=\"1\" isimpl=\"1\">m1</p></period></rate>");
    env.write("mst/ta.xml", "<ta><def name=\"EMA\"/></ta>");
    setenv("QUILLMAR_CIPHER_ITERATIONS", "1000", 1);
    encipher(env, d.language == "ts" ? std::vector<std::string>{script}
                                     : std::vector<std::string>{});
    unsetenv("QUILLMAR_CIPHER_ITERATIONS");
  }

  // Writes the daemon's strategy (d.script) into its base and has it run on the symbol: the
  // script's path in the base.
  std::string writeStrategy(Daemon& d) {
    const std::string script = "ts/" + d.script + "." + d.language;
    d.env->write(script, readAll(source("tests/e2e/" + d.script + "." + d.language)));
    d.env->write("mst/implparam.xml", "<implparams><implparam isimpl=\"1\"><symbol>" + symbol_ +
                                          "</symbol><placeorder name=\"" + d.script + "?" +
                                          d.gap + "\"/></implparam></implparams>");
    return script;
  }

  void startDaemon(Daemon& d) {
    d.run = d.env->start({"--start", "--pass=-"}, std::string(kStartKey) + "\n");
    ASSERT_GT(d.run.pid, 0);
    g_started.daemons[d.slot] = d.run.pid;
  }

  // Sends SIGTERM and waits for the end.
  void stopDaemon(Daemon& d) {
    kill(d.run.pid, SIGTERM);
    d.env->wait(d.run, kStepSeconds);
    g_started.daemons[d.slot] = -1;
  }

  bool logged(const Daemon& d, const std::string& text) {
    return d.env->log().find(text) != std::string::npos;
  }

  // The plugin daemon of an account of its own (the market numbers its trades alike in every
  // test), with its trade block; the market running.
  void pluginOfItsOwn(const std::string& suffix) {
    plugin_.account = "live" + std::to_string(getpid()) + suffix;
    g_started.shmNames.push_back("account." + plugin_.account);
    g_started.shmNames.push_back("trade." + plugin_.account);
    removeShm(g_started.shmNames);
    openMarket();
    plugin_.shm = "<b open=\"on\">trade</b>";
  }

  // The one trade the broker holds, as its market state shows it ({} when none).
  picojson::value brokerTrade() {
    picojson::value state;
    if (!picojson::parse(state, broker_->marketState()).empty()) return picojson::value();
    const picojson::array& trades = state.get("trades").get<picojson::array>();
    return trades.size() == 1 ? trades[0] : picojson::value();
  }

  // The trade's row, or null.
  std::unique_ptr<CTblTrade, void (*)(CTblTrade*)> tradeRow(const std::string& account,
                                                            const std::string& tradeId) {
    std::vector<CTblTrade*> rows;
    const std::string sql = "SELECT * FROM `Trade` WHERE `AccountID`=" + quote(account) +
                            " AND `TradeID`=" + quote(tradeId);
    mysql_->select(sql.c_str(), rows, false, true);
    CTblTrade* row = rows.empty() ? nullptr : rows[0];
    for (size_t i = 1; i < rows.size(); ++i) rows[i]->release();
    return {row, [](CTblTrade* t) {
              if (t != nullptr) t->release();
            }};
  }

  // True once the trade's row holds its close, with "0" for the close order the broker did
  // not name.
  bool rowClosed(const std::string& account, const std::string& tradeId) {
    auto row = tradeRow(account, tradeId);
    return row != nullptr && row->getCloseOrderID() == "0" && row->getCloseTime() != 0 &&
           row->getClose() > 1.0;
  }

  // With the database down, the strategy's trade opens at the broker and the broker closes it;
  // the daemon has handled both (its trade block showed the trade and let it go). The trade id.
  std::string tradeWhileTheDatabaseIsDown() {
    const std::string orders = "/v3/accounts/" + plugin_.account + "/orders";
    // Orders are refused until the database is down.
    broker_->setRoutes("{\"POST " + orders + "\": {\"status\": 500, \"body\": "
                       "{\"errorMessage\": \"not yet\"}}}");
    writeBase(plugin_);
    startDaemon(plugin_);
    EXPECT_TRUE(waitFor([&] { return !broker_->requestsTo("POST", orders).empty(); }))
        << plugin_.env->log();
    EXPECT_EQ("", testDb(g_started.dbDir, "crash"));  // silent when it worked
    broker_->setRoutes("{\"POST " + orders + "\": {\"market\": \"order\"}}");
    std::string tradeId;
    EXPECT_TRUE(waitFor([&] {
      picojson::value trade = brokerTrade();
      if (trade.is<picojson::object>()) tradeId = trade.get("id").to_str();
      return !tradeId.empty();
    })) << plugin_.env->log();
    std::vector<CTblTrade*> shared;
    EXPECT_TRUE(waitForSharedTrade(plugin_.account, tradeId, true, &shared)) << plugin_.env->log();
    broker_->closeMarketTrades();
    EXPECT_TRUE(waitForSharedTrade(plugin_.account, tradeId, false, &shared)) << plugin_.env->log();
    release(shared);
    return tradeId;
  }

  // The account's rows of the Trade table.
  std::vector<CTblTrade*> tradeRows(const std::string& account) {
    std::vector<CTblTrade*> rows;
    const std::string sql = "SELECT * FROM `Trade` WHERE `AccountID`=" + quote(account);
    mysql_->select(sql.c_str(), rows, false, true);
    return rows;
  }

  // Rows of any table that a condition selects.
  unsigned countRows(const std::string& table, const std::string& where) {
    std::vector<CMysql::TCount*> counts;
    const std::string sql = "SELECT COUNT(*) AS `counts` FROM `" + table + "` WHERE " + where;
    mysql_->select(sql.c_str(), counts, false, true);
    unsigned n = counts.empty() ? 0u : counts[0]->counts;
    for (CMysql::TCount* c : counts) delete c;
    return n;
  }

  static std::string quote(const std::string& text) { return "'" + text + "'"; }

  static void release(std::vector<CTblTrade*>& rows) {
    for (CTblTrade* r : rows) r->release();
    rows.clear();
  }

  // The records of one of the account's shared-memory blocks ("trade" or "account"), read as
  // another process reads it; the caller releases them.
  template <class Record>
  std::vector<Record*> sharedRecords(const std::string& account, const std::string& block,
                                     int (CFxShare::*read)(std::vector<Record*>&,
                                                           CFxShare::SHM_RAED_LOCK)) {
    ScratchDir dir("live-reader");
    std::ofstream(dir.file("instrument.xml")) << "<instruments><instrument target=\"1\" id=\"7\" "
                                                 "pointsize=\"0.0001\">" << symbol_
                                              << "</instrument></instruments>";
    std::ofstream(dir.file("rate.xml")) << "<rate><period><p target=\"1\">m1</p></period></rate>";
    std::ofstream(dir.file("ta.xml")) << "<ta><def name=\"EMA\"/></ta>";
    std::ofstream(dir.file("implparam.xml"))
        << "<implparams><implparam isimpl=\"0\"><symbol>X</symbol></implparam></implparams>";
    std::ofstream(dir.file("reader.ini"))
        << "<config><tradetool api=\"order2plugin\"><option><shm><b shared=\"read\">" << block
        << "</b></shm></option></tradetool><mst path=\"./\"><instrument>instrument.xml"
           "</instrument><rate>rate.xml</rate><ta>ta.xml</ta><implparam>implparam.xml"
           "</implparam></mst></config>";
    CConfigFile config(dir.dir().c_str());
    std::string err;
    std::vector<Record*> records;
    if (config.init("reader.ini", err, "", false) != 0) {
      ADD_FAILURE() << err;
      return records;
    }
    CFxData data(log_.logger(), nullptr);
    data.setActiveAccountId(account.c_str());
    CFxShare share(&config, &data);
    share.start();
    (share.*read)(records, CFxShare::SHM_LOCK_WAIT);
    data.setExitSignal();
    return records;
  }

  // The trades of the account's shared-memory trade block, read as another process reads it.
  std::vector<CTblTrade*> sharedTrades(const std::string& account) {
    return sharedRecords(account, "trade", &CFxShare::readTrades);
  }

  static bool holds(const std::vector<CTblTrade*>& trades, const std::string& id) {
    for (const CTblTrade* t : trades) {
      if (t->getTradeID() == id) return true;
    }
    return false;
  }

  // Waits until the account's trade block holds the trade, or with held false no longer holds
  // it; *shared keeps the last read (the caller releases it). True when it came to that.
  bool waitForSharedTrade(const std::string& account, const std::string& id, bool held,
                          std::vector<CTblTrade*>* shared) {
    return waitFor([&] {
      release(*shared);
      *shared = sharedTrades(account);
      return holds(*shared, id) == held;
    });
  }

  static inline std::string s_dbLog;
  ScopedTz tz_{"UTC"};
  LogCapture log_{"live-e2e"};
  TestDbEnv db_;
  std::unique_ptr<CMysql> mysql_;
  std::unique_ptr<FakeBroker> broker_;
  std::string symbol_, brokerSymbol_, offerBlock_;
  Daemon plugin_, virtual_;
};
}  // namespace live

#endif  // QUILLMAR_TESTS_E2E_LIVE_RIG_H_
