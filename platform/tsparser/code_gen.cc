// Code generator of the trade-script language.
#include "code_gen.h"

#include <clocale>
#include <cstdlib>
#include <locale.h>

#include "syntax_error.h"

namespace {

// Built-ins without a result: a call of one is only a whole statement.
const char* const kNoValueBuiltins[] = {
    "_ChangeTradeSL",      "_CloseTradeById",    "_CloseTradesByInstr", "_Debug",
    "_LoadImplPlan",       "_OutPriceBar",       "_PopUnPriceBar",      "_Print",
    "_PushUnPriceBar",     "_SetTradeMethodName", "_SetTradeMethodPeriod", "_SetTrailMoveTsName",
    "_SetTrailStopName",   "_SetTrailStopPeriod", "_Warn",              "_WriteFile",
    "_SetTsContextAttr",   "_SetTsShareAttr",    "_ClearAllTsShareAttr", "_LoadTsContext",
    "_SetTsContext",       "_SaveTsContext",     "_SetTsContextTrail",
};

// Indexed by Inst.
const char* const kInstructionNames[] = {
    ".xpop",    ".valpush", ".varpush", ".whilecode", ".forcode", ".ifcode",  ".call",
    ".assign",  ".stop",    ".evalary", ".evalobj",   ".newary",  ".add",     ".sub",
    ".mul",     ".div",     ".mod",     ".power",     ".negate",  ".gt",      ".ge",
    ".lt",      ".le",      ".eq",      ".ne",        ".and",     ".or",      ".not",
    ".preinc",  ".predec",  ".postinc", ".postdec",   ".addeq",   ".subeq",   ".muleq",
    ".diveq",   ".modeq",   ".jump",    ".break",     ".ret",
};
// Adding an instruction to Inst without adding its name here stops the build; instructionName
// indexes this table by the enum value.
static_assert(sizeof kInstructionNames / sizeof kInstructionNames[0] == size_t(Inst::Count),
              "one name per instruction");

// Any token not listed gives Or, so only the operator tokens that Binary nodes carry may be passed
// here.
Inst binaryInstruction(Tok op) {
  switch (op) {
    case Tok::Plus: return Inst::Add;
    case Tok::Minus: return Inst::Sub;
    case Tok::Star: return Inst::Mul;
    case Tok::Slash: return Inst::Div;
    case Tok::Percent: return Inst::Mod;
    case Tok::Lt: return Inst::Lt;
    case Tok::Le: return Inst::Le;
    case Tok::Gt: return Inst::Gt;
    case Tok::Ge: return Inst::Ge;
    case Tok::EqEq: return Inst::Eq;
    case Tok::NotEq: return Inst::Ne;
    case Tok::AndAnd: return Inst::And;
    default: return Inst::Or;
  }
}

// Any token other than the five listed gives Modeq.
Inst assignInstruction(Tok op) {
  switch (op) {
    case Tok::Assign: return Inst::Assign;
    case Tok::AddEq: return Inst::Addeq;
    case Tok::SubEq: return Inst::Subeq;
    case Tok::MulEq: return Inst::Muleq;
    case Tok::DivEq: return Inst::Diveq;
    default: return Inst::Modeq;
  }
}

// Numbers are read in the C locale whatever the host process has set.
double readNumber(const std::string& spelling) {
  // The C locale object is created on the first call and kept, so "1.5" reads as 1.5 even when the
  // host has set a locale with a comma decimal point; the end pointer is ignored, so trailing
  // characters are dropped.
  static locale_t c = newlocale(LC_ALL_MASK, "C", nullptr);
  return strtod_l(spelling.c_str(), nullptr, c);
}

}  // namespace

// There is no range check: inst must be below Inst::Count.
const char* instructionName(Inst inst) { return kInstructionNames[static_cast<size_t>(inst)]; }

bool CodeGen::isNoValueBuiltin(const std::string& name) {
  for (const char* n : kNoValueBuiltins) {
    if (name == n) return true;
  }
  return false;
}

// A script function with a built-in's name takes precedence, so its calls are ordinary value
// calls; defined_ is complete before any code is generated, so this holds even for calls placed
// above the definition.
bool CodeGen::isNoValueCall(const Node& e) const {
  if (e.kind != NodeKind::Call) return false;
  const std::string& name = text(e.name);
  return isNoValueBuiltin(name) && !defined_.count(name);
}

// Generation stops at the first error, which carries the node's line and column.
void CodeGen::fail(const Node& at, const std::string& message) const {
  throw SyntaxError{at.line, at.column, message};
}

// The first pass collects every function name, so that calls can be checked against script
// functions. The second pass writes top-level statements into main and each function into its own
// Code. The bodies are then appended after main, and each symbol's entry is set to its start
// offset. For example, with a 30-item main, a 12-item first body gets entry 30 and a second body
// gets entry 42. Body line starts shift by entry; jump offsets are relative and need no change.
Program CodeGen::generate(const Tree& tree) {
  tree_ = &tree;
  for (NodeId item : tree.items) {
    if (node(item).kind == NodeKind::Function) defined_.insert(text(node(item).name));
  }
  Code main;
  std::vector<Code> bodies;
  std::vector<uint32_t> order;
  for (NodeId item : tree.items) {
    const Node& n = node(item);
    if (n.kind == NodeKind::Function) {
      bodies.emplace_back();
      genFunction(n, bodies.back());
      order.push_back(symbolIndex_.at(text(n.name)));
    } else {
      out_ = &main;
      genStatement(item);
    }
  }
  out_ = &main;
  endPiece();

  Program program;
  program.code = std::move(main.items);
  program.lines = std::move(main.lines);
  for (size_t i = 0; i < bodies.size(); ++i) {
    int32_t entry = static_cast<int32_t>(program.code.size());
    symbols_[order[i]].entry = entry;
    program.code.insert(program.code.end(), bodies[i].items.begin(), bodies[i].items.end());
    for (const LineStart& l : bodies[i].lines) program.lines.emplace_back(entry + l.first, l.second);
    // Swapping in an empty deque frees the body's items as soon as they have been copied.
    std::deque<CodeItem>().swap(bodies[i].items);
  }
  program.symbols = std::move(symbols_);
  return program;
}

// A second definition fails through generated_, and useName fails if the name was already used as
// a variable. The kids are the parameters followed by the body. Parameters are ordinary symbols,
// interned by name like any other variable.
void CodeGen::genFunction(const Node& fn, Code& out) {
  const std::string& name = text(fn.name);
  if (!generated_.insert(name).second) fail(fn, "function " + name + " defined twice");
  uint32_t index = useName(name, Role::Callee, fn);
  symbols_[index].type = 5;
  std::set<std::string> seen;
  std::vector<uint32_t> params;
  const size_t paramCount = fn.kidCount - 1;
  for (size_t i = 0; i < paramCount; ++i) {
    const Node& p = node(kid(fn, i));
    const std::string& param = text(p.name);
    if (!seen.insert(param).second) fail(p, "parameter " + param + " repeated");
    params.push_back(useName(param, Role::Variable, p));
  }
  symbols_[index].params = std::move(params);

  // loopDepth_ restarts at zero, so a break in the body must sit inside one of the body's own
  // loops; inFunction_ permits return with a value.
  out_ = &out;
  inFunction_ = true;
  loopDepth_ = 0;
  AtLine line(*this, fn);
  genStatement(kid(fn, paramCount));
  // Falling off the end of the body returns 0, the same as a bare return inside a function.
  emit(Inst::Valpush);
  operand(numberSymbol("0"));
  emit(Inst::Ret);
  inFunction_ = false;
}

void CodeGen::genStatement(NodeId id) {
  const Node& s = node(id);
  AtLine line(*this, s);
  switch (s.kind) {
    case NodeKind::Block:
      for (size_t i = 0; i < s.kidCount; ++i) genStatement(kid(s, i));
      return;
    case NodeKind::Empty:
      return;
    case NodeKind::If:
      genIf(s);
      return;
    case NodeKind::While:
      genWhile(s);
      return;
    case NodeKind::For:
      genFor(s);
      return;
    case NodeKind::Break:
      if (loopDepth_ == 0) fail(s, "break outside a loop");
      emit(Inst::Break);
      return;
    case NodeKind::Return:
      // A return with a value is only allowed in a function, and a bare one there pushes 0; a bare
      // return at top level emits only .ret.
      if (kid(s, 0) != kNoNode) {
        if (!inFunction_) fail(s, "return with a value outside a function");
        genValue(kid(s, 0));
      } else if (inFunction_) {
        emit(Inst::Valpush);
        operand(numberSymbol("0"));
      }
      emit(Inst::Ret);
      return;
    default:
      // An expression statement.
      if (s.kind > NodeKind::Assign) fail(s, "expected a statement");
      // A no-value built-in call pushes nothing, so it gets no .xpop; every other expression's
      // value is discarded by .xpop.
      if (isNoValueCall(s)) {
        genCall(s);
      } else {
        genExpr(id);
        emit(Inst::Xpop);
      }
      return;
  }
}

// Layout: .ifcode J(then) J(else) J(after) cond .stop then .stop [else .stop]
void CodeGen::genIf(const Node& s) {
  // p is the index of the first jump, and each jump takes 2 items. The then-offset counts from p,
  // the else-offset from p+2 and the after-offset from p+4, and the condition starts at p+6. With
  // a 3-item condition plus .stop, the then part starts at p+10, so its offset is 10; a missing
  // else gets offset 0.
  emit(Inst::Ifcode);
  size_t p = out_->items.size();
  size_t jThen = emitJump(), jElse = emitJump(), jAfter = emitJump();
  genValue(kid(s, 0));
  endPiece();
  patchJump(jThen, static_cast<long>(out_->items.size() - p));
  genStatement(kid(s, 1));
  endPiece();
  if (kid(s, 2) != kNoNode) {
    patchJump(jElse, static_cast<long>(out_->items.size() - (p + 2)));
    genStatement(kid(s, 2));
    endPiece();
  } else {
    patchJump(jElse, 0);
  }
  patchJump(jAfter, static_cast<long>(out_->items.size() - (p + 4)));
}

// Layout: .whilecode J(body) J(after) cond .stop body .stop
void CodeGen::genWhile(const Node& s) {
  // The body offset counts from p and the after-offset from p+2. loopDepth_ is raised only around
  // the body, so a break in the condition is an error.
  emit(Inst::Whilecode);
  size_t p = out_->items.size();
  size_t jBody = emitJump(), jAfter = emitJump();
  genValue(kid(s, 0));
  endPiece();
  patchJump(jBody, static_cast<long>(out_->items.size() - p));
  ++loopDepth_;
  genStatement(kid(s, 1));
  --loopDepth_;
  endPiece();
  patchJump(jAfter, static_cast<long>(out_->items.size() - (p + 2)));
}

// Layout: .forcode J(cond) J(step) J(body) J(after) init .stop cond .stop step .stop body .stop
void CodeGen::genFor(const Node& s) {
  // The four offsets count from p, p+2, p+4 and p+6, and the init starts at p+8. A missing init or
  // step becomes 0, and a missing condition becomes 1, so that loop runs until a break.
  emit(Inst::Forcode);
  size_t p = out_->items.size();
  size_t jCond = emitJump(), jStep = emitJump(), jBody = emitJump(), jAfter = emitJump();
  auto piece = [this](NodeId e, const char* omitted) {
    if (e != kNoNode) {
      genValue(e);
    } else {
      emit(Inst::Valpush);
      operand(numberSymbol(omitted));
    }
    endPiece();
  };
  piece(kid(s, 0), "0");
  patchJump(jCond, static_cast<long>(out_->items.size() - p));
  piece(kid(s, 1), "1");
  patchJump(jStep, static_cast<long>(out_->items.size() - (p + 2)));
  piece(kid(s, 2), "0");
  patchJump(jBody, static_cast<long>(out_->items.size() - (p + 4)));
  ++loopDepth_;
  genStatement(kid(s, 3));
  --loopDepth_;
  endPiece();
  patchJump(jAfter, static_cast<long>(out_->items.size() - (p + 6)));
}

// Used wherever a value is consumed (arguments, conditions, operands, returned values), so a
// no-value built-in there is an error.
void CodeGen::genValue(NodeId id) {
  const Node& e = node(id);
  if (isNoValueCall(e)) fail(e, text(e.name) + " gives no value");
  genExpr(id);
}

// Arguments are pushed left to right, then .call takes the callee's symbol and the argument count
// as a number symbol.
void CodeGen::genCall(const Node& call) {
  AtLine line(*this, call);
  uint32_t callee = useName(text(call.name), Role::Callee, call);
  for (size_t i = 0; i < call.kidCount; ++i) genValue(kid(call, i));
  emit(Inst::Call);
  operand(callee);
  operand(countSymbol(static_cast<long>(call.kidCount)));
}

void CodeGen::genExpr(NodeId id) {
  const Node& e = node(id);
  AtLine line(*this, e);
  switch (e.kind) {
    case NodeKind::Number:
      emit(Inst::Valpush);
      operand(numberSymbol(text(e.name)));
      return;
    case NodeKind::Text: {
      // The surrounding quotes keep the literal "abc" apart from a variable abc; equal literals
      // share one symbol, and its type and text are set only when it is created.
      std::string name = "\"" + text(e.name) + "\"";
      bool fresh = !symbolIndex_.count(name);
      uint32_t index = symbol(name);
      if (fresh) {
        symbols_[index].type = 3;
        symbols_[index].text = text(e.name);
      }
      emit(Inst::Varpush);
      operand(index);
      return;
    }
    case NodeKind::Var: {
      uint32_t var = useName(text(e.name), Role::Variable, e);
      emit(Inst::Varpush);
      operand(var);
      return;
    }
    case NodeKind::Call:
      genCall(e);
      return;
    case NodeKind::Member: {
      uint32_t object = useName(text(e.name), Role::Variable, e);
      // The member name is interned without a role, so it may coincide with a function's name.
      uint32_t member = symbol(text(e.extra));
      emit(Inst::Varpush);
      operand(object);
      emit(Inst::Varpush);
      operand(member);
      emit(Inst::Evalobj);
      return;
    }
    case NodeKind::PreInc:
    case NodeKind::PreDec:
    case NodeKind::PostInc:
    case NodeKind::PostDec: {
      // The variable is an operand of the instruction rather than a pushed value.
      uint32_t var = useName(text(e.name), Role::Variable, e);
      emit(e.kind == NodeKind::PreInc    ? Inst::Preinc
           : e.kind == NodeKind::PreDec  ? Inst::Predec
           : e.kind == NodeKind::PostInc ? Inst::Postinc
                                         : Inst::Postdec);
      operand(var);
      return;
    }
    case NodeKind::Array:
      for (size_t i = 0; i < e.kidCount; ++i) genValue(kid(e, i));
      emit(Inst::Newary);
      operand(countSymbol(static_cast<long>(e.kidCount)));
      return;
    case NodeKind::Index:
      // a[i][j] is j i a .evalary .evalary: each index below the array it selects from.
      for (size_t i = e.kidCount - 1; i >= 1; --i) genValue(kid(e, i));
      genValue(kid(e, 0));
      // One .evalary per index: a[i] alone is i a .evalary.
      for (size_t i = 1; i < e.kidCount; ++i) emit(Inst::Evalary);
      return;
    case NodeKind::Negate:
      genValue(kid(e, 0));
      emit(Inst::Negate);
      return;
    case NodeKind::Not:
      genValue(kid(e, 0));
      emit(Inst::Not);
      return;
    case NodeKind::Power:
      genValue(kid(e, 0));
      genValue(kid(e, 1));
      emit(Inst::Power);
      return;
    // Operators apply left to right, so a - b + c is a b .sub c .add, where op(e, i) is the
    // operator between kid i and kid i+1. Both operands of && and || are always computed.
    case NodeKind::Binary:
      genValue(kid(e, 0));
      for (size_t i = 0; i + 1 < e.kidCount; ++i) {
        genValue(kid(e, i + 1));
        emit(binaryInstruction(tree_->op(e, i)));
      }
      return;
    // The value is pushed first, then the target, then the plain or compound instruction chosen by
    // e.op.
    case NodeKind::Assign: {
      genValue(kid(e, 0));
      uint32_t var = useName(text(e.name), Role::Variable, e);
      emit(Inst::Varpush);
      operand(var);
      emit(assignInstruction(e.op));
      return;
    }
    default:
      fail(e, "expected an expression");
  }
}

void CodeGen::emit(Inst instruction) {
  if (out_->lines.empty() || out_->lines.back().second != line_) {
    out_->lines.emplace_back(static_cast<int32_t>(out_->items.size()), line_);
  }
  out_->items.push_back(instructionItem(instruction));
}

// Returns the index of the placeholder operand, which patchJump fills in later.
size_t CodeGen::emitJump() {
  emit(Inst::Jump);
  out_->items.push_back(0);  // patched
  return out_->items.size() - 1;
}

// The offset is stored as the index of its number symbol, like any other operand, so an offset of
// 0 refers to the symbol "0".
void CodeGen::patchJump(size_t at, long offset) {
  out_->items[at] = static_cast<CodeItem>(countSymbol(offset));
}

// The first use of a name fixes its role for the rest of the program; roles_ runs parallel to
// symbols_ because symbol() grows both.
uint32_t CodeGen::useName(const std::string& name, Role role, const Node& at) {
  uint32_t index = symbol(name);
  Role& used = roles_[index];
  if (used == Role::None) {
    used = role;
  } else if (used != role) {
    fail(at, name + " is used both as a variable and as a function");
  }
  return index;
}

// Names are interned by exact spelling, so the literals "1" and "1.0" become two symbols.
uint32_t CodeGen::symbol(const std::string& name) {
  auto it = symbolIndex_.find(name);
  if (it != symbolIndex_.end()) return it->second;
  uint32_t index = static_cast<uint32_t>(symbols_.size());
  symbolIndex_.emplace(name, index);
  ProgramSymbol s;
  s.name = name;
  symbols_.push_back(std::move(s));
  roles_.push_back(Role::None);
  return index;
}

// The number is parsed only when its symbol is created.
uint32_t CodeGen::numberSymbol(const std::string& spelling) {
  bool fresh = !symbolIndex_.count(spelling);
  uint32_t index = symbol(spelling);
  if (fresh) symbols_[index].number = readNumber(spelling);
  return index;
}

// A count or offset of 3 shares the symbol of a literal 3 written in the script.
uint32_t CodeGen::countSymbol(long n) { return numberSymbol(std::to_string(n)); }
