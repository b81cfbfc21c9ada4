// Character fields of the plain plugin records: fixed arrays holding NUL-terminated texts.
#ifndef QUILLMAR_CORE_RECORDS_PLAIN_TEXT_H_
#define QUILLMAR_CORE_RECORDS_PLAIN_TEXT_H_

#include <cstddef>
#include <cstring>
#include <string>

class CPlainText {
 public:
  CPlainText() = delete;

  // The field's text up to its first NUL, never past the end of the array.
  template <size_t N>
  static std::string read(const char (&field)[N]) {
    const void* nul = std::memchr(field, '\0', N);
    size_t len = nul != nullptr ? static_cast<size_t>(static_cast<const char*>(nul) - field) : N;
    return std::string(field, len);
  }

  // Copies at most N - 1 bytes of the text and ends it with a NUL; the rest of the array is
  // zero-filled so no stale bytes cross the boundary.
  template <size_t N>
  static void write(char (&field)[N], const std::string& text) {
    size_t len = text.size() < N - 1 ? text.size() : N - 1;
    std::memcpy(field, text.data(), len);
    std::memset(field + len, 0, N - len);
  }
};

#endif  // QUILLMAR_CORE_RECORDS_PLAIN_TEXT_H_
