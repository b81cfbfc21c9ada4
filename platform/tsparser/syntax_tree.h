// The syntax tree of one trade script. Chains of one binary level and of element accesses are
// flat lists, so the tree is only as deep as the source nests.
#ifndef QUILLMAR_PLATFORM_TSPARSER_SYNTAX_TREE_H_
#define QUILLMAR_PLATFORM_TSPARSER_SYNTAX_TREE_H_

#include <memory>
#include <string>
#include <vector>

#include "token.h"

enum class NodeKind {
  // expressions
  Number, Text, Var, Call, Member, PostInc, PostDec, PreInc, PreDec, Array, Index, Negate, Not,
  Power, Binary, Assign,
  // statements
  Block, Empty, If, While, For, Break, Return, ExprStmt,
  // top level
  Function,
};

struct Node {
  NodeKind kind;
  int line = 0;
  int column = 0;
  // Number: spelling; Text: decoded text; Var, Call, Member, increments, Assign, Function: the
  // variable's or callee's name.
  std::string name;
  std::string member;       // Member: the member name
  Tok op = Tok::End;        // Assign: the assignment operator
  std::vector<Tok> ops;     // Binary: the operator between kids i and i+1
  std::vector<Token> params;  // Function: parameter names with their places
  // Call, Array: arguments or elements; Index: base, then the indexes in source order;
  // Negate, Not, ExprStmt, Assign: the operand; Power, Binary: the operands; Block, Function: the
  // statements; If: cond, then, else; While: cond, body; For: init, cond, step, body;
  // Return: the value. Optional parts are null.
  std::vector<std::unique_ptr<Node>> kids;

  Node(NodeKind k, const Token& at) : kind(k), line(at.line), column(at.column) {}
};

using NodePtr = std::unique_ptr<Node>;

#endif  // QUILLMAR_PLATFORM_TSPARSER_SYNTAX_TREE_H_
