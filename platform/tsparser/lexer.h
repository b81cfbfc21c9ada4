// Splits a trade-script source into tokens, longest match first.
#ifndef QUILLMAR_PLATFORM_TSPARSER_LEXER_H_
#define QUILLMAR_PLATFORM_TSPARSER_LEXER_H_

#include <cstddef>

#include "token.h"

class Lexer {
 public:
  static constexpr size_t kMaxInput = 8u << 20;
  static constexpr size_t kMaxName = 255;

  // Reads [begin, end); the bytes must outlive the lexer.
  Lexer(const char* begin, const char* end);
  Lexer(const Lexer&) = delete;
  Lexer& operator=(const Lexer&) = delete;

  // Throws SyntaxError when the input is over kMaxInput bytes or holds a NUL.
  void checkInput() const;
  // The next token; Tok::End at the end of input. Throws SyntaxError on a lexical error.
  Token next();

 private:
  void skipBlanksAndComments();
  void advance();
  [[noreturn]] void fail(int line, int column, const std::string& message) const;
  Token lexNumber(Token t);
  Token lexText(Token t);
  Token lexName(Token t);
  Token lexOperator(Token t);

  // Input and the reading position with its line and column.
  const char* begin_;
  const char* end_;
  const char* p_;
  int line_ = 1;
  int column_ = 1;
};

#endif  // QUILLMAR_PLATFORM_TSPARSER_LEXER_H_
