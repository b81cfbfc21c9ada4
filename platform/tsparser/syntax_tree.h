// The syntax tree of one trade script, held in flat tables: nodes, their kids' ids, the operators
// of binary chains and the texts (names, number spellings, decoded texts) each kept once. Chains
// of one binary level and of element accesses are flat lists, so the tree is only as deep as the
// source nests; a node costs a few dozen bytes whatever its kind, and the tables grow in chunks,
// never copying what they hold.
#ifndef QUILLMAR_PLATFORM_TSPARSER_SYNTAX_TREE_H_
#define QUILLMAR_PLATFORM_TSPARSER_SYNTAX_TREE_H_

#include <cstdint>
#include <deque>
#include <string>
#include <unordered_map>
#include <vector>

#include "token.h"

enum class NodeKind : uint8_t {
  // expressions
  Number, Text, Var, Call, Member, PostInc, PostDec, PreInc, PreDec, Array, Index, Negate, Not,
  Power, Binary, Assign,
  // statements; an expression statement is its expression's node
  Block, Empty, If, While, For, Break, Return,
  // top level
  Function,
};

using NodeId = uint32_t;
// An optional part that is absent.
constexpr NodeId kNoNode = UINT32_MAX;

struct Node {
  NodeKind kind;
  Tok op = Tok::End;  // Assign: the assignment operator
  int line = 0;
  int column = 0;
  // Number: spelling; Text: decoded text; Var, Call, Member, increments, Assign, Function: the
  // variable's or callee's name. An id of Tree::text.
  uint32_t name = 0;
  // Member: the member name's text id; Binary: the index of its first operator in Tree::op.
  uint32_t extra = 0;
  // The kids, kidCount ids from Tree::kid(first): Call, Array: arguments or elements; Index:
  // base, then the indexes in source order; Negate, Not, Assign: the operand; Power,
  // Binary: the operands; Block: the statements; Function: a Var per parameter, then the body;
  // If: cond, then, else; While: cond, body; For: init, cond, step, body; Return: the value.
  // Optional parts are kNoNode.
  uint32_t first = 0;
  uint32_t kidCount = 0;
};

class Tree {
 public:
  // Node 0 is the one empty statement every ";" stands for.
  Tree() { nodes_.push_back(Node{NodeKind::Empty}); }
  Tree(const Tree&) = delete;
  Tree& operator=(const Tree&) = delete;

  static constexpr NodeId kEmpty = 0;

  const Node& node(NodeId id) const { return nodes_[id]; }
  Node& node(NodeId id) { return nodes_[id]; }
  // Kid i of the node; kNoNode for an absent optional part.
  NodeId kid(const Node& n, size_t i) const { return kids_[n.first + i]; }
  // Operator i of a binary chain: the one between kids i and i+1.
  Tok op(const Node& n, size_t i) const { return ops_[n.extra + i]; }
  const std::string& text(uint32_t id) const { return texts_[id]; }

  // The id of the text, adding it once.
  uint32_t intern(const std::string& text);
  // Adds a node whose kids are the given ids (and, for a chain, whose operators are ops).
  NodeId add(const Node& n, const NodeId* kids, size_t count, const Tok* ops = nullptr,
             size_t opCount = 0);
  // The top-level items in source order.
  std::vector<NodeId> items;

 private:
  std::deque<Node> nodes_;
  std::deque<NodeId> kids_;
  std::deque<Tok> ops_;
  std::vector<std::string> texts_;
  std::unordered_map<std::string, uint32_t> textIds_;
};

#endif  // QUILLMAR_PLATFORM_TSPARSER_SYNTAX_TREE_H_
