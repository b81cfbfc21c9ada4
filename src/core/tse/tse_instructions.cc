// The trade-script instructions: stack, arithmetic, comparison, logic, assignment, increments,
// jumps and the control blocks, and the instruction table.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/tse/tse.h"

namespace {

inline CTseMeta* meta(void* p) { return static_cast<CTseMeta*>(p); }

// The value a comparison works on: the number, or an object's comparison value.
inline double cmpValue(const _dat& d) {
  double v = CTse::dat2dbl(d);
  // For an object symbol, dat2var is given v and may replace the number that dat2dbl produced.
  // Every other value keeps that number.
  if (d.kind == 1 && d.sym->symType == SYM_OBJECT) CTse::dat2var(d, v);
  return v;
}

[[noreturn]] void divisionByZero() { throw ExecErr{0, "division by zero."}; }

// The integer part as a signed 64-bit integer; NaN and values outside the range have none.
int64_t toInt64(double d) {
  // The negated range test also catches NaN, because every comparison with NaN is false. The upper
  // bound is exclusive because 2^63 does not fit, so 1e19 throws.
  if (!(d >= -9223372036854775808.0 && d < 9223372036854775808.0)) {
    throw ExecErr{0, "modulo out of range."};
  }
  return static_cast<int64_t>(d);
}

// The remainder of the truncating division; the smallest integer by -1 gives 0.
double remainder64(int64_t a, int64_t b) {
  // INT64_MIN % -1 overflows in C++. Any remainder by -1 is 0 anyway, so this case returns without
  // dividing.
  if (b == -1) return 0;
  // C++ % truncates toward zero, so the result takes the dividend's sign: -7 by 3 gives -1.
  return static_cast<double>(a % b);
}

// Pops the target and the value of a compound assignment; applies op to a number target and
// pushes the result, pushes the number target unchanged, or 0 for anything else.
template <typename Op>
void compound(CTseMeta* m, const _dat& target, const _dat& v, Op op) {
  if (target.kind == 1 && target.sym->symType == SYM_NUMBER) {
    // The symbol is updated in place and its new value is pushed: x = 5 with += 3 stores 8 and
    // pushes 8.
    target.sym->value.dbl = op(target.sym->value.dbl, CTse::dat2dbl(v));
    m->push(target.sym->value.dbl);
  } else if (target.kind == 0) {
    // A literal target (kind 0) is not assigned. Its own number is pushed back and v is dropped.
    m->push(target.dbl);
  } else {
    m->push(0.0);
  }
}

// The numeric step of the increments: a number symbol changes, anything else stays 0.
inline void step(CTseMeta* m, double delta, bool pushNew) {
  _symbol* s = m->operand(0);
  // Skips the operand slot that follows the instruction, so the loop's next step is the next
  // instruction.
  m->inc(1);
  if (s->symType != SYM_NUMBER) {
    m->push(0.0);
    return;
  }
  double old = s->value.dbl;
  s->value.dbl = old + delta;
  // Pre forms push the new value and post forms the old one: with x = 4, postinc pushes 4 and
  // leaves x at 5.
  m->push(pushNew ? s->value.dbl : old);
}

// The control block's pieces start at P, P+2, ...; the pairs must be jumps of this code and the
// first piece must start inside it.
_slot* blockStart(CTseMeta* m, int pairs) {
  // The loop advances m_pc before calling the handler, so P is the first slot after the control
  // instruction.
  _slot* p = m->getPc();
  // Checks pairs + 1 positions, P through P + 2*pairs. For .whilecode that is P, P+2 and the
  // condition at P+4.
  for (int i = 0; i <= pairs; ++i) {
    if (!m->isCodeSlot(p + 2 * i)) throw ExecErr{0, "control block broken."};
  }
  return p;
}

}  // namespace

void CTse::_xpop(void* p) { meta(p)->pop(); }

void CTse::_valpush(void* p) {
  CTseMeta* m = meta(p);
  m->push(m->operand(0)->value.dbl);
  m->inc(1);
}

void CTse::_varpush(void* p) {
  CTseMeta* m = meta(p);
  m->push(m->operand(0));
  m->inc(1);
}

void CTse::_eval(void*) {}
void CTse::_dummy(void*) {}

void CTse::_jump(void* p) {
  CTseMeta* m = meta(p);
  double offset = m->operand(0)->value.dbl;
  // m_pc has already moved past the jump, so self is the jump slot and the offset counts from it:
  // offset 3 from slot 10 lands on slot 13.
  _slot* self = m->getPc() - 1;
  // The range is checked as a double before the cast to int. The test is negated so that NaN fails
  // it too.
  if (!(offset > -2147483648.0 && offset < 2147483648.0)) throw ExecErr{0, "jump out of code."};
  _slot* target = self + static_cast<int>(offset);
  if (!m->isCodeSlot(target)) throw ExecErr{0, "jump out of code."};
  m->setPc(target);
}

// Only sets the flag. The loop(true) level running the body stops at its next check, and the
// enclosing control instruction clears the flag.
void CTse::_break(void* p) { meta(p)->setBk(1); }

// .whilecode J(body) J(after) cond .stop body .stop
void CTse::_whilecode(void* p) {
  CTseMeta* m = meta(p);
  _slot* P = blockStart(m, 2);
  for (;;) {
    // The condition runs from P+4 until its .stop and leaves one value, which is popped at once.
    m->execute(P + 4);
    if (!isTrue(m->pop())) break;
    // Running the J(body) jump at P lands on the body. execute_bk lets a break end that run.
    m->execute_bk(P);
    if (m->getBk()) {
      m->setBk(0);
      break;
    }
    if (m->getRet()) break;
  }
  // Resuming at P+2 runs the J(after) jump out of the block. On a return the pc is left alone, and
  // the outer loop stops on m_nRet.
  if (!m->getRet()) m->setPc(P + 2);
}

// .forcode J(cond) J(step) J(body) J(after) init .stop cond .stop step .stop body .stop
void CTse::_forcode(void* p) {
  CTseMeta* m = meta(p);
  _slot* P = blockStart(m, 4);
  // The init part runs once and its value is dropped.
  m->execute(P + 8);
  m->pop();
  for (;;) {
    m->execute(P);
    if (!isTrue(m->pop())) break;
    m->execute_bk(P + 4);
    // On a return, a break flag that the body also set is cleared, so it does not reach an outer
    // loop.
    if (m->getRet()) {
      if (m->getBk()) m->setBk(0);
      break;
    }
    if (m->getBk()) {
      m->setBk(0);
      break;
    }
    // The step runs after each completed body, and its value is dropped.
    m->execute(P + 2);
    m->pop();
  }
  if (!m->getRet()) m->setPc(P + 6);
}

// .ifcode J(then) J(else) J(after) cond .stop then .stop [else .stop]
void CTse::_ifcode(void* p) {
  CTseMeta* m = meta(p);
  _slot* P = blockStart(m, 3);
  // The condition sits after the three jumps, at P+6.
  m->execute(P + 6);
  if (isTrue(m->pop())) {
    m->execute_bk(P);
  } else {
    // P[3] is the operand of J(else). A null or non-positive offset means there is no else part,
    // so a false condition runs nothing.
    _symbol* elseOffset = P[3].sym;
    if (elseOffset != nullptr && elseOffset->value.dbl > 0) m->execute_bk(P + 2);
  }
  // P+4 is J(after), the jump past the whole block.
  if (!m->getRet()) m->setPc(P + 4);
}

void CTse::_assign(void* p) {
  CTseMeta* m = meta(p);
  // The target is on top, so it was pushed after the value.
  _dat target = m->pop();
  _dat v = m->pop();
  // A non-symbol target is not stored to. In every case the value is pushed back, so a = b = 3 can
  // chain.
  if (target.kind == 1) assignSymbolByDat(v, target.sym);
  m->push(v);
}

void CTse::_add(void* p) {
  CTseMeta* m = meta(p);
  _dat b = m->pop();
  _dat a = m->pop();
  // If either side is text, both are joined as text. The combined length is checked before the new
  // string is built.
  if (symIsStr(a) || symIsStr(b)) {
    std::string left = dat2str(a);
    std::string right = dat2str(b);
    CTseMeta::checkTextLength(left.size() + right.size());
    pushText(m, left + right);
    return;
  }
  m->push(dat2dbl(a) + dat2dbl(b));
}

void CTse::_sub(void* p) {
  CTseMeta* m = meta(p);
  _dat b = m->pop();
  _dat a = m->pop();
  m->push(dat2dbl(a) - dat2dbl(b));
}

void CTse::_mul(void* p) {
  CTseMeta* m = meta(p);
  _dat b = m->pop();
  _dat a = m->pop();
  m->push(dat2dbl(a) * dat2dbl(b));
}

void CTse::_div(void* p) {
  CTseMeta* m = meta(p);
  _dat b = m->pop();
  double divisor = dat2dbl(b);
  // The divisor is on top and is checked before the dividend is popped. A value of kind -1 counts
  // the same as zero.
  if (b.kind == -1 || divisor == 0) divisionByZero();
  _dat a = m->pop();
  m->push(dat2dbl(a) / divisor);
}

void CTse::_mod(void* p) {
  CTseMeta* m = meta(p);
  _dat b = m->pop();
  double divisor = dat2dbl(b);
  if (b.kind == -1 || divisor == 0) divisionByZero();
  // Truncation can turn a nonzero divisor into 0: 7 mod 0.5 converts 0.5 to 0 and then reports
  // division by zero.
  int64_t ib = toInt64(divisor);
  if (ib == 0) divisionByZero();
  _dat a = m->pop();
  // Both sides are truncated first, so 7.9 mod 3 gives 7 % 3 = 1.
  m->push(remainder64(toInt64(dat2dbl(a)), ib));
}

void CTse::_power(void* p) {
  CTseMeta* m = meta(p);
  _dat b = m->pop();
  _dat a = m->pop();
  m->push(pow(dat2dbl(a), dat2dbl(b)));
}

void CTse::_negate(void* p) {
  CTseMeta* m = meta(p);
  _dat a = m->pop();
  if (a.kind == 0) {
    m->push(-a.dbl);
  } else if (symIsDbl(a)) {
    m->push(-a.sym->value.dbl);
  } else {
    // A value that is neither a literal nor a number symbol negates to -0.0.
    m->push(-0.0);
  }
}

void CTse::_gt(void* p) {
  CTseMeta* m = meta(p);
  _dat b = m->pop();
  _dat a = m->pop();
  // b was pushed last, so a is the left operand.
  m->push(cmpValue(a) > cmpValue(b) ? 1.0 : 0.0);
}

void CTse::_ge(void* p) {
  CTseMeta* m = meta(p);
  _dat b = m->pop();
  _dat a = m->pop();
  m->push(cmpValue(a) >= cmpValue(b) ? 1.0 : 0.0);
}

void CTse::_lt(void* p) {
  CTseMeta* m = meta(p);
  _dat b = m->pop();
  _dat a = m->pop();
  m->push(cmpValue(a) < cmpValue(b) ? 1.0 : 0.0);
}

void CTse::_le(void* p) {
  CTseMeta* m = meta(p);
  _dat b = m->pop();
  _dat a = m->pop();
  m->push(cmpValue(a) <= cmpValue(b) ? 1.0 : 0.0);
}

namespace {

bool equal(const _dat& a, const _dat& b) {
  // Two texts are compared by content, with a null text treated as empty. Mixed or non-text pairs
  // are compared through cmpValue.
  if (CTse::symIsStr(a) && CTse::symIsStr(b)) {
    const char* x = a.sym->value.str ? a.sym->value.str : "";
    const char* y = b.sym->value.str ? b.sym->value.str : "";
    return strcmp(x, y) == 0;
  }
  return cmpValue(a) == cmpValue(b);
}

}  // namespace

void CTse::_eq(void* p) {
  CTseMeta* m = meta(p);
  _dat b = m->pop();
  _dat a = m->pop();
  m->push(equal(a, b) ? 1.0 : 0.0);
}

void CTse::_ne(void* p) {
  CTseMeta* m = meta(p);
  _dat b = m->pop();
  _dat a = m->pop();
  m->push(equal(a, b) ? 0.0 : 1.0);
}

void CTse::_and(void* p) {
  CTseMeta* m = meta(p);
  _dat b = m->pop();
  _dat a = m->pop();
  // Both operands are already on the stack, so this instruction does not short-circuit.
  m->push(isTrue(a) && isTrue(b) ? 1.0 : 0.0);
}

void CTse::_or(void* p) {
  CTseMeta* m = meta(p);
  _dat b = m->pop();
  _dat a = m->pop();
  m->push(isTrue(a) || isTrue(b) ? 1.0 : 0.0);
}

void CTse::_not(void* p) {
  CTseMeta* m = meta(p);
  m->push(isTrue(m->pop()) ? 0.0 : 1.0);
}

void CTse::_preinc(void* p) { step(meta(p), 1, true); }
void CTse::_predec(void* p) { step(meta(p), -1, true); }
void CTse::_postinc(void* p) { step(meta(p), 1, false); }
void CTse::_postdec(void* p) { step(meta(p), -1, false); }

void CTse::_addeq(void* p) {
  CTseMeta* m = meta(p);
  _dat target = m->pop();
  _dat v = m->pop();
  compound(m, target, v, [](double x, double y) { return x + y; });
}

void CTse::_subeq(void* p) {
  CTseMeta* m = meta(p);
  _dat target = m->pop();
  _dat v = m->pop();
  compound(m, target, v, [](double x, double y) { return x - y; });
}

void CTse::_muleq(void* p) {
  CTseMeta* m = meta(p);
  _dat target = m->pop();
  _dat v = m->pop();
  compound(m, target, v, [](double x, double y) { return x * y; });
}

void CTse::_diveq(void* p) {
  CTseMeta* m = meta(p);
  _dat target = m->pop();
  _dat v = m->pop();
  // The zero check comes before compound, so it also applies when the target is not a number
  // symbol.
  if (v.kind == -1 || dat2dbl(v) == 0) divisionByZero();
  compound(m, target, v, [](double x, double y) { return x / y; });
}

void CTse::_modeq(void* p) {
  CTseMeta* m = meta(p);
  _dat target = m->pop();
  _dat v = m->pop();
  if (v.kind == -1) divisionByZero();
  int64_t divisor = toInt64(dat2dbl(v));
  if (divisor == 0) divisionByZero();
  // The divisor is converted once outside the lambda, and the lambda ignores its second parameter.
  compound(m, target, v,
           [divisor](double x, double) { return remainder64(toInt64(x), divisor); });
}

// Maps instruction names to handlers. .stop has a null handler, and a null handler is what ends
// loop(). The final all-null pair ends the table.
const _inst minsts[] = {
    {".xpop", CTse::_xpop},       {".valpush", CTse::_valpush}, {".varpush", CTse::_varpush},
    {".whilecode", CTse::_whilecode}, {".forcode", CTse::_forcode}, {".ifcode", CTse::_ifcode},
    {".call", CTse::_call},       {".assign", CTse::_assign},   {".stop", nullptr},
    {".eval", CTse::_eval},       {".evalary", CTse::_evalary}, {".evalobj", CTse::_evalobj},
    {".newary", CTse::_newary},   {".add", CTse::_add},         {".sub", CTse::_sub},
    {".mul", CTse::_mul},         {".div", CTse::_div},         {".mod", CTse::_mod},
    {".power", CTse::_power},     {".negate", CTse::_negate},   {".gt", CTse::_gt},
    {".ge", CTse::_ge},           {".lt", CTse::_lt},           {".le", CTse::_le},
    {".eq", CTse::_eq},           {".ne", CTse::_ne},           {".and", CTse::_and},
    {".or", CTse::_or},           {".not", CTse::_not},         {".preinc", CTse::_preinc},
    {".predec", CTse::_predec},   {".postinc", CTse::_postinc}, {".postdec", CTse::_postdec},
    {".addeq", CTse::_addeq},     {".subeq", CTse::_subeq},     {".muleq", CTse::_muleq},
    {".diveq", CTse::_diveq},     {".modeq", CTse::_modeq},     {".jump", CTse::_jump},
    {".break", CTse::_break},     {".ret", CTse::_ret},         {".dummy", CTse::_dummy},
    {nullptr, nullptr},
};
