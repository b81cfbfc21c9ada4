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

const char* binaryInstruction(Tok op) {
  switch (op) {
    case Tok::Plus: return ".add";
    case Tok::Minus: return ".sub";
    case Tok::Star: return ".mul";
    case Tok::Slash: return ".div";
    case Tok::Percent: return ".mod";
    case Tok::Lt: return ".lt";
    case Tok::Le: return ".le";
    case Tok::Gt: return ".gt";
    case Tok::Ge: return ".ge";
    case Tok::EqEq: return ".eq";
    case Tok::NotEq: return ".ne";
    case Tok::AndAnd: return ".and";
    case Tok::OrOr: return ".or";
    default: return nullptr;
  }
}

const char* assignInstruction(Tok op) {
  switch (op) {
    case Tok::Assign: return ".assign";
    case Tok::AddEq: return ".addeq";
    case Tok::SubEq: return ".subeq";
    case Tok::MulEq: return ".muleq";
    case Tok::DivEq: return ".diveq";
    default: return ".modeq";
  }
}

// Numbers are read in the C locale whatever the host process has set.
double readNumber(const std::string& spelling) {
  static locale_t c = newlocale(LC_ALL_MASK, "C", nullptr);
  return strtod_l(spelling.c_str(), nullptr, c);
}

}  // namespace

bool CodeGen::isNoValueBuiltin(const std::string& name) {
  for (const char* n : kNoValueBuiltins) {
    if (name == n) return true;
  }
  return false;
}

void CodeGen::fail(const Node& at, const std::string& message) const {
  throw SyntaxError{at.line, at.column, message};
}

Program CodeGen::generate(const std::vector<NodePtr>& items) {
  for (const NodePtr& item : items) {
    if (item->kind == NodeKind::Function) defined_.insert(item->name);
  }
  Code main;
  std::vector<Code> bodies;
  std::vector<std::string> order;
  for (const NodePtr& item : items) {
    if (item->kind == NodeKind::Function) {
      bodies.emplace_back();
      order.push_back(item->name);
      genFunction(*item, bodies.back());
    } else {
      out_ = &main;
      genStatement(*item);
    }
  }
  out_ = &main;
  endPiece();

  Program program;
  program.code = std::move(main);
  for (size_t i = 0; i < bodies.size(); ++i) {
    ProgramSymbol& fn = symbols_[symbolIndex_.at(order[i])];
    fn.entry = static_cast<int>(program.code.size());
    program.code.insert(program.code.end(), bodies[i].begin(), bodies[i].end());
  }
  program.symbols = std::move(symbols_);
  return program;
}

void CodeGen::genFunction(const Node& fn, Code& out) {
  if (!generated_.insert(fn.name).second) fail(fn, "function " + fn.name + " defined twice");
  useName(fn.name, Role::Callee, fn);
  ProgramSymbol& sym = symbols_[symbolIndex_.at(fn.name)];
  sym.type = 5;
  std::set<std::string> seen;
  std::vector<std::string> params;
  for (const Token& p : fn.params) {
    Node at(NodeKind::Var, p);
    if (!seen.insert(p.text).second) fail(at, "parameter " + p.text + " repeated");
    useName(p.text, Role::Variable, at);
    params.push_back(p.text);
  }
  symbols_[symbolIndex_.at(fn.name)].params = std::move(params);

  out_ = &out;
  inFunction_ = true;
  loopDepth_ = 0;
  genStatement(*fn.kids[0]);
  emit(".valpush");
  operand(numberSymbol("0"));
  emit(".ret");
  inFunction_ = false;
}

void CodeGen::genStatement(const Node& s) {
  switch (s.kind) {
    case NodeKind::Block:
      for (const NodePtr& k : s.kids) genStatement(*k);
      return;
    case NodeKind::Empty:
      return;
    case NodeKind::ExprStmt: {
      const Node& e = *s.kids[0];
      if (e.kind == NodeKind::Call && isNoValueBuiltin(e.name) && !defined_.count(e.name)) {
        genCall(e);
      } else {
        genExpr(e);
        emit(".xpop");
      }
      return;
    }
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
      emit(".break");
      return;
    case NodeKind::Return:
      if (s.kids[0]) {
        if (!inFunction_) fail(s, "return with a value outside a function");
        genValue(*s.kids[0]);
      } else if (inFunction_) {
        emit(".valpush");
        operand(numberSymbol("0"));
      }
      emit(".ret");
      return;
    default:
      fail(s, "expected a statement");
  }
}

// Layout: .ifcode J(then) J(else) J(after) cond .stop then .stop [else .stop]
void CodeGen::genIf(const Node& s) {
  emit(".ifcode");
  size_t p = out_->size();
  size_t jThen = emitJump(), jElse = emitJump(), jAfter = emitJump();
  genValue(*s.kids[0]);
  endPiece();
  patchJump(jThen, static_cast<long>(out_->size() - p));
  genStatement(*s.kids[1]);
  endPiece();
  if (s.kids[2]) {
    patchJump(jElse, static_cast<long>(out_->size() - (p + 2)));
    genStatement(*s.kids[2]);
    endPiece();
  } else {
    patchJump(jElse, 0);
  }
  patchJump(jAfter, static_cast<long>(out_->size() - (p + 4)));
}

// Layout: .whilecode J(body) J(after) cond .stop body .stop
void CodeGen::genWhile(const Node& s) {
  emit(".whilecode");
  size_t p = out_->size();
  size_t jBody = emitJump(), jAfter = emitJump();
  genValue(*s.kids[0]);
  endPiece();
  patchJump(jBody, static_cast<long>(out_->size() - p));
  ++loopDepth_;
  genStatement(*s.kids[1]);
  --loopDepth_;
  endPiece();
  patchJump(jAfter, static_cast<long>(out_->size() - (p + 2)));
}

// Layout: .forcode J(cond) J(step) J(body) J(after) init .stop cond .stop step .stop body .stop
void CodeGen::genFor(const Node& s) {
  emit(".forcode");
  size_t p = out_->size();
  size_t jCond = emitJump(), jStep = emitJump(), jBody = emitJump(), jAfter = emitJump();
  auto piece = [this](const Node* e, const char* omitted) {
    if (e) {
      genValue(*e);
    } else {
      emit(".valpush");
      operand(numberSymbol(omitted));
    }
    endPiece();
  };
  piece(s.kids[0].get(), "0");
  patchJump(jCond, static_cast<long>(out_->size() - p));
  piece(s.kids[1].get(), "1");
  patchJump(jStep, static_cast<long>(out_->size() - (p + 2)));
  piece(s.kids[2].get(), "0");
  patchJump(jBody, static_cast<long>(out_->size() - (p + 4)));
  ++loopDepth_;
  genStatement(*s.kids[3]);
  --loopDepth_;
  endPiece();
  patchJump(jAfter, static_cast<long>(out_->size() - (p + 6)));
}

void CodeGen::genValue(const Node& e) {
  if (e.kind == NodeKind::Call && isNoValueBuiltin(e.name) && !defined_.count(e.name)) {
    fail(e, e.name + " gives no value");
  }
  genExpr(e);
}

void CodeGen::genCall(const Node& call) {
  useName(call.name, Role::Callee, call);
  for (const NodePtr& a : call.kids) genValue(*a);
  emit(".call");
  operand(call.name);
  operand(countSymbol(static_cast<long>(call.kids.size())));
}

void CodeGen::genExpr(const Node& e) {
  switch (e.kind) {
    case NodeKind::Number:
      emit(".valpush");
      operand(numberSymbol(e.name));
      return;
    case NodeKind::Text: {
      std::string name = "\"" + e.name + "\"";
      if (!symbolIndex_.count(name)) {
        symbol(name);
        ProgramSymbol& t = symbols_.back();
        t.type = 3;
        t.text = e.name;
      }
      emit(".varpush");
      operand(name);
      return;
    }
    case NodeKind::Var:
      useName(e.name, Role::Variable, e);
      emit(".varpush");
      operand(e.name);
      return;
    case NodeKind::Call:
      genCall(e);
      return;
    case NodeKind::Member:
      useName(e.name, Role::Variable, e);
      symbol(e.member);
      emit(".varpush");
      operand(e.name);
      emit(".varpush");
      operand(e.member);
      emit(".evalobj");
      return;
    case NodeKind::PreInc:
    case NodeKind::PreDec:
    case NodeKind::PostInc:
    case NodeKind::PostDec:
      useName(e.name, Role::Variable, e);
      emit(e.kind == NodeKind::PreInc    ? ".preinc"
           : e.kind == NodeKind::PreDec  ? ".predec"
           : e.kind == NodeKind::PostInc ? ".postinc"
                                         : ".postdec");
      operand(e.name);
      return;
    case NodeKind::Array:
      for (const NodePtr& k : e.kids) genValue(*k);
      emit(".newary");
      operand(countSymbol(static_cast<long>(e.kids.size())));
      return;
    case NodeKind::Index:
      // a[i][j] is j i a .evalary .evalary: each index below the array it selects from.
      for (size_t i = e.kids.size() - 1; i >= 1; --i) genValue(*e.kids[i]);
      genValue(*e.kids[0]);
      for (size_t i = 1; i < e.kids.size(); ++i) emit(".evalary");
      return;
    case NodeKind::Negate:
      genValue(*e.kids[0]);
      emit(".negate");
      return;
    case NodeKind::Not:
      genValue(*e.kids[0]);
      emit(".not");
      return;
    case NodeKind::Power:
      genValue(*e.kids[0]);
      genValue(*e.kids[1]);
      emit(".power");
      return;
    case NodeKind::Binary:
      genValue(*e.kids[0]);
      for (size_t i = 0; i < e.ops.size(); ++i) {
        genValue(*e.kids[i + 1]);
        emit(binaryInstruction(e.ops[i]));
      }
      return;
    case NodeKind::Assign:
      genValue(*e.kids[0]);
      useName(e.name, Role::Variable, e);
      emit(".varpush");
      operand(e.name);
      emit(assignInstruction(e.op));
      return;
    default:
      fail(e, "expected an expression");
  }
}

void CodeGen::emit(const char* instruction) { out_->push_back(CodeItem{true, instruction}); }

void CodeGen::operand(const std::string& name) { out_->push_back(CodeItem{false, name}); }

size_t CodeGen::emitJump() {
  emit(".jump");
  out_->push_back(CodeItem{false, std::string()});
  return out_->size() - 1;
}

void CodeGen::patchJump(size_t at, long offset) { (*out_)[at].name = countSymbol(offset); }

void CodeGen::useName(const std::string& name, Role role, const Node& at) {
  auto it = roles_.find(name);
  if (it == roles_.end()) {
    roles_.emplace(name, role);
  } else if (it->second != role) {
    fail(at, name + " is used both as a variable and as a function");
  }
  symbol(name);
}

const std::string& CodeGen::symbol(const std::string& name) {
  auto it = symbolIndex_.find(name);
  if (it != symbolIndex_.end()) return symbols_[it->second].name;
  symbolIndex_.emplace(name, symbols_.size());
  ProgramSymbol s;
  s.name = name;
  symbols_.push_back(std::move(s));
  return symbols_.back().name;
}

const std::string& CodeGen::numberSymbol(const std::string& spelling) {
  bool fresh = !symbolIndex_.count(spelling);
  const std::string& name = symbol(spelling);
  if (fresh) symbols_.back().number = readNumber(spelling);
  return name;
}

std::string CodeGen::countSymbol(long n) {
  std::string digits = std::to_string(n);
  numberSymbol(digits);
  return digits;
}
