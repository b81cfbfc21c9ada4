// The compiled script before it becomes a parse record: its symbols, its code items and the
// source line of each stretch of code.
#ifndef QUILLMAR_PLATFORM_TSPARSER_PROGRAM_H_
#define QUILLMAR_PLATFORM_TSPARSER_PROGRAM_H_

#include <cstdint>
#include <deque>
#include <string>
#include <utility>
#include <vector>

// The instructions the code generator emits.
enum class Inst : uint8_t {
  Xpop, Valpush, Varpush, Whilecode, Forcode, Ifcode, Call, Assign, Stop, Evalary, Evalobj,
  Newary, Add, Sub, Mul, Div, Mod, Power, Negate, Gt, Ge, Lt, Le, Eq, Ne, And, Or, Not, Preinc,
  Predec, Postinc, Postdec, Addeq, Subeq, Muleq, Diveq, Modeq, Jump, Break, Ret,
  Count  // not an instruction
};

// The instruction's name in the record, such as ".add".
const char* instructionName(Inst inst);

struct ProgramSymbol {
  std::string name;
  int type = 2;        // DornelSymType
  double number = 0;   // type 2
  std::string text;    // type 3
  int entry = 0;       // type 5
  std::vector<uint32_t> params;  // type 5: the parameters' symbol indexes, in parameter order
};

// A code item: a symbol's index (>= 0), or an instruction as -1 - Inst.
using CodeItem = int32_t;
inline CodeItem instructionItem(Inst inst) { return -1 - static_cast<int32_t>(inst); }
inline bool isInstruction(CodeItem item) { return item < 0; }
inline Inst itemInstruction(CodeItem item) { return static_cast<Inst>(-1 - item); }

// Where the code of a source line starts: code items from index on come from line, up to the
// next pair's index.
using LineStart = std::pair<int32_t, int32_t>;

struct Program {
  std::vector<ProgramSymbol> symbols;  // each name once
  std::deque<CodeItem> code;  // grows in chunks: no copies while it grows
  std::vector<LineStart> lines;        // ascending indexes, the first at 0 when there is code
};

#endif  // QUILLMAR_PLATFORM_TSPARSER_PROGRAM_H_
