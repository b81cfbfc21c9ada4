// The console commands in-process, with the test broker plugin behind the plugin connector
// standing for a live broker: the history download (where it starts, what it writes, how it
// steps over hours without bars, a refusing broker, a folder it cannot make, a console exit)
// and the print commands.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "common/tests/test_support.h"
#include "core/connectors/order2http.h"
#include "core/connectors/tests/bar_files.h"
#include "core/connectors/tests/http_test_env.h"
#include "core/connectors/tests/order2plugin_rig.h"
#include "core/engine/app/fx_desk.h"
#include "core/engine/app/tests/plugin_desk_env.h"
#include "core/engine/trade_impl.h"
#include "core/records/tbl_account.h"
#include "core/records/tbl_offer.h"
#include "core/store/fx_data.h"
#include "core/store/tests/db_test_support.h"

namespace {

using plugin_test::control;

// Monday 2021-01-04 at the UTC hour and minute.
time_t monday(int hour, int min) { return utcTime(2021, 1, 4, hour, min); }

// The UTC "from" of every history request the broker received, in order.
std::vector<long> requestStarts() {
  std::vector<long> starts;
  for (const TestPluginCall& call : control()->calls()) {
    if (call.op == "getHistoricalData") starts.push_back(call.num1);
  }
  return starts;
}

// Runs the body in a child leading a session of its own, whose controlling terminal, a fresh
// pseudo-terminal in raw mode with the keys already typed, is its standard input, the child in
// the terminal's foreground: a program run on a terminal as a user runs it. The body's number,
// or -1 when the child did not give one. The child is bounded by an alarm.
long withKeysOnTheTerminal(const std::string& keys, const std::function<long()>& body) {
  int answer[2];
  if (pipe(answer) != 0) return -1;
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    ::close(answer[0]);
    alarm(120);
    if (setsid() < 0) _exit(3);
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) _exit(3);
    const int terminal = open(ptsname(master), O_RDWR);  // the session's controlling terminal
    struct termios raw;
    if (terminal < 0 || tcgetattr(terminal, &raw) != 0) _exit(3);
    cfmakeraw(&raw);
    tcsetattr(terminal, TCSANOW, &raw);
    dup2(terminal, STDIN_FILENO);
    std::clearerr(stdin);
    if (write(master, keys.data(), keys.size()) != static_cast<ssize_t>(keys.size())) _exit(3);
    const long result = body();
    _exit(write(answer[1], &result, sizeof result) == sizeof result ? 0 : 3);
  }
  ::close(answer[1]);
  long result = -1;
  if (read(answer[0], &result, sizeof result) != sizeof result) result = -1;
  ::close(answer[0]);
  waitpid(child, nullptr, 0);
  return result;
}

class AppCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(nullptr, control()) << "the test broker plugin did not load";
    control()->reset();
    CFxDesk::sig_no = 0;
  }

  void TearDown() override { close(); }

  // A desk over the configuration in a fresh base folder, logged in to the test broker.
  void open(const PluginDeskSettings& settings, const std::string& name) {
    m_dir.reset(new ScratchDir(name));
    writePluginConfiguration(m_dir->dir(), settings, TestDbEnv());
    std::filesystem::create_directories(dataDir());
    m_desk.reset(new CFxDesk());
    ASSERT_EQ(0, m_desk->initDesk(m_dir->dir().c_str(), "Brennic.ini", "", false));
    ASSERT_EQ(0, m_desk->tradeLogin());
  }

  void close() {
    if (m_desk) {
      m_desk->tradeLogout();
      m_desk->closeDesk();
    }
    m_desk.reset();
    m_dir.reset();
  }

  std::string dataDir() const { return m_dir->dir() + "data/"; }
  std::string symbolDir() const { return dataDir() + "EUR-USD"; }

  std::string log() const { return logsText(m_dir->dir()); }

  ScopedTz m_tz{"Asia/Tokyo"};
  std::unique_ptr<ScratchDir> m_dir;
  std::unique_ptr<CFxDesk> m_desk;
};

// Where a download starts and what it leaves in the files.
TEST_F(AppCommandsTest, HistoryDownload) {
  struct Case {
    const char* name;
    std::string start;              // configured start (local text), "" for none
    std::string end;                // configured end (local text)
    int mode;                       // -1: the configured range in append mode
    std::vector<long> fileBars;     // m5 bars in the data files before the download
    std::vector<long> answer;       // the broker's candles, whatever is asked
    time_t now;                     // the clock, 0 to leave it alone
    long firstFrom;                 // start of the first request
    std::vector<long> written;      // bars in the files afterwards, in order
  };
  // The last bar in the files is Monday 00:55; the files also hold December's last hour.
  std::vector<long> filed = m5Run(utcTime(2020, 12, 31, 23, 0), utcTime(2020, 12, 31, 23, 55));
  for (long t : m5Run(monday(0, 0), monday(0, 55))) filed.push_back(t);
  std::vector<long> filedAndNew = filed;
  for (long t : m5Run(monday(1, 0), monday(1, 30))) filedAndNew.push_back(t);

  const Case cases[] = {
      {"resumes three bars before the newest file's last line", "", "2021/01/04 12:00:00", -1,
       filed, m5Run(monday(0, 40), monday(1, 30)), 0, monday(0, 40), filedAndNew},
      {"a configured start wins over the files", "2021/01/04 09:20:00", "2021/01/04 12:00:00",
       -1, filed, m5Run(monday(0, 20), monday(1, 30)), 0, monday(0, 20), filedAndNew},
      {"no file and no start: now", "", "2021/01/04 12:00:00", -1, {},
       m5Run(monday(1, 0), monday(1, 30)), monday(1, 0), monday(1, 0),
       m5Run(monday(1, 0), monday(1, 30))},
      {"an answer beginning with the bar written is written once", "2021/01/04 09:40:00",
       "2021/01/04 12:00:00", 2, {}, {monday(0, 40)}, 0, monday(0, 40), {monday(0, 40)}},
      {"new mode replaces the files over the range", "2021/01/04 09:40:00",
       "2021/01/04 12:00:00", 2, filed, m5Run(monday(0, 40), monday(1, 30)), 0, monday(0, 40),
       [] {
         std::vector<long> w = m5Run(utcTime(2020, 12, 31, 23, 0), utcTime(2020, 12, 31, 23, 55));
         for (long t : m5Run(monday(0, 40), monday(1, 30))) w.push_back(t);
         return w;
       }()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<FixedClock> clock;
    if (c.now != 0) clock.reset(new FixedClock(static_cast<int64_t>(c.now) * 1000000));
    PluginDeskSettings settings;
    settings.datStart = c.mode < 0 ? c.start : "";
    settings.datEnd = c.mode < 0 ? c.end : "";
    control()->reset();
    open(settings, "app-dl");
    if (!c.fileBars.empty()) {
      BarFiles files(dataDir(), "EUR/USD", 0.0002);
      for (long t : c.fileBars) files.add("m5", t, 1.1, 1.1005, 1.0995, 1.1001);
      files.write();
    }
    control()->candles = m5Candles(c.answer);

    if (c.mode < 0) {
      m_desk->savePriceBar();
    } else {
      m_desk->savePriceBar(c.start, c.end, c.mode);
    }

    const std::vector<long> asked = requestStarts();
    ASSERT_FALSE(asked.empty());
    EXPECT_EQ(c.firstFrom, asked.front());
    EXPECT_EQ(c.written, barStartsInFiles(symbolDir()));
    // Every request asks for the configured 240 bars from its start.
    for (const TestPluginCall& call : control()->calls()) {
      if (call.op != "getHistoricalData") continue;
      EXPECT_EQ("EUR/USD", call.text1);
      EXPECT_EQ("m5", call.text2);
      EXPECT_EQ(call.num1 + 240 * 300, call.num2);
    }
    close();
  }
}

// Hours without new bars are stepped over one hour at a time, weekend included, until the end
// is passed.
TEST_F(AppCommandsTest, HistoryDownloadStepsOverHoursWithoutBars) {
  PluginDeskSettings settings;
  open(settings, "app-gap");
  // Friday's last half hour before the close; nothing newer comes.
  const time_t friday = utcTime(2021, 1, 8, 20, 30);
  const time_t last = utcTime(2021, 1, 8, 20, 55);
  control()->candles = m5Candles(m5Run(friday, last));

  // Friday 20:30 UTC to Monday 01:00 UTC, as local texts.
  m_desk->savePriceBar("2021/01/09 05:30:00", "2021/01/11 10:00:00", 0);

  const std::vector<long> asked = requestStarts();
  const long end = utcTime(2021, 1, 11, 1, 0);
  ASSERT_GE(asked.size(), 4u);
  EXPECT_EQ(friday, asked[0]);
  EXPECT_EQ(last, asked[1]);         // on from the last bar written
  EXPECT_EQ(last + 300, asked[2]);   // that bar came again: one bar on
  for (size_t i = 3; i < asked.size(); ++i) EXPECT_EQ(asked[i - 1] + 3600, asked[i]) << i;
  EXPECT_LE(asked.back(), end);
  EXPECT_GT(asked.back() + 3600, end);
  EXPECT_EQ(m5Run(friday, last), barStartsInFiles(symbolDir()));
}

// A refusing broker ends only the period it refused; a download size of 0 or a folder that
// cannot be made ends it all.
TEST_F(AppCommandsTest, HistoryDownloadFailures) {
  struct Case {
    const char* name;
    std::vector<std::string> periods;  // dealt periods
    std::string maxNumber;
    std::string datPath;
    bool refuse;                        // the broker answers -1
    std::vector<std::string> asked;     // periods of the requests, in order
    const char* logged;                 // expected in the log after the base folder
  };
  const Case cases[] = {
      {"refused requests", {"m5", "m15"}, "", "data/", true, {"m5", "m15"}, ""},
      {"a download size of 0 asks nothing", {"m5"}, "0", "data/", false, {}, ""},
      {"the data folder is missing", {"m5"}, "", "missing/", false, {},
       "missing/EUR-USD] create error."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PluginDeskSettings settings;
    settings.periods = c.periods;
    settings.maxNumber = c.maxNumber;
    settings.datPath = c.datPath;
    control()->reset();
    open(settings, "app-fail");
    control()->candles = m5Candles({monday(0, 0)});
    if (c.refuse) control()->setAnswer("getHistoricalData", -1);
    m_desk->savePriceBar("2021/01/04 09:00:00", "2021/01/05 09:00:00", 0);
    std::vector<std::string> asked;
    for (const TestPluginCall& call : control()->calls()) {
      if (call.op == "getHistoricalData") asked.push_back(call.text2);
    }
    EXPECT_EQ(c.asked, asked);
    EXPECT_TRUE(barStartsInFiles(symbolDir()).empty());
    if (*c.logged != '\0') {
      EXPECT_NE(std::string::npos, log().find("Folder [" + m_dir->dir() + c.logged)) << log();
    }
    close();
  }
}

// A write that fails (here a disk with no space left) ends the whole download with -1, and the
// log names the system's error; the periods and instruments after it are not asked for.
TEST_F(AppCommandsTest, HistoryDownloadEndsAtAFailedWrite) {
  PluginDeskSettings settings;
  settings.periods = {"m5", "m15"};
  open(settings, "app-full");
  control()->candles = m5Candles(m5Run(monday(0, 0), monday(0, 55)));
  std::filesystem::create_directories(symbolDir() + "/2021");
  std::filesystem::create_symlink("/dev/full", symbolDir() + "/2021/m5.01.dat");

  EXPECT_EQ(-1, m_desk->savePriceBar("2021/01/04 09:00:00", "2021/01/05 09:00:00", 2));
  EXPECT_EQ(1u, requestStarts().size());
  EXPECT_NE(std::string::npos, log().find("Cannot write [" + symbolDir() +
                                          "/2021/m5.01.dat].[28] No space left on device"))
      << log();
  close();
}

// "q" then "y" on the console ends the download after the request under way; any other
// answer goes on. The broker has no bars, so a day is twenty-five hourly requests.
TEST_F(AppCommandsTest, ConsoleExitDuringADownload) {
  struct Case {
    const char* keys;
    size_t requests;
  };
  const Case cases[] = {{"qy", 1}, {"QY", 1}, {"qn", 25}, {"x", 25}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    control()->reset();
    open(PluginDeskSettings(), "app-exit");
    control()->setAnswer("getHistoricalData", 0);
    const long requests = withKeysOnTheTerminal(c.keys, [&] {
      m_desk->savePriceBar("2021/01/04 09:00:00", "2021/01/05 09:00:00", 0);
      return static_cast<long>(requestStarts().size());
    });
    EXPECT_EQ(static_cast<long>(c.requests), requests);
    close();
  }
}

TEST_F(AppCommandsTest, PrintMarketData) {
  struct Case {
    const char* name;
    std::vector<TblPrice> prices;
    std::string expected;
  };
  const TblPrice price = plugin_test::plainPrice("5", "EUR/USD", 1.2, 1.2002, 1609718400, 0.0001);
  const Case cases[] = {
      {"with an offer", {price}, CTblOffer(price).toString() + "\n"},
      {"without an offer", {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    control()->reset();
    open(PluginDeskSettings(), "app-offer");
    control()->prices = c.prices;
    std::ostringstream out;
    m_desk->outOffer(out, "EUR/USD");
    EXPECT_EQ(c.expected, out.str());
    // The broker was asked for that one symbol.
    bool asked = false;
    for (const TestPluginCall& call : control()->calls()) {
      asked = asked || (call.op == "getPrice" && call.text1 == "EUR/USD");
    }
    EXPECT_TRUE(asked);
    close();
  }
}

// The plugin connector has no date-range history: the command asks nothing and prints nothing.
TEST_F(AppCommandsTest, PrintHistoryThroughThePluginPrintsNothing) {
  open(PluginDeskSettings(), "app-hist");
  control()->candles = m5Candles(m5Run(monday(0, 0), monday(0, 55)));
  std::ostringstream out;
  m_desk->outPriceBar(out, "EUR/USD", "m5", "2021/01/04 09:00:00", "2021/01/04 10:00:00");
  EXPECT_EQ("", out.str());
  EXPECT_TRUE(requestStarts().empty());
}

// A connector with a date-range history: one line per bar, in the broker's order, times in UTC.
// The engine chooses no such connector by its api name, so the test hands the HTTP connector
// (against the fake REST broker) to the engine itself.
TEST_F(AppCommandsTest, PrintHistoryLines) {
  FakeBroker broker(R"({"GET /v1/candles": {"body": {"candles": [)"
                    R"({"time": 1704153600, "bo": 1.1, "bh": 1.3, "bl": 1.0, "bc": 1.2},)"
                    R"({"time": 1704153660, "bo": 1.2, "bh": 1.4, "bl": 1.1, "bc": 1.3},)"
                    R"({"time": 1704153720, "bo": 1.3, "bh": 1.5, "bl": 1.2, "bc": 1.4}]}}})");
  HttpTestEnv env("app-rest");
  env.make(broker);
  const std::string base = std::filesystem::path(env.file("Brennic.ini")).parent_path().string();
  std::filesystem::create_directories(base + "/logs");
  CFxDesk desk;
  ASSERT_EQ(0, desk.initDesk((base + "/").c_str(), "Brennic.ini", "", false));
  ASSERT_EQ(0, desk.getTradeImpl()->login(new COrder2Http(desk.getConfigInfo(), desk.getFxData())));

  std::ostringstream out;
  // 2024-01-02 00:00 to 01:00 UTC, as local (Tokyo) texts.
  desk.outPriceBar(out, "EUR/USD", "m1", "2024/01/02 09:00:00", "2024/01/02 10:00:00");
  desk.tradeLogout();
  desk.closeDesk();

  std::vector<std::string> lines;
  std::istringstream in(out.str());
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  ASSERT_EQ(3u, lines.size()) << out.str();
  const char* starts[] = {"2024/01/02 00:00:00,", "2024/01/02 00:01:00,", "2024/01/02 00:02:00,"};
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(0u, lines[i].find(starts[i])) << lines[i];
  // Ask open, high, low, close (not sent), then the bid side.
  EXPECT_EQ("2024/01/02 00:00:00,0.000000,0.000000,0.000000,0.000000,1.100000,1.300000,"
            "1.000000,1.200000",
            lines[0]);
  const std::vector<FakeRequest> asked = broker.requestsTo("GET", "/v1/candles");
  ASSERT_EQ(1u, asked.size());
  EXPECT_NE(std::string::npos, asked[0].target.find("from=2024-01-02T00%3A00%3A00&"
                                                    "to=2024-01-02T01%3A00%3A00"))
      << asked[0].target;
}

// The account goes to the store, never to the stream; a failed login asks for none.
TEST_F(AppCommandsTest, PrintAccount) {
  {
    SCOPED_TRACE("logged in");
    PluginDeskSettings settings;
    settings.accountId = "acc1";
    open(settings, "app-account");
    control()->accounts.push_back(plugin_test::plainAccount("acc1", 4321.5));
    std::ostringstream out;
    m_desk->outAccountInfo(out);
    EXPECT_EQ("", out.str());
    CTblAccount* account = m_desk->getFxData()->getAccount("acc1", true, true);
    ASSERT_NE(nullptr, account);
    EXPECT_DOUBLE_EQ(4321.5, account->getBalance());
    delete account;
    close();
  }
  {
    SCOPED_TRACE("login refused");
    control()->reset();
    control()->setAnswer("login", -1);
    m_dir.reset(new ScratchDir("app-refused-login"));
    writePluginConfiguration(m_dir->dir(), PluginDeskSettings(), TestDbEnv());
    m_desk.reset(new CFxDesk());
    ASSERT_EQ(0, m_desk->initDesk(m_dir->dir().c_str(), "Brennic.ini", "", false));
    EXPECT_NE(0, m_desk->tradeLogin());
    for (const TestPluginCall& call : control()->calls()) EXPECT_NE("getAccount", call.op);
    EXPECT_EQ(0, m_desk->getFxData()->getAccountsSize(true));
  }
}

}  // namespace

// The real program with the test broker plugin as its broker. In a process of its own the
// plugin answers with nothing: no offer, no bars, no account.
class AppCommandsProgramTest : public DbTest {};

TEST_F(AppCommandsProgramTest, CommandsAgainstAnEmptyBroker) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string plugin;  // the broker library
    int code;
    const char* logged;  // expected in the log ("" for nothing in particular)
    bool noDataFolder;   // the configured data folder is not made
  };
  const std::string missing = std::string(QUILLMAR_BINARY_DIR) + "/lib/libNoSuchBroker.so";
  const Case cases[] = {
      {"print-mktdata without an offer", {"--print-mktdata", "--symbol=EUR/USD"},
       QUILLMAR_TEST_PLUGIN, 0, "Logout succeeded.", false},
      {"print-hisdata", {"--print-hisdata", "--symbol=EUR/USD", "--period=m5",
                         "--start-date=2021/01/04 09:00:00", "--end-date=2021/01/04 10:00:00"},
       QUILLMAR_TEST_PLUGIN, 0, "", false},
      {"print-account without an account", {"--print-account"}, QUILLMAR_TEST_PLUGIN, 0,
       "Login succeeded.", false},
      {"print-account, broker without a plugin", {"--print-account"}, QUILLMAR_EMPTY_PLUGIN, 1,
       "", false},
      {"print-account, broker library missing", {"--print-account"}, missing, 1, "", false},
      {"save-hisdata-add", {"--save-hisdata-add"}, QUILLMAR_TEST_PLUGIN, 0,
       "[savePriceBar]  (EUR/USD m5)", false},
      {"save-hisdata-add without its data folder ends with 1", {"--save-hisdata-add"},
       QUILLMAR_TEST_PLUGIN, 1, "EUR-USD] create error.", true},
      {"save-hisdata-new without its data folder ends with 1",
       {"--save-hisdata-new", "--start-date=2021/01/04 09:00:00",
        "--end-date=2021/01/04 10:00:00"},
       QUILLMAR_TEST_PLUGIN, 1, "EUR-USD] create error.", true},
      {"start without an account ends with 1, logged out", {"--start"}, QUILLMAR_TEST_PLUGIN, 1,
       "Logout succeeded.", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProgramEnv env("app-cmd");
    PluginDeskSettings settings;
    settings.pluginLib = c.plugin;
    settings.accountId = key("cmd");
    settings.database = true;
    settings.datEnd = "2021/01/04 10:00:00";
    settings.datStart = "2021/01/04 09:00:00";
    writePluginConfiguration(env.dir(), settings, env_);
    if (!c.noDataFolder) std::filesystem::create_directories(env.dataDir());
    ProgramEnv::Run run = env.run(c.args, "", 60);
    EXPECT_EQ(c.code, run.code) << run.out << run.err << env.log();
    EXPECT_EQ("", run.out);
    EXPECT_NE(std::string::npos, env.log().find(c.logged)) << env.log();
  }
}
