// CExtFun: texts, numbers, paths, splitting, folder listing, console keys and interfaces.
#include "common/ext_fun.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

// When started as a copy under x/bin/, report the base directories and leave at once.
const bool kPathProbe = [] {
  // The lambda runs during static initialisation, before any test is registered. With the probe
  // variable unset it yields false and the binary runs its tests as usual. With it set, the
  // process writes its report to the named file and ends before any test runs.
  const char* out = getenv("QUILLMAR_EXTFUN_PATH_PROBE");
  if (out == nullptr) return false;
  std::ofstream file(out);
  // The order matters: GetCurrentPathFromCopiedBinary reads the first line as the parent folder
  // (true) and the second as the binary's own folder (false).
  file << CExtFun::GetCurrentPath(true) << "\n" << CExtFun::GetCurrentPath(false) << "\n";
  file.close();
  // _exit skips the test framework's static destructors and exit handlers. The status is 0 only if
  // the stream stayed good through the close, which the parent checks before reading the report.
  _exit(file ? 0 : 1);
}();

// A fresh folder under the system's temporary folder, removed afterwards.
class TempDir {
 public:
  // mkdtemp rewrites the six X's in place, so the pattern must be a writable string and its data()
  // is passed. A failure is only recorded by the EXPECT; construction continues.
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "extfun.XXXXXX").string();
    char* made = mkdtemp(pattern.data());
    EXPECT_NE(made, nullptr);
    // canonical resolves symbolic links in the temporary path. Expected strings built from path()
    // can then equal paths the system reports already resolved, such as the working directory.
    path_ = fs::canonical(pattern);
  }
  ~TempDir() {
    std::error_code ignored;
    // The error_code overload keeps a failed removal from throwing out of a destructor.
    fs::remove_all(path_, ignored);
  }
  // Copying is deleted so that two objects never remove the same folder.
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

using Lines = std::vector<std::string>;

// ---- Texts ----

TEST(ExtFunTextTest, Replace) {
  struct Case {
    const char* text;
    const char* from;
    const char* to;
    const char* expected;
    bool replaced;
  };
  const Case cases[] = {
      {"aaa", "a", "aa", "aaaaaa", true},  // inserted text is not searched again
      {"abcabc", "bc", "", "aa", true},
      {"abc", "", "x", "abc", false},
      {"abc", "z", "x", "abc", false},
      {"&lt;a&gt;", "&lt;", "<", "<a&gt;", true},
  };
  // Each case goes through three forms: in place with C strings, in place with std::string, and
  // the copying form. All three must give the same text, and the in-place forms the same flag.
  for (const Case& c : cases) {
    std::string text = c.text;
    EXPECT_EQ(CExtFun::replace(text, c.from, c.to), c.replaced) << c.text;
    EXPECT_EQ(text, c.expected) << c.text;
    std::string other = c.text;
    EXPECT_EQ(CExtFun::replace(other, std::string(c.from), std::string(c.to)), c.replaced);
    EXPECT_EQ(other, c.expected);
    // With a const char* text the result is the new text, not the flag.
    EXPECT_EQ(CExtFun::replace(c.text, c.from, c.to), c.expected);
  }
}

// Modes as the cases pin them: 1 cuts the part repeatedly from both ends, 2 only from the front, 3
// only from the back, and 0 every occurrence. The flag says whether the part occurs anywhere, not
// whether anything was cut: "xaby" in mode 1 and "abxab" in mode 7 both return true unchanged.
TEST(ExtFunTextTest, DelStrByMode) {
  struct Case {
    const char* text;
    const char* part;
    int mode;
    const char* expected;
    bool result;
  };
  const Case cases[] = {
      {"abba", "ab", 1, "", true},       // only characters of the part
      {"xab", "ab", 1, "x", true},
      {"ababx", "ab", 1, "x", true},
      {"abxab", "ab", 2, "xab", true},   // leading side only
      {"abxab", "ab", 3, "abx", true},   // trailing side only
      {"abxab", "ab", 1, "x", true},
      {"abxab", "ab", 7, "abxab", true}, // unknown mode cuts nothing
      {"xyz", "ab", 1, "xyz", false},
      {"xaby", "ab", 1, "xaby", true},   // found only in the middle: nothing cut
      {"xabyab", "ab", 0, "xy", true},
      {"xyz", "ab", 0, "xyz", false},
      {"abc", "", 1, "abc", false},      // an empty part must not loop forever
      {"abc", "", 0, "abc", false},
  };
  for (const Case& c : cases) {
    std::string text = c.text;
    EXPECT_EQ(CExtFun::delStr(text, c.part, c.mode), c.result) << c.text << " mode " << c.mode;
    EXPECT_EQ(text, c.expected) << c.text << " mode " << c.mode;
  }
}

// Mode 1 strips line ends from both ends only. Where a CR LF pair occurs, lone LFs stay, but
// "line\n\n" and "\rline\r" lose their lone characters. Mode 0 removes every CR and LF anywhere,
// so "a\r\nb\n\rc" becomes "abc".
TEST(ExtFunTextTest, DelCrlfAndDelTab) {
  struct Case {
    const char* text;
    int mode;
    const char* expected;
  };
  const Case cases[] = {
      {"abc\r\n", 1, "abc"},
      {"x\r\n", 1, "x"},
      {"\r\n\r\nword\r\n\r\n", 1, "word"},
      {"a\r\nb\n", 1, "a\r\nb\n"},  // "\r\n" present: a lone "\n" stays
      {"line\n\n", 1, "line"},
      {"\rline\r", 1, "line"},
      {"a\r\nb\n\rc", 0, "abc"},
  };
  for (const Case& c : cases) {
    std::string text = c.text;
    CExtFun::delCrlf(text, c.mode);
    EXPECT_EQ(text, c.expected) << "mode " << c.mode;
  }
  std::string tabbed = "\t\tcell\t";
  // Mode 1 strips tabs from both ends, as it does for line ends: "\t\tcell\t" becomes "cell".
  CExtFun::delTab(tabbed, 1);
  EXPECT_EQ(tabbed, "cell");
}

TEST(ExtFunTextTest, Trim) {
  struct Case {
    const char* text;
    const char* left;
    const char* right;
    const char* both;
  };
  const Case cases[] = {
      {"  a b  ", "a b  ", "  a b", "a b"},
      {"\t a \t", "\t a \t", "\t a \t", "\t a \t"},  // tabs are not blanks here
      {"   ", "", "", ""},
      {"", "", "", ""},
  };
  // Each trim function is checked twice: for the text it returns and for the change it makes to
  // its argument in place.
  for (const Case& c : cases) {
    std::string l = c.text, r = c.text, b = c.text;
    EXPECT_EQ(CExtFun::ltrim(l), c.left);
    EXPECT_EQ(l, c.left);
    EXPECT_EQ(CExtFun::rtrim(r), c.right);
    EXPECT_EQ(r, c.right);
    EXPECT_EQ(CExtFun::trim(b), c.both);
    EXPECT_EQ(b, c.both);
  }
}

TEST(ExtFunTextTest, ToLowerSkipsDoubleByteCharacters) {
  struct Case {
    const char* text;
    const char* expected;
  };
  const Case cases[] = {
      {"ABC", "abc"},
      {"aB", "ab"},                   // the last byte is lowered too
      {"\x82" "AB", "\x82" "Ab"},     // Shift-JIS pair with a letter as its second byte
      {"\xA4\xA2X", "\xA4\xA2x"},     // EUC pair
      {"\xFFX", "\xFFx"},           // no pair: the letter after a high byte changes
  };
  // "\x82AB" becomes "\x82Ab": the lead byte takes 'A' as its second byte, so only 'B' is lowered.
  for (const Case& c : cases) {
    std::string text = c.text;
    CExtFun::toLower(text);
    EXPECT_EQ(text, c.expected);
    EXPECT_EQ(CExtFun::toLower(c.text), c.expected);
  }
}

// isNumber accepts digits with any number of points and a minus only in front, so "-", "." and
// "1.2.3" pass. It rejects "1-2", the exponent in "1e5" and the empty text. isAscii also rejects
// the empty text and any byte of 0x7f or above.
TEST(ExtFunTextTest, Predicates) {
  struct Case {
    const char* text;
    bool number;
    bool ascii;
  };
  const Case cases[] = {
      {"", false, false},   {"1e5", false, true}, {"-", true, true},      {".", true, true},
      {"1.2.3", true, true}, {"-12.5", true, true}, {"1-2", false, true}, {"12\x80", false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CExtFun::isNumber(c.text), c.number) << c.text;
    EXPECT_EQ(CExtFun::isAscii(c.text), c.ascii) << c.text;
  }
  EXPECT_FALSE(CExtFun::isAscii("a\x7f"));

  // match treats an empty pattern and "*" as matching anything and otherwise searches the text for
  // the regular expression. It returns 0 on a hit and -1 both for no hit and for a pattern that
  // fails to compile.
  EXPECT_EQ(CExtFun::match("abc", ""), 0);
  EXPECT_EQ(CExtFun::match("abc", "*"), 0);
  EXPECT_EQ(CExtFun::match("abc", "b+c$"), 0);
  EXPECT_EQ(CExtFun::match("abc", "^b"), -1);
  EXPECT_EQ(CExtFun::match("abc", "("), -1);  // does not compile
}

// ---- Numbers ----

TEST(ExtFunNumberTest, Round) {
  struct Case {
    double value;
    double step;
    double expected;
  };
  // Each expected value is the truncation of value / step + 0.5, times step. For -2.4 that is
  // -1.9, which truncates to -1; for -3e10 it is -29999999999.5, giving -29999999999. A zero step
  // returns the value unchanged.
  const Case cases[] = {
      {1.26, 0.05, 1.25},   // 25.2 + 0.5 truncates to 25
      {1.276, 0.05, 1.30},
      {-1.6, 1, -1},        // truncation toward zero, not floor
      {-2.4, 1, -1},
      {3.3, 0, 3.3},
      // Beyond 32 bits the quotient used to overflow.
      {3e10, 1, 3e10},
      {5000000000.4, 1, 5000000000},
      {-3e10, 1, -29999999999},
      {1e300, 1e-3, 1e300},  // beyond 64 bits too
  };
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(CExtFun::round(c.value, c.step), c.expected) << c.value << " / " << c.step;
  }
}

TEST(ExtFunNumberTest, NumberTexts) {
  // Each integer text form must hold its type's extreme value: INT_MIN for int and LLONG_MAX for
  // long long.
  EXPECT_EQ(CExtFun::intToStr(INT_MIN), "-2147483648");
  EXPECT_EQ(CExtFun::lngToStr(-5L), "-5");
  EXPECT_EQ(CExtFun::llngToStr(LLONG_MAX), "9223372036854775807");
  EXPECT_EQ(CExtFun::dblToStr(1.5), "1.500000");
  EXPECT_EQ(CExtFun::dblToStr(1e20), "100000000000000000000.000000");
  // formatDoubleString keeps two decimals of the text's leading number and gives "0.00" when there
  // is none. For "1e30" the result is cut to 24 characters.
  EXPECT_EQ(CExtFun::formatDoubleString("3.14159abc"), "3.14");
  EXPECT_EQ(CExtFun::formatDoubleString("x"), "0.00");
  EXPECT_EQ(CExtFun::formatDoubleString("1e30").size(), 24u);  // cut, never overrun
  // getPriceInt skips the comma and the backslash and reads the digits as one number; a text
  // without digits gives 0.
  EXPECT_EQ(CExtFun::getPriceInt("1,234\\56"), 123456);
  EXPECT_EQ(CExtFun::getPriceInt("abc"), 0);

  struct Id {
    int value;
    int width;
    const char* expected;
  };
  // getFormatId pads with zeros on the left to the width and never shortens a wider number. A
  // negative value is padded in front of its minus sign, and width 0 adds nothing.
  const Id ids[] = {{7, 2, "07"}, {3, 6, "000003"}, {1234567, 6, "1234567"}, {-1, 6, "0000-1"}, {5, 0, "5"}};
  for (const Id& c : ids) EXPECT_EQ(CExtFun::getFormatId(c.value, c.width), c.expected);

  // pow works on 64-bit integers: 2^62 must come out exact. A zero or negative exponent gives 1.
  EXPECT_EQ(CExtFun::pow(2, 10), 1024);
  EXPECT_EQ(CExtFun::pow(-2, 3), -8);
  EXPECT_EQ(CExtFun::pow(2, 62), 1LL << 62);
  EXPECT_EQ(CExtFun::pow(9, 0), 1);
  EXPECT_EQ(CExtFun::pow(9, -3), 1);
}

// "%f" as the formatter writes it: the reference every text of dblToStr must equal.
std::string formatted(double value) {
  // 400 bytes fit the longest "%f" text of a double: up to 309 integer digits for the largest
  // value, plus sign, point and six decimals.
  char text[400];
  std::snprintf(text, sizeof(text), "%f", value);
  return text;
}

// dblToStr must equal snprintf's "%f" for every value. The cases with a text also pin that exact
// string; the others are checked only against the formatter.
TEST(ExtFunNumberTest, DoubleTextsAreTheFormattersForWholeNumbersAndTheRest) {
  const double kTwo53 = 9007199254740992.0;
  struct Case {
    double value;
    const char* text;  // null: only the formatter's text is known
  };
  const Case cases[] = {
      {0.0, "0.000000"},
      {-0.0, "-0.000000"},
      {1.0, "1.000000"},
      {-1.0, "-1.000000"},
      {10.0, "10.000000"},
      {30.0, "30.000000"},
      {-987654321.0, "-987654321.000000"},
      {4294967296.0, "4294967296.000000"},
      {kTwo53 - 1, "9007199254740991.000000"},
      {-(kTwo53 - 1), "-9007199254740991.000000"},
      // From 2^53 on, and for everything not whole, the formatter writes the text.
      {kTwo53, "9007199254740992.000000"},
      {1e20, "100000000000000000000.000000"},
      {-1e20, "-100000000000000000000.000000"},
      {0.5, "0.500000"},
      {-0.5, "-0.500000"},
      {1.5, "1.500000"},
      {2.0000001, "2.000000"},
      {1e-7, "0.000000"},
      {-1e-7, "-0.000000"},
      {9.9999999, "10.000000"},
      {std::nextafter(1.0, 2.0), "1.000000"},
      {std::nextafter(kTwo53 - 1, 0.0), nullptr},
      {std::numeric_limits<double>::quiet_NaN(), nullptr},
      {-std::numeric_limits<double>::quiet_NaN(), nullptr},
      {std::numeric_limits<double>::infinity(), "inf"},
      {-std::numeric_limits<double>::infinity(), "-inf"},
      {std::numeric_limits<double>::max(), nullptr},
      {std::numeric_limits<double>::lowest(), nullptr},
      {std::numeric_limits<double>::min(), "0.000000"},
      {std::numeric_limits<double>::denorm_min(), "0.000000"},
  };
  for (const Case& c : cases) {
    // Every failure in this case carries the formatter's text of the value, so a mismatch shows
    // what was expected.
    SCOPED_TRACE(formatted(c.value));
    EXPECT_EQ(CExtFun::dblToStr(c.value), formatted(c.value));
    if (c.text != nullptr) {
      EXPECT_EQ(CExtFun::dblToStr(c.value), c.text);
    }
  }
  // Every whole number near zero and near the edge, and whole numbers spread over the range.
  for (double v = -100000; v <= 100000; ++v) ASSERT_EQ(CExtFun::dblToStr(v), formatted(v));
  // Doubles just above 2^53 are 2 apart, so kTwo53 + 2k is exact for every k here. v - 1 is an
  // exact odd whole number below 2^53; above it, it rounds to a neighbour. Both sides of the edge
  // are covered, with either sign.
  for (int64_t k = -1000; k <= 1000; ++k) {
    const double v = kTwo53 + static_cast<double>(2 * k);
    ASSERT_EQ(CExtFun::dblToStr(v), formatted(v));
    ASSERT_EQ(CExtFun::dblToStr(v - 1), formatted(v - 1));
    ASSERT_EQ(CExtFun::dblToStr(-v), formatted(-v));
  }
  // v grows by a factor of about 1.37 each step, about 2200 steps up to 1e300, and stays whole
  // through floor and + 1. Adding 0.25 tests a fractional value while one fits; for large v the
  // sum rounds back to v.
  for (double v = 1; v < 1e300; v = std::floor(v * 1.37) + 1) {
    ASSERT_EQ(CExtFun::dblToStr(v), formatted(v));
    ASSERT_EQ(CExtFun::dblToStr(-v), formatted(-v));
    ASSERT_EQ(CExtFun::dblToStr(v + 0.25), formatted(v + 0.25));
  }
}

TEST(ExtFunNumberTest, Hexadecimal) {
  struct Case {
    const char* text;
    long value;
  };
  const Case cases[] = {
      {"ff", 255}, {"FF", 255}, {"", 0}, {"0x1F", 31},  // "x" counts 0
      {"FFFFFFFFFFFFFFFF", -1}, {"10000000000000000", 0},  // wraps beyond 16 digits
  };
  // atol_h accumulates value * 16 + digit and counts any non-hex character as 0, so "0x1F" reads
  // 0, 0, 1, 15, giving 31. Seventeen digits "1" then sixteen "0" make 16^16 = 2^64, which wraps
  // to 0 in 64 bits.
  for (const Case& c : cases) EXPECT_EQ(CExtFun::atol_h(c.text), c.value) << c.text;

  // ctoi_h maps a hex digit of either case to its value and anything else to 0.
  EXPECT_EQ(CExtFun::ctoi_h('a'), 10);
  EXPECT_EQ(CExtFun::ctoi_h('F'), 15);
  EXPECT_EQ(CExtFun::ctoi_h('7'), 7);
  EXPECT_EQ(CExtFun::ctoi_h('g'), 0);
  EXPECT_EQ(CExtFun::itoc_h(11), 'B');
  EXPECT_EQ(CExtFun::itoc_h(9), '9');
  EXPECT_EQ(CExtFun::itoc_h(42), '4');
  // ctoa_h always writes two uppercase digits. atoc_h accepts exactly two digits and gives 0 for
  // one or three.
  EXPECT_EQ(CExtFun::ctoa_h(0x0a), "0A");
  EXPECT_EQ(CExtFun::ctoa_h(0xfe), "FE");
  EXPECT_EQ(CExtFun::atoc_h("fE"), 254);
  EXPECT_EQ(CExtFun::atoc_h("f"), 0);
  EXPECT_EQ(CExtFun::atoc_h("fff"), 0);

  struct Itoa {
    int value;
    int radix;
    const char* expected;
  };
  // A radix outside 2 to 36 gives an empty text. A negative decimal value loses its sign, and
  // INT_MIN in base 16 shows its 32-bit pattern. For 71 in base 36: 71 = 1 * 36 + 35, and '0' + 35
  // is 'S'.
  const Itoa itoas[] = {
      {255, 16, "ff"}, {5, 2, "101"}, {0, 10, "0"}, {-42, 10, "42"}, {INT_MIN, 16, "80000000"},
      {71, 36, "1S"},  // digits past 9 are '0' + value outside radix 16
      {7, 1, ""}, {7, 37, ""},
  };
  // 40 bytes fit the longest result, 32 binary digits and the terminator.
  char buffer[40];
  for (const Itoa& c : itoas) {
    EXPECT_STREQ(CExtFun::_itoa_ex(c.value, buffer, c.radix), c.expected) << c.value << " " << c.radix;
  }
  std::string reversed = "abcd";
  // _strrev_ex reverses in place and returns the same pointer; a null pointer is returned as null.
  EXPECT_STREQ(CExtFun::_strrev_ex(reversed.data()), "dcba");
  EXPECT_EQ(CExtFun::_strrev_ex(nullptr), nullptr);
}

TEST(ExtFunNumberTest, GetYMD) {
  // A date with all three unit markers after year, month and day comes back slash-separated.
  // Without the day marker the text is returned untouched, as is a date already written with
  // slashes.
  EXPECT_EQ(CExtFun::getYMD("2024\xE5\xB9\xB4" "3\xE6\x9C\x88" "15\xE6\x97\xA5"), "2024/3/15");
  EXPECT_EQ(CExtFun::getYMD("2024\xE5\xB9\xB4" "3\xE6\x9C\x88"), "2024\xE5\xB9\xB4" "3\xE6\x9C\x88");
  EXPECT_EQ(CExtFun::getYMD("2024/3/15"), "2024/3/15");
}

// ---- Paths ----

TEST(ExtFunPathTest, JoinAbsolutePath) {
  struct Case {
    const char* path;
    const char* expected;
  };
  const Case cases[] = {
      {"conf.ini", "/opt/x/conf.ini"},
      {"./conf.ini", "/opt/x/conf.ini"},
      {"/etc/conf.ini", "/etc/conf.ini"},
      {"C:/conf.ini", "C:/conf.ini"},
      {"", "/opt/x/"},
      {".", "/opt/x/"},
      {"./", "/opt/x/"},
      // A leading point that is not "./" belongs to the name.
      {".data/", "/opt/x/.data/"},
      {".a", "/opt/x/.a"},
      {"../shared/conf.ini", "/opt/x/../shared/conf.ini"},
  };
  // Relative paths are joined to the base, a leading "./" is dropped, and paths starting with a
  // slash or a drive letter are kept as given. "../" is joined as written, not collapsed.
  for (const Case& c : cases) EXPECT_EQ(CExtFun::joinAbsolutePath("/opt/x/", c.path), c.expected) << c.path;
}

TEST(ExtFunPathTest, NameParts) {
  struct Case {
    const char* path;
    const char* name;
    const char* dir;
    const char* stem;
    const char* ext;
  };
  const Case cases[] = {
      {"/a/b.tar.gz", "b.tar.gz", "/a/", "/a/b.tar", "gz"},
      {"a/b\\c.txt", "b\\c.txt", "a/", "a/b\\c", "txt"},  // "/" is looked for first
      {"a\\b.txt", "b.txt", "a\\", "a\\b", "txt"},
      {"plain", "plain", "", "plain", ""},
      {"dir.d/file", "file", "dir.d/", "dir", ""},          // the point is the folder's
  };
  // The stem keeps the folder and is cut at the last point anywhere in the path, so "dir.d/file"
  // gives the stem "dir" while its extension is empty.
  for (const Case& c : cases) {
    EXPECT_EQ(CExtFun::getFileName(c.path), c.name) << c.path;
    EXPECT_EQ(CExtFun::getPath(c.path), c.dir) << c.path;
    EXPECT_EQ(CExtFun::getFileNameWithoutExt(c.path), c.stem) << c.path;
    EXPECT_EQ(CExtFun::getFileExt(c.path), c.ext) << c.path;
  }
  // A leading slash or backslash makes a path absolute, as does a drive letter followed by a colon
  // and a separator; "C:" alone does not.
  EXPECT_TRUE(CExtFun::isAbsolutePath("/x"));
  EXPECT_TRUE(CExtFun::isAbsolutePath("\\x"));
  EXPECT_TRUE(CExtFun::isAbsolutePath("C:\\x"));
  EXPECT_FALSE(CExtFun::isAbsolutePath("C:"));
  EXPECT_FALSE(CExtFun::isAbsolutePath("x/y"));
  EXPECT_FALSE(CExtFun::isAbsolutePath(""));
}

TEST(ExtFunPathTest, GetCurrentPathFromCopiedBinary) {
  TempDir tmp;
  fs::path bin = tmp.path() / "x" / "bin";
  fs::create_directories(bin);
  fs::path exe = bin / "quillmar";
  // /proc/self/exe names the running test binary, so the copy is this same program. Run with the
  // probe variable, it answers through kPathProbe without running any test.
  fs::copy_file("/proc/self/exe", exe);
  // owner_all gives the owner read, write and execute, so execl can start the copy.
  fs::permissions(exe, fs::perms::owner_all);
  std::string report = (tmp.path() / "report").string();

  // fork, then exec in the child: the variable is set only in the child's environment. 127 marks a
  // failed exec, which the parent's exit-status check then catches.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    setenv("QUILLMAR_EXTFUN_PATH_PROBE", report.c_str(), 1);
    execl(exe.c_str(), exe.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);

  std::ifstream file(report);
  std::string parent, own;
  std::getline(file, parent);
  std::getline(file, own);
  // Both reported folders end with a slash. true gives the folder above bin, false gives bin
  // itself.
  EXPECT_EQ(parent, (tmp.path() / "x").string() + "/");
  EXPECT_EQ(own, bin.string() + "/");
}

// ---- Character sets ----

TEST(ExtFunCharsetTest, PairTestsAndTypes) {
  // Each pair test judges a lead and a trail byte together. The cases pin one accepted and one
  // rejected pair per encoding, such as GBK refusing 0x7F as a trail byte.
  EXPECT_TRUE(CExtFun::isSjis('\x82', 'A'));
  EXPECT_TRUE(CExtFun::isSjis('\xE0', '\x80'));
  EXPECT_FALSE(CExtFun::isSjis('\xA0', '\xA0'));
  EXPECT_TRUE(CExtFun::isEuc('\xA4', '\xA2'));
  EXPECT_FALSE(CExtFun::isEuc('\xA4', 'A'));
  EXPECT_TRUE(CExtFun::isGB2312('\xB0', '\xA1'));
  EXPECT_FALSE(CExtFun::isGB2312('\xF8', '\xA1'));
  EXPECT_TRUE(CExtFun::isGBK('\x81', '\x40'));
  EXPECT_FALSE(CExtFun::isGBK('\x81', '\x7F'));
  EXPECT_TRUE(CExtFun::isBIG5('\xF9', '\x7E'));
  EXPECT_FALSE(CExtFun::isBIG5('\xFA', '\xA1'));

  const char* three = "\xE3\x81\x82";
  EXPECT_TRUE(CExtFun::isUtf8(three, 0, 3));
  EXPECT_TRUE(CExtFun::isUtf8(three, 0, 2));   // i + 2 <= 2: the lead byte is not counted
  EXPECT_FALSE(CExtFun::isUtf8(three, 0, 1));
  EXPECT_FALSE(CExtFun::isUtf8(three, 1, 3));  // not a lead byte
  // An offset past the end returns false.
  EXPECT_FALSE(CExtFun::isUtf8(three, 5, 3));

  struct Type {
    char c;
    int utf8;
    int sjis;
  };
  // Class codes as pinned: 0 for digits, 1 for letters, 2 for other ASCII including punctuation
  // and 0x7f, 3 for high bytes. The two functions differ only for NUL and 0x82, which
  // sjis_getCharType puts in class 4.
  const Type types[] = {{'5', 0, 0}, {'z', 1, 1}, {'-', 2, 2}, {'\x7f', 2, 2},
                        {'\0', 3, 4}, {'\xB1', 3, 3}, {'\x82', 3, 4}};
  for (const Type& t : types) {
    EXPECT_EQ(CExtFun::utf8_getCharType(t.c), t.utf8) << int(static_cast<unsigned char>(t.c));
    EXPECT_EQ(CExtFun::sjis_getCharType(t.c), t.sjis) << int(static_cast<unsigned char>(t.c));
  }
}

TEST(ExtFunCharsetTest, GetCharset) {
  struct Case {
    int language;
    const char* text;
    int expected;
  };
  const Case cases[] = {
      {1, "", -1},
      {1, "a", 0},
      {1, "\x80", -1},
      {1, "abc", 0},
      {1, "a\x82\xA0", 1},
      {1, "a\xA4\xA2", 2},
      {1, "\xE3\x81\x82", 4},
      {0, "\xB0\xA1", 3},
      {0, "\x81\x40", -1},
      {2, "a\xE3\x81\x82", 4},
      {2, "ab\x80", -1},
      {2, "a\x80z", 0},
  };
  // The language number decides which encodings are tried. -1 means none fits: an empty text, a
  // null pointer, or bytes no tried encoding accepts.
  for (const Case& c : cases) {
    EXPECT_EQ(CExtFun::getCharset(c.language, c.text), c.expected) << c.language << " " << c.text;
  }
  EXPECT_EQ(CExtFun::getCharset(1, nullptr), -1);
}

// ---- Splitting ----

TEST(ExtFunSplitTest, SplitLine) {
  struct Case {
    const char* text;
    const char* separator;
    Lines expected;
  };
  const Case cases[] = {
      {"a,b", ",", {"a", "b"}},
      {"a,b,", ",", {"a", "b", ""}},
      {"", ",", {}},
      {"a,b", "", {"a,b"}},
      {"a\r\nb\r\n\r\nc", "\r\n", {"a", "b", "", "c"}},
      {"a\r\nb", "\n", {"a\r", "b"}},
  };
  for (const Case& c : cases) {
    Lines lines = {"stale"};
    // The stale entry must be gone, so the vector is cleared first. A trailing separator adds an
    // empty last field, an empty text gives no fields, and an empty separator gives the whole text
    // as one field.
    CExtFun::splitLine(c.text, c.separator, lines);
    EXPECT_EQ(lines, c.expected) << c.text;
    std::string text = c.text;
    CExtFun::splitLine(text, c.separator, lines);
    EXPECT_EQ(lines, c.expected) << c.text;
  }
}

TEST(ExtFunSplitTest, SplitStr) {
  struct Case {
    const char* text;
    const char* separators;
    bool trim;
    Lines expected;
  };
  const Case cases[] = {
      {"a,,b", ", ", false, {"a", "", "b"}},
      {"a, b ,c", ",", true, {"a", "b", "c"}},
      {"a,   ,c", ",", true, {"a", "", "c"}},
      {"a, b", ",", false, {"a", " b"}},
      {",", ",", false, {"", ""}},
      {"x y", "", false, {"x y"}},
      {"", ",", false, {}},
  };
  for (const Case& c : cases) {
    Lines fields = {"stale"};
    // Every character of the separator text splits on its own: ", " splits at commas and at
    // spaces. With trim set, spaces around each field are removed, so a field of only spaces
    // becomes empty.
    CExtFun::splitStr(c.text, c.separators, fields, c.trim);
    EXPECT_EQ(fields, c.expected) << c.text;
    std::string text = c.text;
    CExtFun::splitStr(text, c.separators, fields, c.trim);
    EXPECT_EQ(fields, c.expected) << c.text;
  }
}

TEST(ExtFunSplitTest, SplitKeys) {
  Lines keys = {"stale"};
  // Keys are runs of one kind: letters, digits or multi-byte characters. Spaces, brackets, hyphens
  // and underscores separate keys and are dropped, so "ab12" yields "ab" and "12".
  CExtFun::utf8_splitKey("ab12-cd (x)", keys);
  EXPECT_EQ(keys, (Lines{"ab", "12", "cd", "x"}));
  CExtFun::utf8_splitKey("ab\xE3\x81\x82\xE3\x81\x84" "cd", keys);
  EXPECT_EQ(keys, (Lines{"ab", "\xE3\x81\x82\xE3\x81\x84", "cd"}));
  CExtFun::utf8_splitKey(" ([_])", keys);
  EXPECT_EQ(keys, Lines{});
  CExtFun::utf8_splitKey("", keys);
  EXPECT_EQ(keys, Lines{});

  // The second byte of a double-byte character stays with it, even when it is a letter.
  CExtFun::sjis_splitKey("\x82" "Abc", keys);
  EXPECT_EQ(keys, (Lines{"\x82" "A", "bc"}));
  CExtFun::sjis_splitKey("ab\xB1\xB2" "1", keys);
  EXPECT_EQ(keys, (Lines{"ab", "\xB1\xB2", "1"}));
}

TEST(ExtFunSplitTest, MaskCidrAndIntersection) {
  struct Case {
    const char* mask;
    int bits;
  };
  const Case cases[] = {{"255.255.255.0", 8}, {"255.255.0.0", 16},  {"255.255.255.128", 7},
                        {"255.255.255.255", 0}, {"0.0.0.0", 32},   {"", 0},
                        {"255.255.255.-5", 8}, {"255.255.255.99999999999999999999", 0}};
  for (const Case& c : cases) EXPECT_EQ(CExtFun::getMaskCidr(c.mask), c.bits) << c.mask;

  Lines texts = {"1", "2x", "abc", "9", "3"};
  std::set<int> allowed = {0, 1, 2}, out = {7};
  // The expected {0, 1, 2} shows that out is cleared of its 7 and that texts read as leading
  // integers: "2x" counts as 2 and "abc" as 0. 9 and 3 are not allowed, so they are dropped.
  CExtFun::intersection(texts, allowed, out);
  EXPECT_EQ(out, (std::set<int>{0, 1, 2}));
}

// ---- Folders ----

class ExtFunDirTest : public ::testing::Test {
 protected:
  // tmp_ is constructed before SetUp runs, so each test gets its own folder with three files and
  // one subfolder.
  void SetUp() override {
    for (const char* name : {"a.csv", "b.csv", "notes.txt"}) std::ofstream(tmp_.path() / name) << "x";
    fs::create_directory(tmp_.path() / "sub");
  }
  TempDir tmp_;
};

TEST_F(ExtFunDirTest, ListsByPatternWithoutChangingWorkingDirectory) {
  struct Case {
    std::string pattern;
    Lines expected;
  };
  // Names come back without "." and "..", and the count equals the number of names. The length
  // cases put the limit at 256 characters: "csv$|" is 5, so 251 x's make 256 and 252 make 257.
  const Case cases[] = {
      {"*", {"a.csv", "b.csv", "notes.txt", "sub"}},
      {"", {"a.csv", "b.csv", "notes.txt", "sub"}},
      {"\\.csv$", {"a.csv", "b.csv"}},
      {"^no", {"notes.txt"}},
      {"(", {}},  // does not compile: takes nothing
      // Back-references are refused (the matcher's recursion on them can overflow the stack);
      // an escaped backslash before a digit is none.
      {"(|)(\\1\\1)*", {}},
      {"(s)\\1*ub", {}},
      {"\\\\1|^sub$", {"sub"}},
      // Overlong patterns are refused, whatever they would match.
      {"csv$|" + std::string(251, 'x'), {"a.csv", "b.csv"}},
      {"csv$|" + std::string(252, 'x'), {}},
      // Nested intervals would make the compiler build their product; plain ones are fine.
      {"((a{255}){255}){255}|csv", {}},
      {"(s{1,200}){1,200}|csv", {}},
      {"^[[:alpha:]]{1,3}\\.c[]sv]{2}$|^(n(o){1}){1,}t", {"a.csv", "b.csv", "notes.txt"}},
      {"(.{1,100}){1,100}", {"a.csv", "b.csv", "notes.txt", "sub"}},
  };
  fs::path before = fs::current_path();
  for (const Case& c : cases) {
    Lines names = {"stale"};
    int count = CExtFun::getAllFileOfDir(tmp_.path().c_str(), c.pattern.c_str(), names);
    // The listing order is not fixed, so names are sorted before comparing.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, c.expected) << c.pattern;
    EXPECT_EQ(count, static_cast<int>(c.expected.size())) << c.pattern;
    EXPECT_EQ(fs::current_path(), before) << "listing moved the working directory";
  }
}

TEST_F(ExtFunDirTest, RelativeFolderAndMissingFolder) {
  // A relative folder resolves against the working directory, which must still be ours.
  fs::path before = fs::current_path();
  fs::current_path(tmp_.path());
  Lines names;
  // "sub" is empty, giving 0. "csv" matches as a search anywhere in the name, so both .csv files
  // count.
  EXPECT_EQ(CExtFun::getAllFileOfDir("sub", "*", names), 0);
  EXPECT_EQ(CExtFun::getAllFileOfDir(".", "csv", names), 2);
  EXPECT_EQ(fs::current_path(), tmp_.path());
  fs::current_path(before);

  names = {"kept"};
  // A missing folder or a plain file gives -1 and leaves the names as they were.
  EXPECT_EQ(CExtFun::getAllFileOfDir((tmp_.path() / "missing").c_str(), "*", names), -1);
  EXPECT_EQ(names, Lines{"kept"});
  EXPECT_EQ(CExtFun::getAllFileOfDir((tmp_.path() / "a.csv").c_str(), "*", names), -1);
}

TEST_F(ExtFunDirTest, Mkdir2) {
  std::string fresh = (tmp_.path() / "fresh").string();
  EXPECT_EQ(CExtFun::mkdir2(fresh.c_str()), 0);
  EXPECT_TRUE(fs::is_directory(fresh));
  // umask can only be read by setting it, so it is set to 0 and restored at once. The new folder
  // must then have 0755 filtered by that mask.
  mode_t mask = umask(0);
  umask(mask);
  struct stat info;
  ASSERT_EQ(stat(fresh.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0755 & ~mask);
  // 1 means something already exists under the name, whether a folder or a regular file, and the
  // file is left untouched.
  EXPECT_EQ(CExtFun::mkdir2(fresh.c_str()), 1);

  std::string file = (tmp_.path() / "a.csv").string();
  EXPECT_EQ(CExtFun::mkdir2(file.c_str()), 1);
  EXPECT_TRUE(fs::is_regular_file(file));

  std::string orphan = (tmp_.path() / "no" / "such").string();
  // A missing parent gives -1 with errno left at ENOENT. getLastError starts with the number in
  // brackets and a blank, followed by a message.
  EXPECT_EQ(CExtFun::mkdir2(orphan.c_str()), -1);
  EXPECT_EQ(errno, ENOENT);
  std::string error = CExtFun::getLastError();
  EXPECT_EQ(error.rfind("[" + std::to_string(ENOENT) + "] ", 0), 0u) << error;
  EXPECT_GT(error.size(), 5u);
}

// ---- System ----

// Puts `fd` in place of standard input for the test's scope.
class StdinSwap {
 public:
  // dup saves the real standard input before dup2 replaces it. clearerr drops any end-of-file or
  // error state stdio has kept for stdin.
  explicit StdinSwap(int fd) : saved_(dup(STDIN_FILENO)) {
    dup2(fd, STDIN_FILENO);
    std::clearerr(stdin);
  }
  ~StdinSwap() {
    // The saved descriptor is put back and then closed.
    dup2(saved_, STDIN_FILENO);
    close(saved_);
    std::clearerr(stdin);
  }
  StdinSwap(const StdinSwap&) = delete;
  StdinSwap& operator=(const StdinSwap&) = delete;

 private:
  int saved_;
};

TEST(ExtFunConsoleTest, KeysWithoutTerminalNeitherBlockNorConsume) {
  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);
  // With a byte waiting in a pipe, the key functions must still report nothing and leave the byte
  // unread. The read after the scope proves "z" is still there.
  ASSERT_EQ(write(pipe_fds[1], "z", 1), 1);
  {
    StdinSwap swap(pipe_fds[0]);
    EXPECT_FALSE(CExtFun::kbhit());
    EXPECT_EQ(CExtFun::getch(), -1);
    // O_NONBLOCK must not be left set on the shared file description.
    EXPECT_EQ(fcntl(STDIN_FILENO, F_GETFL) & O_NONBLOCK, 0);
  }
  char c = 0;
  EXPECT_EQ(read(pipe_fds[0], &c, 1), 1);
  EXPECT_EQ(c, 'z');
  close(pipe_fds[0]);
  close(pipe_fds[1]);

  // /dev/null is at end of file at once; the functions must report nothing there too.
  int null_fd = open("/dev/null", O_RDONLY);
  ASSERT_GE(null_fd, 0);
  {
    StdinSwap swap(null_fd);
    EXPECT_FALSE(CExtFun::kbhit());
    EXPECT_EQ(CExtFun::getch(), -1);
  }
  close(null_fd);
  {
    // The write end stays open: a blocking read here would never return.
    int empty[2];
    ASSERT_EQ(pipe(empty), 0);
    StdinSwap swap(empty[0]);
    EXPECT_FALSE(CExtFun::kbhit());
    EXPECT_EQ(CExtFun::getch(), -1);
    close(empty[0]);
    close(empty[1]);
  }
}

// Where a process sits on the terminal of its standard input.
enum class Seat {
  kForeground,     // its controlling terminal, in the foreground group
  kBackground,     // its controlling terminal, in a background group (a shell's "&")
  kOtherTerminal,  // a terminal that is not the controlling terminal of its session
};

// What the key functions did in a process of the seat, "k" having been typed.
struct KeysSeen {
  // The sentinel starting values differ from every expected result, so a field the child never
  // wrote fails its check.
  int stopSignal = 0;      // the signal that stopped the process, 0 when none did
  bool idleHit = true;     // kbhit before anything was typed
  bool hit = false;        // kbhit once the key waits on the terminal
  int key = -2;            // getch then
  bool hitAfter = true;    // kbhit after getch
  bool modesKept = false;  // the terminal's modes as they were
  bool flagsKept = false;  // standard input's file flags as they were
  int keyLeft = -2;        // what the foreground reads from the terminal afterwards, -1 nothing
};

// Writes all of the value to the descriptor; false when it cannot.
template <typename T>
bool sendAll(int fd, const T& value) {
  // One write of the raw bytes of a trivially copyable struct; a short write counts as failure.
  return write(fd, &value, sizeof value) == static_cast<ssize_t>(sizeof value);
}

// The key functions run in a new session whose controlling terminal is a fresh pseudo-terminal,
// by a process of the seat; the session's leader watches whether it is stopped. Every child is
// bounded by an alarm, so a read that blocks ends it.
KeysSeen keysInSeat(Seat seat) {
  KeysSeen seen;
  int report[2];
  if (pipe(report) != 0) return seen;
  // Buffered output is flushed before fork, so neither child writes it a second time.
  fflush(nullptr);
  const pid_t leader = fork();
  if (leader == 0) {
    close(report[0]);
    // SIGALRM ends the process by default, so a blocked child dies within 120 seconds and the test
    // sees a failed status.
    alarm(120);
    // O_NOCTTY keeps the master from becoming a controlling terminal. After setsid, opening the
    // slave without that flag makes it the new session's controlling terminal, which tcgetpgrp
    // confirms.
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0 || setsid() < 0) _exit(3);
    const int terminal = open(ptsname(master), O_RDWR);  // the session's controlling terminal
    if (terminal < 0 || tcgetpgrp(terminal) != getpgrp()) _exit(3);
    // Key by key, so that a poll sees the key typed without a line's end.
    termios keyed;
    if (tcgetattr(terminal, &keyed) != 0) _exit(3);
    keyed.c_lflag &= ~ICANON;
    if (tcsetattr(terminal, TCSANOW, &keyed) != 0) _exit(3);
    int go[2];
    int back[2];
    if (pipe(go) != 0 || pipe(back) != 0) _exit(3);
    const pid_t keys = fork();
    if (keys == 0) {
      alarm(120);
      // The child and the leader both put it in its own group, so the group exists whichever runs
      // first. The go pipe then holds the child back until the leader has chosen the foreground.
      setpgid(0, 0);
      close(go[1]);
      char byte = 0;
      if (read(go[0], &byte, 1) != 1) _exit(3);
      int typeTo = master;
      int input = terminal;
      // A second pseudo-terminal opened with O_NOCTTY serves as standard input, so the key is
      // typed on a terminal that is not the session's controlling terminal.
      if (seat == Seat::kOtherTerminal) {
        typeTo = posix_openpt(O_RDWR | O_NOCTTY);
        if (typeTo < 0 || grantpt(typeTo) != 0 || unlockpt(typeTo) != 0) _exit(3);
        input = open(ptsname(typeTo), O_RDWR | O_NOCTTY);
        termios other;
        if (input < 0 || tcgetattr(input, &other) != 0) _exit(3);
        other.c_lflag &= ~ICANON;
        if (tcsetattr(input, TCSANOW, &other) != 0) _exit(3);
      }
      dup2(input, STDIN_FILENO);
      KeysSeen mine;
      termios before;
      if (tcgetattr(STDIN_FILENO, &before) != 0) _exit(3);
      const int flagsBefore = fcntl(STDIN_FILENO, F_GETFL);
      // idleHit is taken before anything is typed, so it must be false and must return at once.
      mine.idleHit = CExtFun::kbhit();
      if (write(typeTo, "k", 1) != 1) _exit(3);
      pollfd waiting = {STDIN_FILENO, POLLIN, 0};
      if (poll(&waiting, 1, 60000) != 1) _exit(3);  // polling signals no one
      mine.hit = CExtFun::kbhit();
      mine.key = CExtFun::getch();
      mine.hitAfter = CExtFun::kbhit();
      termios after;
      mine.modesKept = tcgetattr(STDIN_FILENO, &after) == 0 && after.c_lflag == before.c_lflag;
      mine.flagsKept = fcntl(STDIN_FILENO, F_GETFL) == flagsBefore;
      _exit(sendAll(back[1], mine) ? 0 : 3);
    }
    close(back[1]);
    setpgid(keys, keys);
    if (seat == Seat::kForeground && tcsetpgrp(terminal, keys) != 0) _exit(3);
    if (write(go[1], "g", 1) != 1) _exit(3);
    int status = 0;
    // WUNTRACED makes waitpid return when the child is stopped, such as by a terminal read from
    // the background. A stopped child is killed and reaped, and only its stop signal is reported.
    if (waitpid(keys, &status, WUNTRACED) != keys) _exit(3);
    KeysSeen mine;
    if (WIFSTOPPED(status)) {
      mine.stopSignal = WSTOPSIG(status);
      kill(keys, SIGKILL);
      waitpid(keys, &status, 0);
    } else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 ||
               read(back[0], &mine, sizeof mine) != static_cast<ssize_t>(sizeof mine)) {
      _exit(3);
    }
    // What the terminal still holds, read by the leader in the foreground again.
    signal(SIGTTOU, SIG_IGN);
    tcsetpgrp(terminal, getpgrp());
    termios raw;
    tcgetattr(terminal, &raw);
    raw.c_lflag &= ~(ICANON | ECHO);
    // With VMIN and VTIME at 0 the read returns at once, giving -1 when no key is left rather than
    // blocking.
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    tcsetattr(terminal, TCSANOW, &raw);
    char left = 0;
    mine.keyLeft = read(terminal, &left, 1) == 1 ? left : -1;
    _exit(sendAll(report[1], mine) ? 0 : 3);
  }
  close(report[1]);
  int status = 0;
  // The leader's end of the pipe closes when it exits, so a leader that failed gives a short read
  // instead of a hang.
  const bool read_ok = read(report[0], &seen, sizeof seen) == static_cast<ssize_t>(sizeof seen);
  close(report[0]);
  waitpid(leader, &status, 0);
  EXPECT_TRUE(read_ok && WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << "the session's leader ended with status " << status;
  return seen;
}

TEST(ExtFunConsoleTest, KeysOnlyFromTheForegroundOfTheControllingTerminal) {
  struct Case {
    const char* name;
    Seat seat;
    bool read;  // the key functions read the key; otherwise they leave it on the terminal
  };
  const Case cases[] = {
      {"foreground", Seat::kForeground, true},
      {"background", Seat::kBackground, false},
      {"another terminal", Seat::kOtherTerminal, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const KeysSeen seen = keysInSeat(c.seat);
    EXPECT_EQ(0, seen.stopSignal) << "stopped by " << strsignal(seen.stopSignal);
    if (seen.stopSignal != 0) continue;
    EXPECT_FALSE(seen.idleHit);  // nothing typed: must not wait
    // Only the foreground process of the controlling terminal may take the key; the other two
    // seats must see no key and get -1.
    EXPECT_EQ(c.read, seen.hit);
    EXPECT_EQ(c.read ? 'k' : -1, seen.key);
    EXPECT_FALSE(seen.hitAfter);
    EXPECT_TRUE(seen.modesKept);
    EXPECT_TRUE(seen.flagsKept);
    // Another terminal's key is not the session's to read.
    if (c.seat != Seat::kOtherTerminal) {
      // In the foreground the key was consumed, leaving nothing. In the background it must still
      // be on the terminal for the leader to read.
      EXPECT_EQ(c.read ? -1 : 'k', seen.keyLeft);
    }
  }
}

TEST(ExtFunSystemTest, PageSizeUuidAndBase64) {
  long page = CExtFun::getPageSize();
  EXPECT_GT(page, 0);
  // page & (page - 1) clears the lowest set bit, so it is zero only for a power of two; zero
  // itself is already excluded above.
  EXPECT_EQ(page & (page - 1), 0) << "page size is a power of two";

  std::string a = CExtFun::getUuid(), b = CExtFun::getUuid();
  ASSERT_EQ(a.size(), 36u);
  // The dashes at 8, 13, 18 and 23 give the 8-4-4-4-12 layout of a textual UUID. Two calls must
  // differ.
  for (size_t i : {8, 13, 18, 23}) EXPECT_EQ(a[i], '-') << a;
  EXPECT_NE(a, b);

  struct Case {
    const char* text;
    std::string expected;
  };
  // Padding is optional, and five characters decode the first four and drop the last.
  const Case cases[] = {
      {"TWFu", "Man"}, {"TWE=", "Ma"}, {"TWE", "Ma"}, {"TQ==", "M"}, {"TQ", "M"},
      {"TWFuT", "Man"},           // a single leftover character yields nothing
      {"TWFu TWFu", "Man"},       // stops at the first blank
      {"", ""},
      {"//8A", std::string("\xff\xff\x00", 3)},
  };
  for (const Case& c : cases) {
    std::vector<unsigned char> bytes = CExtFun::base64_decode(c.text);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), c.expected) << c.text;
  }
}

TEST(ExtFunSystemTest, Interfaces) {
  Lines names = {"kept"};
  int count = CExtFun::getIfList(names);
  // The count is the size of the whole vector after appending, so it includes "kept".
  EXPECT_EQ(count, static_cast<int>(names.size()));
  EXPECT_EQ(names.front(), "kept");  // appended, not cleared
  EXPECT_NE(std::find(names.begin(), names.end(), "lo"), names.end());

  std::string address, netmask;
  EXPECT_EQ(CExtFun::getIpAddr("lo", address, netmask), 0);
  EXPECT_EQ(address, "127.0.0.1");
  EXPECT_EQ(netmask, "255.0.0.0");

  address = "old-address";
  netmask = "old-mask";
  // An unknown interface gives -1 and leaves both outputs as they were.
  EXPECT_EQ(CExtFun::getIpAddr("nosuchif0", address, netmask), -1);
  EXPECT_EQ(address, "old-address");
  EXPECT_EQ(netmask, "old-mask");
}

TEST(ExtFunSystemTest, GetRand) {
  // Equal bounds always give that value, so the range is inclusive.
  for (int i = 0; i < 20; i++) EXPECT_EQ(CExtFun::getRand(42, 42), 42u);

  std::vector<int> seen(7, 0);
  for (int i = 0; i < 2000; i++) {
    unsigned long v = CExtFun::getRand(1000, 1006);
    ASSERT_GE(v, 1000u);
    ASSERT_LE(v, 1006u);
    seen[v - 1000]++;
  }
  // 2000 draws over 7 values average about 285.7 each, so 150 leaves a wide margin for chance.
  for (int hits : seen) EXPECT_GT(hits, 150);  // roughly 285 each

  // The full range must not divide by a zero-sized range.
  unsigned long first = CExtFun::getRand(0, ULONG_MAX);
  bool differs = false;
  // Nine draws over the full range all being equal would mean the range collapsed.
  for (int i = 0; i < 8; i++) differs = differs || CExtFun::getRand(0, ULONG_MAX) != first;
  EXPECT_TRUE(differs);
}

}  // namespace
