// Tests of the character-set converter.
#include "common/encode.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

// "あい" in each set, and "中文" in GB2312.
const char kUtf8Ai[] = "\xE3\x81\x82\xE3\x81\x84";
const char kSjisAi[] = "\x82\xA0\x82\xA2";
const char kEucAi[] = "\xA4\xA2\xA4\xA4";
const char kUtf8Zhongwen[] = "\xE4\xB8\xAD\xE6\x96\x87";
const char kGbZhongwen[] = "\xD6\xD0\xCE\xC4";

// Converter results are released with free(). The unique_ptr wrappers do this even when an ASSERT
// leaves a test early.
struct FreeDeleter {
  void operator()(void* p) const { free(p); }
};
using CText = std::unique_ptr<char, FreeDeleter>;
using WText = std::unique_ptr<wchar_t, FreeDeleter>;

// Each conversion must return a NUL-terminated buffer and set the length to its byte count without
// the NUL. Empty input still yields a non-null empty string with length 0, and converting UTF-8 to
// UTF-8 copies the text.
TEST(EncodeTest, ConvertBetweenSets) {
  struct Case {
    const char* from;
    const char* to;
    const char* in;
    const char* out;
  } cases[] = {
      {"UTF-8", "SHIFT-JIS", kUtf8Ai, kSjisAi}, {"SHIFT-JIS", "UTF-8", kSjisAi, kUtf8Ai},
      {"UTF-8", "EUC-JP", kUtf8Ai, kEucAi},     {"EUC-JP", "UTF-8", kEucAi, kUtf8Ai},
      {"UTF-8", "GB2312", kUtf8Zhongwen, kGbZhongwen},
      {"UTF-8", "UTF-8", "plain", "plain"},     {"UTF-8", "SHIFT-JIS", "", ""},
  };
  for (const Case& c : cases) {
    // The sentinel 99 shows whether the length was actually written.
    size_t len = 99;
    CText out(CEncode::convert(c.from, c.to, c.in, &len));
    ASSERT_NE(out, nullptr) << c.from << "->" << c.to;
    EXPECT_STREQ(out.get(), c.out) << c.from << "->" << c.to;
    EXPECT_EQ(len, strlen(c.out));
  }
}

TEST(EncodeTest, FixedPairs) {
  size_t len = 0;
  CText sjis(CEncode::euc_to_sjis(kEucAi, &len));
  ASSERT_NE(sjis, nullptr);
  EXPECT_STREQ(sjis.get(), kSjisAi);
  EXPECT_EQ(len, 4u);

  CText utf8(CEncode::gb2312_to_utf8(kGbZhongwen, &len));
  ASSERT_NE(utf8, nullptr);
  EXPECT_STREQ(utf8.get(), kUtf8Zhongwen);
  EXPECT_EQ(len, 6u);

  // The UTF-8 produced just above is fed back in, so the pair must round-trip to the original
  // GB2312 bytes.
  CText gb(CEncode::utf8_to_gb2312(utf8.get(), &len));
  ASSERT_NE(gb, nullptr);
  EXPECT_STREQ(gb.get(), kGbZhongwen);
  EXPECT_EQ(len, 4u);
}

TEST(EncodeTest, ConvertFailures) {
  size_t len = 0;
  // An unknown set on either side, or null input, gives null rather than an empty buffer.
  EXPECT_EQ(CEncode::convert("NO-SUCH-SET", "UTF-8", "abc", &len), nullptr);
  EXPECT_EQ(CEncode::convert("UTF-8", "NO-SUCH-SET", "abc", &len), nullptr);
  EXPECT_EQ(CEncode::convert("UTF-8", "SHIFT-JIS", nullptr, &len), nullptr);

  // An invalid sequence ends the conversion; what came before it stays.
  CText cut(CEncode::convert("UTF-8", "SHIFT-JIS", "ab\xFF" "cd", &len));
  ASSERT_NE(cut, nullptr);
  EXPECT_STREQ(cut.get(), "ab");
  EXPECT_EQ(len, 2u);
}

// Inputs straddle the one-, two- and three-byte output ranges, including both sides of the
// 0x07FF/0x0800 boundary. An empty input yields an empty, non-null result.
TEST(EncodeTest, HandEncoderToUtf8) {
  struct Case {
    wchar_t in[3];
    const char* out;
  } cases[] = {
      {{L'A', 0}, "A"},
      {{0x00E9, 0}, "\xC3\xA9"},
      {{0x3042, 0}, "\xE3\x81\x82"},
      {{0x07FF, 0x0800, 0}, "\xDF\xBF\xE0\xA0\x80"},
      {{0}, ""},
  };
  for (const Case& c : cases) {
    size_t len = 99;
    CText out(CEncode::utf16be_to_utf8(c.in, &len));
    ASSERT_NE(out, nullptr);
    EXPECT_STREQ(out.get(), c.out);
    EXPECT_EQ(len, strlen(c.out));
  }
  char buf[8];
  // The caller-supplied buffer has room for three bytes plus the NUL. Both flag values must report
  // 3 bytes, and the buffer is checked after the second call.
  EXPECT_EQ(CEncode::utf16be_to_utf8_sub(buf, L"\x3042", 1, true), 3u);
  EXPECT_EQ(CEncode::utf16be_to_utf8_sub(buf, L"\x3042", 1, false), 3u);
  EXPECT_STREQ(buf, "\xE3\x81\x82");
  EXPECT_EQ(CEncode::utf16be_to_utf8(nullptr, nullptr), nullptr);
}

TEST(EncodeTest, HandDecoderFromUtf8) {
  size_t len = 0;
  // With true, each wide unit holds the code point as is. The length counts units, not bytes, and
  // a terminating zero follows them.
  WText host(CEncode::utf8_to_utf16be("\xC3\xA9\xE3\x81\x82" "a", &len, true));
  ASSERT_NE(host, nullptr);
  EXPECT_EQ(len, 3u);
  EXPECT_EQ(host.get()[0], 0x00E9);
  EXPECT_EQ(host.get()[1], 0x3042);
  EXPECT_EQ(host.get()[2], L'a');
  EXPECT_EQ(host.get()[3], 0);

  // With false, the two bytes of each unit are swapped, so 0x00E9 is stored as 0xE900.
  WText swapped(CEncode::utf8_to_utf16be("\xC3\xA9\xE3\x81\x82", &len, false));
  ASSERT_NE(swapped, nullptr);
  EXPECT_EQ(len, 2u);
  EXPECT_EQ(swapped.get()[0], 0xE900);
  EXPECT_EQ(swapped.get()[1], 0x4230);

  WText empty(CEncode::utf8_to_utf16be("", &len, true));
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(len, 0u);
  EXPECT_EQ(empty.get()[0], 0);
  EXPECT_EQ(CEncode::utf8_to_utf16be(nullptr, &len, true), nullptr);
}

// A lead byte at the very end must not make the decoder read past the input.
TEST(EncodeTest, DecoderDropsSequenceCutShort) {
  // Each text ends inside a multibyte sequence. The copy is sized exactly, so any read beyond its
  // NUL leaves the allocation.
  for (const char* text : {"a\xE3", "a\xE3\x81", "a\xC3"}) {
    size_t n = strlen(text);
    std::unique_ptr<char[]> exact(new char[n + 1]);
    memcpy(exact.get(), text, n + 1);
    size_t len = 99;
    WText out(CEncode::utf8_to_utf16be(exact.get(), &len, true));
    ASSERT_NE(out, nullptr);
    // The unfinished sequence is dropped whole, leaving only the leading 'a'.
    EXPECT_EQ(len, 1u) << n;
    EXPECT_EQ(out.get()[0], L'a');
    EXPECT_EQ(out.get()[1], 0);
  }
}

TEST(EncodeTest, WideToShiftJis) {
  size_t len = 0;
  const wchar_t ai[] = {0x3042, 0x3044, 0};
  CText plain(CEncode::utf16be_to_sjis(ai, &len));
  ASSERT_NE(plain, nullptr);
  EXPECT_STREQ(plain.get(), kSjisAi);
  EXPECT_EQ(len, 4u);

  // Either byte-order mark is dropped; a character Shift-JIS lacks becomes a blank.
  const wchar_t bom[] = {0xFEFF, L'x', 0x3042, 0};
  const wchar_t reversed[] = {0xFFFE, L'x', 0};
  const wchar_t thai[] = {L'a', 0x0E01, L'b', 0};
  CText noBom(CEncode::utf16be_to_sjis(bom, &len));
  EXPECT_STREQ(noBom.get(), "x\x82\xA0");
  EXPECT_EQ(len, 3u);
  CText noReversed(CEncode::utf16be_to_sjis(reversed, &len));
  EXPECT_STREQ(noReversed.get(), "x");
  CText blank(CEncode::utf16be_to_sjis(thai, &len));
  EXPECT_STREQ(blank.get(), "a b");
  EXPECT_EQ(len, 3u);
  EXPECT_EQ(CEncode::utf16be_to_sjis(nullptr, &len), nullptr);
}

TEST(EncodeTest, ShiftJisRoundTrips) {
  size_t len = 0;
  // Plain ASCII fills the wide buffer to its last character, NUL included.
  WText ascii(CEncode::sjis_to_utf16be("abcd", &len));
  ASSERT_NE(ascii, nullptr);
  EXPECT_EQ(std::wstring(ascii.get()), L"abcd");
  // The length here is 16 rather than the four characters read, unlike the other converters'
  // counts.
  EXPECT_EQ(len, 16u);

  WText wide(CEncode::sjis_to_utf16be(kSjisAi, &len));
  ASSERT_NE(wide, nullptr);
  EXPECT_EQ(std::wstring(wide.get()), std::wstring(L"\x3042\x3044"));

  CText utf8(CEncode::sjis_to_utf8(kSjisAi, &len));
  ASSERT_NE(utf8, nullptr);
  EXPECT_STREQ(utf8.get(), kUtf8Ai);
  EXPECT_EQ(len, 6u);

  CText back(CEncode::utf8_to_sjis(utf8.get(), &len));
  ASSERT_NE(back, nullptr);
  EXPECT_STREQ(back.get(), kSjisAi);
  EXPECT_EQ(len, 4u);
}

TEST(EncodeTest, WideStringsThroughIconv) {
  struct Case {
    // The pointers pair each converter into wide text with its reverse, so every row is a round
    // trip. The character count must equal wcslen, and the byte count must equal strlen of the
    // original.
    wchar_t* (*toWide)(const char*, size_t*);
    char* (*fromWide)(wchar_t*, size_t*);
    const char* bytes;
  } cases[] = {
      {CEncode::sjis_to_utf16, CEncode::utf16_to_sjis, kSjisAi},
      {CEncode::gb2312_to_utf16, CEncode::utf16_to_gb2312, kGbZhongwen},
      {CEncode::utf8_to_utf16, CEncode::utf16_to_utf8, kUtf8Ai},
      {CEncode::utf8_to_utf16, CEncode::utf16_to_utf8, "abc"},
  };
  for (const Case& c : cases) {
    size_t chars = 0;
    WText wide(c.toWide(c.bytes, &chars));
    ASSERT_NE(wide, nullptr) << c.bytes;
    EXPECT_EQ(chars, wcslen(wide.get()));
    size_t bytes = 0;
    CText back(c.fromWide(wide.get(), &bytes));
    ASSERT_NE(back, nullptr);
    EXPECT_STREQ(back.get(), c.bytes);
    EXPECT_EQ(bytes, strlen(c.bytes));
  }
  size_t chars = 0;
  WText euc(CEncode::euc_to_utf16(kEucAi, &chars));
  ASSERT_NE(euc, nullptr);
  EXPECT_EQ(std::wstring(euc.get()), std::wstring(L"\x3042\x3044"));
  EXPECT_EQ(chars, 2u);
  // Null input gives null in both directions.
  EXPECT_EQ(CEncode::sjis_to_utf16(nullptr, &chars), nullptr);
  EXPECT_EQ(CEncode::utf16_to_utf8(nullptr, &chars), nullptr);
}

TEST(EncodeTest, WideAndMultibyteTexts) {
  // Mixed widths: a two-byte sequence followed by ASCII must not be cut short.
  for (const char* text : {"", "abc", "\xC3\xA9" "a", kUtf8Ai, "x\xF0\x9F\x98\x80y"}) {
    WText wide(CEncode::c2w(text));
    ASSERT_NE(wide, nullptr) << text;
    EXPECT_EQ(CEncode::get_wchar_size(text), wcslen(wide.get()) * sizeof(wchar_t)) << text;
    CText back(CEncode::w2c(wide.get()));
    ASSERT_NE(back, nullptr);
    EXPECT_STREQ(back.get(), text);
  }
  EXPECT_EQ(CEncode::get_wchar_size("\xC3\xA9" "a"), 2 * sizeof(wchar_t));
  EXPECT_EQ(CEncode::c2w(nullptr), nullptr);
  EXPECT_EQ(CEncode::w2c(nullptr), nullptr);
  // The test expects null from ch_to_wch even for plain text.
  EXPECT_EQ(CEncode::ch_to_wch("a"), nullptr);
  EXPECT_EQ(CEncode::wch_to_ch(nullptr), nullptr);
}

}  // namespace
