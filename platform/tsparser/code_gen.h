// Turns the syntax tree into the stack machine's code and symbol table, checking the rules on
// names, calls, break and return on the way (in source order, stopping at the first error), and
// notes the source line of the code it emits.
#ifndef QUILLMAR_PLATFORM_TSPARSER_CODE_GEN_H_
#define QUILLMAR_PLATFORM_TSPARSER_CODE_GEN_H_

#include <deque>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "program.h"
#include "syntax_tree.h"

class CodeGen {
 public:
  CodeGen() = default;
  CodeGen(const CodeGen&) = delete;
  CodeGen& operator=(const CodeGen&) = delete;

  // Compiles the tree's top-level items; throws SyntaxError at the first error.
  Program generate(const Tree& tree);

  // True for the built-ins that give no value.
  static bool isNoValueBuiltin(const std::string& name);

 private:
  enum class Role : uint8_t { None, Variable, Callee };
  // Code of one piece (the main code or a function body) with its line starts.
  struct Code {
    std::deque<CodeItem> items;
    std::vector<LineStart> lines;
  };
  // Makes the code emitted while it lives carry the node's line.
  class AtLine {
   public:
    AtLine(CodeGen& g, const Node& n) : g_(g), saved_(g.line_) { g.line_ = n.line; }
    ~AtLine() { g_.line_ = saved_; }
    AtLine(const AtLine&) = delete;
    AtLine& operator=(const AtLine&) = delete;

   private:
    CodeGen& g_;
    int saved_;
  };

  void genFunction(const Node& fn, Code& out);
  void genStatement(NodeId id);
  void genValue(NodeId id);
  void genExpr(NodeId id);
  void genCall(const Node& call);
  void genIf(const Node& s);
  void genWhile(const Node& s);
  void genFor(const Node& s);

  const Node& node(NodeId id) const { return tree_->node(id); }
  NodeId kid(const Node& n, size_t i) const { return tree_->kid(n, i); }
  const std::string& text(uint32_t id) const { return tree_->text(id); }
  bool isNoValueCall(const Node& e) const;

  void emit(Inst instruction);
  void operand(uint32_t symbol) { out_->items.push_back(static_cast<CodeItem>(symbol)); }
  size_t emitJump();
  void patchJump(size_t at, long offset);
  void endPiece() { emit(Inst::Stop); }

  // The symbol of the name, checking and recording what the name is used as.
  uint32_t useName(const std::string& name, Role role, const Node& at);
  uint32_t symbol(const std::string& name);
  uint32_t numberSymbol(const std::string& spelling);
  uint32_t countSymbol(long n);
  [[noreturn]] void fail(const Node& at, const std::string& message) const;

  const Tree* tree_ = nullptr;
  // The symbols made so far in order of first use, their indexes by name, and what each name
  // has been used as.
  std::vector<ProgramSymbol> symbols_;
  std::unordered_map<std::string, uint32_t> symbolIndex_;
  std::vector<Role> roles_;
  // The functions the script defines, and those compiled so far.
  std::set<std::string> defined_;
  std::set<std::string> generated_;
  // Where code goes now, and the context of the statement being compiled.
  Code* out_ = nullptr;
  int line_ = 0;
  bool inFunction_ = false;
  int loopDepth_ = 0;
};

#endif  // QUILLMAR_PLATFORM_TSPARSER_CODE_GEN_H_
