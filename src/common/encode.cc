// Character-set conversion through iconv and a hand UTF-8 coder.
#include "common/encode.h"

#include <iconv.h>

#include <cstdlib>
#include <cstring>
#include <cwchar>

namespace {

// glibc's name for wchar_t in host order; independent of the locale.
const char kWide[] = "WCHAR_T";

// One iconv pass over in[0, inBytes) into out, which has room for outCap bytes.
// Stops silently at an invalid or incomplete sequence or a full buffer. Returns the
// bytes written, or -1 when the conversion cannot be opened.
long iconvOnce(const char* from, const char* to, const char* in, size_t inBytes, char* out,
               size_t outCap) {
  // iconv_open takes the target set first and the source second; each call opens and closes its
  // own descriptor, so no conversion state carries over between calls.
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return -1;
  char* src = const_cast<char*>(in);
  char* dst = out;
  size_t srcLeft = inBytes;
  size_t dstLeft = outCap;
  // The return value is not looked at: whether iconv stopped at a bad sequence, a full buffer or
  // the end, dstLeft is left at the point reached, so outCap - dstLeft is the bytes written; 5
  // bytes into a 12-byte buffer leave dstLeft 7.
  iconv(cd, &src, &srcLeft, &dst, &dstLeft);
  iconv_close(cd);
  return static_cast<long>(outCap - dstLeft);
}

// Byte text in `from` to a zeroed buffer of 4 x bytes + 1, NUL-terminated.
char* toBytes(const char* from, const char* to, const char* text, size_t* len) {
  if (text == nullptr) return nullptr;
  size_t n = strlen(text);
  // Four output bytes per input byte plus a NUL, all zeroed, so whatever iconv leaves unwritten
  // terminates the text: "abc" gets 13 bytes, of which iconv may fill 12.
  char* out = static_cast<char*>(calloc(4 * n + 1, 1));
  if (out == nullptr) return nullptr;
  // The last byte stays zero whatever iconv writes.
  if (iconvOnce(from, to, text, n, out, 4 * n) < 0) {
    free(out);
    return nullptr;
  }
  // The bytes before the first NUL, which is the output length unless the target set writes NUL
  // bytes of its own.
  if (len != nullptr) *len = strlen(out);
  return out;
}

// Byte text in `from` to a NUL-terminated wide string; *len gets its characters.
wchar_t* toWide(const char* from, const char* text, size_t* len) {
  if (text == nullptr) return nullptr;
  size_t n = strlen(text);
  // No set here takes less than one byte per character.
  wchar_t* out = static_cast<wchar_t*>(calloc(n + 1, sizeof(wchar_t)));
  if (out == nullptr) return nullptr;
  // The capacity covers n of the n + 1 slots, so out[n] keeps its zero even when every slot is
  // filled.
  if (iconvOnce(from, kWide, text, n, reinterpret_cast<char*>(out), n * sizeof(wchar_t)) < 0) {
    free(out);
    return nullptr;
  }
  if (len != nullptr) *len = wcslen(out);
  return out;
}

// Wide string to a NUL-terminated byte text in `to`; *len gets the bytes up to the NUL.
char* fromWide(const char* to, const wchar_t* w, size_t* len) {
  if (w == nullptr) return nullptr;
  size_t n = wcslen(w);
  char* out = static_cast<char*>(calloc(4 * n + 1, 1));
  if (out == nullptr) return nullptr;
  // The input length is in bytes, n characters of sizeof(wchar_t) each; up to four output bytes
  // per character fit before the final zero byte.
  if (iconvOnce(kWide, to, reinterpret_cast<const char*>(w), n * sizeof(wchar_t), out, 4 * n) <
      0) {
    free(out);
    return nullptr;
  }
  if (len != nullptr) *len = strlen(out);
  return out;
}

}  // namespace

char* CEncode::convert(const char* from, const char* to, const char* text, size_t* len) {
  if (from == nullptr || to == nullptr) return nullptr;
  return toBytes(from, to, text, len);
}

char* CEncode::euc_to_sjis(const char* text, size_t* len) {
  return convert("EUC-JP", "SHIFT-JIS", text, len);
}

char* CEncode::gb2312_to_utf8(const char* text, size_t* len) {
  return convert("GB2312", "UTF-8", text, len);
}

char* CEncode::utf8_to_gb2312(const char* text, size_t* len) {
  return convert("UTF-8", "GB2312", text, len);
}

char* CEncode::utf16be_to_sjis(const wchar_t* w, size_t* len) {
  if (w == nullptr) return nullptr;
  if (w[0] == 0xFEFF || w[0] == 0xFFFE) w++;
  size_t n = wcslen(w);
  char* out = static_cast<char*>(calloc(4 * (n + 1), 1));
  if (out == nullptr) return nullptr;
  iconv_t cd = iconv_open("SHIFT-JIS", kWide);
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    free(out);
    return nullptr;
  }
  size_t pos = 0;
  for (size_t i = 0; i < n; i++) {
    char buf[8];
    // Each wchar_t goes through iconv alone, so a character without a Shift-JIS form costs only
    // itself: if the middle one of three fails, out holds the first one's bytes, a blank and the
    // third one's bytes.
    char* src = reinterpret_cast<char*>(const_cast<wchar_t*>(&w[i]));
    char* dst = buf;
    size_t srcLeft = sizeof(wchar_t);
    size_t dstLeft = sizeof(buf);
    size_t rc = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
    size_t got = sizeof(buf) - dstLeft;
    // Kept only when iconv succeeded, consumed the whole wchar_t and wrote one or two bytes; with
    // at most two bytes per character, pos stays within the 4 * (n + 1) bytes allocated.
    if (rc != static_cast<size_t>(-1) && srcLeft == 0 && (got == 1 || got == 2)) {
      memcpy(out + pos, buf, got);
      pos += got;
    } else {
      out[pos++] = ' ';
    }
  }
  iconv_close(cd);
  out[pos] = '\0';
  if (len != nullptr) *len = pos;
  return out;
}

wchar_t* CEncode::sjis_to_utf16be(const char* s, size_t* len) {
  if (s == nullptr) return nullptr;
  size_t n = strlen(s);
  wchar_t* out = toWide("SHIFT-JIS", s, nullptr);
  // *len is 4 * n rather than the character count: a three-byte input gives 12.
  if (out != nullptr && len != nullptr) *len = 4 * n;
  return out;
}

size_t CEncode::utf16be_to_utf8_sub(char* out, const wchar_t* w, size_t n, bool countOnly) {
  size_t pos = 0;
  for (size_t i = 0; i < n; i++) {
    // Each unit is encoded on its own in one to three bytes: 0xE9 gives 0xC3 0xA9, and 0x3042
    // gives 0xE3 0x81 0x82.
    unsigned v = static_cast<unsigned>(w[i]) & 0xFFFF;
    if (v < 0x80) {
      if (!countOnly) out[pos] = static_cast<char>(v);
      pos += 1;
    } else if (v < 0x800) {
      if (!countOnly) {
        out[pos] = static_cast<char>(0xC0 | (v >> 6));
        out[pos + 1] = static_cast<char>(0x80 | (v & 0x3F));
      }
      pos += 2;
    } else {
      if (!countOnly) {
        out[pos] = static_cast<char>(0xE0 | (v >> 12));
        out[pos + 1] = static_cast<char>(0x80 | ((v >> 6) & 0x3F));
        out[pos + 2] = static_cast<char>(0x80 | (v & 0x3F));
      }
      pos += 3;
    }
  }
  // In counting mode out may be null, so even the NUL is skipped; the returned count never
  // includes it.
  if (!countOnly) out[pos] = '\0';
  return pos;
}

char* CEncode::utf16be_to_utf8(const wchar_t* w, size_t* len) {
  if (w == nullptr) return nullptr;
  size_t n = wcslen(w);
  // The counting pass sizes the buffer and the second pass fills it along the same branches, so
  // the two agree; the extra bytes leave room for the NUL.
  size_t bytes = utf16be_to_utf8_sub(nullptr, w, n, true);
  char* out = static_cast<char*>(calloc(bytes + 3, 1));
  if (out == nullptr) return nullptr;
  utf16be_to_utf8_sub(out, w, n, false);
  if (len != nullptr) *len = bytes;
  return out;
}

char* CEncode::sjis_to_utf8(const char* s, size_t* len) {
  // A null len keeps the 4 * n figure out; the wide string is freed once converted.
  wchar_t* w = sjis_to_utf16be(s, nullptr);
  if (w == nullptr) return nullptr;
  char* out = utf16be_to_utf8(w, len);
  free(w);
  return out;
}

size_t CEncode::utf8_to_utf16be_sub(wchar_t* out, const char* s, size_t n, bool countOnly,
                                    bool hostOrder) {
  const unsigned char* b = reinterpret_cast<const unsigned char*>(s);
  size_t count = 0;
  size_t i = 0;
  while (i < n) {
    unsigned v;
    // A byte below 0x80 is one character, a 110xxxxx lead starts two bytes, and every other byte
    // with the high bit set is read as the start of three.
    if (b[i] < 0x80) {
      v = b[i];
      i += 1;
    } else if ((b[i] & 0xE0) == 0xC0) {
      // A sequence cut off by the end stops decoding at the same byte in both passes, so the count
      // matches what the fill writes.
      if (n - i < 2) break;
      v = ((b[i] & 0x1F) << 6) | (b[i + 1] & 0x3F);
      i += 2;
    } else {
      if (n - i < 3) break;
      // Shifting the lead by 12 and masking to 16 bits keeps its low four bits: 0xE3 0x81 0x82
      // gives 0x3000 | 0x40 | 0x02 = 0x3042.
      v = ((b[i] << 12) & 0xFFFF) | ((b[i + 1] & 0x3F) << 6) | (b[i + 2] & 0x3F);
      i += 3;
    }
    if (!countOnly) {
      // Swaps the two bytes of the 16-bit unit: 0x3042 is stored as 0x4230.
      if (!hostOrder) v = ((v & 0xFF) << 8) | (v >> 8);
      out[count] = static_cast<wchar_t>(v);
    }
    count++;
  }
  if (!countOnly) out[count] = L'\0';
  return count;
}

wchar_t* CEncode::utf8_to_utf16be(const char* s, size_t* len, bool hostOrder) {
  if (s == nullptr) return nullptr;
  size_t n = strlen(s);
  size_t count = utf8_to_utf16be_sub(nullptr, s, n, true, hostOrder);
  wchar_t* out = static_cast<wchar_t*>(calloc(count + 1, sizeof(wchar_t)));
  if (out == nullptr) return nullptr;
  utf8_to_utf16be_sub(out, s, n, false, hostOrder);
  if (len != nullptr) *len = count;
  return out;
}

char* CEncode::utf8_to_sjis(const char* s, size_t* len) {
  // Host order, because utf16be_to_sjis hands each wchar_t to iconv as WCHAR_T.
  wchar_t* w = utf8_to_utf16be(s, nullptr, true);
  if (w == nullptr) return nullptr;
  char* out = utf16be_to_sjis(w, len);
  free(w);
  return out;
}

wchar_t* CEncode::sjis_to_utf16(const char* text, size_t* len) {
  return toWide("SHIFT-JIS", text, len);
}

wchar_t* CEncode::euc_to_utf16(const char* text, size_t* len) {
  return toWide("EUC-JP", text, len);
}

wchar_t* CEncode::gb2312_to_utf16(const char* text, size_t* len) {
  return toWide("GB2312", text, len);
}

wchar_t* CEncode::utf8_to_utf16(const char* text, size_t* len) {
  return toWide("UTF-8", text, len);
}

char* CEncode::utf16_to_sjis(wchar_t* w, size_t* len) { return fromWide("SHIFT-JIS", w, len); }

char* CEncode::utf16_to_gb2312(wchar_t* w, size_t* len) { return fromWide("GB2312", w, len); }

char* CEncode::utf16_to_utf8(wchar_t* w, size_t* len) { return fromWide("UTF-8", w, len); }

char* CEncode::w2c(const wchar_t* w) { return fromWide("UTF-8", w, nullptr); }

wchar_t* CEncode::c2w(const char* s) { return toWide("UTF-8", s, nullptr); }

size_t CEncode::get_wchar_size(const char* s) {
  if (s == nullptr) return 0;
  const unsigned char* b = reinterpret_cast<const unsigned char*>(s);
  size_t n = strlen(s);
  size_t chars = 0;
  size_t i = 0;
  // Sequences are counted by their lead byte and scaled by sizeof(wchar_t): the bytes 0x61 0xC3
  // 0xA9 are two characters, 8 bytes where wchar_t is four wide. A lead near the end may step i
  // past n, which also ends the loop.
  while (i < n) {
    // The lead byte tells the sequence length; a stray byte counts as one character.
    if (b[i] >= 0xF0 && b[i] < 0xF8) {
      i += 4;
    } else if (b[i] >= 0xE0 && b[i] < 0xF0) {
      i += 3;
    } else if (b[i] >= 0xC0 && b[i] < 0xE0) {
      i += 2;
    } else {
      i += 1;
    }
    chars++;
  }
  return chars * sizeof(wchar_t);
}

wchar_t* CEncode::ch_to_wch(const char*) { return nullptr; }

char* CEncode::wch_to_ch(wchar_t*) { return nullptr; }
