// Recursive-descent parser of the trade-script language with precedence climbing for the binary
// levels. Gives the top-level items (functions and statements) in source order.
#ifndef QUILLMAR_PLATFORM_TSPARSER_PARSER_H_
#define QUILLMAR_PLATFORM_TSPARSER_PARSER_H_

#include <vector>

#include "lexer.h"
#include "syntax_tree.h"

class Parser {
 public:
  static constexpr int kMaxNesting = 200;

  explicit Parser(Lexer& lexer);
  Parser(const Parser&) = delete;
  Parser& operator=(const Parser&) = delete;

  // The whole script; throws SyntaxError at the first error.
  std::vector<NodePtr> parseScript();

 private:
  // Counts one level of nesting while it lives.
  class Nest {
   public:
    Nest(Parser& p, const Token& at);
    ~Nest() { --p_.depth_; }
    Nest(const Nest&) = delete;
    Nest& operator=(const Nest&) = delete;

   private:
    Parser& p_;
  };

  void shift();
  bool accept(Tok kind);
  void expect(Tok kind, const char* what);
  [[noreturn]] void fail(const Token& at, const std::string& message) const;

  NodePtr parseFunction();
  NodePtr parseStatement();
  NodePtr parseBlock();
  NodePtr parseExpression();
  NodePtr parseBinary(int level);
  NodePtr parseUnary();
  NodePtr parsePower();
  NodePtr parsePostfix();
  NodePtr parsePrimary();

  // Token source with one token of look-ahead.
  Lexer& lexer_;
  Token cur_;
  Token peek_;
  // Current nesting of statements and expressions.
  int depth_ = 0;
};

#endif  // QUILLMAR_PLATFORM_TSPARSER_PARSER_H_
