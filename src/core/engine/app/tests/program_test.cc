// The real program: exit codes and outputs of the command line and key handling, and back
// tests that run to their end or are stopped by a signal, with what they leave in the database,
// and a database server that dies under a back test.
#include <gtest/gtest.h>
#include <semaphore.h>
#include <signal.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/share_memory.h"
#include "common/tests/test_support.h"
#include "core/connectors/tests/bar_files.h"
#include "core/engine/app/tests/program_env.h"
#include "core/engine/app/tests/script_files.h"
#include "core/records/tbl_account.h"
#include "core/records/tbl_offer.h"
#include "core/records/tbl_price_bar.h"
#include "core/store/fx_share.h"
#include "core/store/mysql.h"
#include "core/store/tests/db_test_support.h"
#include "mysql/tests/private_db_server.h"

namespace {

// Polls the condition every 100 ms for up to seconds.
bool waitFor(const std::function<bool()>& done, int seconds = 240) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < deadline) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return done();
}

struct ExitCase {
  const char* name;
  std::vector<std::string> args;
  std::string input;
  int code;
  const char* out;  // expected in standard output ("" for nothing in particular)
  const char* err;  // expected in standard error
};

class ProgramTest : public DbTest {
 protected:
  void SetUp() override {
    DbTest::SetUp();
    CTblPriceBar::loadTimePeriod();
    CTblPriceBar::loadPriceKbnText();
  }

  // m1 and m5 bars of EUR/USD from Monday 2021-01-04 00:00 UTC on, for the days; a back test
  // from Wednesday on has the 540 m5 bars it loads first.
  static void writeBars(const ProgramEnv& env, int days) {
    BarFiles files(env.dataDir(), "EUR/USD", 0.0002);
    const time_t monday = utcTime(2021, 1, 4, 0, 0);
    files.addRun("m1", monday, days * 1440, 1.2000, 0.0001);
    files.addRun("m5", monday, days * 288, 1.2000, 0.0005);
    files.write();
  }

  // Starts a back test of the account from Wednesday 2021-01-06 09:00 (Tokyo) to the end over
  // bars of the days, against the database; true once it is under way (its first progress dot).
  static bool startBackTest(const ProgramEnv& env, const std::string& accountId,
                            const std::string& endDate, int days, const TestDbEnv& db,
                            ProgramEnv::Run* run) {
    ProgramSettings settings;
    settings.accountId = accountId;
    settings.startDate = "2021/01/06 09:00:00";
    settings.endDate = endDate;
    env.configure(settings, db);
    writeBars(env, days);
    *run = env.start({"--start"}, "");
    return run->pid > 0 && env.waitForOutput(".", 240);
  }
};

TEST_F(ProgramTest, ExitTable) {
  ProgramEnv env("app-exit");
  ProgramSettings settings;
  settings.accountId = key("ex");
  env.configure(settings, env_);
  const ExitCase cases[] = {
      {"no arguments", {}, "", 1, "[Syntax]", ""},
      {"unknown option", {"--start", "--bogus=1"}, "", 1, "", "unknown option --bogus=1"},
      {"required option missing", {"--save-hisdata-new", "--start-date=2021/01/01"}, "", 1,
       "[Syntax]", ""},
      {"key as an argument", {"--start", "--pass=abc"}, "", 1, "", "never given as an argument"},
      {"key from empty input", {"--start", "--pass=-"}, "", 1, "Key is empty.", ""},
      {"prompt without a terminal", {"--start", "--pass"}, "", 1, "Key is empty.", ""},
      {"missing configuration", {"--start", "--ini=missing.ini"}, "", 1, "", ""},
      {"wrong key for a plain file", {"--start", "--pass=-"}, "secret\n", 1, "", ""},
  };
  for (const ExitCase& c : cases) {
    SCOPED_TRACE(c.name);
    ProgramEnv::Run run = env.run(c.args, c.input, 60);
    EXPECT_EQ(c.code, run.code) << run.out << run.err;
    EXPECT_NE(std::string::npos, run.out.find(c.out)) << run.out;
    EXPECT_NE(std::string::npos, run.err.find(c.err)) << run.err;
    EXPECT_EQ(std::string::npos, run.out.find("secret"));
    EXPECT_EQ(std::string::npos, run.err.find("secret"));
  }
}

TEST_F(ProgramTest, UnsupportedScriptTypeFailsTheStart) {
  ProgramEnv env("app-py");
  ProgramSettings settings;
  settings.accountId = key("py");
  settings.scriptType = "py";
  settings.startDate = "2021/01/06 09:00:00";
  settings.endDate = "2021/01/06 10:00:00";
  env.configure(settings, env_);
  writeBars(env, 3);
  ProgramEnv::Run run = env.run({"--start"});
  EXPECT_EQ(1, run.code) << run.out << run.err;
  EXPECT_NE(std::string::npos, env.log().find("Type of TradeScript is not correct.")) << env.log();
}

TEST_F(ProgramTest, BackTestRunsToItsEndAndSaves) {
  ProgramEnv env("app-back");
  ProgramSettings settings;
  settings.accountId = key("bt");
  settings.startDate = "2021/01/06 09:00:00";
  settings.endDate = "2021/01/07 09:00:00";
  env.configure(settings, env_);
  writeBars(env, 4);

  ProgramEnv::Run run = env.run({"--start"}, "", 300);
  EXPECT_EQ(0, run.code) << run.out << run.err << env.log();
  EXPECT_NE(std::string::npos, run.out.find("90%")) << run.out;
  EXPECT_NE(std::string::npos, run.out.find("End:")) << run.out;

  const std::string account = "'" + settings.accountId + "'";
  EXPECT_EQ(1u, countRows("Account", "`AccountID`=" + account));
  EXPECT_EQ(1u, countRows("ImplPlan", "`AccountID`=" + account + " AND `Symbol`='EUR/USD'"));

  // A second run finds both rows and adds none.
  run = env.run({"--start"}, "", 300);
  EXPECT_EQ(0, run.code) << run.out << run.err;
  EXPECT_EQ(1u, countRows("Account", "`AccountID`=" + account));
  EXPECT_EQ(1u, countRows("ImplPlan", "`AccountID`=" + account + " AND `Symbol`='EUR/USD'"));
}

// A stop signal ends a back test saved, with 0 and within seconds, also while a strategy call
// loops for ever (the default time-out is a minute): the stop cuts that call short. The signal
// meets the strategy's thread: run under ThreadSanitizer as well.
class ProgramStopConcurrency : public ProgramTest {};

TEST_F(ProgramStopConcurrency, StopSignalsEndABackTestSaved) {
  struct Case {
    const char* name;
    int signo;
    const char* type;    // the strategy's script type; "" for none
    const char* source;  // logs or prints "looping", then loops
  };
  const Case cases[] = {
      {"SIGTERM", SIGTERM, "", ""},
      {"SIGINT", SIGINT, "", ""},
      {"SIGQUIT", SIGQUIT, "", ""},
      {"SIGTERM in a trade-script loop", SIGTERM, "ts",
       "_Print(\"looping\");\nwhile (1 == 1) { a = _GetOffer(\"Ask\"); }\n"},
      {"SIGINT in a JavaScript loop", SIGINT, "js",
       "function _main(symbol) { _Print('looping'); while (true) {} }\n"
       "function _trailmove(id, name) {}\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProgramEnv env("app-sig");
    const std::string accountId = key("sg") + "-" + std::to_string(c.signo) + c.type;
    ProgramEnv::Run run;
    if (c.type[0] == '\0') {
      ASSERT_TRUE(startBackTest(env, accountId, "2021/01/26 09:00:00", 23, env_, &run))
          << env.output();
    } else {
      ProgramSettings settings;
      settings.accountId = accountId;
      settings.scriptType = c.type;
      settings.startDate = "2021/01/06 09:00:00";
      settings.endDate = "2021/01/26 09:00:00";
      env.configure(settings, env_);
      writeBars(env, 23);
      const std::string file = std::string("loop.") + c.type;
      listScripts(env, {file});
      ASSERT_TRUE(patchFile(env, "mst/implparam.xml", "</symbol>",
                            "</symbol><placeorder name=\"loop\"/>"));
      env.write("ts/" + file, c.source);
      std::vector<std::string> args = {"--start"};
      std::string input;
      if (std::string(c.type) == "ts") {
        setenv("QUILLMAR_CIPHER_ITERATIONS", "1000", 1);
        encipher(env, {"ts/" + file});
        unsetenv("QUILLMAR_CIPHER_ITERATIONS");
        args.push_back("--pass=-");
        input = std::string(kStartKey) + "\n";
      }
      run = env.start(args, input);
      ASSERT_GT(run.pid, 0);
      // The trade script says it in the log, the JavaScript on standard output.
      ASSERT_TRUE(waitFor([&] {
        return (env.log() + env.output()).find("looping") != std::string::npos;
      })) << env.log();
    }
    const auto sent = std::chrono::steady_clock::now();
    kill(run.pid, c.signo);
    env.wait(run, 120);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - sent).count();
    EXPECT_EQ(0, run.code) << run.out << run.err;
    // Far below the 60 s the stop would wait for a strategy that is not cut short.
    EXPECT_LT(seconds, 30.0) << env.log();
    EXPECT_EQ(std::string::npos, run.out.find("90%")) << run.out;
    EXPECT_NE(std::string::npos, run.out.find("End:")) << run.out;
    EXPECT_EQ(1u, countRows("Account", "`AccountID`='" + accountId + "'"));
  }
}

// The database server is killed (SIGKILL) during a back test. Started again before the stop,
// the statements after it reconnect and the program ends with 0; left down, the final save
// fails, the program ends with 1, standard error tells how many writes failed (as the log
// does) and the log keeps the store's dump. The server is a private one of this test.
TEST_F(ProgramTest, AFinalSaveReconnectsOrEndsWithOne) {
  PrivateDbServer server("db-final-save");
  TestDbEnv db;
  ASSERT_TRUE(server.start(&db)) << "scripts/test-db could not start a private server";
  struct Case {
    const char* name;
    bool restart;
    int code;
  } cases[] = {{"restarted before the stop", true, 0}, {"down at the stop", false, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProgramEnv env("app-final-save");
    const std::string accountId = key("fs") + (c.restart ? "r" : "d");
    // Long enough to outlast the crash and the restart: the stop comes long before the end.
    ProgramEnv::Run run;
    ASSERT_TRUE(startBackTest(env, accountId, "2021/05/31 09:00:00", 150, db, &run))
        << env.output();
    // Held still while the server goes away (and comes back), so that the run cannot reach the
    // end of its data first however slow the restart; the stop is handled once it goes on.
    ASSERT_EQ(0, kill(run.pid, SIGSTOP));
    ASSERT_TRUE(server.crash());
    if (c.restart) {
      ASSERT_TRUE(server.restart());
    }
    kill(run.pid, SIGTERM);
    kill(run.pid, SIGCONT);
    env.wait(run, 120);
    const std::string log = env.log();
    EXPECT_EQ(c.code, run.code) << run.out << run.err << log;
    EXPECT_EQ(std::string::npos, run.out.find("90%")) << run.out;
    if (c.restart) {
      EXPECT_EQ(std::string::npos, run.err.find("writes failed")) << run.err;
      EXPECT_EQ(std::string::npos, log.find("failed writes")) << log;
      continue;
    }
    const std::string said = "quillmar: the final save to the database failed: ";
    const size_t at = run.err.find(said);
    ASSERT_NE(std::string::npos, at) << run.err;
    const int failed = std::atoi(run.err.c_str() + at + said.size());
    EXPECT_GT(failed, 0) << run.err;
    EXPECT_NE(std::string::npos,
              log.find("CFxData::saveToDb  failed writes:" + std::to_string(failed)))
        << log;
    const size_t dump = log.find("writes failed; the store's dump follows.");
    ASSERT_NE(std::string::npos, dump) << log;
    // The unsaved account is in the dump, in an entry at a level every log keeps.
    const size_t account = log.find(accountId, dump);
    ASSERT_NE(std::string::npos, account) << log;
    EXPECT_EQ("[WARN]", log.substr(log.rfind("\n[", account) + 1, 6)) << log;
  }
}

// The virtual account's rows a live daemon needs to start without a broker: its account and
// an offer.
void seedVirtualAccount(const TestDbEnv& db, const std::string& accountId) {
  CMysql mysql(nullptr, std::string(QUILLMAR_BINARY_DIR) + "/");
  ASSERT_EQ(0, mysql.connect(db.name.c_str(), db.hostPort().c_str(), db.user.c_str(),
                             db.password.c_str()));
  CTblOffer offer("7", "EUR/USD", 1.1002, 1.1, 1600000000, 0.0001);
  ASSERT_EQ(0, mysql.exec(offer.getInsSql().c_str(), false, true));
  CTblAccount account;
  account.setAccountID(accountId.c_str());
  ASSERT_EQ(0, mysql.exec(account.getInsSql().c_str(), false, true));
}

// Live daemons on the virtual account, which needs no broker, writing the offer block, over a
// private database that holds their account and offer.
class BlockWriterTest : public ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    ASSERT_TRUE(m_server.start(&m_db)) << "scripts/test-db could not start a private server";
    seedVirtualAccount(m_db, m_accountId);
  }

  // The configuration of a daemon writing the block.
  void configureWriter(const ProgramEnv& env, const std::string& block,
                       const std::string& barSource) const {
    ProgramSettings settings;
    settings.api = "order2virtual";
    settings.accountId = m_accountId;
    settings.barSource = barSource;
    settings.shm = "<shm><b shared=\"write\" name=\"" + block + "\">offer</b></shm>";
    env.configure(settings, m_db);
  }

  // The configuration of a paper account reading the block, with bars around now in its data
  // files, so that it trades on after its start.
  void configureReader(const ProgramEnv& env, const std::string& block) const {
    ProgramSettings settings;
    settings.api = "order2virtual";
    settings.accountId = m_accountId;
    settings.barSource = "f";
    settings.shm = "<shm><b shared=\"read\" name=\"" + block + "\">offer</b></shm>";
    env.configure(settings, m_db);
    writeBarsAroundNow(env);
  }

  // m1 and m5 bars around now in the data files (a live start reads them from now on), so that
  // a daemon trades on after its start.
  static void writeBarsAroundNow(const ProgramEnv& env) {
    const time_t now = time(nullptr);
    BarFiles files(env.dataDir(), "EUR/USD", 0.0002);
    for (const auto& period : {std::make_pair("m1", 60), std::make_pair("m5", 300)}) {
      const int count = 86400 / period.second;
      files.addRun(period.first, now - now % period.second - count / 2 * period.second, count,
                   1.2, 0.0001);
    }
    files.write();
  }

  // Whether a writer filled the offer block: its header (count and slot width) shows the slot
  // width within a minute.
  static bool waitForFill(const std::string& block) {
    char width[8];
    snprintf(width, sizeof(width), "%06d", CFxShare::kOfferWidth);
    CShareMemory reader;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
      char field[12];
      if ((reader.isOpen() || reader.open(block, CFxShare::kOfferSize, true, false) == 0) &&
          reader.read(0, field, sizeof(field), false) == 0 &&
          std::string(field + 6, 6) == width) {
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

  PrivateDbServer m_server{"db-shm"};
  TestDbEnv m_db;
  const std::string m_accountId = key("shm");
};

// A live daemon configured to write a shared-memory block it cannot take refuses to start: it
// ends with 1 and names the block, on the terminal alone before its log opens when another
// publisher holds the block, else in its log.
TEST_F(BlockWriterTest, ABlockThatCannotBeWrittenEndsTheStartWithOne) {
  struct Case {
    const char* name;
    bool otherPublisher;  // else the segment is there but shorter than the block
    const char* said;     // after "Shared-memory block [shm.<block>]"
  } cases[] = {
      {"another publisher", true, " is already written by another publisher."},
      {"a segment too short", false, " cannot be opened for writing"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string block = "offer" + key(c.otherPublisher ? "q" : "s");
    CShareMemory holder;
    if (c.otherPublisher) {
      ASSERT_EQ(0, holder.open(block, CFxShare::kOfferSize, false, false));
      ASSERT_EQ(0, holder.lockExclusive());
    } else {
      const int fd = shm_open(("shm." + block).c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
      ASSERT_GE(fd, 0);
      ASSERT_EQ(0, ftruncate(fd, 100));
      close(fd);
    }

    ProgramEnv env("app-shm");
    configureWriter(env, block, "");
    ProgramEnv::Run run = env.run({"--start"}, "", 120);
    const std::string log = env.log();
    EXPECT_EQ(1, run.code) << run.out << run.err << log;
    const std::string said = "Shared-memory block [shm." + block + "]" + c.said;
    if (c.otherPublisher) {
      EXPECT_EQ(0u, run.err.find("quillmar: " + said)) << run.err;
      EXPECT_EQ("", log);
      shm_unlink(("shm." + block).c_str());
      sem_unlink(block.c_str());
      continue;
    }
    EXPECT_NE(std::string::npos, log.find("[CFxShare::start] " + said)) << log;
    EXPECT_NE(std::string::npos, log.find("FxShare of start failed.")) << log;
    // The start stopped there: nothing after the publisher was started.
    EXPECT_EQ(std::string::npos, log.find("TradeImpl of start failed.")) << log;
    shm_unlink(("shm." + block).c_str());
    sem_unlink(block.c_str());
  }
}

// A paper account started before the live daemon that writes its offer block ends at once
// with 1 and one line naming the block and what to do, before its log opens, and leaves no
// shared-memory name of its own behind: no semaphore of the blocks it would read, nor its own
// trade block.
TEST_F(ProgramTest, APaperAccountWithoutItsOfferBlockFailsAndLeavesNothing) {
  const std::string run = std::to_string(getpid());
  const std::string offer = "offer.nb" + run;
  // Letters of the process id: price-bar block names of this run alone.
  std::string letters;
  for (unsigned n = static_cast<unsigned>(getpid()), i = 0; i < 3; ++i, n /= 26) {
    letters += static_cast<char>('A' + n % 26);
  }
  ProgramEnv env("app-paper-noblock");
  ProgramSettings settings;
  settings.api = "order2virtual";
  settings.accountId = key("nb");
  settings.symbol = "Q" + letters + "/USD";
  settings.shm = "<shm><b shared=\"read\" name=\"" + offer +
                 "\">offer</b><b shared=\"read\">pricebar</b><b open=\"on\">trade</b></shm>";
  env.configure(settings, env_);
  const std::vector<std::string> names = {offer, "pricebar.Q" + letters + "USDm5",
                                          "trade." + settings.accountId};
  for (const std::string& name : names) {
    shm_unlink(("shm." + name).c_str());
    sem_unlink(name.c_str());
  }

  ProgramEnv::Run ran = env.run({"--start"}, "", 120);
  EXPECT_EQ(1, ran.code) << ran.out << ran.err << env.log();
  const std::string line = "quillmar: Shared-memory block [shm." + offer +
                           "] does not exist: the live daemon that writes it must run first.";
  EXPECT_EQ(0u, ran.err.find(line)) << ran.err;
  // Offer blocks other daemons on the machine write, when there are any, follow on that line.
  const std::string rest = ran.err.substr(std::min(line.size(), ran.err.size()));
  EXPECT_TRUE(rest == "\n" || (rest.rfind(" Offer blocks that exist: shm.", 0) == 0 &&
                               rest.find('\n') == rest.size() - 1))
      << ran.err;
  EXPECT_EQ("", env.log());
  for (const std::string& name : names) {
    EXPECT_FALSE(std::filesystem::exists("/dev/shm/sem." + name)) << name;
    EXPECT_FALSE(std::filesystem::exists("/dev/shm/shm." + name)) << name;
    shm_unlink(("shm." + name).c_str());
    sem_unlink(name.c_str());
  }
}

// A shared-memory element the program does not know, or a paper account that opens no offer
// block, is refused before anything runs: exit 1 and one line that names the element and the
// accepted forms (or the missing offer block), and no log at all.
TEST_F(ProgramTest, MisspeltSharedMemoryElementsAreRefusedAtOnce) {
  const std::string offer = "offer.ms" + std::to_string(getpid());
  const std::string read = "<b shared=\"read\" name=\"" + offer + "\">offer</b>";
  const char* const forms = "A shm child names a block (offer, pricebar, account or trade)";
  const char* const paper = "A paper account (order2virtual) trades on the prices of an offer block";
  struct Case {
    const char* name;
    std::string elements;  // the children of <shm>
    std::string named;     // what the line names
    const char* accepted;  // the accepted forms it gives
  } cases[] = {
      {"misspelt value", "<b shared=\"raed\" name=\"" + offer + "\">offer</b>", "shared=\"raed\"",
       forms},
      {"misspelt attribute", "<b sahred=\"read\" name=\"" + offer + "\">offer</b>",
       "sahred=\"read\"", forms},
      {"misspelt kind", "<b shared=\"read\" name=\"" + offer + "\">offr</b>", "offr", forms},
      {"wrong kind", read + "<b shared=\"write\">order</b>", "order", forms},
      {"wrong value", read + "<b open=\"on\" readonly=\"yes\">trade</b>", "readonly=\"yes\"",
       forms},
      {"unknown attribute", "<b shared=\"read\" mode=\"ro\" name=\"" + offer + "\">offer</b>",
       "mode=\"ro\"", forms},
      {"attribute of another kind", read + "<b shared=\"read\" name=\"bars\">pricebar</b>",
       "name=\"bars\"", forms},
      {"paper account without an offer block", "<b shared=\"read\">pricebar</b>", "offer", paper},
      {"offer block neither read nor written", "<b name=\"" + offer + "\">offer</b>", "offer",
       paper},
      {"tab between attributes", "<b\tshared=\"read\" name=\"" + offer + "\">offer</b>",
       "<b\\tshared=\"read\"", forms},
      {"attribute without a value", "<b open shared=\"read\" name=\"" + offer + "\">offer</b>",
       "the attribute open has no value", forms},
      {"second child of a kind", read + "<b shared=\"read\" name=\"x\">offer</b>",
       "a second offer child", forms},
      {"name that cannot name a block", "<b shared=\"read\" name=\"../" + offer + "\">offer</b>",
       "\"../" + offer + "\" cannot name a shared-memory block: it holds \"/\"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProgramEnv env("app-shm-form");
    ProgramSettings settings;
    settings.api = "order2virtual";
    settings.accountId = key("ms");
    settings.shm = "<shm>" + c.elements + "</shm>";
    env.configure(settings, env_);
    ProgramEnv::Run run = env.run({"--start"}, "", 120);
    EXPECT_EQ(1, run.code) << run.out << run.err << env.log();
    EXPECT_EQ(0u, run.err.find("quillmar: ")) << run.err;
    EXPECT_NE(std::string::npos, run.err.find(c.named)) << run.err;
    EXPECT_NE(std::string::npos, run.err.find(c.accepted)) << run.err;
    EXPECT_EQ(run.err.size() - 1, run.err.find('\n')) << run.err;
    EXPECT_EQ("", env.log());
  }
}

// A paper account started just after its live daemon finds the price-bar block made but empty:
// it waits for the first bars and starts once they come; a stop signal during the wait ends it
// at once with 1 and a line that says so.
TEST_F(BlockWriterTest, APaperAccountOnAnEmptyPriceBarBlockWaitsForTheFirstBars) {
  struct Case {
    const char* name;
    bool barsCome;
    int code;
    const char* said;  // expected on standard error
  } cases[] = {
      {"the bars come", true, 0, ""},
      {"a stop while it waits", false, 1,
       "The stop was asked while waiting for the first bars of the price-bar block [shm."},
  };
  std::string letters;
  for (unsigned n = static_cast<unsigned>(getpid()), i = 0; i < 3; ++i, n /= 26) {
    letters += static_cast<char>('A' + n % 26);
  }
  const std::string symbol = "W" + letters + "/USD";
  char width[8];
  snprintf(width, sizeof(width), "%06d", CFxShare::kPriceBarWidth);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The live daemon's blocks as its start leaves them before it has bars.
    const std::string offer = "offer" + key("w");
    const std::string bars = "pricebar.W" + letters + "USDm5";
    CShareMemory offerBlock;
    CShareMemory barBlock;
    ASSERT_EQ(0, offerBlock.open(offer, CFxShare::kOfferSize, false, false));
    ASSERT_EQ(0, offerBlock.lockExclusive());
    ASSERT_EQ(0, barBlock.open(bars, CFxShare::kPriceBarSize, false, false));
    ASSERT_EQ(0, barBlock.lockExclusive());
    const std::string empty = std::string("000000") + width;
    ASSERT_EQ(0, barBlock.write(0, empty.data(), empty.size(), true));

    ProgramEnv env("app-paper-wait");
    ProgramSettings settings;
    settings.api = "order2virtual";
    settings.accountId = m_accountId;
    settings.symbol = symbol;
    settings.shm = "<shm><b shared=\"read\" name=\"" + offer +
                   "\">offer</b><b shared=\"read\">pricebar</b></shm>";
    env.configure(settings, m_db);
    ProgramEnv::Run run = env.start({"--start"}, "");
    ASSERT_GT(run.pid, 0);
    EXPECT_TRUE(waitFor([&] {
      return env.log().find("holds no bars yet: waiting up to 60 s") != std::string::npos;
    })) << env.log();
    if (c.barsCome) {
      const time_t now = time(nullptr);
      std::string image = std::string("000005") + width;
      for (int i = 5; i >= 1; --i) {
        CTblPriceBar bar;
        bar.setInstrument(symbol.c_str());
        bar.setPeriod("m5");
        bar.setStartDate(now - now % 300 - 300L * i);
        for (auto set : {&CTblPriceBar::setBidOpen, &CTblPriceBar::setBidHigh,
                         &CTblPriceBar::setBidLow, &CTblPriceBar::setBidClose,
                         &CTblPriceBar::setAskOpen, &CTblPriceBar::setAskHigh,
                         &CTblPriceBar::setAskLow, &CTblPriceBar::setAskClose}) {
          (bar.*set)(1.2);
        }
        const std::string text = bar.toJsonText();
        image += text + std::string(CFxShare::kPriceBarWidth - text.size(), ' ');
      }
      ASSERT_EQ(0, barBlock.write(0, image.data(), image.size(), true));
      // The start's bar summary: the engine took the five bars.
      EXPECT_TRUE(waitFor([&] {
        return env.log().find(symbol + " m5  size:5") != std::string::npos;
      })) << env.log();
    }
    kill(run.pid, SIGTERM);
    env.wait(run, 120);
    EXPECT_EQ(c.code, run.code) << run.out << run.err << env.log();
    EXPECT_NE(std::string::npos, run.err.find(c.said)) << run.err;
    for (const std::string& name : {offer, bars}) {
      shm_unlink(("shm." + name).c_str());
      sem_unlink(name.c_str());
    }
  }
}

// A writer killed while it held a block's lock leaves nothing to wait for: the next daemon
// writing that block takes the lock over and fills the block at once.
TEST_F(BlockWriterTest, ALockLeftByAKilledWriterIsTakenOverAtStart) {
  const std::string block = "offer" + key("k");

  const pid_t writer = fork();
  if (writer == 0) {
    CShareMemory held;
    if (held.open(block, CFxShare::kOfferSize, false, false) != 0 || !held.lock()) _exit(1);
    kill(getpid(), SIGKILL);
    _exit(2);
  }
  int status = 0;
  ASSERT_EQ(writer, waitpid(writer, &status, 0));
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;

  ProgramEnv env("app-shm-killed");
  configureWriter(env, block, "f");
  writeBarsAroundNow(env);
  ProgramEnv::Run run = env.start({"--start"}, "");
  ASSERT_GT(run.pid, 0);

  // The block's header shows the new run's fill; the dead writer left the segment as it was
  // made, zero-filled.
  EXPECT_TRUE(waitForFill(block)) << env.log();

  kill(run.pid, SIGTERM);
  env.wait(run, 60);
  const std::string log = env.log();
  EXPECT_EQ(0, run.code) << run.out << run.err << log;
  EXPECT_NE(std::string::npos,
            log.find("[CSemaphore::lock] " + block + ": taken over from a holder that died."))
      << log;
  shm_unlink(("shm." + block).c_str());
  sem_unlink(block.c_str());
}

// A second daemon started with the running one's configuration, so writing the same block and
// logging to the same file, is refused before it logs in or writes a line there; the running
// one trades on.
TEST_F(BlockWriterTest, ASecondWriterIsRefusedBeforeItLogsInOrTouchesTheFirstsLog) {
  const std::string block = "offer" + key("w");
  ProgramEnv env("app-shm-second");
  configureWriter(env, block, "f");
  writeBarsAroundNow(env);
  ProgramEnv::Run first = env.start({"--start"}, "");
  ASSERT_GT(first.pid, 0);
  // The first daemon ends with the test, whatever fails below.
  struct Stop {
    const ProgramEnv& env;
    ProgramEnv::Run& run;
    ~Stop() {
      if (run.code != -1) return;
      kill(run.pid, SIGTERM);
      env.wait(run, 60);
    }
  } stop{env, first};
  ASSERT_TRUE(waitForFill(block)) << env.log();
  const std::string login = "[login] begin...";
  const std::string before = env.log();
  ASSERT_NE(std::string::npos, before.find(login)) << before;

  ProgramEnv::Run second = env.run({"--start"}, "", 120);
  const std::string log = env.log();
  EXPECT_EQ(1, second.code) << second.out << second.err << log;
  EXPECT_NE(std::string::npos,
            second.err.find("quillmar: Shared-memory block [shm." + block +
                            "] is already written by another publisher. Give this daemon's "
                            "offer block another name"))
      << second.err;
  // One login in the shared log, the first's; the refusal is on the terminal alone.
  EXPECT_EQ(log.find(login), log.rfind(login)) << log;
  EXPECT_EQ(std::string::npos, log.find("already written")) << log;

  kill(first.pid, SIGTERM);
  env.wait(first, 60);
  EXPECT_EQ(0, first.code) << env.log();
  shm_unlink(("shm." + block).c_str());
  sem_unlink(block.c_str());
}

// A paper account started on an offer block whose live daemon has stopped says so on standard
// error, naming the block, and goes on; one whose live daemon runs says nothing of the kind.
TEST_F(BlockWriterTest, AStartOnALeftOverOfferBlockSaysSoAndGoesOn) {
  const struct Case {
    const char* name;
    bool writerRuns;
  } cases[] = {{"a feed that wrote and stopped", false}, {"a feed that runs", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string block = "offer" + key(c.writerRuns ? "r" : "o");
    // The feed as a publisher holds the block: its writer's lock and a server time written.
    auto feed = std::make_unique<CShareMemory>();
    ASSERT_EQ(0, feed->open(block, CFxShare::kOfferSize, false, false));
    ASSERT_EQ(0, feed->lockExclusive());
    const std::string serverTime = std::to_string(time(nullptr));
    ASSERT_EQ(0, feed->write(CFxShare::kServerTimeAt, serverTime.data(), serverTime.size(), true));
    if (!c.writerRuns) feed.reset();

    ProgramEnv env("app-shm-left");
    configureReader(env, block);
    ProgramEnv::Run run = env.start({"--start"}, "");
    ASSERT_GT(run.pid, 0);
    const std::string said = "quillmar: [CFxShare::start] Shared-memory block [shm." + block +
                             "] has no live daemon writing it";
    // The line comes before the publisher's thread begins: once that is logged, a line that
    // is not there never comes.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (std::chrono::steady_clock::now() < deadline &&
           env.errors().find(said) == std::string::npos &&
           env.log().find("FxShare::MsgQueue thread begin") == std::string::npos) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_EQ(!c.writerRuns, env.errors().find(said) != std::string::npos) << env.errors();

    kill(run.pid, SIGTERM);
    env.wait(run, 60);
    EXPECT_EQ(0, run.code) << run.out << run.err << env.log();
    feed.reset();
    shm_unlink(("shm." + block).c_str());
    sem_unlink(block.c_str());
  }
}

}  // namespace

namespace {

// Runs the program under pty_run.py with the dialogue; the program's output and exit code.
ProgramEnv::Run runOnTerminal(const ProgramEnv& env, const std::string& steps,
                              const std::vector<std::string>& args) {
  std::vector<std::string> all = {std::string(QUILLMAR_SOURCE_DIR) +
                                      "/src/core/engine/app/tests/pty_run.py",
                                  steps, env.dir() + "bin/quillmar"};
  all.insert(all.end(), args.begin(), args.end());
  std::string command = "/usr/bin/python3";
  for (const std::string& a : all) command += " '" + a + "'";
  command += " > '" + env.dir() + "pty.txt' 2>&1";
  ProgramEnv::Run run;
  const int status = std::system(command.c_str());
  run.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::ifstream in(env.dir() + "pty.txt", std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  run.out = s.str();
  return run;
}

TEST_F(ProgramTest, TypedKeyIsNeverEchoed) {
  ProgramEnv env("app-pty-key");
  ProgramSettings settings;
  settings.accountId = key("pk");
  env.configure(settings, env_);
  // The plain configuration does not decipher with the typed key: the start fails.
  ProgramEnv::Run run =
      runOnTerminal(env, R"([["Please input key: ", "TypedSecret\r"]])", {"--start", "--pass"});
  EXPECT_EQ(1, run.code) << run.out;
  EXPECT_NE(std::string::npos, run.out.find("Please input key: ")) << run.out;
  EXPECT_EQ(std::string::npos, run.out.find("TypedSecret")) << run.out;
}

TEST_F(ProgramTest, ConsoleExitDuringABackTest) {
  struct Case {
    const char* name;
    const char* steps;
    bool stopped;
  };
  const Case cases[] = {
      {"q then n goes on", R"([[".", "q"], ["to continue", "n"]])", false},
      {"Q then Y stops", R"([[".", "Q"], ["to continue", "Y"]])", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProgramEnv env("app-pty-exit");
    ProgramSettings settings;
    settings.accountId = key("pq");
    settings.startDate = "2021/01/06 09:00:00";
    settings.endDate = c.stopped ? "2021/01/26 09:00:00" : "2021/01/08 09:00:00";
    env.configure(settings, env_);
    writeBars(env, c.stopped ? 23 : 5);
    ProgramEnv::Run run = runOnTerminal(env, c.steps, {"--start"});
    EXPECT_EQ(0, run.code) << run.out;
    EXPECT_NE(std::string::npos, run.out.find("Are you confirm to exit?")) << run.out;
    EXPECT_EQ(c.stopped, run.out.find("90%") == std::string::npos) << run.out;
    EXPECT_NE(std::string::npos, run.out.find("End:")) << run.out;
  }
}

}  // namespace
