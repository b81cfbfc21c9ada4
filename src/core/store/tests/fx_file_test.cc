// Price-bar data files on a scratch tree: names, the writer's routing and appending, the
// ranged reads across missing files, the newest-time lookup and refused paths.
#include "core/store/fx_file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "common/ext_fun.h"
#include "common/logger.h"
#include "common/tests/test_support.h"

namespace {

// UTC seconds of a "%Y/%m/%d %H:%M:%S" text.
long utc(const char* text) { return CDate::str2Time(text, CDate::UTC); }

// One data-file line at t whose bid close is the given value.
std::string lineAt(long t, double bidClose = 1.2) {
  // Every price is fixed except the bid close, so two lines differ only in start time and bid
  // close.
  CTblPriceBar bar;
  bar.setStartDate(t);
  bar.setAskOpen(1.1);
  bar.setAskHigh(1.3);
  bar.setAskLow(1.0);
  bar.setAskClose(1.2);
  bar.setBidOpen(1.1);
  bar.setBidHigh(1.3);
  bar.setBidLow(1.0);
  bar.setBidClose(bidClose);
  return bar.toString(CDate::UTC);
}

// Sets only instrument, period, start and the two closes. The tick test compares bars by these
// closes.
CTblPriceBar* makeBar(const char* period, long t, double askClose = 1.2, double bidClose = 1.2) {
  CTblPriceBar* bar = new CTblPriceBar();
  bar->setInstrument("EUR/USD");
  bar->setPeriod(period);
  bar->setStartDate(t);
  bar->setAskClose(askClose);
  bar->setBidClose(bidClose);
  return bar;
}

// Owns the bars of a list for one test.
struct Bars {
  // Owned bars, deleted in the destructor. Null entries are allowed, since deleting null does
  // nothing.
  std::vector<CTblPriceBar*> list;
  ~Bars() {
    for (CTblPriceBar* bar : list) delete bar;
  }
  std::vector<long> starts() const {
    std::vector<long> out;
    for (CTblPriceBar* bar : list) out.push_back(bar->getStartDate());
    return out;
  }
};

// Lines without their line ends. A last line with no line end is still returned.
std::vector<std::string> readLines(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

// The whole content of a file ("" when it is missing).
std::string contentOf(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Runs body in a child process whose files may not grow past limit bytes: a write past it fails
// with EFBIG (SIGXFSZ ignored), as a write to a full disk fails with ENOSPC. The child's
// standard output comes back in *out; the result is its exit code.
int underFileSizeLimit(rlim_t limit, const std::function<int()>& body, std::string* out) {
  // The pipe carries the child's standard output back to this process.
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return -1;
  pid_t pid = fork();
  if (pid == 0) {
    close(pipeFds[0]);
    // The logger's output goes to standard output, so after this redirect it reaches the pipe.
    dup2(pipeFds[1], STDOUT_FILENO);
    // Ignoring SIGXFSZ makes a write past the limit fail with EFBIG instead of killing the child.
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit rl = {limit, limit};
    // Exit code 100 means the limit itself could not be set.
    if (setrlimit(RLIMIT_FSIZE, &rl) != 0) _exit(100);
    int rc = body();
    // _exit skips stdio flushing, so buffered output is flushed first or it would be lost.
    fflush(stdout);
    _exit(rc);
  }
  // The parent closes its write end so that read sees end of file once the child exits.
  close(pipeFds[1]);
  char buffer[4096];
  ssize_t n;
  while ((n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0) out->append(buffer, n);
  close(pipeFds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  // Returns the exit code, or 128 plus the signal number when the child was killed.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

class FxFileTest : public ::testing::Test {
 protected:
  // The folder name "EUR-USD" is what getInstrumentByDir turns into "EUR/USD" when bars are read
  // back.
  FxFileTest() : scratch_("fx_file"), symbolDir_(scratch_.dir() + "EUR-USD") {
    std::filesystem::create_directories(symbolDir_);
  }

  // A file below the symbol folder holding the title line and a line per start time.
  void writeData(const std::string& rel, const std::vector<long>& starts) {
    // Year folders are created as needed, like the writer's own layout.
    std::filesystem::path path = std::filesystem::path(symbolDir_) / rel;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path);
    out << CTblPriceBar::outTitle() << "\n";
    for (long t : starts) out << lineAt(t) << "\n";
  }

  // n minute bars from the given start.
  static std::vector<long> minutes(long start, int n) {
    std::vector<long> out;
    for (int i = 0; i < n; ++i) out.push_back(start + 60L * i);
    return out;
  }

  // plain chooses the reader. The parameterized tests call true "Stream" and false "Descriptor".
  std::unique_ptr<CFxFile> open(bool plain = true) {
    auto file = std::make_unique<CFxFile>(CFxFile::FX_FILE_PRICEBAR, nullptr, plain);
    file->setFileInfo(symbolDir_.c_str(), "", ".dat");
    return file;
  }

  std::string path(const std::string& rel) const { return symbolDir_ + "/" + rel; }

  ScratchDir scratch_;
  std::string symbolDir_;
};

TEST(FxFileNameTest, NamesAndMonthlyPeriods) {
  const long march = utc("2021/03/31 23:59:00");
  struct Case {
    const char* period;
    const char* sub;
    const char* want;
  } cases[] = {
      {"m15", "", "m15.03"}, {"H4", "", "H4"},   {"m1", "x", "m1.x"},
      {"t1", "", "t1.03"},   {"m30", "", "m30.03"}, {"D1", "", "D1"},
  };
  for (const Case& c : cases) {
    // Monthly periods get the month of the date, as in "m15.03". A non-empty sub takes the month's
    // place ("m1.x"), and long periods get no suffix ("H4").
    EXPECT_EQ(CFxFile::getFileName(c.period, CDate(march), c.sub), c.want) << c.period;
  }
  // The month is the UTC one, whatever the local zone says.
  ScopedTz tz("Asia/Tokyo");
  // 23:59 UTC on March 31 is already April 1 in Tokyo, yet the name keeps "03".
  EXPECT_EQ(CFxFile::getFileName("m1", CDate(march), ""), "m1.03");

  for (const char* p : {"t1", "m1", "m5", "m15", "m30"}) EXPECT_TRUE(CFxFile::isMonthly(p)) << p;
  for (const char* p : {"m2", "H1", "D1", "m1.x", ""}) EXPECT_FALSE(CFxFile::isMonthly(p)) << p;
}

TEST(FxFileNameTest, InstrumentByDir) {
  // The last folder name with '-' turned into '/'. A trailing slash is ignored, and an empty path
  // gives "".
  EXPECT_EQ(CFxFile::getInstrumentByDir("/data/EUR-USD"), "EUR/USD");
  EXPECT_EQ(CFxFile::getInstrumentByDir("/data/EUR-USD/"), "EUR/USD");
  EXPECT_EQ(CFxFile::getInstrumentByDir("GBP-JPY"), "GBP/JPY");
  EXPECT_EQ(CFxFile::getInstrumentByDir(""), "");
}

TEST_F(FxFileTest, WriterSplitsByMonthWithTitles) {
  auto file = open();
  Bars given;
  for (const char* t : {"2020/01/30 10:00:00", "2020/01/31 23:59:00", "2020/02/01 00:00:00",
                        "2020/02/02 12:00:00"}) {
    given.list.push_back(makeBar("m1", utc(t)));
  }
  // Each bar goes to <year>/<period>.<month>.dat by its UTC start. Each new file starts with the
  // title line, so January and February each hold a title and two bars.
  ASSERT_EQ(file->write(given.list), 0);

  std::vector<std::string> years;
  CExtFun::getAllFileOfDir(symbolDir_.c_str(), "*", years);
  // Only the 2020 year folder exists, even though four bars were written.
  EXPECT_EQ(years, std::vector<std::string>{"2020"});
  auto jan = readLines(path("2020/m1.01.dat"));
  auto feb = readLines(path("2020/m1.02.dat"));
  ASSERT_EQ(jan.size(), 3u);
  ASSERT_EQ(feb.size(), 3u);
  EXPECT_EQ(jan[0], CTblPriceBar::outTitle());
  EXPECT_EQ(feb[0], CTblPriceBar::outTitle());
  EXPECT_EQ(jan[1], given.list[0]->toString(CDate::UTC));
  EXPECT_EQ(feb[2], given.list[3]->toString(CDate::UTC));

  // Read back through the path: instrument from the folder, period from the file name.
  Bars back;
  ASSERT_EQ(file->read(path("2020/m1.02.dat"), back.list), 0);
  ASSERT_EQ(back.list.size(), 2u);
  EXPECT_EQ(back.list[0]->getInstrument(), "EUR/USD");
  EXPECT_EQ(back.list[0]->getPeriod(), "m1");
  EXPECT_EQ(back.starts(), (std::vector<long>{utc("2020/02/01 00:00:00"), utc("2020/02/02 12:00:00")}));
}

TEST_F(FxFileTest, WriterMakesOneFilePerYearForLongPeriods) {
  auto file = open();
  Bars given;
  // A null entry is passed over. Hourly bars go to one file per year, so each file holds a title
  // and one bar.
  given.list = {makeBar("H1", utc("2019/12/31 23:00:00")), nullptr,
                makeBar("H1", utc("2020/01/01 00:00:00"))};
  ASSERT_EQ(file->write(given.list), 0);
  EXPECT_EQ(readLines(path("2019/H1.dat")).size(), 2u);
  EXPECT_EQ(readLines(path("2020/H1.dat")).size(), 2u);
}

// Both append modes keep the bars already in the file and write only later ones.
TEST_F(FxFileTest, AppendModesPassOverBarsTheFileHolds) {
  for (CFxFile::FxFileOpenMode mode : {CFxFile::FX_OPEN_APPEND, CFxFile::FX_OPEN_END}) {
    SCOPED_TRACE(mode);
    // Rewritten on every pass, so both modes start from the same six bars.
    writeData("2020/m1.03.dat", minutes(utc("2020/03/02 10:00:00"), 6));  // 10:00 .. 10:05
    auto file = open();
    file->setFxFileOpenMode(mode);
    Bars given;
    // The new bars run 10:03 to 10:07. 10:03 to 10:05 are already in the file, so only 10:06 and
    // 10:07 are written.
    for (long t : minutes(utc("2020/03/02 10:03:00"), 5)) given.list.push_back(makeBar("m1", t));
    ASSERT_EQ(file->write(given.list), 0);

    auto lines = readLines(path("2020/m1.03.dat"));
    ASSERT_EQ(lines.size(), 9u);  // title, 10:00 .. 10:07
    EXPECT_EQ(lines[0], CTblPriceBar::outTitle());
    // The held 10:05 line is unchanged.
    EXPECT_EQ(lines[6], lineAt(utc("2020/03/02 10:05:00")));
    EXPECT_EQ(lines[7].substr(0, 19), "2020/03/02 10:06:00");
    EXPECT_EQ(lines[8].substr(0, 19), "2020/03/02 10:07:00");
  }
}

// A download hands over batches that overlap by a bar; the file still holds each bar once.
TEST_F(FxFileTest, OverlappingBatchesWriteEachBarOnce) {
  for (CFxFile::FxFileOpenMode mode : {CFxFile::FX_OPEN_APPEND, CFxFile::FX_OPEN_NEW}) {
    SCOPED_TRACE(mode);
    // Each mode starts without the file.
    std::filesystem::remove_all(path("2020"));
    auto file = open();
    file->setFxFileOpenMode(mode);
    Bars first, second;
    for (long t : minutes(utc("2020/03/02 10:00:00"), 3)) first.list.push_back(makeBar("m1", t));
    for (long t : minutes(utc("2020/03/02 10:02:00"), 3)) second.list.push_back(makeBar("m1", t));
    ASSERT_EQ(file->write(first.list), 0);
    // The second batch repeats 10:02. Bars not later than the last one written are dropped, giving
    // 10:00 to 10:04, five bars under one title.
    ASSERT_EQ(file->write(second.list), 0);

    Bars back;
    ASSERT_EQ(file->read(path("2020/m1.03.dat"), back.list), 0);
    EXPECT_EQ(back.starts(), minutes(utc("2020/03/02 10:00:00"), 5));
    EXPECT_EQ(readLines(path("2020/m1.03.dat")).size(), 6u);  // one title
  }
}

TEST_F(FxFileTest, NewModeEmptiesTheFile) {
  writeData("2020/m1.03.dat", minutes(utc("2020/03/02 10:00:00"), 6));
  auto file = open();
  Bars given;
  given.list.push_back(makeBar("m1", utc("2020/03/02 09:00:00")));
  // With the mode open() leaves, the held six bars are replaced by the single earlier bar.
  ASSERT_EQ(file->write(given.list), 0);
  auto lines = readLines(path("2020/m1.03.dat"));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1].substr(0, 19), "2020/03/02 09:00:00");
}

TEST_F(FxFileTest, TicksDropOnlyUnchangedQuotes) {
  auto file = open();
  const long t = utc("2020/03/02 10:00:00");
  Bars given;
  // The second bar repeats the first exactly and is dropped. The third changes the bid at the same
  // time and is kept. The fourth only moves the time and is dropped. The fifth changes the ask and
  // is kept.
  given.list = {makeBar("t1", t, 1.5, 1.4), makeBar("t1", t, 1.5, 1.4), makeBar("t1", t, 1.5, 1.3),
                makeBar("t1", t + 1, 1.5, 1.3), makeBar("t1", t + 2, 1.6, 1.3)};
  ASSERT_EQ(file->write(given.list), 0);
  auto lines = readLines(path("2020/t1.03.dat"));
  ASSERT_EQ(lines.size(), 4u);  // title and three distinct quotes
  EXPECT_EQ(lines[1], given.list[0]->toString(CDate::UTC));
  EXPECT_EQ(lines[2], given.list[2]->toString(CDate::UTC));
  EXPECT_EQ(lines[3], given.list[4]->toString(CDate::UTC));
}

TEST_F(FxFileTest, BarsNotLaterThanTheLastWrittenArePassedOver) {
  auto file = open();
  Bars given;
  // After 10:05, the duplicate 10:05 and the earlier 09:55 and 10:00 are dropped. Only the later
  // 10:10 is written.
  given.list = {makeBar("m5", utc("2020/03/02 10:05:00")), makeBar("m5", utc("2020/03/02 10:05:00")),
                makeBar("m5", utc("2020/03/02 09:55:00")), makeBar("m5", utc("2020/03/02 10:00:00")),
                makeBar("m5", utc("2020/03/02 10:10:00"))};
  ASSERT_EQ(file->write(given.list), 0);
  Bars back;
  ASSERT_EQ(file->read(path("2020/m5.03.dat"), back.list), 0);
  EXPECT_EQ(back.starts(), (std::vector<long>{utc("2020/03/02 10:05:00"), utc("2020/03/02 10:10:00")}));
}

// /dev/full refuses every write with "no space left", as a full disk does.
TEST_F(FxFileTest, FullDiskFailsTheWrite) {
  std::filesystem::create_directories(path("2020"));
  // The data file the writer would choose points at /dev/full.
  std::filesystem::create_symlink("/dev/full", path("2020/m1.03.dat"));
  auto file = open();
  Bars given;
  for (long t : minutes(utc("2020/03/02 10:00:00"), 3)) given.list.push_back(makeBar("m1", t));
  EXPECT_EQ(file->write(given.list), -1);
  EXPECT_EQ(file->write("/dev/full", given.list), -1);
}

// A disk that fills during a batch: the write fails naming the real errno, and the file keeps
// only the whole lines written before, wherever the last write stopped.
TEST_F(FxFileTest, AFailedWriteLeavesOnlyWholeLines) {
  const std::vector<long> starts = minutes(utc("2020/03/02 10:00:00"), 5);
  const std::string title = CTblPriceBar::outTitle() + "\n";
  std::vector<std::string> lines;
  for (long t : starts) {
    std::unique_ptr<CTblPriceBar> bar(makeBar("m1", t));
    lines.push_back(bar->toString(CDate::UTC) + "\n");
  }
  // Every bar line has the same length, so the limits below are counted in whole lines.
  const size_t line = lines[0].size();
  struct Case {
    const char* name;
    size_t limit;  // bytes the file may hold
    int whole;     // bar lines left; -1: not even the title
  } cases[] = {
      {"inside the title", title.size() / 2, -1},
      {"inside the first bar", title.size() + line / 2, 0},
      {"right at a line's end", title.size() + 2 * line, 2},
      {"inside a later bar", title.size() + 3 * line + 7, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts without the file, so the title is written again.
    std::filesystem::remove_all(path("2020"));
    std::string out;
    const int code = underFileSizeLimit(
        c.limit,
        [&] {
          // The logger lives in the child, and its output is read back from the pipe.
          CLogger logger("debug");
          logger.initLogger(scratch_.file("logs").c_str(), "limit", "daily", true);
          CFxFile file(CFxFile::FX_FILE_PRICEBAR, &logger, true);
          file.setFileInfo(symbolDir_.c_str(), "", ".dat");
          file.setFxFileOpenMode(CFxFile::FX_OPEN_APPEND);
          Bars given;
          for (long t : starts) given.list.push_back(makeBar("m1", t));
          // The child exits 0 only when write reports the failure as -1.
          return file.write(given.list) == -1 ? 0 : 1;
        },
        &out);
    EXPECT_EQ(code, 0) << "the write did not report the failure";
    std::string expected = c.whole < 0 ? "" : title;
    for (int i = 0; i < c.whole; ++i) expected += lines[i];
    EXPECT_EQ(contentOf(path("2020/m1.03.dat")), expected);
    EXPECT_NE(out.find("Cannot write [" + path("2020/m1.03.dat") + "]"), std::string::npos) << out;
    // 27 is the errno that the limit produces.
    EXPECT_NE(out.find("[27] File too large"), std::string::npos) << out;
  }
}

// A file that ends in a torn line (a download cut short by a full disk): the resume finds the
// last whole line, and the next append replaces the torn line instead of writing behind it.
TEST_F(FxFileTest, TheResumeDropsATornLastLine) {
  const std::vector<long> held = minutes(utc("2020/03/02 10:00:00"), 3);
  const long torn = utc("2020/03/02 10:03:00");
  // A full line at 10:03, cut in different places to make the torn tails below.
  const std::string tornLine = lineAt(torn);
  struct Case {
    const char* name;
    std::string tail;  // written after the whole lines, without a line end
  } cases[] = {
      {"cut in a price", tornLine.substr(0, 45)},
      {"cut in the last price, still nine fields", tornLine.substr(0, tornLine.size() - 3)},
      {"cut in the time", tornLine.substr(0, 7)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(path("2020"));
    writeData("2020/m1.03.dat", held);
    // Appended with no line end, as a cut-short write leaves it.
    std::ofstream(path("2020/m1.03.dat"), std::ios::binary | std::ios::app) << c.tail;

    auto file = open();
    file->setFxFileOpenMode(CFxFile::FX_OPEN_APPEND);
    // The torn tail is ignored, so the newest whole line, 10:02, is the resume point.
    EXPECT_EQ(file->getLatestTimeFromFxFile("m1"), "2020/03/02 10:02:00");
    Bars given;
    // 10:01 and 10:02 are not later than the file's last bar and are dropped. 10:03 and 10:04 are
    // written in place of the torn tail.
    for (long t : minutes(utc("2020/03/02 10:01:00"), 4)) given.list.push_back(makeBar("m1", t));
    ASSERT_EQ(file->write(given.list), 0);
    // Destroying the writer before the file is read back.
    file.reset();

    std::vector<std::string> expected = {CTblPriceBar::outTitle()};
    for (long t : held) expected.push_back(lineAt(t));
    for (size_t i = 2; i < given.list.size(); ++i) {
      expected.push_back(given.list[i]->toString(CDate::UTC));
    }
    EXPECT_EQ(readLines(path("2020/m1.03.dat")), expected);
    // The file ends in a whole line.
    EXPECT_EQ(contentOf(path("2020/m1.03.dat")).back(), '\n');
  }
}

TEST_F(FxFileTest, WriteFailures) {
  Bars given;
  given.list.push_back(makeBar("m1", utc("2020/03/02 10:00:00")));
  {
    // The symbol folder must exist; only the year folder is created.
    auto file = std::make_unique<CFxFile>(CFxFile::FX_FILE_PRICEBAR, nullptr, true);
    file->setFileInfo((scratch_.dir() + "NO-NE").c_str(), "", ".dat");
    EXPECT_EQ(file->write(given.list), -1);
    // The failed write did not create the missing symbol folder.
    EXPECT_FALSE(std::filesystem::exists(scratch_.dir() + "NO-NE"));
  }
  {
    auto file = open();
    // 3 is no open mode this test names, and both the routed form and openForWrite refuse it with
    // -1.
    file->setFxFileOpenMode(static_cast<CFxFile::FxFileOpenMode>(3));
    EXPECT_EQ(file->write(given.list), -1);
    EXPECT_EQ(file->openForWrite(path("x.dat")), -1);
  }
  {
    auto file = open();
    // The path form creates no folders, so a missing folder fails the write.
    EXPECT_EQ(file->write(scratch_.dir() + "missing/folder/x.dat", given.list), -1);
    Bars empty;
    // An empty list succeeds with nothing to write.
    EXPECT_EQ(file->write(empty.list), 0);
  }
}

TEST_F(FxFileTest, WritePathFormWritesLinesOnly) {
  auto file = open();
  Bars given;
  given.list = {makeBar("m1", utc("2020/03/02 10:00:00")), nullptr,
                makeBar("m1", utc("2020/03/02 10:01:00"))};
  // The path form writes bar lines only, with no title, and passes over the null entry.
  ASSERT_EQ(file->write(path("plain.dat"), given.list), 0);
  EXPECT_EQ(readLines(path("plain.dat")),
            (std::vector<std::string>{given.list[0]->toString(CDate::UTC),
                                      given.list[2]->toString(CDate::UTC)}));
}

// The ranged reads run the same through both readers.
class FxFileReadTest : public FxFileTest, public ::testing::WithParamInterface<bool> {};

// Runs each ranged-read test once per reader, named by the plain flag.
INSTANTIATE_TEST_SUITE_P(Readers, FxFileReadTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "Stream" : "Descriptor";
                         });

TEST_P(FxFileReadTest, RangeStopsAtAMissingMonth) {
  writeData("2020/m1.01.dat", {utc("2020/01/14 23:59:00"), utc("2020/01/15 00:00:00"),
                               utc("2020/01/31 23:59:00")});
  writeData("2020/m1.03.dat", {utc("2020/03/01 00:00:00")});
  auto file = open(GetParam());
  Bars got;
  // 14 January 23:59 is before the start and is left out. With no February file, the read stops
  // there and never reaches March. The result, 2, is the number of bars read.
  EXPECT_EQ(file->read("EUR/USD", "m1", CDate(utc("2020/01/15 00:00:00")),
                       CDate(utc("2020/03/10 00:00:00")), got.list), 2);
  EXPECT_EQ(got.starts(), (std::vector<long>{utc("2020/01/15 00:00:00"), utc("2020/01/31 23:59:00")}));
  EXPECT_EQ(got.list[0]->getInstrument(), "EUR/USD");
}

TEST_P(FxFileReadTest, RangeAcrossMonthsAndItsEnds) {
  writeData("2020/m1.01.dat", minutes(utc("2020/01/31 23:58:00"), 2));
  writeData("2020/m1.02.dat", minutes(utc("2020/02/01 00:00:00"), 3));
  writeData("2020/m1.03.dat", minutes(utc("2020/03/01 00:00:00"), 3));
  auto file = open(GetParam());
  {
    Bars got;
    // Both ends are inclusive and the range crosses into February: 23:59, 00:00 and 00:01.
    file->read("EUR/USD", "m1", CDate(utc("2020/01/31 23:59:00")), CDate(utc("2020/02/01 00:01:00")),
               got.list);
    EXPECT_EQ(got.starts(), minutes(utc("2020/01/31 23:59:00"), 3));
  }
  {
    // The largest 32-bit end reads the file of the start only.
    Bars got;
    file->read("EUR/USD", "m1", CDate(utc("2020/01/31 23:59:00")), CDate(2147483647L), got.list);
    EXPECT_EQ(got.starts(), minutes(utc("2020/01/31 23:59:00"), 1));
  }
  {
    Bars got;
    // A start after the end reads nothing.
    EXPECT_EQ(file->read("EUR/USD", "m1", CDate(utc("2020/03/01 00:00:00")),
                         CDate(utc("2020/02/01 00:00:00")), got.list), 0);
  }
  {
    // Texts are local times: 09:00 in Tokyo is midnight UTC.
    ScopedTz tz("Asia/Tokyo");
    Bars got;
    // The two local texts are 00:01 on February 1 and 00:00 on March 1 in UTC.
    file->read("EUR/USD", "m1", std::string("2020/02/01 09:01:00"), std::string("2020/03/01 09:00:00"),
               got.list);
    EXPECT_EQ(got.starts(), (std::vector<long>{utc("2020/02/01 00:01:00"), utc("2020/02/01 00:02:00"),
                                               utc("2020/03/01 00:00:00")}));
  }
}

TEST_P(FxFileReadTest, BackwardTakesTheNewestBarsOldestFirst) {
  writeData("2020/m1.02.dat", minutes(utc("2020/02/10 00:00:00"), 200));
  // 30 bars up to the end date, and more after it that must not be read.
  writeData("2020/m1.03.dat", minutes(utc("2020/03/31 10:00:00"), 40));
  const long to = utc("2020/03/31 10:29:00");
  auto file = open(GetParam());

  Bars got;
  // The 30 bars from 10:00 to 10:29 come from March. The other 70 come from the end of February,
  // starting at its bar 130 of 200, and the whole list is oldest first.
  EXPECT_EQ(file->readBwd("EUR/USD", "m1", CDate(to), 100, got.list), 100);
  std::vector<long> want = minutes(utc("2020/02/10 00:00:00") + 130 * 60, 70);
  for (long t : minutes(utc("2020/03/31 10:00:00"), 30)) want.push_back(t);
  EXPECT_EQ(got.starts(), want);

  // From the 31st the next file is the previous month's; the missing January ends it.
  Bars all;
  // Every bar before the end date: 200 from February and 30 from March. A count of 0 reads
  // nothing.
  EXPECT_EQ(file->readBwd("EUR/USD", "m1", CDate(to), -1, all.list), 230);
  Bars none;
  EXPECT_EQ(file->readBwd("EUR/USD", "m1", CDate(to), 0, none.list), 0);
  Bars few;
  EXPECT_EQ(file->readBwd("EUR/USD", "m1", CDate(to), 5, few.list), 5);
  EXPECT_EQ(few.starts(), minutes(utc("2020/03/31 10:25:00"), 5));
}

TEST_P(FxFileReadTest, ForwardFillsUpToTheCount) {
  writeData("2020/m1.01.dat", minutes(utc("2020/01/31 23:57:00"), 3));
  writeData("2020/m1.02.dat", minutes(utc("2020/02/01 00:00:00"), 10));
  auto file = open(GetParam());

  Bars got;
  // Four bars already in the list. The count is the list size to reach, so six more are appended.
  for (int i = 0; i < 4; ++i) got.list.push_back(makeBar("m1", i));
  // Two from January (23:58 and 23:59), then the first four of February.
  EXPECT_EQ(file->readFwd("EUR/USD", "m1", CDate(utc("2020/01/31 23:58:00")), 10, got.list), 10);
  std::vector<long> want = {0, 1, 2, 3, utc("2020/01/31 23:58:00"), utc("2020/01/31 23:59:00")};
  for (long t : minutes(utc("2020/02/01 00:00:00"), 4)) want.push_back(t);
  EXPECT_EQ(got.starts(), want);

  // The list already holds 10, which meets the count of 3, so nothing is added and 10 comes back.
  EXPECT_EQ(file->readFwd("EUR/USD", "m1", CDate(utc("2020/01/31 23:58:00")), 3, got.list), 10);
  Bars all;
  // -1 reads to the end: two bars from January and ten from February.
  EXPECT_EQ(file->readFwd("EUR/USD", "m1", CDate(utc("2020/01/31 23:58:00")), -1, all.list), 12);
}

TEST_P(FxFileReadTest, ReadOfOnePath) {
  writeData("2020/H1.dat", {utc("2020/05/01 10:00:00")});
  {
    // Lines that are no bars are passed over.
    std::ofstream out(path("2020/H1.dat"), std::ios::app);
    // An empty line, a line with too few fields, a line whose date does not parse, and a last bar
    // with no line end.
    out << "\n2020/05/01 11:00:00,1,2\nnot a date,1,1,1,1,1,1,1,1\n" << lineAt(utc("2020/05/01 12:00:00"));
  }
  auto file = open(GetParam());
  Bars got;
  EXPECT_EQ(file->read(path("2020/H1.dat"), got.list), 0);
  // Only the two real bars are read. The period comes from the file name.
  EXPECT_EQ(got.starts(), (std::vector<long>{utc("2020/05/01 10:00:00"), utc("2020/05/01 12:00:00")}));
  EXPECT_EQ(got.list[0]->getPeriod(), "H1");

  std::filesystem::copy_file(path("2020/H1.dat"), scratch_.file("H1"));
  // Failed reads return -1 and leave the list as it was.
  EXPECT_EQ(file->read(scratch_.file("H1"), got.list), -1);   // file name without "."
  EXPECT_EQ(file->read(path("2020/none.dat"), got.list), -1);  // missing
  EXPECT_EQ(got.list.size(), 2u);
}

TEST_F(FxFileTest, LatestTimeLooksInTheNewestYearFirst) {
  writeData("2019/m5.12.dat", {utc("2019/12/31 23:55:00")});
  writeData("2019/m5.11.dat", {utc("2019/11/30 23:55:00")});
  writeData("2020/m15.01.dat", {utc("2020/01/01 00:15:00")});  // another period only
  writeData("2019/m1.12.dat", {utc("2019/12/31 23:59:00")});    // m15 is not an m1 file
  writeData("2020/H1.dat", {utc("2020/01/01 05:00:00")});
  auto file = open();
  // m5 exists only in 2019, where the December file is newer than November.
  EXPECT_EQ(file->getLatestTimeFromFxFile("m5"), "2019/12/31 23:55:00");
  EXPECT_EQ(file->getLatestTimeFromFxFile("m15"), "2020/01/01 00:15:00");
  // The newer 2020 "m15" file does not count for m1, so m1 falls back to 2019.
  EXPECT_EQ(file->getLatestTimeFromFxFile("m1"), "2019/12/31 23:59:00");
  EXPECT_EQ(file->getLatestTimeFromFxFile("H1"), "2020/01/01 05:00:00");
  // A period with no file gives "".
  EXPECT_EQ(file->getLatestTimeFromFxFile("D1"), "");

  // A last line without a comma gives the empty text.
  std::ofstream(path("2020/H1.dat"), std::ios::app) << "broken\n";
  // The newest line of H1 is now "broken".
  EXPECT_EQ(file->getLatestTimeFromFxFile("H1"), "");
}

TEST_F(FxFileTest, LatestTimeUsesTheConfiguredExtension) {
  writeData("2020/m1.02.csv", {utc("2020/02/03 04:05:00")});
  writeData("2020/m1.01.dat", {utc("2020/01/03 04:05:00")});
  auto file = open();
  // Only files with the configured extension are looked at, so each extension finds its own month.
  file->setFileInfo(symbolDir_.c_str(), "", ".csv");
  EXPECT_EQ(file->getLatestTimeFromFxFile("m1"), "2020/02/03 04:05:00");
  file->setFileInfo(symbolDir_.c_str(), "", ".dat");
  EXPECT_EQ(file->getLatestTimeFromFxFile("m1"), "2020/01/03 04:05:00");
}

TEST_F(FxFileTest, PathsOutsideTheSymbolFolderAreRefused) {
  writeData("2020/m1.03.dat", {utc("2020/03/02 10:00:00")});
  // The folder a path escaping the symbol folder would reach. It must still be empty at the end.
  std::filesystem::create_directories(scratch_.dir() + "2020");
  struct Case {
    std::string folder;
    const char* period;
    const char* sub;
  } cases[] = {
      {symbolDir_, "../../x", ""}, {symbolDir_, "m7", ""},    {symbolDir_, "", ""},
      {symbolDir_, "m1", "a/b"},   {symbolDir_ + "/..", "m1", ""}, {"..", "m1", ""},
  };
  const CDate date(utc("2020/03/02 10:00:00"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder + " " + c.period + " " + c.sub);
    CFxFile file(CFxFile::FX_FILE_PRICEBAR, nullptr, true);
    file.setFileInfo(c.folder.c_str(), "", ".dat");
    bool isNew = true;
    // A refused open also sets isNew to false.
    EXPECT_EQ(file.openForWrite(c.period, date, isNew, c.sub), -1);
    EXPECT_FALSE(isNew);
    EXPECT_EQ(file.openForRead(c.period, date, c.sub), -1);
    if (*c.sub != '\0') continue;  // the other operations take no sub
    EXPECT_EQ(file.getLatestTimeFromFxFile(c.period), "");
    Bars got;
    // A refused range read returns 0 bars.
    EXPECT_EQ(file.read("EUR/USD", c.period, date, date, got.list), 0);
  }
  // Nothing was created above the symbol folder.
  EXPECT_TRUE(std::filesystem::is_empty(scratch_.dir() + "2020"));
}

}  // namespace
