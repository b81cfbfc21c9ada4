// A lexical token of the trade-script language.
#ifndef QUILLMAR_PLATFORM_TSPARSER_TOKEN_H_
#define QUILLMAR_PLATFORM_TSPARSER_TOKEN_H_

#include <cstdint>
#include <string>

enum class Tok : uint8_t {
  End, Name, Number, Text,
  KwFunction, KwIf, KwElse, KwWhile, KwFor, KwBreak, KwReturn,
  LParen, RParen, LBrace, RBrace, LBracket, RBracket, Comma, Semicolon, Dot,
  Assign, AddEq, SubEq, MulEq, DivEq, ModEq,
  Plus, Minus, Star, Slash, Percent, Caret, Bang,
  Lt, Le, Gt, Ge, EqEq, NotEq, AndAnd, OrOr, PlusPlus, MinusMinus,
};

struct Token {
  Tok kind = Tok::End;
  std::string text;  // name or keyword, number spelling, decoded text, operator spelling
  int line = 1;
  int column = 1;
};

#endif  // QUILLMAR_PLATFORM_TSPARSER_TOKEN_H_
