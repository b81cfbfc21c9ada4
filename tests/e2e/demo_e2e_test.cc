// The demo as a newcomer meets it: the bar generator writes the same files on every run, in the
// form the data-file reader reads back whole; and scripts/demo, on this build, installs the
// program, runs the trade-script and the JavaScript back tests to their end with trades in each
// account and no error in the logs, gives the same trades again on a second run, and leaves
// neither the database nor the program running, also when a signal or its time-out cuts it short.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/tests/test_support.h"
#include "core/records/tbl_price_bar.h"
#include "core/store/fx_file.h"
#include "tests/e2e/e2e_support.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

const char kPython[] = "/usr/bin/python3";

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// One command's end: its exit code (128 + signal when killed, -1 when it outlived its time) and
// what it wrote on both outputs.
struct Outcome {
  int code = -1;
  std::string output;
};

// A signal for the command's process group once its output holds a text.
struct Interrupt {
  std::string when;  // empty: none
  int signo = 0;
};

// Runs the command in a process group of its own with the extra environment (replacing
// variables of the same name), standard input empty and both outputs into the file; a command
// that outlives its seconds is ended with its whole group.
Outcome runCommand(const std::vector<std::string>& args, const std::vector<std::string>& env,
                   const fs::path& outFile, int seconds, const Interrupt& interrupt = {}) {
  std::vector<std::string> envText(env);
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string name = std::string(*e).substr(0, std::string(*e).find('=') + 1);
    bool replaced = false;
    for (const std::string& given : env) replaced = replaced || given.compare(0, name.size(), name) == 0;
    if (!replaced) envText.push_back(*e);
  }
  std::vector<char*> envp;
  for (std::string& e : envText) envp.push_back(&e[0]);
  envp.push_back(nullptr);
  Outcome outcome;
  const pid_t pid = e2e::spawnInGroup(args, envp.data(), outFile.string());
  if (pid < 0) {
    outcome.output = "cannot start " + args[0];
    return outcome;
  }

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  int status = 0;
  bool ended = false;
  bool signalled = interrupt.when.empty();
  while (!ended) {
    ended = waitpid(pid, &status, WNOHANG) == pid;
    if (!ended && !signalled && readFile(outFile).find(interrupt.when) != std::string::npos) {
      kill(-pid, interrupt.signo);
      signalled = true;
    }
    if (!ended && std::chrono::steady_clock::now() > deadline) {
      // The script stops what it started when it is told to end; what is left is killed.
      kill(-pid, SIGTERM);
      std::this_thread::sleep_for(std::chrono::seconds(20));
      kill(-pid, SIGKILL);
      waitpid(pid, &status, 0);
      outcome.output = readFile(outFile) + "\n[killed after " + std::to_string(seconds) + " s]";
      return outcome;
    }
    if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  outcome.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  outcome.output = readFile(outFile);
  return outcome;
}

// Every regular file below the folder, by its path relative to it, with its bytes.
std::map<std::string, std::string> filesBelow(const fs::path& dir) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    if (entry.is_regular_file()) {
      files[fs::relative(entry.path(), dir).string()] = readFile(entry.path());
    }
  }
  return files;
}

class DemoE2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CTblPriceBar::loadTimePeriod();
    CTblPriceBar::loadPriceKbnText();
  }

  // make_bars.py with the arguments; its outcome.
  Outcome makeBars(const ScratchDir& scratch, const std::vector<std::string>& args) {
    std::vector<std::string> all = {kPython, std::string(QUILLMAR_SOURCE_DIR) + "/demo/make_bars.py"};
    all.insert(all.end(), args.begin(), args.end());
    return runCommand(all, {}, scratch.file("make_bars.txt"), 300);
  }
};

TEST_F(DemoE2eTest, BarsAreTheSameOnEveryRunAndReadBackWhole) {
  ScratchDir scratch("demo-bars");
  for (const char* out : {"a", "b"}) {
    Outcome made = makeBars(scratch, {"--out", scratch.file(out), "--weeks", "2"});
    ASSERT_EQ(0, made.code) << made.output;
  }
  const std::map<std::string, std::string> first = filesBelow(scratch.file("a"));
  const std::map<std::string, std::string> second = filesBelow(scratch.file("b"));
  ASSERT_FALSE(first.empty());
  EXPECT_TRUE(first == second) << "two runs with the same seed wrote different files";
  // Both symbols, both periods, in the program's folder and file names.
  for (const char* name : {"EUR-USD/2024/m1.01.dat", "EUR-USD/2024/m5.01.dat",
                           "USD-JPY/2024/m1.01.dat", "USD-JPY/2024/m5.01.dat"}) {
    EXPECT_EQ(1u, first.count(name)) << name;
  }

  // m1 bars by symbol and start, to check the m5 bars against.
  std::map<std::string, std::map<time_t, const CTblPriceBar*>> minutes;
  std::vector<std::unique_ptr<CTblPriceBar>> owned;
  for (const std::string period : {"m1", "m5"}) {
    for (const auto& file : first) {
      if (file.first.find("/" + period + ".") == std::string::npos) continue;
      SCOPED_TRACE(file.first);
      std::vector<std::string> text = lines(file.second);
      ASSERT_GT(text.size(), 1u);
      EXPECT_EQ(CTblPriceBar::outTitle(), text[0]);

      CFxFile reader(CFxFile::FX_FILE_PRICEBAR, nullptr, true);
      std::vector<CTblPriceBar*> bars;
      const int read = reader.read(scratch.file("a") + "/" + file.first, bars);
      for (CTblPriceBar* bar : bars) owned.emplace_back(bar);
      ASSERT_EQ(0, read);
      ASSERT_EQ(text.size() - 1, bars.size()) << "lines the reader passed over";
      const time_t length = CTblPriceBar::getTimetByPeriod(period.c_str());
      for (size_t i = 0; i < bars.size(); ++i) {
        const CTblPriceBar& bar = *bars[i];
        SCOPED_TRACE(text[i + 1]);
        // Each line is exactly what the program itself writes for the bar it reads.
        EXPECT_EQ(text[i + 1], bar.toString(CDate::UTC));
        EXPECT_EQ(0, bar.getStartDate() % length);
        if (i > 0) {
          EXPECT_LT(bars[i - 1]->getStartDate(), bar.getStartDate());
        }
        // Market minutes only: Sunday 21:00 to Friday 21:00 UTC.
        const time_t t = bar.getStartDate();
        struct tm utc;
        gmtime_r(&t, &utc);
        const int minuteOfWeek = utc.tm_wday * 1440 + utc.tm_hour * 60 + utc.tm_min;
        EXPECT_TRUE(minuteOfWeek >= 21 * 60 && minuteOfWeek < 5 * 1440 + 21 * 60) << t;
        EXPECT_GT(bar.getAskClose(), bar.getBidClose());
        EXPECT_GE(bar.getBidHigh(), std::max(bar.getBidOpen(), bar.getBidClose()));
        EXPECT_LE(bar.getBidLow(), std::min(bar.getBidOpen(), bar.getBidClose()));
        EXPECT_GE(bar.getAskHigh(), std::max(bar.getAskOpen(), bar.getAskClose()));
        EXPECT_LE(bar.getAskLow(), std::min(bar.getAskOpen(), bar.getAskClose()));
        const std::string symbol = bar.getInstrument();
        if (period == "m1") {
          minutes[symbol][t] = &bar;
          continue;
        }
        // A five-minute bar is the merge of its five one-minute bars.
        const auto& ones = minutes[symbol];
        auto it = ones.find(t);
        ASSERT_NE(ones.end(), it);
        double bidHigh = it->second->getBidHigh(), bidLow = it->second->getBidLow();
        double askHigh = it->second->getAskHigh(), askLow = it->second->getAskLow();
        EXPECT_EQ(it->second->getBidOpen(), bar.getBidOpen());
        EXPECT_EQ(it->second->getAskOpen(), bar.getAskOpen());
        auto last = it;
        for (; it != ones.end() && it->first < t + length; ++it) {
          bidHigh = std::max(bidHigh, it->second->getBidHigh());
          bidLow = std::min(bidLow, it->second->getBidLow());
          askHigh = std::max(askHigh, it->second->getAskHigh());
          askLow = std::min(askLow, it->second->getAskLow());
          last = it;
        }
        EXPECT_EQ(bidHigh, bar.getBidHigh());
        EXPECT_EQ(bidLow, bar.getBidLow());
        EXPECT_EQ(askHigh, bar.getAskHigh());
        EXPECT_EQ(askLow, bar.getAskLow());
        EXPECT_EQ(last->second->getBidClose(), bar.getBidClose());
        EXPECT_EQ(last->second->getAskClose(), bar.getAskClose());
      }
    }
  }
  // Two weeks of market minutes for each symbol.
  for (const char* symbol : {"EUR/USD", "USD/JPY"}) EXPECT_EQ(2u * 5 * 1440, minutes[symbol].size());
}

TEST_F(DemoE2eTest, GeneratorRefusesWhatItCannotMake) {
  ScratchDir scratch("demo-bars-refused");
  const std::vector<std::vector<std::string>> cases = {
      {"--out", scratch.file("x"), "--weeks", "1"},  // no week before the back test
      {"--out", scratch.file("x"), "--weeks", "0"},
      {"--weeks", "2"},  // nowhere to write
  };
  for (const auto& args : cases) {
    Outcome made = makeBars(scratch, args);
    EXPECT_EQ(2, made.code) << made.output;
    EXPECT_FALSE(fs::exists(scratch.file("x")));
  }
}

// The help a newcomer asks for: on standard output, whole, with every setting; a wrong
// argument gets it on standard error instead.
TEST_F(DemoE2eTest, HelpAndWrongArguments) {
  struct Case {
    const char* name;
    const char* args;
    int code;
    bool helpOnOutput;
  };
  const Case cases[] = {
      {"--help", "--help", 0, true},
      {"-h", "-h", 0, true},
      {"unknown argument", "--bogus", 2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir scratch("demo-help");
    const std::string command = "'" + std::string(QUILLMAR_SOURCE_DIR) + "/scripts/demo' " +
                                c.args + " >'" + scratch.file("out.txt") + "' 2>'" +
                                scratch.file("err.txt") + "' </dev/null";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(c.code, WEXITSTATUS(status));
    const std::string out = readFile(scratch.file("out.txt"));
    const std::string err = readFile(scratch.file("err.txt"));
    const std::string& help = c.helpOnOutput ? out : err;
    EXPECT_EQ(c.helpOnOutput ? "" : out, c.helpOnOutput ? err : "") << err;
    for (const char* text : {"--live", "--minutes N", "--weeks N", "QUILLMAR_DEMO_JOBS",
                             "QUILLMAR_DEMO_DB_DIR", "QUILLMAR_DEMO_TIMEOUT", "empty database"}) {
      EXPECT_NE(std::string::npos, help.find(text)) << text << "\n" << help;
    }
    // The help is the comment block and nothing of the script below it.
    EXPECT_EQ(std::string::npos, help.find("set -")) << help;
    EXPECT_EQ(std::string::npos, help.find("#!")) << help;
  }
}

// Live minutes the program could not follow are refused before anything is built or started.
TEST_F(DemoE2eTest, LiveMinutesPastADayAreRefused) {
  ScratchDir scratch("demo-live-minutes");
  const std::string command = "'" + std::string(QUILLMAR_SOURCE_DIR) +
                              "/scripts/demo' --live --minutes 1441 >'" + scratch.file("out.txt") +
                              "' 2>'" + scratch.file("err.txt") + "' </dev/null";
  const int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(1, WEXITSTATUS(status));
  EXPECT_EQ("", readFile(scratch.file("out.txt")));
  EXPECT_NE(std::string::npos,
            readFile(scratch.file("err.txt")).find("--minutes takes at most 1440 with --live"));
}

// One account's line of the demo's summary.
struct RunFigures {
  long opened = -1;
  long closed = -1;
  std::string points;
  double rate = 0;
};

// Reads "demo-ts: trades opened 3, closed 3, profit/loss -12.5 points, 41000 bar-steps/s".
std::map<std::string, RunFigures> summary(const std::string& output) {
  std::map<std::string, RunFigures> figures;
  for (const std::string& text : lines(output)) {
    char account[16];
    char points[32];
    RunFigures f;
    int used = 0;
    if (sscanf(text.c_str(),
               "%15[a-z-]: trades opened %ld, closed %ld, profit/loss %31[-0-9.] points, "
               "%lf bar-steps/s%n",
               account, &f.opened, &f.closed, points, &f.rate, &used) != 5 ||
        static_cast<size_t>(used) != text.size()) {
      continue;
    }
    f.points = points;
    figures[account] = f;  // the summary repeats each run's line; the last one stands
  }
  return figures;
}

// True while a process runs the program.
bool programRunning(const std::string& program) {
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string cmdline = readFile(entry.path() / "cmdline");
    if (cmdline.compare(0, program.size() + 1, program + '\0') == 0) return true;
  }
  return false;
}

// scripts/demo on this build with two weeks of bars (unless told otherwise) and its own database
// folder.
class DemoRunTest : public DemoE2eTest {
 protected:
  DemoRunTest() : build_(QUILLMAR_BINARY_DIR), dbDir_(build_ / "demo-e2e-db") {}

  Outcome runDemo(const ScratchDir& scratch, const std::string& timeout,
                  const Interrupt& interrupt = {}, const std::string& weeks = "2",
                  const std::vector<std::string>& extra = {}) {
    const std::vector<std::string> env = {"QUILLMAR_DEMO_DB_DIR=" + dbDir_.string(),
                                          "QUILLMAR_DEMO_TIMEOUT=" + timeout};
    std::vector<std::string> args = {std::string(QUILLMAR_SOURCE_DIR) + "/scripts/demo", "--build",
                                     build_.string(), "--weeks", weeks, "--stop-db"};
    args.insert(args.end(), extra.begin(), extra.end());
    Outcome outcome = runCommand(args, env, scratch.file("demo.txt"), 1200, interrupt);
    // Whatever happened, no server or program of the demo may outlive it.
    const std::string testDb = std::string(QUILLMAR_SOURCE_DIR) + "/scripts/test-db";
    const std::vector<std::string> dbEnv = {"QUILLMAR_TEST_DB_DIR=" + dbDir_.string()};
    Outcome left = runCommand({testDb, "env"}, dbEnv, scratch.file("env.txt"), 60);
    if (left.code == 0) runCommand({testDb, "stop"}, dbEnv, scratch.file("stop.txt"), 120);
    EXPECT_NE(0, left.code) << "the demo left its database running";
    EXPECT_FALSE(programRunning((build_ / "base" / "bin" / "quillmar").string()));
    return outcome;
  }

  // The error lines of the runs' logs.
  std::string loggedErrors() const {
    std::string errors;
    for (const auto& entry : fs::directory_iterator(build_ / "base" / "logs")) {
      for (const std::string& text : lines(readFile(entry.path()))) {
        if (text.find("[ERROR]") != std::string::npos) errors += text + "\n";
      }
    }
    return errors;
  }

  const fs::path build_;
  const fs::path dbDir_;
};

// Two runs, or one when QUILLMAR_DEMO_E2E_RUNS says 1 (the ThreadSanitizer build, where a run
// is slow and a second one finds no more).
size_t demoRuns() {
  const char* runs = std::getenv("QUILLMAR_DEMO_E2E_RUNS");
  return runs != nullptr && std::string(runs) == "1" ? 1 : 2;
}

// The database's port as the demo's start says it ("test-db: MariaDB on 127.0.0.1:PORT, ...").
std::string databasePort(const std::string& output) {
  const std::string said = "test-db: MariaDB on 127.0.0.1:";
  const size_t at = output.find(said);
  if (at == std::string::npos) return "";
  const size_t from = at + said.size();
  return output.substr(from, output.find(',', from) - from);
}

TEST_F(DemoRunTest, BothBackTestsTradeAndTheSecondRunTradesTheSame) {
  ScratchDir scratch("demo-run");
  std::vector<std::map<std::string, RunFigures>> runs(demoRuns());
  std::vector<std::string> ports;
  for (size_t i = 0; i < runs.size(); ++i) {
    SCOPED_TRACE(i == 0 ? "first run" : "second run");
    Outcome outcome = runDemo(scratch, "600");
    ASSERT_EQ(0, outcome.code) << outcome.output;
    runs[i] = summary(outcome.output);
    ports.push_back(databasePort(outcome.output));
    EXPECT_NE("", ports.back()) << outcome.output;
    for (const char* account : {"demo-ts", "demo-js"}) {
      SCOPED_TRACE(account);
      ASSERT_EQ(1u, runs[i].count(account)) << outcome.output;
      const RunFigures& f = runs[i][account];
      EXPECT_GT(f.opened, 0) << outcome.output;
      // The back test closes what is still open when its data end.
      EXPECT_EQ(f.opened, f.closed) << outcome.output;
      EXPECT_GT(f.rate, 0) << outcome.output;
    }
    EXPECT_EQ("", loggedErrors());
  }
  // Each run ended with --stop-db: the next one takes the same port again, so that files
  // filled in by hand still reach the database.
  for (size_t i = 1; i < ports.size(); ++i) EXPECT_EQ(ports[0], ports[i]);
  // The bars are seeded: the second run trades as the first did.
  for (size_t i = 1; i < runs.size(); ++i) {
    for (const char* account : {"demo-ts", "demo-js"}) {
      SCOPED_TRACE(account);
      EXPECT_EQ(runs[0][account].opened, runs[i][account].opened);
      EXPECT_EQ(runs[0][account].points, runs[i][account].points);
    }
  }
}

TEST_F(DemoRunTest, AnEarlyEndStopsTheProgramAndTheDatabase) {
  struct Case {
    const char* name;
    const char* timeout;
    Interrupt interrupt;
    int code;
    const char* says;
    const char* stoppedRun;
    const char* weeks;
  };
  // The time-out's run has weeks of data enough that no build's back test ends within 1 s.
  const Case cases[] = {
      {"Ctrl-C during the first run", "600", {"== demo-ts", SIGINT}, 130, "", "== demo-ts", "2"},
      {"terminated during the second run", "600", {"== demo-js", SIGTERM}, 143, "", "== demo-js", "2"},
      {"a run outlives its time-out", "1", {}, 1, "demo-ts: no end within 1 s", "== demo-ts", "26"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir scratch("demo-early-end");
    Outcome outcome = runDemo(scratch, c.timeout, c.interrupt, c.weeks);
    EXPECT_EQ(c.code, outcome.code) << outcome.output;
    EXPECT_NE(std::string::npos, outcome.output.find(c.says)) << outcome.output;
    EXPECT_EQ(std::string::npos, outcome.output.find("== Summary")) << outcome.output;
    // The run that was cut short stopped when asked, long before the end of its data.
    const size_t run = outcome.output.find(c.stoppedRun);
    ASSERT_NE(std::string::npos, run) << outcome.output;
    EXPECT_EQ(std::string::npos, outcome.output.find("90%", run)) << outcome.output;
  }
}

// The live demo: the program trades through the REST plugin against the fake broker's simulated
// market for the minutes asked, is stopped with SIGTERM, and its trades are read back.
TEST_F(DemoRunTest, LiveRunTradesAgainstTheFakeBroker) {
  ScratchDir scratch("demo-live");
  Outcome outcome = runDemo(scratch, "600", {}, "2", {"--live", "--minutes", "240"});
  ASSERT_EQ(0, outcome.code) << outcome.output;
  long opened = -1;
  long closed = -1;
  bool found = false;
  bool header = false;
  for (const std::string& text : lines(outcome.output)) {
    char pl[32];
    int used = 0;
    // The sum is in points, as the back tests' lines are.
    if (sscanf(text.c_str(),
               "demo-live: trades opened %ld, closed %ld, profit/loss of the closed %31[-0-9.] "
               "points%n",
               &opened, &closed, pl, &used) == 3 &&
        static_cast<size_t>(used) == text.size()) {
      found = true;
    }
    header = header || text == "  id\tsymbol\tside\topen\tclose\tpoints\tP/L\topened\tclosed";
    // Each row's P/L names its currency, the symbol's quote currency.
    if (text.compare(0, 2, "  ") == 0 && text.find("\tEUR/USD\t") != std::string::npos) {
      EXPECT_NE(std::string::npos, text.find(" USD\t")) << text;
    }
    if (text.compare(0, 2, "  ") == 0 && text.find("\tUSD/JPY\t") != std::string::npos) {
      EXPECT_NE(std::string::npos, text.find(" JPY\t")) << text;
    }
  }
  ASSERT_TRUE(found) << outcome.output;
  EXPECT_TRUE(header) << outcome.output;
  EXPECT_GT(opened, 0) << outcome.output;
  EXPECT_LE(closed, opened);
  EXPECT_NE(std::string::npos, outcome.output.find("starting the fake broker")) << outcome.output;
  EXPECT_NE(std::string::npos, outcome.output.find("starting the database")) << outcome.output;
  EXPECT_EQ("", loggedErrors());
}

}  // namespace
