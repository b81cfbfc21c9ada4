// Character-set conversion between Shift-JIS, EUC-JP, GB2312, UTF-8, UTF-16 and wide
// strings. Everything goes through iconv or a hand UTF-8 coder: the process locale is
// never read or changed, so conversions are safe from any thread.
#ifndef QUILLMAR_COMMON_ENCODE_H_
#define QUILLMAR_COMMON_ENCODE_H_

#include <cstddef>

// Every result is a new buffer from malloc/calloc that the caller releases with free();
// a null input, a failed allocation or an unknown character set gives null.
class CEncode {
 public:
  CEncode() = delete;

  // Converts the NUL-terminated text from one iconv set to another; stops silently at
  // the first invalid or incomplete sequence. *len gets the bytes up to the first NUL.
  static char* convert(const char* from, const char* to, const char* text, size_t* len);
  // The fixed pairs of convert: EUC-JP to Shift-JIS, GB2312 to UTF-8 and back.
  static char* euc_to_sjis(const char* text, size_t* len);
  static char* gb2312_to_utf8(const char* text, size_t* len);
  static char* utf8_to_gb2312(const char* text, size_t* len);

  // Wide string to Shift-JIS; a leading byte-order mark is skipped and a character
  // without a Shift-JIS form becomes one blank. *len gets the bytes written.
  static char* utf16be_to_sjis(const wchar_t* w, size_t* len);
  // Shift-JIS to a wide string, stopping at an invalid sequence. *len gets four times
  // the input's byte length.
  static wchar_t* sjis_to_utf16be(const char* s, size_t* len);

  // Wide string to UTF-8 by the low 16 bits of each character. *len gets the bytes.
  static char* utf16be_to_utf8(const wchar_t* w, size_t* len);
  // Encodes n characters into out (NUL-terminated) or, with countOnly, only counts;
  // returns the bytes of the encoding without the NUL.
  static size_t utf16be_to_utf8_sub(char* out, const wchar_t* w, size_t n, bool countOnly);
  // Shift-JIS to UTF-8 through a wide string. *len gets the bytes.
  static char* sjis_to_utf8(const char* s, size_t* len);

  // UTF-8 to a wide string of 16-bit units, byte-swapped unless hostOrder is set.
  // *len gets the characters.
  static wchar_t* utf8_to_utf16be(const char* s, size_t* len, bool hostOrder);
  // Decodes n bytes into out (NUL-terminated) or, with countOnly, only counts; a
  // sequence cut short by the end of the input is dropped. Returns the characters.
  static size_t utf8_to_utf16be_sub(wchar_t* out, const char* s, size_t n, bool countOnly,
                                    bool hostOrder);
  // UTF-8 to Shift-JIS through a wide string. *len gets the bytes.
  static char* utf8_to_sjis(const char* s, size_t* len);

  // Byte text in the named set to a wide string. *len gets the characters.
  static wchar_t* sjis_to_utf16(const char* text, size_t* len);
  static wchar_t* euc_to_utf16(const char* text, size_t* len);
  static wchar_t* gb2312_to_utf16(const char* text, size_t* len);
  static wchar_t* utf8_to_utf16(const char* text, size_t* len);
  // Wide string to a byte text in the named set. *len gets the bytes up to the first NUL.
  static char* utf16_to_sjis(wchar_t* w, size_t* len);
  static char* utf16_to_gb2312(wchar_t* w, size_t* len);
  static char* utf16_to_utf8(wchar_t* w, size_t* len);

  // Wide string to UTF-8 text, and back.
  static char* w2c(const wchar_t* w);
  static wchar_t* c2w(const char* s);
  // Bytes of the wide string (with one wchar_t per UTF-8 character, no terminator)
  // that the UTF-8 text s decodes to.
  static size_t get_wchar_size(const char* s);

  // Reserved conversions; always null.
  static wchar_t* ch_to_wch(const char* s);
  static char* wch_to_ch(wchar_t* w);
};

#endif  // QUILLMAR_COMMON_ENCODE_H_
