// CExtFun: the small static helpers the whole daemon shares: texts, numbers, paths,
// character-set tests, console keys, splitting, folder listing, network interfaces and
// random numbers. Nothing here keeps state except the random engine of getRand.
#ifndef QUILLMAR_COMMON_EXT_FUN_H_
#define QUILLMAR_COMMON_EXT_FUN_H_

#include <set>
#include <string>
#include <vector>

// The standard Base64 alphabet; constant-initialised, so usable from any static initialiser.
extern const char base64_chars[];

class CExtFun {
 public:
  CExtFun() = default;
  virtual ~CExtFun() = default;
  CExtFun(const CExtFun&) = delete;
  CExtFun& operator=(const CExtFun&) = delete;

  // ---- Case and tests ----

  // Lower-cases A..Z in place; both bytes of a Shift-JIS or EUC pair stay as they are.
  static void toLower(std::string& text);
  // A lower-cased copy of a C text, by the same rule.
  static std::string toLower(const char* text);
  // True when the text is not empty and every byte lies in 1..126.
  static bool isAscii(const char* text);
  // True when the text is not empty and holds only digits and points, with an optional
  // leading minus sign.
  static bool isNumber(const char* text);
  // 0 when the pattern is empty, "*" or an extended regular expression found in the text;
  // -1 when it is not found or does not compile.
  static int match(const char* text, const char* pattern);

  // ---- Replacement and removal ----

  // Replaces every occurrence of `from` by `to` in place, never searching inserted text
  // again; true when something was replaced. An empty `from` replaces nothing.
  static bool replace(std::string& text, const std::string& from, const std::string& to);
  // The same with C texts.
  static bool replace(std::string& text, const char* from, const char* to);
  // A copy of the C text with every occurrence replaced.
  static std::string replace(const char* text, const char* from, const char* to);
  // Mode 0 removes every occurrence of `part`; mode 1 trims it from both ends, 2 from the
  // start only, 3 from the end only. False when nothing could be removed (see ext_fun.cc).
  static bool delStr(std::string& text, const std::string& part, int mode);
  // Mode 0 removes every CR and LF; otherwise trims "\r\n", else "\n", else "\r" by mode.
  static void delCrlf(std::string& text, int mode);
  // Trims or removes tabs by the rule of delStr.
  static void delTab(std::string& text, int mode);
  // Remove spaces (not tabs or line ends) at the start, end or both, in place; return a copy.
  static std::string ltrim(std::string& text);
  static std::string rtrim(std::string& text);
  static std::string trim(std::string& text);

  // ---- Numbers and number texts ----

  // "%d", "%ld", "%lld" and "%f" texts.
  static std::string intToStr(int value);
  static std::string lngToStr(long value);
  static std::string llngToStr(long long value);
  static std::string dblToStr(double value);
  // The leading real number of the text (0 when none) as "%.2f", at most 24 characters.
  static std::string formatDoubleString(const std::string& text);
  // The "%d" text of `value` with "0" put in front up to `width`; never cut.
  static std::string getFormatId(int value, int width);
  // The text without backslashes and commas, read as a decimal integer (0 when none).
  static int getPriceInt(std::string text);
  // value / step + 0.5 truncated toward zero, times step; the value itself for step 0.
  static double round(double value, double step);
  // base to the power exponent by repeated 64-bit multiplication; 1 for exponent below 1.
  static long long pow(int base, int exponent);
  // A hexadecimal text as a 64-bit number; non-digits count 0, wraps beyond 16 digits.
  static long atol_h(const char* text);
  // One hexadecimal digit's value; 0 for any other character.
  static int ctoi_h(char c);
  // 10..15 give 'A'..'F'; anything else the first character of its "%d" text.
  static char itoc_h(int value);
  // Two upper-case hexadecimal digits of the byte, high digit first.
  static std::string ctoa_h(unsigned char c);
  // A text of exactly two hexadecimal digits as a byte; 0 for any other length.
  static int atoc_h(const char* text);
  // Reverses the C text in place and returns it; null comes back unchanged.
  static char* _strrev_ex(char* text);
  // Writes the digits of |value| in `radix` (2..36) into `buffer`, without sign; radix 16
  // uses a..f, other radixes '0' + digit. An unsupported radix writes an empty text.
  static char* _itoa_ex(int value, char* buffer, int radix);
  // A date written with the CJK year, month and day markers as "Y/M/D"; unchanged when a
  // marker is missing.
  static std::string getYMD(std::string text);

  // ---- Paths and files ----

  // The executable's folder with a trailing "/", or its parent with `parent` set (the
  // program's base directory); empty when the executable's path cannot be read.
  static std::string GetCurrentPath(bool parent);
  // `path` resolved against `base` (which ends with "/"): absolute paths stay, a leading
  // "./" is dropped, an empty path or "." gives the base.
  static std::string joinAbsolutePath(const char* base, const char* path);
  // True for "/...", "\..." and "X:/..." or "X:\...".
  static bool isAbsolutePath(const char* path);
  // The part after the last "/", else after the last backslash, else the whole text.
  static std::string getFileName(std::string path);
  // The part up to and including the last "/" (else backslash); empty when neither.
  static std::string getPath(const char* path);
  // The text up to its last point; unchanged without a point.
  static std::string getFileNameWithoutExt(std::string path);
  // The part after the last point; empty without a point or when it holds a separator.
  static std::string getFileExt(std::string path);

  // ---- Character sets (bytes taken as unsigned) ----

  // Whether a and b form a two-byte character of the named encoding.
  static bool isGB2312(char a, char b);
  static bool isGBK(char a, char b);
  static bool isBIG5(char a, char b);
  static bool isSjis(char a, char b);
  static bool isEuc(char a, char b);
  // True when text[i] is a UTF-8 lead byte (0xC0..0xFD) whose sequence fits in `length`.
  static bool isUtf8(const char* text, int i, int length);
  // 0 digit, 1 ASCII letter, 2 other byte in 1..127, 3 byte 0 or from 0x80.
  static int utf8_getCharType(char c);
  // As utf8_getCharType, with 3 for half-width katakana 0xA0..0xDF and 4 for the rest.
  static int sjis_getCharType(char c);
  // Guesses a text's encoding: 0 ASCII, 1 Shift-JIS, 2 EUC-JP, 3 GB2312, 4 UTF-8, -1 none.
  // `language` 0 is Chinese, 1 Japanese, anything else tests UTF-8 only.
  static int getCharset(int language, const char* text);

  // ---- System ----

  // "[errno] message" for the current errno; call right after the failed call.
  static std::string getLastError();
  // True when fd is this process's controlling terminal and the process is in its foreground
  // process group: only then may it read the terminal or change its modes without being
  // stopped by it (or taking keys another program waits for).
  static bool isForegroundTerminal(int fd);
  // True when a key waits on standard input, the foreground's terminal (the key is kept for
  // getch); false at once when standard input is not that (a pipe, a file, a background job).
  static bool kbhit();
  // One key from standard input, the foreground's terminal, read without echo; -1 at the end
  // of input and at once when standard input is not that.
  static int getch();
  // The memory page size.
  static long getPageSize();
  // A new UUID in its 36-character canonical text.
  static std::string getUuid();
  // Decodes standard Base64 up to the first "=" or character outside the alphabet.
  static std::vector<unsigned char> base64_decode(const std::string& text);

  // ---- Splitting ----

  // Splits at every occurrence of the whole separator: n separators give n + 1 lines; an
  // empty text gives none, an empty separator the whole text.
  static void splitLine(std::string& text, const char* separator, std::vector<std::string>& lines);
  static void splitLine(const char* text, const char* separator, std::vector<std::string>& lines);
  // As splitLine, but any one character of `separators` ends a field; with `trim` set each
  // field loses its leading and trailing spaces.
  static void splitStr(std::string& text, const char* separators, std::vector<std::string>& fields,
                       bool trim);
  static void splitStr(const char* text, const char* separators, std::vector<std::string>& fields,
                       bool trim);
  // Search keys of a UTF-8 text: runs of one character type, punctuation runs cut at the
  // separator characters.
  static void utf8_splitKey(std::string text, std::vector<std::string>& keys);
  // The same for a Shift-JIS text; a double-byte character is never cut.
  static void sjis_splitKey(std::string text, std::vector<std::string>& keys);

  // ---- Folders ----

  // False for a pattern of more than kMaxListPattern characters, holding a back-reference (a
  // backslash and a digit 1 to 9), which POSIX extended expressions do not have and the C
  // library's matcher may recurse on until the stack overflows, or whose intervals repeat it
  // past kMaxListPatternSize pieces, which the C library's compiler would build one by one.
  static bool isPlainExtendedRegex(const char* pattern);
  static constexpr size_t kMaxListPattern = 256;
  static constexpr size_t kMaxListPatternSize = 20000;
  // Lists the entries of `directory` (without "." and "..") whose names match the extended
  // regular expression `pattern` ("" or "*" takes all; one that isPlainExtendedRegex refuses
  // matches nothing), without changing the working directory. The number listed; -1, list
  // unchanged, when the folder cannot be opened.
  static int getAllFileOfDir(const char* directory, const char* pattern,
                             std::vector<std::string>& names);
  // 1 when the path exists already; else mkdir with mode 0755: 0, or -1 with errno set.
  static int mkdir2(const char* path);

  // ---- Network interfaces ----

  // Appends the names of the interfaces with an IPv4 address (at most 20); the list's size.
  static int getIfList(std::vector<std::string>& names);
  // Sets the interface's IPv4 address and netmask in dotted notation. 0 when both were
  // read; -1 when a query failed (a failed query leaves its text unchanged).
  static int getIpAddr(const char* interface, std::string& address, std::string& netmask);
  // The number of host bits of a dotted netmask (8 for 255.255.255.0).
  static int getMaskCidr(const char* netmask);

  // ---- Sets and random numbers ----

  // Clears `out` and puts into it every number of `texts` that is in `allowed`.
  static void intersection(std::vector<std::string>& texts, std::set<int>& allowed,
                           std::set<int>& out);
  // A uniform integer in low..high, both included (low must not be above high), from one
  // process-wide fixed-seed 64-bit Mersenne Twister. Not synchronised: one thread at a time.
  static unsigned long getRand(unsigned long low, unsigned long high);
};

#endif  // QUILLMAR_COMMON_EXT_FUN_H_
