// Turns the syntax tree into the stack machine's code and symbol table, checking the rules on
// names, calls, break and return on the way (in source order, stopping at the first error).
#ifndef QUILLMAR_PLATFORM_TSPARSER_CODE_GEN_H_
#define QUILLMAR_PLATFORM_TSPARSER_CODE_GEN_H_

#include <map>
#include <set>
#include <string>
#include <vector>

#include "program.h"
#include "syntax_tree.h"

class CodeGen {
 public:
  CodeGen() = default;
  CodeGen(const CodeGen&) = delete;
  CodeGen& operator=(const CodeGen&) = delete;

  // Compiles the top-level items; throws SyntaxError at the first error.
  Program generate(const std::vector<NodePtr>& items);

  // True for the built-ins that give no value.
  static bool isNoValueBuiltin(const std::string& name);

 private:
  enum class Role { Variable, Callee };
  using Code = std::vector<CodeItem>;

  void genFunction(const Node& fn, Code& out);
  void genStatement(const Node& s);
  void genValue(const Node& e);
  void genExpr(const Node& e);
  void genCall(const Node& call);
  void genIf(const Node& s);
  void genWhile(const Node& s);
  void genFor(const Node& s);

  void emit(const char* instruction);
  void operand(const std::string& symbol);
  size_t emitJump();
  void patchJump(size_t at, long offset);
  void endPiece() { emit(".stop"); }

  void useName(const std::string& name, Role role, const Node& at);
  const std::string& symbol(const std::string& name);
  const std::string& numberSymbol(const std::string& spelling);
  std::string countSymbol(long n);
  [[noreturn]] void fail(const Node& at, const std::string& message) const;

  // The symbols made so far, by name, in order of first use.
  std::vector<ProgramSymbol> symbols_;
  std::map<std::string, size_t> symbolIndex_;
  // What each name has been used as, and the functions the script defines.
  std::map<std::string, Role> roles_;
  std::set<std::string> defined_;
  std::set<std::string> generated_;
  // Where code goes now, and the context of the statement being compiled.
  Code* out_ = nullptr;
  bool inFunction_ = false;
  int loopDepth_ = 0;
};

#endif  // QUILLMAR_PLATFORM_TSPARSER_CODE_GEN_H_
