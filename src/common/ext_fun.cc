// The static helpers of CExtFun.
#include "common/ext_fun.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <langinfo.h>
#include <net/if.h>
#include <netinet/in.h>
#include <regex.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <termios.h>
#include <unistd.h>
#include <uuid/uuid.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

// Each character's position in this string is its six-bit value in base64_decode.
const char base64_chars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

namespace {

// Characters at which the key splitters cut runs of punctuation.
const char kKeySeparators[] = " \t'\"#()[]-_";

// Byte comparisons go through unsigned char: where plain char is signed, 0x81 would otherwise read
// as negative and fail every high range.
inline unsigned char U(char c) { return static_cast<unsigned char>(c); }
inline bool InRange(unsigned char c, unsigned lo, unsigned hi) { return c >= lo && c <= hi; }
inline bool IsUpper(char c) { return c >= 'A' && c <= 'Z'; }

// The leading decimal integer of a text, clamped to int; 0 when there is none.
int LeadingInt(const char* text) {
  long value = std::strtol(text, nullptr, 10);
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<int>(value);
}

// Cuts `text` into runs of one character type and turns them into keys. With `sjis` set,
// the byte after each byte of type 4 joins the run unclassified.
void SplitKeys(const std::string& text, bool sjis, std::vector<std::string>& keys) {
  // runs starts with one empty run that the first byte fills; each change of type after that opens
  // a new one, so "ab12" gives "ab" and "12".
  std::vector<std::string> runs(1);
  int run_type = -1;
  size_t i = 0;
  while (i < text.size()) {
    int type = sjis ? CExtFun::sjis_getCharType(text[i]) : CExtFun::utf8_getCharType(text[i]);
    if (i > 0 && type != run_type) runs.emplace_back();
    run_type = type;
    runs.back() += text[i];
    // The byte after a type-4 lead joins the same run unread, so a two-byte character never splits
    // across runs and is never classified by its second byte.
    if (sjis && type == 4 && i + 1 < text.size()) {
      runs.back() += text[i + 1];
      i += 2;
    } else {
      i += 1;
    }
  }

  keys.clear();
  for (const std::string& run : runs) {
    if (run.empty()) continue;
    bool plain = true;
    // Separators are all type-2 bytes, so cutting affects only punctuation runs: separators are
    // dropped, "#.!" yields the key ".!", and a run of separators alone yields none. Runs with any
    // byte outside 1..126 are kept whole.
    for (char c : run) plain = plain && InRange(U(c), 1, 126);
    if (!plain) {
      keys.push_back(run);
      continue;
    }
    std::string piece;
    for (char c : run) {
      if (std::strchr(kKeySeparators, c) != nullptr) {
        if (!piece.empty()) keys.push_back(piece);
        piece.clear();
      } else {
        piece += c;
      }
    }
    if (!piece.empty()) keys.push_back(piece);
  }
}

// Turns canonical mode and echo off on a terminal standard input, restoring on scope exit.
class RawStdin {
 public:
  RawStdin() {
    // tcgetattr fails when standard input is no terminal; ok_ then stays false and the destructor
    // restores nothing.
    ok_ = tcgetattr(STDIN_FILENO, &saved_) == 0;
    if (!ok_) return;
    termios raw = saved_;
    raw.c_lflag &= ~(ICANON | ECHO);
    ok_ = tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0;
  }
  ~RawStdin() {
    if (ok_) tcsetattr(STDIN_FILENO, TCSANOW, &saved_);
  }
  RawStdin(const RawStdin&) = delete;
  RawStdin& operator=(const RawStdin&) = delete;
  bool ok() const { return ok_; }

 private:
  // The settings found on entry, put back on exit.
  termios saved_;
  bool ok_;
};

}  // namespace

// ---- Case and tests ----

void CExtFun::toLower(std::string& text) {
  size_t i = 0;
  size_t n = text.size();
  while (i + 1 < n) {
    // A pair that passes isSjis or isEuc is stepped over whole, because a Shift-JIS second byte
    // can fall in 'A'..'Z': 0x83 followed by 'A' stays as it is. A last byte that no pair took is
    // handled after the loop.
    if (isSjis(text[i], text[i + 1]) || isEuc(text[i], text[i + 1])) {
      i += 2;
      continue;
    }
    if (IsUpper(text[i])) text[i] = static_cast<char>(text[i] - 'A' + 'a');
    i += 1;
  }
  if (i < n && IsUpper(text[i])) text[i] = static_cast<char>(text[i] - 'A' + 'a');
}

std::string CExtFun::toLower(const char* text) {
  std::string copy = text ? text : "";
  toLower(copy);
  return copy;
}

bool CExtFun::isAscii(const char* text) {
  if (text == nullptr || *text == '\0') return false;
  for (; *text; text++) {
    if (!InRange(U(*text), 1, 126)) return false;
  }
  return true;
}

bool CExtFun::isNumber(const char* text) {
  if (text == nullptr || *text == '\0') return false;
  for (const char* p = text; *p; p++) {
    bool digit_or_point = (*p >= '0' && *p <= '9') || *p == '.';
    // A '-' is allowed only as the first character and points anywhere, so "-", "." and "1.2.3"
    // all pass.
    if (!digit_or_point && !(p == text && *p == '-')) return false;
  }
  return true;
}

int CExtFun::match(const char* text, const char* pattern) {
  // Returns 0 on a match and also for a null, empty or "*" pattern; -1 on no match or a pattern
  // regcomp rejects. The expression may match anywhere in the text.
  if (pattern == nullptr || *pattern == '\0' || std::strcmp(pattern, "*") == 0) return 0;
  regex_t re;
  if (regcomp(&re, pattern, REG_EXTENDED | REG_NOSUB) != 0) return -1;
  int rc = regexec(&re, text ? text : "", 0, nullptr, 0);
  regfree(&re);
  return rc == 0 ? 0 : -1;
}

// ---- Replacement and removal ----

bool CExtFun::replace(std::string& text, const std::string& from, const std::string& to) {
  // find with an empty needle matches at every position, so an empty from would never end the
  // loop.
  if (from.empty()) return false;
  bool replaced = false;
  size_t pos = 0;
  while ((pos = text.find(from, pos)) != std::string::npos) {
    text.replace(pos, from.size(), to);
    // Resuming after the inserted text keeps it from being scanned again: replacing "a" by "aa" in
    // "aa" ends with "aaaa".
    pos += to.size();
    replaced = true;
  }
  return replaced;
}

bool CExtFun::replace(std::string& text, const char* from, const char* to) {
  return replace(text, std::string(from ? from : ""), std::string(to ? to : ""));
}

std::string CExtFun::replace(const char* text, const char* from, const char* to) {
  std::string copy = text ? text : "";
  replace(copy, from, to);
  return copy;
}

bool CExtFun::delStr(std::string& text, const std::string& part, int mode) {
  // Mode 0 removes every occurrence, 1 both ends, 2 the front and 3 the back; any other mode
  // returns true with text unchanged.
  if (mode == 0) return replace(text, part, std::string());
  // An empty part would be "found" at every end and never cut: nothing to remove.
  if (part.empty() || text.find(part) == std::string::npos) return false;

  size_t start = 0;
  // The front is cut only when the text starts with the whole part; then every leading byte in the
  // part's set goes, so part "\r\n" strips all of "\r\n\n\r" from "\r\n\n\rab".
  if (text.compare(0, part.size(), part) == 0) {
    // The leading side skips single characters of the part, in any order.
    start = text.find_first_not_of(part);
    if (start == std::string::npos) {
      text.clear();
      return true;
    }
  }
  size_t end = text.size();
  // The back is cut in whole copies of the part and never past start: "xyxyAxy" with "xy" has
  // start 4 at the 'A', end drops from 7 to 5, and mode 1 leaves "A".
  while (end - start >= part.size() &&
         text.compare(end - part.size(), part.size(), part) == 0) {
    end -= part.size();
  }

  if (mode == 1) {
    text = text.substr(start, end - start);
  } else if (mode == 2) {
    text = text.substr(start);
  } else if (mode == 3) {
    text = text.substr(0, end);
  }
  return true;
}

void CExtFun::delCrlf(std::string& text, int mode) {
  if (mode == 0) {
    std::string kept;
    for (char c : text) {
      if (c != '\r' && c != '\n') kept += c;
    }
    text = kept;
    return;
  }
  // delStr answers true once the part occurs anywhere, so "\n" is tried only when the text holds
  // no "\r\n" at all, and "\r" only when it holds neither.
  if (!delStr(text, "\r\n", mode) && !delStr(text, "\n", mode)) delStr(text, "\r", mode);
}

void CExtFun::delTab(std::string& text, int mode) { delStr(text, "\t", mode); }

std::string CExtFun::ltrim(std::string& text) {
  // Only blanks are trimmed, not tabs; an all-blank text becomes empty, and the return is a copy
  // of the trimmed text.
  size_t start = text.find_first_not_of(' ');
  text.erase(0, start == std::string::npos ? text.size() : start);
  return text;
}

std::string CExtFun::rtrim(std::string& text) {
  size_t last = text.find_last_not_of(' ');
  text.erase(last == std::string::npos ? 0 : last + 1);
  return text;
}

std::string CExtFun::trim(std::string& text) {
  rtrim(text);
  return ltrim(text);
}

// ---- Numbers and number texts ----

std::string CExtFun::intToStr(int value) { return std::to_string(value); }

std::string CExtFun::lngToStr(long value) { return std::to_string(value); }

std::string CExtFun::llngToStr(long long value) { return std::to_string(value); }

std::string CExtFun::dblToStr(double value) {
  // Whole numbers below 2^53 print as their integer digits, the locale's radix and six zeros,
  // as "%f" prints them; the formatter costs ten times more. NaN fails the comparison.
  if (std::fabs(value) < 9007199254740992.0 && value == std::trunc(value)) {
    const char* radix = nl_langinfo(RADIXCHAR);
    const size_t radixLength = std::strlen(radix);
    char digits[20];
    char* p = digits + sizeof(digits);
    // Digits come out least significant first and are written backward from the buffer's end; 2^53
    // has 16 digits, so 20 bytes suffice. 42.0 gives "42", the radix and six zeros, "42.000000"
    // where the radix is a point.
    for (uint64_t whole = static_cast<uint64_t>(std::fabs(value));;) {
      *--p = static_cast<char>('0' + whole % 10);
      whole /= 10;
      if (whole == 0) break;
    }
    const size_t count = static_cast<size_t>(digits + sizeof(digits) - p);
    std::string text;
    text.reserve(1 + count + radixLength + 6);
    // signbit rather than value < 0 keeps the minus of -0.0, as "%f" prints "-0.000000".
    if (std::signbit(value)) text += '-';
    text.append(p, count);
    text.append(radix, radixLength);
    text.append(6, '0');
    return text;
  }
  char text[400];  // "%f" of the largest double has 316 characters
  std::snprintf(text, sizeof(text), "%f", value);
  return text;
}

std::string CExtFun::formatDoubleString(const std::string& text) {
  char out[25];
  // A text strtod cannot read gives 0, printed "0.00"; "1.5" gives "1.50".
  std::snprintf(out, sizeof(out), "%.2f", std::strtod(text.c_str(), nullptr));
  return out;
}

std::string CExtFun::getFormatId(int value, int width) {
  std::string text = std::to_string(value);
  // Zeros go on the left up to width: (7, 3) gives "007", while (1234, 3) stays "1234".
  if (static_cast<int>(text.size()) < width) text.insert(0, width - text.size(), '0');
  return text;
}

int CExtFun::getPriceInt(std::string text) {
  std::string digits;
  for (char c : text) {
    // Backslashes and commas are dropped, then parsing stops at the first non-digit: "1,280 yen"
    // and a backslash before "1,280" both give 1280.
    if (c != '\\' && c != ',') digits += c;
  }
  return LeadingInt(digits.c_str());
}

double CExtFun::round(double value, double step) {
  if (step == 0) return value;
  // Adding half a step and truncating rounds a positive value to the nearest multiple: round(2.37,
  // 0.1) takes 24.2 to 24 and returns about 2.4. A zero step returns value unchanged.
  double quotient = value / step + 0.5;
  // Truncate in 64 bits; beyond that range a double has no fraction left to drop.
  if (quotient > -9.2e18 && quotient < 9.2e18) {
    return static_cast<double>(static_cast<int64_t>(quotient)) * step;
  }
  return std::trunc(quotient) * step;
}

long long CExtFun::pow(int base, int exponent) {
  // Unsigned so that an overflowing power wraps instead of being undefined.
  uint64_t result = 1;
  // The int64_t cast sign-extends base first, so wrapping arithmetic still yields the signed power
  // when it fits: pow(-2, 3) ends as -8. A zero or negative exponent returns 1.
  for (int i = 0; i < exponent; i++) result *= static_cast<uint64_t>(static_cast<int64_t>(base));
  return static_cast<long long>(result);
}

long CExtFun::atol_h(const char* text) {
  if (text == nullptr) return 0;
  uint64_t sum = 0;
  uint64_t weight = 1;
  // Digits are weighed from the last character back by powers of 16; a non-hex character counts as
  // 0 but still takes its place, so "ff" gives 255 and "1G" gives 16.
  for (size_t k = std::strlen(text); k > 0; k--) {
    sum += static_cast<uint64_t>(ctoi_h(text[k - 1])) * weight;
    weight *= 16;
  }
  return static_cast<long>(sum);
}

int CExtFun::ctoi_h(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return 0;
}

char CExtFun::itoc_h(int value) {
  if (value >= 10 && value <= 15) return static_cast<char>('A' + value - 10);
  // Values 0..9 give their digit; other values outside 10..15 give the first character of their
  // decimal text.
  return std::to_string(value)[0];
}

std::string CExtFun::ctoa_h(unsigned char c) {
  char text[3];
  std::snprintf(text, sizeof(text), "%02X", c);
  return text;
}

int CExtFun::atoc_h(const char* text) {
  if (text == nullptr || std::strlen(text) != 2) return 0;
  return ctoi_h(text[0]) * 16 + ctoi_h(text[1]);
}

char* CExtFun::_strrev_ex(char* text) {
  if (text == nullptr) return text;
  size_t n = std::strlen(text);
  for (size_t i = 0; i < n / 2; i++) {
    char c = text[i];
    text[i] = text[n - 1 - i];
    text[n - 1 - i] = c;
  }
  return text;
}

char* CExtFun::_itoa_ex(int value, char* buffer, int radix) {
  if (radix < 2 || radix > 36) {
    buffer[0] = '\0';
    return buffer;
  }
  // The magnitude in unsigned arithmetic, so INT_MIN has one too.
  unsigned int rest = value < 0 ? 0u - static_cast<unsigned int>(value)
                                : static_cast<unsigned int>(value);
  // Digits are collected least significant first and reversed at the end; no sign is written, so
  // -255 in radix 16 gives "ff". In radix 2 the buffer needs 33 bytes.
  size_t n = 0;
  do {
    unsigned int digit = rest % radix;
    buffer[n++] = radix == 16 ? "0123456789abcdef"[digit] : static_cast<char>('0' + digit);
    rest /= radix;
  } while (rest != 0);
  buffer[n] = '\0';
  return _strrev_ex(buffer);
}

std::string CExtFun::getYMD(std::string text) {
  static const std::string kYear = "\xE5\xB9\xB4", kMonth = "\xE6\x9C\x88", kDay = "\xE6\x97\xA5";
  // The three markers must appear in the order kYear, kMonth, kDay, or the text comes back whole;
  // "A" kYear "B" kMonth "C" kDay "rest" gives "A/B/C", dropping what follows kDay.
  size_t year = text.find(kYear);
  if (year == std::string::npos) return text;
  size_t month = text.find(kMonth, year + kYear.size());
  if (month == std::string::npos) return text;
  size_t day = text.find(kDay, month + kMonth.size());
  if (day == std::string::npos) return text;
  size_t month_at = year + kYear.size();
  size_t day_at = month + kMonth.size();
  return text.substr(0, year) + "/" + text.substr(month_at, month - month_at) + "/" +
         text.substr(day_at, day - day_at);
}

// ---- Paths and files ----

std::string CExtFun::GetCurrentPath(bool parent) {
  char buffer[4096];
  ssize_t n = readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
  if (n <= 0) return std::string();
  buffer[n] = '\0';
  std::string path = buffer;

  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return path;
  // For an executable at "/a/b/c" the result is "/a/b/", or "/a/" with parent; one directly under
  // the root gives "/" as its parent.
  if (!parent) return path.substr(0, slash + 1);
  path.erase(slash);
  slash = path.rfind('/');
  if (slash == std::string::npos) return "/";
  return path.substr(0, slash + 1);
}

std::string CExtFun::joinAbsolutePath(const char* base, const char* path) {
  // base gets no separator added, so it should end in one: ("/a/", "b") gives "/a/b", and ("/a/",
  // "/c") gives "/c".
  std::string joined = base ? base : "";
  if (path == nullptr || path[0] == '\0') return joined;
  if (isAbsolutePath(path)) return path;
  if (path[0] == '.' && path[1] == '\0') return joined;
  // Only "./" is dropped: ".data/" and "../x" are names of their own.
  if (path[0] == '.' && path[1] == '/') return joined + (path + 2);
  return joined + path;
}

bool CExtFun::isAbsolutePath(const char* path) {
  if (path == nullptr || path[0] == '\0') return false;
  if (path[0] == '/' || path[0] == '\\') return true;
  // path[0] is not NUL here, so path[1] exists, and path[2] is read only after path[1] matched
  // ':'; "C:/x" and "C:\x" count as absolute.
  return path[1] == ':' && (path[2] == '/' || path[2] == '\\');
}

std::string CExtFun::getFileName(std::string path) {
  size_t pos = path.rfind('/');
  // The backslash is searched only when no '/' exists at all, so "a\b/c" gives "c".
  if (pos == std::string::npos) pos = path.rfind('\\');
  if (pos == std::string::npos) return path;
  return path.substr(pos + 1);
}

std::string CExtFun::getPath(const char* path) {
  std::string text = path ? path : "";
  size_t pos = text.rfind('/');
  if (pos == std::string::npos) pos = text.rfind('\\');
  if (pos == std::string::npos) return std::string();
  return text.substr(0, pos + 1);
}

std::string CExtFun::getFileNameWithoutExt(std::string path) {
  size_t pos = path.rfind('.');
  if (pos == std::string::npos) return path;
  return path.substr(0, pos);
}

std::string CExtFun::getFileExt(std::string path) {
  size_t pos = path.rfind('.');
  if (pos == std::string::npos) return std::string();
  std::string ext = path.substr(pos + 1);
  // A dot inside a directory name, as in "a.d/file", gives no extension.
  if (ext.find_first_of("/\\") != std::string::npos) return std::string();
  return ext;
}

// ---- Character sets ----

bool CExtFun::isGB2312(char a, char b) { return InRange(U(a), 0xA1, 0xF7) && InRange(U(b), 0xA1, 0xFE); }

bool CExtFun::isGBK(char a, char b) {
  return InRange(U(a), 0x81, 0xFE) && (InRange(U(b), 0x80, 0xFE) || InRange(U(b), 0x40, 0x7E));
}

bool CExtFun::isBIG5(char a, char b) {
  return InRange(U(a), 0xA1, 0xF9) && (InRange(U(b), 0xA1, 0xFE) || InRange(U(b), 0x40, 0x7E));
}

bool CExtFun::isSjis(char a, char b) {
  return (InRange(U(a), 0x81, 0x9F) || InRange(U(a), 0xE0, 0xFC)) &&
         (InRange(U(b), 0x80, 0xFC) || InRange(U(b), 0x40, 0x7E));
}

bool CExtFun::isEuc(char a, char b) { return InRange(U(a), 0xA1, 0xFE) && InRange(U(b), 0xA1, 0xFE); }

bool CExtFun::isUtf8(const char* text, int i, int length) {
  if (text == nullptr || i < 0 || i >= length) return false;
  unsigned char c = U(text[i]);
  // The lead byte fixes how many continuation bytes follow, from 1 for 0xC0..0xE0 up to 5 for
  // 0xFD; only room for them is checked, not their values, so a two-byte lead at i = 3 needs a
  // length of at least 5.
  int n;
  if (InRange(c, 0xC0, 0xE0)) {
    n = 1;
  } else if (InRange(c, 0xE1, 0xF0)) {
    n = 2;
  } else if (InRange(c, 0xF1, 0xF8)) {
    n = 3;
  } else if (InRange(c, 0xF9, 0xFC)) {
    n = 4;
  } else if (c == 0xFD) {
    n = 5;
  } else {
    return false;
  }
  return i + n <= length;
}

int CExtFun::utf8_getCharType(char c) {
  // Types: 0 digit, 1 ASCII letter, 2 any other byte 1..127, 3 NUL and every byte from 0x80.
  if (c >= '0' && c <= '9') return 0;
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) return 1;
  if (InRange(U(c), 1, 127)) return 2;
  return 3;
}

int CExtFun::sjis_getCharType(char c) {
  int type = utf8_getCharType(c);
  if (type != 3) return type;
  // High bytes 0xA0..0xDF stay type 3 and take no second byte in SplitKeys; every other high byte
  // becomes 4, which SplitKeys joins to the byte after it.
  return InRange(U(c), 0xA0, 0xDF) ? 3 : 4;
}

int CExtFun::getCharset(int language, const char* text) {
  if (text == nullptr) return -1;
  int length = static_cast<int>(std::strlen(text));
  // An empty text reads its terminator as text[0], which fails 1..127 and gives -1.
  if (length <= 1) return InRange(U(text[0]), 1, 127) ? 0 : -1;
  bool last_ascii = U(text[length - 1]) < 0x80;

  if (language != 0 && language != 1) {
    for (int i = 0; i < length - 1; i++) {
      // For any language other than 0 or 1 the whole text is searched and the first UTF-8 lead
      // returns 4; without one the last byte decides between 0 and -1.
      if (InRange(U(text[i]), 0xC0, 0xFD) && isUtf8(text, i, length)) return 4;
    }
    return last_ascii ? 0 : -1;
  }

  // For languages 0 and 1 only the first non-ASCII byte and the one after it decide; the rest of
  // the text is not looked at.
  int i = 0;
  while (i < length - 1 && U(text[i]) < 0x80) i++;
  if (i == length - 1) return last_ascii ? 0 : -1;
  unsigned char c = U(text[i]);
  unsigned char d = U(text[i + 1]);
  if (InRange(c, 0xC0, 0xFD) && isUtf8(text, i, length)) return 4;
  if (language == 1) {
    // The Shift-JIS test runs before the EUC range test, so a pair fitting both, such as 0xE0
    // 0xA1, returns 1.
    if (isSjis(text[i], text[i + 1])) return 1;
    if (InRange(c, 0xA1, 0xFE) && InRange(d, 0xA1, 0xFE)) return 2;
    return -1;
  }
  return (InRange(c, 0xA1, 0xF7) && InRange(d, 0xA1, 0xFE)) ? 3 : -1;
}

// ---- System ----

std::string CExtFun::getLastError() {
  // errno is read first, before any call can change it. This strerror_r is the variant returning a
  // pointer that may be a fixed text rather than message, so the returned pointer is used.
  int error = errno;
  char message[256];
  const char* text = strerror_r(error, message, sizeof(message));
  return "[" + std::to_string(error) + "] " + text;
}

bool CExtFun::isForegroundTerminal(int fd) {
  if (!isatty(fd)) return false;
  // -1 (ENOTTY) when the terminal is not this session's.
  const pid_t foreground = tcgetpgrp(fd);
  return foreground != -1 && foreground == getpgrp();
}

bool CExtFun::kbhit() {
  // Without a terminal there is no key to wait for; touching the flags of a shared pipe or
  // file would also change them for the process at its other end. A job in the background
  // that changed the terminal's modes would be stopped by it, and its keys are the shell's.
  // Asked each time: a job moves between foreground and background.
  if (!isForegroundTerminal(STDIN_FILENO)) return false;
  RawStdin raw;
  if (!raw.ok()) return false;
  int flags = fcntl(STDIN_FILENO, F_GETFL, 0);
  // With O_NONBLOCK the read returns EOF at once when no byte is waiting instead of blocking.
  fcntl(STDIN_FILENO, F_SETFL, flags | O_NONBLOCK);
  int c = std::getchar();
  fcntl(STDIN_FILENO, F_SETFL, flags);
  // clearerr resets the EOF or error flag stdio keeps on the stream, so later reads try again.
  if (c == EOF) {
    std::clearerr(stdin);
    return false;
  }
  // The byte is pushed back for the next read, such as getch, to return; raw mode ends when raw
  // goes out of scope.
  std::ungetc(c, stdin);
  return true;
}

int CExtFun::getch() {
  if (!isForegroundTerminal(STDIN_FILENO)) return -1;
  RawStdin raw;
  if (!raw.ok()) return -1;
  // Blocks for one byte with echo off; -1 stands for no foreground terminal, a failed mode change
  // or end of input.
  int c = std::getchar();
  if (c == EOF) {
    std::clearerr(stdin);
    return -1;
  }
  return c;
}

long CExtFun::getPageSize() {
  long size = sysconf(_SC_PAGESIZE);
  return size > 0 ? size : 0;
}

std::string CExtFun::getUuid() {
  uuid_t uuid;
  char text[37];
  uuid_generate(uuid);
  uuid_unparse(uuid, text);
  return text;
}

std::vector<unsigned char> CExtFun::base64_decode(const std::string& text) {
  std::vector<unsigned char> bytes;
  unsigned int group = 0;
  int count = 0;
  for (char c : text) {
    // strchr finds the terminator when asked for '\0', so a NUL byte is ruled out first.
    const char* at = c == '\0' ? nullptr : std::strchr(base64_chars, c);
    if (at == nullptr) break;  // "=" and every other character end the input
    group = (group << 6) | static_cast<unsigned int>(at - base64_chars);
    if (++count == 4) {
      bytes.push_back(static_cast<unsigned char>(group >> 16));
      bytes.push_back(static_cast<unsigned char>(group >> 8));
      bytes.push_back(static_cast<unsigned char>(group));
      group = 0;
      count = 0;
    }
  }
  // Leftovers: two characters carry 12 bits, whose top 8 are one byte; three carry 18 bits and
  // give two bytes, so "TWE" gives 77 and 97. A single leftover gives nothing.
  if (count == 2) {
    bytes.push_back(static_cast<unsigned char>(group >> 4));
  } else if (count == 3) {
    bytes.push_back(static_cast<unsigned char>(group >> 10));
    bytes.push_back(static_cast<unsigned char>(group >> 2));
  }
  return bytes;
}

// ---- Splitting ----

void CExtFun::splitLine(std::string& text, const char* separator, std::vector<std::string>& lines) {
  lines.clear();
  if (text.empty()) return;
  if (separator == nullptr || *separator == '\0') {
    lines.push_back(text);
    return;
  }
  size_t length = std::strlen(separator);
  size_t start = 0;
  for (;;) {
    size_t pos = text.find(separator, start);
    if (pos == std::string::npos) {
      // Each separator ends a piece, so a text ending in one ends with an empty line: "a\nb\n"
      // split at "\n" gives "a", "b", "".
      lines.push_back(text.substr(start));
      return;
    }
    lines.push_back(text.substr(start, pos - start));
    start = pos + length;
  }
}

void CExtFun::splitLine(const char* text, const char* separator, std::vector<std::string>& lines) {
  std::string copy = text ? text : "";
  splitLine(copy, separator, lines);
}

void CExtFun::splitStr(std::string& text, const char* separators, std::vector<std::string>& fields,
                       bool trim) {
  fields.clear();
  if (text.empty()) return;
  if (separators == nullptr || *separators == '\0') {
    fields.push_back(text);
    if (trim) CExtFun::trim(fields.back());
    return;
  }
  size_t start = 0;
  for (;;) {
    // separators is a set of single characters, and neighbouring ones give empty fields: "a,,b"
    // with "," gives "a", "", "b".
    size_t pos = text.find_first_of(separators, start);
    std::string field = text.substr(start, pos == std::string::npos ? std::string::npos : pos - start);
    if (trim) CExtFun::trim(field);
    fields.push_back(field);
    if (pos == std::string::npos) return;
    start = pos + 1;
  }
}

void CExtFun::splitStr(const char* text, const char* separators, std::vector<std::string>& fields,
                       bool trim) {
  std::string copy = text ? text : "";
  splitStr(copy, separators, fields, trim);
}

void CExtFun::utf8_splitKey(std::string text, std::vector<std::string>& keys) {
  SplitKeys(text, false, keys);
}

void CExtFun::sjis_splitKey(std::string text, std::vector<std::string>& keys) {
  SplitKeys(text, true, keys);
}

// ---- Folders ----

namespace {

// Pieces the C library's compiler makes of an extended expression, roughly: an interval repeats
// its atom (a group with all it holds) up to its larger bound. Saturates above limit.
size_t expandedSize(const char* pattern, size_t length, size_t limit) {
  // Multiplies, but answers limit + 1 once the product would pass limit, checked by division
  // before any multiplication can overflow.
  auto capped = [limit](size_t a, size_t b) { return b != 0 && a > (limit + 1) / b ? limit + 1 : std::min(a * b, limit + 1); };
  std::vector<size_t> group(1, 0);  // size so far of each open group, outermost first
  size_t last = 0;                  // size of the atom an interval would repeat
  for (size_t i = 0; i < length; ++i) {
    const char c = pattern[i];
    if (c == '(') {
      group.push_back(0);
      last = 0;
    } else if (c == ')' && group.size() > 1) {
      // A closing parenthesis makes the group one atom of its contents plus one, which is added to
      // the enclosing group.
      last = group.back() + 1;
      group.pop_back();
      group.back() = std::min(group.back() + last, limit + 1);
    } else if (c == '{' && last > 0 && i + 1 < length && isdigit(static_cast<unsigned char>(pattern[i + 1]))) {
      char* end = nullptr;
      size_t times = strtoul(pattern + i + 1, &end, 10);
      if (*end == ',') {
        const bool bounded = isdigit(static_cast<unsigned char>(end[1])) != 0;
        // An open upper bound as in {2,} counts as one copy more than the lower, here 3; an
        // interval not closed by '}' right after its numbers makes the pattern too large.
        const size_t upper = bounded ? strtoul(end + 1, &end, 10) : times + 1;
        if (!bounded) ++end;
        times = std::max(times, upper);
      }
      if (*end != '}') return limit + 1;
      times = std::max<size_t>(times, 1);
      // The atom is already counted once, so times - 1 more copies are added, and last grows so a
      // following interval multiplies again: "(a{10}){10}" gives 10 inside, 11 as a group and 110
      // in all.
      group.back() = std::min(group.back() + capped(last, times - 1), limit + 1);
      last = capped(last, times);
      i = static_cast<size_t>(end - pattern);
    } else if (c == '|') {
      ++group.back();
      last = 0;
    } else {
      if (c == '\\' && i + 1 < length) {
        ++i;
      } else if (c == '[') {
        // A bracket expression is one atom; "]" first, and classes like [:alpha:], stay inside.
        size_t j = i + 1;
        if (j < length && pattern[j] == '^') ++j;
        if (j < length && pattern[j] == ']') ++j;
        while (j < length && pattern[j] != ']') {
          // A class like [:alpha:] jumps to its own closing ":]", so its ']' does not end the
          // bracket.
          if (pattern[j] == '[' && j + 1 < length && strchr(":=.", pattern[j + 1]) != nullptr) {
            const char* close = strstr(pattern + j + 2, (std::string(1, pattern[j + 1]) + "]").c_str());
            j = close != nullptr ? static_cast<size_t>(close - pattern) + 2 : length;
          } else {
            ++j;
          }
        }
        i = j;
      }
      ++group.back();
      last = 1;
    }
    if (group.back() > limit) return limit + 1;
  }
  size_t total = 0;
  for (size_t size : group) total = std::min(total + size, limit + 1);
  return total;
}

}  // namespace

bool CExtFun::isPlainExtendedRegex(const char* pattern) {
  // strnlen reads at most one byte past the limit, so an overlong pattern is turned away without
  // scanning it all.
  const size_t length = strnlen(pattern, kMaxListPattern + 1);
  if (length > kMaxListPattern) return false;
  // The matcher's back-references recurse without bound; an escaped backslash is no such thing.
  for (size_t i = 0; i + 1 < length; ++i) {
    if (pattern[i] != '\\') continue;
    // "\1" to "\9" reject the pattern, while in "\\1" the skip after the backslash pair leaves the
    // '1' a literal.
    if (pattern[i + 1] >= '1' && pattern[i + 1] <= '9') return false;
    ++i;
  }
  // Nested intervals make the compiler build their product, gigabytes from a few characters.
  return expandedSize(pattern, length, kMaxListPatternSize) <= kMaxListPatternSize;
}

int CExtFun::getAllFileOfDir(const char* directory, const char* pattern,
                             std::vector<std::string>& names) {
  // Opened by path, never by chdir: the working directory belongs to every thread.
  DIR* dir = directory ? opendir(directory) : nullptr;
  if (dir == nullptr) return -1;
  // names is cleared only after the directory opens; a failed open returns -1 with names
  // untouched.
  names.clear();

  bool take_all = pattern == nullptr || *pattern == '\0' || std::strcmp(pattern, "*") == 0;
  regex_t re;
  // A pattern that fails the size checks or regcomp yields zero names, not -1.
  bool compiled = !take_all && isPlainExtendedRegex(pattern) && regcomp(&re, pattern, REG_EXTENDED | REG_NOSUB) == 0;
  if (take_all || compiled) {
    while (dirent* entry = readdir(dir)) {
      if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
      // The expression may match anywhere in the name, and names arrive in readdir order.
      if (take_all || regexec(&re, entry->d_name, 0, nullptr, 0) == 0) names.push_back(entry->d_name);
    }
  }
  if (compiled) regfree(&re);
  closedir(dir);
  return static_cast<int>(names.size());
}

int CExtFun::mkdir2(const char* path) {
  struct stat info;
  // lstat succeeds for anything at path, a file or a symbolic link even to nothing, and that
  // returns 1; otherwise mkdir returns 0 or -1 and creates a single level.
  if (lstat(path, &info) == 0) return 1;
  return mkdir(path, 0755);
}

// ---- Network interfaces ----

int CExtFun::getIfList(std::vector<std::string>& names) {
  int fd = socket(AF_INET, SOCK_DGRAM, 0);
  // names is appended to, never cleared, and its total size is returned, also when the socket
  // fails.
  if (fd < 0) return static_cast<int>(names.size());
  ifreq entries[20];
  ifconf conf;
  std::memset(entries, 0, sizeof(entries));
  conf.ifc_len = sizeof(entries);
  conf.ifc_req = entries;
  if (ioctl(fd, SIOCGIFCONF, &conf) == 0) {
    // On return ifc_len holds the bytes filled, so dividing by sizeof(ifreq) gives the entries; at
    // most 20 are read.
    int count = conf.ifc_len / static_cast<int>(sizeof(ifreq));
    for (int i = 0; i < count && i < 20; i++) {
      names.emplace_back(entries[i].ifr_name, strnlen(entries[i].ifr_name, IFNAMSIZ));
    }
  }
  close(fd);
  return static_cast<int>(names.size());
}

int CExtFun::getIpAddr(const char* interface, std::string& address, std::string& netmask) {
  if (interface == nullptr) return -1;
  int fd = socket(AF_INET, SOCK_DGRAM, 0);
  if (fd < 0) return -1;

  int result = 0;
  char text[INET_ADDRSTRLEN];
  ifreq request;
  std::memset(&request, 0, sizeof(request));
  // At most 15 characters are copied, and the memset leaves the sixteenth byte zero as the
  // terminator.
  std::strncpy(request.ifr_name, interface, 15);
  if (ioctl(fd, SIOCGIFADDR, &request) == 0) {
    const sockaddr_in* in = reinterpret_cast<const sockaddr_in*>(&request.ifr_addr);
    if (inet_ntop(AF_INET, &in->sin_addr, text, sizeof(text))) address = text;
  } else {
    result = -1;
  }
  // ifr_addr and ifr_netmask share storage in the request, so the address is cleared before the
  // mask is asked for. Either failure gives -1, though the other output may still have been set.
  std::memset(&request.ifr_addr, 0, sizeof(request.ifr_addr));
  if (ioctl(fd, SIOCGIFNETMASK, &request) == 0) {
    const sockaddr_in* in = reinterpret_cast<const sockaddr_in*>(&request.ifr_netmask);
    if (inet_ntop(AF_INET, &in->sin_addr, text, sizeof(text))) netmask = text;
  } else {
    result = -1;
  }
  close(fd);
  return result;
}

int CExtFun::getMaskCidr(const char* netmask) {
  std::vector<std::string> parts;
  splitStr(netmask, ".", parts, false);
  int bits = 0;
  for (const std::string& part : parts) {
    long value = std::strtol(part.c_str(), nullptr, 10);
    // Counts k = 1..8 while value + 2^k <= 256, written so that no sum can overflow.
    for (int k = 1; k <= 8 && value <= 256 - (1L << k); k++) bits++;
  }
  return bits;
}

// ---- Sets and random numbers ----

void CExtFun::intersection(std::vector<std::string>& texts, std::set<int>& allowed,
                           std::set<int>& out) {
  out.clear();
  for (const std::string& text : texts) {
    // strtol reads a non-number as 0, and the set keeps each value once: "3", "3", "x" against {0,
    // 3} give {0, 3}.
    int value = static_cast<int>(std::strtol(text.c_str(), nullptr, 10));
    if (allowed.count(value)) out.insert(value);
  }
}

unsigned long CExtFun::getRand(unsigned long low, unsigned long high) {
  // Created once, on the first call, with a fixed seed: every run draws the same sequence.
  static std::mt19937_64 mt64(std::mt19937_64::default_seed);
  static_assert(sizeof(unsigned long) == 8, "draws are 64-bit");
  unsigned long span = high - low;
  // A span of ULONG_MAX covers all 2^64 values, where span + 1 would wrap to 0, so the draw is
  // used as it is.
  if (span == ULONG_MAX) return mt64() + low;
  unsigned long range = span + 1;
  unsigned long scale = ULONG_MAX / range;
  // limit is the largest multiple of range not above ULONG_MAX; draws at or above it are thrown
  // away, so each result has exactly scale draws behind it: low 1, high 6 gives draw / scale in
  // 0..5, plus 1.
  unsigned long limit = range * scale;
  unsigned long draw;
  do {
    draw = mt64();
  } while (draw >= limit);
  return draw / scale + low;
}
