// What the real program tells the terminal when a start or a command fails, or a strategy fails
// while it runs: the exit code, and one line on standard error that gives the reason and names
// the log file, so that nobody has to open the log to learn why a run did not happen.
#include <gtest/gtest.h>

#include <semaphore.h>
#include <sys/mman.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "common/share_memory.h"
#include "common/tests/test_support.h"
#include "core/connectors/tests/bar_files.h"
#include "core/engine/app/tests/program_env.h"
#include "core/engine/app/tests/script_files.h"
#include "core/records/tbl_price_bar.h"
#include "core/store/fx_share.h"
#include "core/store/tests/db_test_support.h"

namespace {

// One failure as a user meets it.
struct TerminalCase {
  // Given to SCOPED_TRACE in check, so each failing expectation names the case it belongs to.
  const char* name;
  // Changes the back test's settings before they are written (may be empty).
  std::function<void(ProgramSettings&)> settings;
  // Changes the written base folder (may be empty).
  std::function<void(const ProgramEnv&)> files;
  // Command-line arguments handed to the program, such as "--start" or "--pass=-".
  std::vector<std::string> args;
  // Text piped to the program's standard input; check takes its first line as a key that must
  // never show up in standard output or standard error.
  std::string input;
  // The exit code the run must end with: 0 for a finished run or the usage text, 1 for a failed
  // start or command.
  int code;
  std::vector<std::string> out;  // each expected in standard output
  std::vector<std::string> err;  // each expected in standard error
  // When false, check instead requires that standard error holds no "(log: " at all, as for
  // failures met before the log is open.
  bool namesLog;                 // standard error is "quillmar: <reason> (log: <file>)"
  // Each text must be found in the log file read after the run, whatever namesLog says.
  std::vector<std::string> log;  // each expected in the log
};

// Each case runs in a fresh ProgramEnv built by check, so no case sees the files, bars or
// enciphered state left by another.
class TerminalLinesTest : public ScriptProgramTest {
 protected:
  // m1 and m5 bars of EUR/USD from Monday 2021-01-04 00:00 UTC on, for four days.
  static void writeBars(const ProgramEnv& env) {
    BarFiles files(env.dataDir(), "EUR/USD", 0.0002);
    const time_t monday = utcTime(2021, 1, 4, 0, 0);
    // 4 * 1440 one-minute bars and 4 * 288 five-minute bars (1440 / 5) both cover the four days
    // from Monday, so the default run of Wednesday 2021/01/06 from 09:00 to 15:00 lies inside the
    // data.
    files.addRun("m1", monday, 4 * 1440, 1.2000, 0.0001);
    files.addRun("m5", monday, 4 * 288, 1.2000, 0.0005);
    files.write();
  }

  // The strategy file under ts/, listed in the configuration and placed for EUR/USD.
  static void strategy(const ProgramEnv& env, const std::string& file, const std::string& text) {
    // Writes the script text first; the two patches that follow only touch Brennic.ini and
    // mst/implparam.xml.
    env.write("ts/" + file, text);
    listScripts(env, {file});
    // The placeorder name is the file name up to its first dot, e.g. "bad.ts" gives "bad"; a name
    // without a dot is used whole.
    EXPECT_TRUE(patchFile(env, "mst/implparam.xml", "</symbol>",
                          "</symbol><placeorder name=\"" + file.substr(0, file.find('.')) +
                              "\"/>"));
  }

  // Builds the base folder, lets the case change it, runs the program once and checks the exit
  // code, the expected texts, the shape of the failure line and that a piped key leaks nowhere.
  void check(const TerminalCase& c, int row) {
    SCOPED_TRACE(c.name);
    ProgramEnv env("app-term");
    ProgramSettings settings;
    // The row number is part of the account id; the three tests count rows from 0, 100 and 200, so
    // every case gets its own account.
    settings.accountId = key("tl") + "-" + std::to_string(row);
    settings.startDate = "2021/01/06 09:00:00";
    settings.endDate = "2021/01/06 15:00:00";
    // The settings hook runs before configure writes the files, and the files hook runs after the
    // bars are written, so it can patch or encipher what is already in the folder.
    if (c.settings) c.settings(settings);
    env.configure(settings, env_);
    writeBars(env);
    if (c.files) c.files(env);
    ProgramEnv::Run run = env.run(c.args, c.input, 240);
    // The log is read once after the run and reused by every expectation below.
    const std::string log = env.log();
    EXPECT_EQ(c.code, run.code) << run.out << run.err << log;
    for (const std::string& text : c.out) EXPECT_NE(std::string::npos, run.out.find(text)) << run.out;
    for (const std::string& text : c.err) {
      EXPECT_NE(std::string::npos, run.err.find(text)) << run.err << "---- log ----\n" << log;
    }
    for (const std::string& text : c.log) EXPECT_NE(std::string::npos, log.find(text)) << log;
    if (c.namesLog) {
      // One line: the reason as logged, then the file it was logged to.
      const std::string logFile = env.dir() + "logs/quillmar.";
      // The line must start at offset 0 with the 10-character prefix "quillmar: ".
      EXPECT_EQ(0u, run.err.find("quillmar: ")) << run.err;
      EXPECT_NE(std::string::npos, run.err.find(" (log: " + logFile)) << run.err;
      // The first newline must be the last character, so standard error is exactly one line ending
      // in a newline.
      EXPECT_EQ(run.err.size() - 1, run.err.find('\n')) << run.err;
      const size_t reasonEnd = run.err.find(" (log: ");
      const std::string reason =
          reasonEnd != std::string::npos && reasonEnd > 10 ? run.err.substr(10, reasonEnd - 10) : "";
      EXPECT_FALSE(reason.empty());
      // The reason begins with the text of a logged error line ("[ERROR] <date> <time> ").
      bool logged = false;
      std::istringstream lines(log);
      for (std::string line; std::getline(lines, line);) {
        // Only "[ERROR] " lines longer than 32 characters are used; the first 32 are taken as the
        // prefix and date and time, and the rest is the logged text.
        if (line.compare(0, 8, "[ERROR] ") != 0 || line.size() <= 32) continue;
        const std::string text = line.substr(32);
        // compare holds only when reason starts with the whole text, so a reason shorter than the
        // logged text never matches.
        logged = logged || reason.compare(0, text.size(), text) == 0;
      }
      EXPECT_TRUE(logged) << reason << "\n" << log;
    } else {
      // Without namesLog the failure line must not point at a log, e.g. when the main file is
      // missing and no log was opened.
      EXPECT_EQ(std::string::npos, run.err.find("(log: ")) << run.err;
    }
    // The failure line is standard error's alone: the reason never lands among what standard
    // output carries (a command's data).
    if (run.err.compare(0, 10, "quillmar: ") == 0) {
      // The reason runs from after the prefix to the first '(' or newline; if there is neither,
      // find_first_of gives npos and substr takes the rest of the string.
      const std::string reason = run.err.substr(10, run.err.find_first_of("(\n") - 10);
      // Checked for any run whose standard error starts with the prefix, whether or not namesLog
      // is set.
      EXPECT_EQ(std::string::npos, run.out.find(reason)) << run.out;
    }
    // A key piped in never reaches the terminal.
    const std::string key = c.input.substr(0, c.input.find('\n'));
    // Empty input, or input that starts with a newline such as "\n", gives an empty key, and then
    // nothing is checked.
    if (!key.empty()) {
      EXPECT_EQ(std::string::npos, run.out.find(key)) << run.out;
      EXPECT_EQ(std::string::npos, run.err.find(key)) << run.err;
    }
  }
};

// The text of a file below the base folder.
std::string read(const ProgramEnv& env, const std::string& name) {
  // A file that cannot be opened yields an empty string, because nothing is copied from its
  // buffer.
  std::ifstream in(env.dir() + name, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A shared-memory block this test makes, as a live daemon would; taken as its writer when
// held. Its names are removed at the end.
class TestBlock {
 public:
  // Only the name is stored here; nothing exists in shared memory until make is called.
  explicit TestBlock(std::string name) : m_sName(std::move(name)) {}
  ~TestBlock() {
    // Removes both names whether or not make succeeded, so a failed or interrupted case leaves no
    // block for the next run.
    shm_unlink(("shm." + m_sName).c_str());
    sem_unlink(m_sName.c_str());
  }
  // Copying is deleted so that only one object unlinks the names; the cases share a block through
  // shared_ptr instead.
  TestBlock(const TestBlock&) = delete;
  TestBlock& operator=(const TestBlock&) = delete;

  // The size defaults to an offer block; the price-bar case passes CFxShare::kPriceBarSize
  // instead.
  void make(bool held, unsigned long size = CFxShare::kOfferSize) {
    ASSERT_EQ(0, m_shm.open(m_sName, size, false, false));
    if (held) {
      // Holding the exclusive lock makes this test the block's writer, so a program that asks to
      // write the same block finds it already taken.
      ASSERT_EQ(0, m_shm.lockExclusive());
    }
  }
  const std::string& name() const { return m_sName; }

 private:
  std::string m_sName;
  CShareMemory m_shm;
};

// A paper account reading (or with write, writing) the offer block of the name.
std::function<void(ProgramSettings&)> paperAccount(const std::string& block, bool write) {
  // block and write are copied into the lambda, so the returned function stays usable after the
  // caller's strings are gone.
  return [block, write](ProgramSettings& s) {
    s.api = "order2virtual";
    // The paper account (api "order2virtual") reads or writes one offer block of the given name
    // and declares no price-bar block.
    s.shm = std::string("<shm><b shared=\"") + (write ? "write" : "read") + "\" name=\"" + block +
            "\">offer</b></shm>";
  };
}

// The start key, piped.
const std::string kKeyLine = std::string(kStartKey) + "\n";

// Enciphers the main file (and the listed scripts) under the start key.
std::function<void(const ProgramEnv&)> enciphered(std::vector<std::string> scripts = {}) {
  // scripts is copied into the lambda; encipher runs only when check calls the files hook, after
  // the bars are written.
  return [scripts](const ProgramEnv& env) { encipher(env, scripts); };
}

TEST_F(TerminalLinesTest, FailedStartsSayWhy) {
  // The process id makes every block name unique to this run of the test binary.
  const std::string run = std::to_string(getpid());
  // Held through shared_ptr because the case lambdas capture copies of the pointer; the blocks,
  // and their unlinking, last until the test ends.
  auto readBlock = std::make_shared<TestBlock>("offer.tlr" + run);
  auto takenBlock = std::make_shared<TestBlock>("offer.tlw" + run);
  auto feedBlock = std::make_shared<TestBlock>("offer.tlf" + run);
  // Price-bar blocks are named after the symbol alone: one of this run.
  std::string letters;
  // Writes the process id in base 26 as three letters, lowest digit first; e.g. pid 1000 gives 12,
  // 12, 1, i.e. "MMB".
  for (unsigned n = static_cast<unsigned>(getpid()), i = 0; i < 3; ++i, n /= 26) {
    letters += static_cast<char>('A' + n % 26);
  }
  // Named the way the test expects the program to name the m5 price-bar block of symbol
  // "P<letters>/USD": the symbol without its slash, then the period.
  auto takenBars = std::make_shared<TestBlock>("pricebar.P" + letters + "USDm5");
  const TerminalCase cases[] = {
      // The line gives the cause, not the step that gave up after it.
      {"back test of a dealt symbol without an ImplParam entry",
       nullptr,
       [](const ProgramEnv& env) {
         // Adds a dealt USD/JPY instrument with no matching ImplParam entry, so the
         // historical-data step is what fails.
         ASSERT_TRUE(patchFile(env, "mst/instrument.xml", "</instruments>",
                               "<instrument target=\"1\" id=\"8\" pointsize=\"0.01\">USD/JPY"
                               "</instrument></instruments>"));
       },
       {"--start"},
       "",
       1,
       {},
       {"Cannot get historical data. [USD/JPY, ", "ImplParam"},
       true,
       {"TradeImpl of start failed."}},
      {"paper account without price-bar blocks",
       paperAccount(readBlock->name(), false),
       [readBlock](const ProgramEnv&) { readBlock->make(true); },
       {"--start"},
       "",
       1,
       {},
       {"Cannot get historical data. [EUR/USD, m", "<b shared=\"read\">pricebar</b>"},
       true,
       {"TradeImpl of start failed."}},
      {"paper account dealing a period no live daemon publishes",
       [feedBlock, letters](ProgramSettings& s) {
         s.api = "order2virtual";
         // An invented symbol no live daemon publishes, so the price-bar block for its period does
         // not exist while the offer block does.
         s.symbol = "R" + letters + "/USD";
         s.shm = "<shm><b shared=\"read\" name=\"" + feedBlock->name() +
                 "\">offer</b><b shared=\"read\">pricebar</b></shm>";
       },
       [feedBlock](const ProgramEnv&) { feedBlock->make(true); },
       {"--start"},
       "",
       1,
       {},
       {"Shared-memory block [shm.pricebar.R" + letters + "USDm",
        "does not exist: the live daemon that writes the price bars must deal this symbol and "
        "period", "tradetool/option/pricebar/source"},
       true,
       {"TradeImpl of start failed."}},
      {"second writer of an offer block",
       paperAccount(takenBlock->name(), true),
       [takenBlock](const ProgramEnv&) { takenBlock->make(true); },
       {"--start"},
       "",
       1,
       {},
       {"Shared-memory block [shm." + takenBlock->name() +
        "] is already written by another publisher. Give this daemon's offer block another "
        "name"},
       false,
       {}},
      {"second writer of price-bar blocks",
       [letters](ProgramSettings& s) {
         s.api = "order2virtual";
         s.symbol = "P" + letters + "/USD";
         // Asks to write price-bar blocks for "P<letters>/USD", whose m5 block takenBars already
         // holds.
         s.shm = "<shm><b shared=\"write\">pricebar</b></shm>";
       },
       [takenBars](const ProgramEnv&) { takenBars->make(true, CFxShare::kPriceBarSize); },
       {"--start"},
       "",
       1,
       {},
       {"Shared-memory block [shm." + takenBars->name() +
        "] is already written by another publisher. Price-bar blocks take no name"},
       false,
       {}},
      {"database on a port nothing listens on",
       nullptr,
       [this](const ProgramEnv& env) {
         // Points the database host at port 1 of the local machine; ASSERT_TRUE stops the case if
         // the written host entry is not found.
         ASSERT_TRUE(patchFile(env, "Brennic.ini", "<host>" + env_.hostPort() + "</host>",
                               "<host>127.0.0.1:1</host>"));
       },
       {"--start"},
       "",
       1,
       {},
       {"127.0.0.1:1"},
       true,
       {}},
      {"misspelt trade api",
       [](ProgramSettings& s) { s.api = "order2bakc"; },
       nullptr,
       {"--start"},
       "",
       1,
       {},
       {"order2bakc"},
       true,
       {}},
      {"missing data folder",
       nullptr,
       [](const ProgramEnv& env) { std::filesystem::remove_all(env.dataDir()); },
       {"--start"},
       "",
       1,
       {},
       {"data/"},
       true,
       {}},
      {"dates outside the data",
       [](ProgramSettings& s) {
         // Dates in 2023, two years after the only bars written, which are in January 2021.
         s.startDate = "2023/03/01 09:00:00";
         s.endDate = "2023/03/02 09:00:00";
       },
       nullptr,
       {"--start"},
       "",
       1,
       {},
       {"2023/03/01"},
       true,
       {}},
      {"end before start",
       [](ProgramSettings& s) {
         // The end lies one day before the start; the line must quote both dates.
         s.startDate = "2021/01/06 09:00:00";
         s.endDate = "2021/01/05 09:00:00";
       },
       nullptr,
       {"--start"},
       "",
       1,
       {},
       {"2021/01/06 09:00:00", "2021/01/05 09:00:00"},
       true,
       {}},
      {"start date that does not read",
       [](ProgramSettings& s) { s.startDate = "15.01.2024"; },
       nullptr,
       {"--start"},
       "",
       1,
       {},
       {"15.01.2024"},
       true,
       {}},
      {"trade script that does not parse",
       nullptr,
       [](const ProgramEnv& env) {
         // The second line leaves an operand missing, so the script fails to parse.
         strategy(env, "bad.ts", "x = 1;\ny = (x + ;\n");
         // Runs after strategy, because patchFile reads plain text and could not find its anchors
         // once Brennic.ini is enciphered.
         encipher(env, {"ts/bad.ts"});
       },
       {"--start", "--pass=-"},
       kKeyLine,
       1,
       {},
       {"bad.ts", "expected"},
       true,
       {}},
      {"trade script left plain",
       nullptr,
       [](const ProgramEnv& env) {
         strategy(env, "plain.ts", "x = 1;\n");
         // Enciphers only the main file, leaving plain.ts plain while the run is started with a
         // key.
         encipher(env, {});
       },
       {"--start", "--pass=-"},
       kKeyLine,
       1,
       {},
       {"plain.ts is not enciphered (quillmar-cipher encrypt"},
       true,
       {}},
      {"enciphered trade script started without a key",
       nullptr,
       [](const ProgramEnv& env) {
         strategy(env, "sealed.ts", "x = 1;\n");
         // The plain main file is kept so it can be put back after everything has been enciphered.
         const std::string plainIni = read(env, "Brennic.ini");
         encipher(env, {"ts/sealed.ts"});
         // Restores the plain configuration, so the program starts without a key and only the
         // script is enciphered.
         env.write("Brennic.ini", plainIni);
       },
       {"--start"},
       "",
       1,
       {},
       {"sealed.ts is enciphered and no key was given: start with --pass"},
       true,
       {}},
      {"trade script enciphered under another name",
       nullptr,
       [](const ProgramEnv& env) {
         strategy(env, "named.ts", "x = 1;\n");
         encipher(env, {});
         // Enciphers named.ts again, this time under the name other.ts, so the key is right but
         // the name bound at enciphering does not match.
         ASSERT_EQ(0, cipher(env, "encrypt --key-file derived.key --name other.ts ts/named.ts "
                                  "sealed.tmp && mv sealed.tmp ts/named.ts"));
       },
       {"--start", "--pass=-"},
       kKeyLine,
       1,
       {},
       {"named.ts does not decipher: the key is wrong, or the file was enciphered under another "
        "name than named.ts"},
       true,
       {}},
      {"JavaScript syntax error",
       [](ProgramSettings& s) { s.scriptType = "js"; },
       [](const ProgramEnv& env) { strategy(env, "bad.js", "function _main( {\n"); },
       {"--start"},
       "",
       1,
       {},
       {"bad.js"},
       true,
       {}},
      {"enciphered configuration without a key",
       nullptr,
       enciphered(),
       {"--start"},
       "",
       1,
       {},
       {"quillmar: ", "Brennic.ini is enciphered: start with --pass or --pass=-"},
       false,
       {}},
      // Before the log is open: the line has no log to name.
      {"missing main file",
       nullptr,
       nullptr,
       {"--start", "--ini=missing.ini"},
       "",
       1,
       {},
       {"quillmar: ", "missing.ini"},
       false,
       {}},
      {"main file without its masters",
       nullptr,
       [](const ProgramEnv& env) {
         std::string ini = read(env, "Brennic.ini");
         // Erases from "<mst" through the end of "</mst>" (6 characters), so the main file keeps
         // no masters section.
         ini.erase(ini.find("<mst"), ini.find("</mst>") + 6 - ini.find("<mst"));
         env.write("Brennic.ini", ini);
       },
       {"--start"},
       "",
       1,
       {},
       {"quillmar: [mst] is not exist in INI file.\n"},
       false,
       {}},
      {"enciphered configuration with a wrong key",
       nullptr,
       enciphered(),
       {"--start", "--pass=-"},
       "wrong-key\n",
       1,
       {"Key error."},
       {"quillmar: ", "Brennic.ini is enciphered"},
       false,
       {}},
      {"key piped to --pass",
       nullptr,
       enciphered(),
       {"--start", "--pass"},
       kKeyLine,
       0,
       {"End:"},
       {},
       false,
       {"Back test done"}},
  };
  int row = 0;
  // Cases run in order, each with its own ProgramEnv, and row gives each its account id.
  for (const TerminalCase& c : cases) check(c, row++);
}

TEST_F(TerminalLinesTest, UsageAndCommands) {
  // None of these cases changes the settings or the files; they test only arguments and piped
  // input.
  const TerminalCase cases[] = {
      {"--help",
       nullptr,
       nullptr,
       {"--help"},
       "",
       0,
       {"[Syntax]", "--start", "\t--pass, --pass=-\n", "\t--syspass\n", "\t-v, --test-v8 FILE"},
       {},
       false,
       {}},
      {"empty key piped to --pass",
       nullptr,
       nullptr,
       {"--start", "--pass=-"},
       "\n",
       1,
       {"Key is empty.\n"},
       {},
       false,
       {}},
      {"-?", nullptr, nullptr, {"-?"}, "", 0, {"[Syntax]"}, {}, false, {}},
      {"unknown option",
       nullptr,
       nullptr,
       {"--strat"},
       "",
       1,
       {},
       {"unknown option --strat", "run quillmar without arguments for the usage"},
       false,
       {}},
      {"-v on a missing file", nullptr, nullptr, {"-v", "absent.js"}, "", 1, {}, {"absent.js"},
       false, {}},
      {"-v on an absolute path that does not exist",
       nullptr,
       nullptr,
       {"-v", "/nowhere/absent.js"},
       "",
       1,
       {},
       {"/nowhere/absent.js"},
       false,
       {}},
  };
  int row = 100;
  // Rows start at 100 to keep account ids apart from the other tests.
  for (const TerminalCase& c : cases) check(c, row++);
}

// A strategy that fails on every bar: the run ends as a run does (0), the error is logged once
// and counted, and the end line and the closing log line give the number of strategy errors.
TEST_F(TerminalLinesTest, StrategyErrorsAreCounted) {
  const auto quiet = [](const ProgramEnv& env) {
    // Lowers the configured log level from debug to info; the case stops if the main file has no
    // "<level>debug</level>".
    ASSERT_TRUE(patchFile(env, "Brennic.ini", "<level>debug</level>", "<level>info</level>"));
  };
  // Each case expects exit code 0 and the strategy error count in both the output and the log.
  const TerminalCase cases[] = {
      {"trade script dividing by zero",
       nullptr,
       [quiet](const ProgramEnv& env) {
         quiet(env);
         strategy(env, "divide.ts", "x = 0;\ny = 1 / x;\n");
         // The key files and enciphering come last, after every patch of Brennic.ini and
         // mst/implparam.xml.
         encipher(env, {"ts/divide.ts"});
       },
       {"--start", "--pass=-"},
       kKeyLine,
       0,
       {"strategy errors: "},
       {},
       false,
       {"(last line repeated ", "strategy errors: "}},
      {"JavaScript calling an undefined function",
       [](ProgramSettings& s) { s.scriptType = "js"; },
       [quiet](const ProgramEnv& env) {
         quiet(env);
         // JavaScript cases are not enciphered and run without --pass.
         strategy(env, "undefined.js", "function _main(symbol) { notDefinedAnywhere(); }\n");
       },
       {"--start"},
       "",
       0,
       {"strategy errors: "},
       {},
       false,
       {"(last line repeated ", "strategy errors: "}},
      {"indicator with a parameter the library refuses",
       nullptr,
       [quiet](const ProgramEnv& env) {
         quiet(env);
         // Defines RSI in the indicator masters so the script's call reaches the library, which
         // refuses a time period of 0.
         ASSERT_TRUE(patchFile(env, "mst/ta.xml", "</ta>",
                               "<def name=\"RSI\"><timeperiod io=\"in\">14</timeperiod>"
                               "<real io=\"out\" type=\"double[]\">real1</real></def></ta>"));
         strategy(env, "rsi.ts", "x = _taRSI(\"m5\", \"Bid\", 0);\n");
         encipher(env, {"ts/rsi.ts"});
       },
       {"--start", "--pass=-"},
       kKeyLine,
       0,
       {"strategy errors: "},
       {},
       false,
       {"RSI execute error. TA_RSI failed: timeperiod 0 is outside 2 to 100000. (line 1)\n",
        "(last line repeated "}},
      {"placeorder naming a trade script that is not loaded",
       nullptr,
       [quiet](const ProgramEnv& env) {
         quiet(env);
         env.write("ts/loaded.ts", "x = 1;\n");
         // Lists loaded.ts but places "macross?5:20"; the expected log names only "macross", which
         // no loaded script defines.
         listScripts(env, {"loaded.ts"});
         ASSERT_TRUE(patchFile(env, "mst/implparam.xml", "</symbol>",
                               "</symbol><placeorder name=\"macross?5:20\"/>"));
         // Enciphering comes after listScripts and the placeorder patch, since both need the plain
         // text.
         encipher(env, {"ts/loaded.ts"});
       },
       {"--start", "--pass=-"},
       kKeyLine,
       0,
       {"strategy errors: "},
       {},
       false,
       {"placeorder names macross (EUR/USD), which no loaded script defines (loaded: loaded.ts)"}},
      {"placeorder with no JavaScript _main",
       [](ProgramSettings& s) { s.scriptType = "js"; },
       [quiet](const ProgramEnv& env) {
         quiet(env);
         env.write("ts/helper.js", "function helper() { return 1; }\n");
         // helper.js defines no _main, so the placed name finds no entry point.
         listScripts(env, {"helper.js"});
         ASSERT_TRUE(patchFile(env, "mst/implparam.xml", "</symbol>",
                               "</symbol><placeorder name=\"macross\"/>"));
       },
       {"--start"},
       "",
       0,
       {"strategy errors: "},
       {},
       false,
       {"placeorder names macross (EUR/USD), but no loaded module defines _main (loaded: "
        "helper.js)"}},
  };
  int row = 200;
  // Rows start at 200 to keep account ids apart from the other tests.
  for (const TerminalCase& c : cases) check(c, row++);
}

}  // namespace
