// Lexer of the trade-script language.
#include "lexer.h"

#include <cstdio>
#include <cstring>

#include "syntax_error.h"

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }
// Only ASCII letters, digits and '_' form names. Any other byte falls through to lexOperator,
// which reports it.
bool isNameStart(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool isNameChar(char c) { return isNameStart(c) || isDigit(c); }

struct Keyword {
  const char* text;
  Tok kind;
};
// Keywords are looked up only after the whole name is read, so "iffy" stays a name.
const Keyword kKeywords[] = {
    {"function", Tok::KwFunction}, {"if", Tok::KwIf},       {"else", Tok::KwElse},
    {"while", Tok::KwWhile},       {"for", Tok::KwFor},     {"break", Tok::KwBreak},
    {"return", Tok::KwReturn},
};

// Operators, the longer spelling of a shared prefix first.
struct Operator {
  const char* text;
  Tok kind;
};
// lexOperator takes the first entry that matches. For example, "<=" must come before "<", or
// "a<=b" would lex as '<' then '='.
const Operator kOperators[] = {
    {"+=", Tok::AddEq},    {"-=", Tok::SubEq},      {"*=", Tok::MulEq},  {"/=", Tok::DivEq},
    {"%=", Tok::ModEq},    {"++", Tok::PlusPlus},   {"--", Tok::MinusMinus},
    {"<=", Tok::Le},       {">=", Tok::Ge},         {"==", Tok::EqEq},   {"!=", Tok::NotEq},
    {"&&", Tok::AndAnd},   {"||", Tok::OrOr},
    {"(", Tok::LParen},    {")", Tok::RParen},      {"{", Tok::LBrace},  {"}", Tok::RBrace},
    {"[", Tok::LBracket},  {"]", Tok::RBracket},    {",", Tok::Comma},   {";", Tok::Semicolon},
    {".", Tok::Dot},       {"=", Tok::Assign},      {"+", Tok::Plus},    {"-", Tok::Minus},
    {"*", Tok::Star},      {"/", Tok::Slash},       {"%", Tok::Percent}, {"^", Tok::Caret},
    {"!", Tok::Bang},      {"<", Tok::Lt},          {">", Tok::Gt},
};

}  // namespace

Lexer::Lexer(const char* begin, const char* end) : begin_(begin), end_(end), p_(begin) {}

void Lexer::checkInput() const {
  // 8u << 20 is 8 MiB. The size is checked before the NUL scan, so an oversized input is never
  // scanned.
  if (static_cast<size_t>(end_ - begin_) > kMaxInput) fail(1, 1, "input larger than 8 MiB");
  int line = 1, column = 1;
  // The column counts bytes, so a multi-byte character advances it by several.
  for (const char* q = begin_; q < end_; ++q) {
    if (*q == '\0') fail(line, column, "NUL byte in input");
    if (*q == '\n') {
      ++line;
      column = 1;
    } else {
      ++column;
    }
  }
}

void Lexer::fail(int line, int column, const std::string& message) const {
  throw SyntaxError{line, column, message};
}

void Lexer::advance() {
  // Callers check p_ < end_ first, because advance reads *p_ unguarded.
  if (*p_ == '\n') {
    ++line_;
    column_ = 1;
  } else {
    ++column_;
  }
  ++p_;
}

void Lexer::skipBlanksAndComments() {
  while (p_ < end_) {
    char c = *p_;
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      advance();
    } else if (c == '/' && p_ + 1 < end_ && p_[1] == '/') {
      while (p_ < end_ && *p_ != '\n') advance();
    } else if (c == '/' && p_ + 1 < end_ && p_[1] == '*') {
      int line = line_, column = column_;
      advance();
      advance();
      while (p_ < end_ && !(*p_ == '*' && p_ + 1 < end_ && p_[1] == '/')) advance();
      if (p_ >= end_) fail(line, column, "unterminated comment");
      advance();
      advance();
    } else {
      return;
    }
  }
}

Token Lexer::next() {
  skipBlanksAndComments();
  Token t;
  t.line = line_;
  t.column = column_;
  // At the end of input the token keeps its default kind, positioned just past the last blank.
  if (p_ >= end_) return t;
  char c = *p_;
  if (isDigit(c)) return lexNumber(t);
  if (c == '"') return lexText(t);
  if (isNameStart(c)) return lexName(t);
  return lexOperator(t);
}

Token Lexer::lexNumber(Token t) {
  const char* start = p_;
  while (p_ < end_ && isDigit(*p_)) advance();
  // A dot is taken only when a digit follows. So "1." lexes as 1 and leaves the dot, which
  // parsePostfix reports as "expected a digit after '.'".
  if (p_ + 1 < end_ && *p_ == '.' && isDigit(p_[1])) {
    advance();
    while (p_ < end_ && isDigit(*p_)) advance();
  }
  // The exponent is consumed only when digits follow, after an optional sign. "2e+5" is one
  // number, while "2e" lexes as 2 followed by the name e.
  if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
    const char* q = p_ + 1;
    if (q < end_ && (*q == '+' || *q == '-')) ++q;
    if (q < end_ && isDigit(*q)) {
      while (p_ < q) advance();
      while (p_ < end_ && isDigit(*p_)) advance();
    }
  }
  t.kind = Tok::Number;
  // The token keeps the spelling, not the numeric value.
  t.text.assign(start, p_);
  return t;
}

Token Lexer::lexText(Token t) {
  advance();  // opening quote
  for (;;) {
    // Text cannot span lines. The error points at the opening quote.
    if (p_ >= end_ || *p_ == '\n' || *p_ == '\r') fail(t.line, t.column, "unterminated text");
    char c = *p_;
    if (c == '"') {
      advance();
      break;
    }
    if (c == '\\') {
      // An escape error is reported at the backslash. At end of input, e becomes '\0' and hits the
      // default case.
      int line = line_, column = column_;
      advance();
      char e = p_ < end_ ? *p_ : '\0';
      switch (e) {
        case '"': t.text += '"'; break;
        case '\\': t.text += '\\'; break;
        case 'n': t.text += '\n'; break;
        case 't': t.text += '\t'; break;
        case 'r': t.text += '\r'; break;
        default: fail(line, column, "unknown escape in text");
      }
      advance();
      continue;
    }
    t.text += c;
    advance();
  }
  t.kind = Tok::Text;
  return t;
}

Token Lexer::lexName(Token t) {
  const char* start = p_;
  while (p_ < end_ && isNameChar(*p_)) advance();
  // The length is checked after the whole name is read, and the error points at the name's start.
  if (static_cast<size_t>(p_ - start) > kMaxName) fail(t.line, t.column, "name longer than 255 bytes");
  t.text.assign(start, p_);
  t.kind = Tok::Name;
  for (const Keyword& k : kKeywords) {
    if (t.text == k.text) t.kind = k.kind;
  }
  return t;
}

Token Lexer::lexOperator(Token t) {
  for (const Operator& op : kOperators) {
    size_t n = strlen(op.text);
    // Checking the remaining length first keeps memcmp from reading past end_.
    if (static_cast<size_t>(end_ - p_) >= n && memcmp(p_, op.text, n) == 0) {
      for (size_t i = 0; i < n; ++i) advance();
      t.kind = op.kind;
      t.text = op.text;
      return t;
    }
  }
  // The byte is cast to unsigned so that bytes above 127 print as two hex digits. Printable ASCII
  // other than space is quoted as a character.
  unsigned char c = static_cast<unsigned char>(*p_);
  char buf[48];
  if (c > 32 && c < 127) {
    snprintf(buf, sizeof buf, "unexpected character '%c'", c);
  } else {
    snprintf(buf, sizeof buf, "unexpected byte 0x%02X", c);
  }
  fail(t.line, t.column, buf);
}
