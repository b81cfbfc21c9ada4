// Recursive-descent parser of the trade-script language with precedence climbing for the binary
// levels. Fills a flat syntax tree whose items are the top-level functions and statements in
// source order.
#ifndef QUILLMAR_PLATFORM_TSPARSER_PARSER_H_
#define QUILLMAR_PLATFORM_TSPARSER_PARSER_H_

#include <vector>

#include "lexer.h"
#include "syntax_tree.h"

class Parser {
 public:
  static constexpr int kMaxNesting = 200;

  // Parses from the lexer into the tree; both must outlive the parser.
  Parser(Lexer& lexer, Tree& tree);
  Parser(const Parser&) = delete;
  Parser& operator=(const Parser&) = delete;

  // The whole script into the tree's items; throws SyntaxError at the first error.
  void parseScript();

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

  NodeId parseFunction();
  NodeId parseStatement();
  NodeId parseBlock();
  NodeId parseExpression();
  NodeId parseBinary(int level);
  NodeId parseUnary();
  NodeId parsePower();
  NodeId parsePostfix();
  NodeId parsePrimary();

  // A node's kids are kept on a stack while they are parsed (kids of kids come and go above
  // them); close makes the node of those kept since the mark and takes them off.
  size_t mark() const { return kept_.size(); }
  void keep(NodeId id) { kept_.push_back(id); }
  NodeId close(NodeKind kind, const Token& at, size_t from);
  // A node with the text of the token as its name and no kids.
  NodeId named(NodeKind kind, const Token& at, const Token& name);

  // Token source with one token of look-ahead.
  Lexer& lexer_;
  Tree& tree_;
  Token cur_;
  Token peek_;
  // Current nesting of statements and expressions.
  int depth_ = 0;
  // Kids and binary operators not yet in a node.
  std::vector<NodeId> kept_;
  std::vector<Tok> keptOps_;
};

#endif  // QUILLMAR_PLATFORM_TSPARSER_PARSER_H_
