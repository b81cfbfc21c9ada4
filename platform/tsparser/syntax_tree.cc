// The flat syntax tree.
#include "syntax_tree.h"

// Each distinct text is stored once, and its id is its index in texts_: interning "x" a second
// time returns the id it got the first time.
uint32_t Tree::intern(const std::string& text) {
  auto it = textIds_.find(text);
  if (it != textIds_.end()) return it->second;
  uint32_t id = static_cast<uint32_t>(texts_.size());
  texts_.push_back(text);
  textIds_.emplace(text, id);
  return id;
}

// The kids are appended to kids_ with first marking where they start. extra is overwritten only
// for an operator chain, so the caller's extra (a Member's name id) survives otherwise.
NodeId Tree::add(const Node& n, const NodeId* kids, size_t count, const Tok* ops, size_t opCount) {
  Node stored = n;
  stored.first = static_cast<uint32_t>(kids_.size());
  stored.kidCount = static_cast<uint32_t>(count);
  kids_.insert(kids_.end(), kids, kids + count);
  if (opCount > 0) {
    stored.extra = static_cast<uint32_t>(ops_.size());
    ops_.insert(ops_.end(), ops, ops + opCount);
  }
  nodes_.push_back(stored);
  return static_cast<NodeId>(nodes_.size() - 1);
}
