// Calls and returns: ".call" routes a name to a script function, a maths function, a built-in
// or the indicator call; ".ret" returns from a script function with value-result parameters.
#include <cctype>

#include "common/ext_fun.h"
#include "core/tse/tse.h"

namespace {

// Constants (numbers, texts) and temporaries have names that are not identifiers; a return
// never writes into them.
bool isIdentifier(const std::string& name) {
  if (name.empty() || !(isalpha(static_cast<unsigned char>(name[0])) || name[0] == '_')) return false;
  for (char c : name) {
    if (!(isalnum(static_cast<unsigned char>(c)) || c == '_')) return false;
  }
  return true;
}

}  // namespace

void CTse::_call(void* p) {
  CTseMeta* m = static_cast<CTseMeta*>(p);
  _symbol* callee = m->operand(0);
  double count = m->operand(1)->value.dbl;
  const std::string& name = callee->name;
  if (!(count >= 0 && count <= 16777216.0)) throw ExecErr{0, name + " argument error."};
  size_t n = static_cast<size_t>(count);
  std::vector<_dat> args(n);
  for (size_t i = n; i > 0; --i) args[i - 1] = m->pop();

  _callRoute& to = m->routeAt(m->getPc());
  if (to.generation != CTseNameGeneration::current()) route(name, to);
  switch (to.kind) {
    case _callRoute::CUSTOM: {
      CTseMeta* def = to.def;
      _symbol* fs = to.func;
      if (fs == nullptr) throw ExecErr{0, name + " is not exist."};
      if (fs->symType != SYM_FUNCTION) throw ExecErr{0, name + " is not function."};
      _fundesc* fn = fs->value.fun;
      if (fn->params.size() != n) throw ExecErr{0, name + " argument error."};
      for (size_t i = 0; i < n; ++i) {
        if (fn->params[i] != nullptr) assignSymbolByDat(args[i], fn->params[i]);
      }
      _frame frame{m, m->getPc() + 2, n ? new std::vector<_dat>(args) : nullptr, fs};
      m_stkFrame.push(frame);
      int ret = def->getRet();
      int bk = def->getBk();
      def->init();
      def->execute(fn->entry);
      // A body that ran out of code without ".ret" left its frame behind.
      bool returned = def->getRet() != 0;
      def->setRet(ret);
      def->setBk(bk);
      if (!returned) throw ExecErr{0, name + " did not return."};
      return;
    }
    case _callRoute::MATHS: {
      std::string called = name;
      fun_Math(called, to.maths, args, m);
      break;
    }
    case _callRoute::BUILTIN: {
      std::string called = name;
      to.builtin(called, args, m);
      break;
    }
    default: {
      std::string called = to.indicator;
      fun_TA(called, args, m);
    }
  }
  m->inc(2);
}

void CTse::route(const std::string& name, _callRoute& to) {
  to = _callRoute();
  auto custom = m_mapCustFun.find(name);
  auto maths = m_mapPredMathFun.find(name);
  auto builtin = m_mapPredComFun.find(name);
  if (custom != m_mapCustFun.end()) {
    to.kind = _callRoute::CUSTOM;
    to.def = custom->second;
    to.func = to.def->getSymbol(name);
  } else if (maths != m_mapPredMathFun.end()) {
    to.kind = _callRoute::MATHS;
    to.maths = maths->second;
  } else if (builtin != m_mapPredComFun.end()) {
    to.kind = _callRoute::BUILTIN;
    to.builtin = builtin->second;
  } else {
    static const std::string kPrefix = "_ta";
    static const std::string kNothing;
    to.indicator = name;
    CExtFun::replace(to.indicator, kPrefix, kNothing);
  }
  to.generation = CTseNameGeneration::current();
}

void CTse::_ret(void* p) {
  CTseMeta* m = static_cast<CTseMeta*>(p);
  m->setRet(1);
  if (m_stkFrame.empty()) return;  // the main code returned: the run ends
  _frame frame = m_stkFrame.top();
  m_stkFrame.pop();
  if (frame.args != nullptr) {
    const std::vector<_symbol*>& params = frame.func->value.fun->params;
    for (size_t i = 0; i < params.size() && i < frame.args->size(); ++i) {
      const _dat& arg = (*frame.args)[i];
      if (params[i] == nullptr || arg.kind != 1 || !isIdentifier(arg.sym->name)) continue;
      assignDatBySymbol(params[i], arg);
    }
    delete frame.args;
  }
  _dat result = m->pop();
  if (result.kind != -1) frame.caller->push(result);
  // The caller goes on in its own execution once the call has unwound, whichever script it is.
  frame.caller->setPc(frame.retSlot);
}
