// Fuzz target of the trade-script parser: feeds bytes to the entry points and, when a parse
// succeeds, checks that the record is code the engine can run safely.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "dornel.h"

namespace {

// Aborts instead of returning, so the fuzzer records the input as a crash; unlike assert, the
// checks also run in builds that define NDEBUG.
void check(bool ok) {
  if (!ok) abort();
}

// Operand count of each instruction the parser may emit.
const std::map<std::string, int>& operandCounts() {
  // Built once on the first call. An instruction name missing from this table fails checkRecord,
  // so every instruction the code generator emits needs an entry here with its operand count.
  static const std::map<std::string, int> counts = {
      {".xpop", 0},   {".valpush", 1}, {".varpush", 1}, {".whilecode", 0}, {".forcode", 0},
      {".ifcode", 0}, {".call", 2},    {".assign", 0},  {".stop", 0},      {".evalary", 0},
      {".evalobj", 0}, {".newary", 1}, {".add", 0},     {".sub", 0},       {".mul", 0},
      {".div", 0},    {".mod", 0},     {".power", 0},   {".negate", 0},    {".gt", 0},
      {".ge", 0},     {".lt", 0},      {".le", 0},      {".eq", 0},        {".ne", 0},
      {".and", 0},    {".or", 0},      {".not", 0},     {".preinc", 1},    {".predec", 1},
      {".postinc", 1}, {".postdec", 1}, {".addeq", 0},  {".subeq", 0},     {".muleq", 0},
      {".diveq", 0},  {".modeq", 0},   {".jump", 1},    {".break", 0},     {".ret", 0},
  };
  return counts;
}

// Builds a name-to-symbol table, checks the function entries, checks the end of each code piece,
// then walks the code one instruction at a time with its operands.
void checkRecord(const DornelData& d) {
  std::map<std::string, const Symbol_*> table;
  for (int i = 0; i < d.symbolCount; ++i) {
    const Symbol_* s = d.symbols[i];
    // Only number, text and function symbols may appear in the table; instruction and object types
    // are rejected.
    check(s->reserved == nullptr && s->type >= 2 && s->type <= 5 && s->type != 4);
    // emplace fails on a name already present, so two symbols with one name abort.
    check(table.emplace(s->name, s).second);
  }
  std::set<int> entries;
  for (const auto& [name, s] : table) {
    if (s->type != DORNEL_FUNCTION) continue;
    const Function_* fn = s->value.function;
    // An entry of 0 is rejected because the main code comes first and holds at least its .stop.
    // Entries must also be distinct, since the set insert fails on a repeat.
    check(fn->entry > 0 && fn->entry < d.codeCount && entries.insert(fn->entry).second);
    for (const Param_* p = fn->params; p; p = p->next) {
      auto it = table.find(p->symbol->name);
      // Each parameter must be the table's own symbol for that name, compared by pointer, and must
      // be a number symbol.
      check(it != table.end() && it->second == p->symbol && p->symbol->type == DORNEL_NUMBER);
    }
  }
  // Pieces: the main code up to the first entry, then each body up to the next.
  int mainEnd = entries.empty() ? d.codeCount : *entries.begin();
  // With entries {7, 12} and codeCount 20, the main code is items 0 to 6 and item 6 must be .stop.
  // The bodies are items 7 to 11 and 12 to 19.
  check(mainEnd >= 1 && strcmp(d.code[mainEnd - 1]->name, ".stop") == 0);
  std::vector<int> ends(entries.begin(), entries.end());
  ends.push_back(d.codeCount);
  // In that example, items 11 and 19 must each be .ret.
  for (size_t k = 1; k < ends.size(); ++k) check(strcmp(d.code[ends[k] - 1]->name, ".ret") == 0);

  // The index steps over each instruction's operands, so an operand is never read as an
  // instruction.
  for (int i = 0; i < d.codeCount;) {
    const Symbol_* item = d.code[i];
    check(item->type == DORNEL_INSTRUCTION);
    auto op = operandCounts().find(item->name);
    check(op != operandCounts().end());
    // All of the instruction's operands must lie inside the code.
    check(i + op->second < d.codeCount);
    for (int k = 1; k <= op->second; ++k) {
      const Symbol_* operand = d.code[i + k];
      auto it = table.find(operand->name);
      // An operand must name a table symbol of the same type.
      check(operand->type != DORNEL_INSTRUCTION && it != table.end() &&
            it->second->type == operand->type);
    }
    const std::string name = item->name;
    if (name == ".jump" || name == ".valpush" || name == ".newary") {
      check(d.code[i + 1]->type == DORNEL_NUMBER);
    }
    if (name == ".jump") {
      // The jump offset is relative to the jump's own index: a .jump at 10 with operand -4 targets
      // item 6.
      double target = i + d.code[i + 1]->value.number;
      check(target >= 0 && target < d.codeCount);
    }
    if (name == ".call") check(d.code[i + 2]->type == DORNEL_NUMBER);
    // .whilecode, .ifcode and .forcode take no operands, but they must be followed at once by 2, 3
    // or 4 .jump items with their operands. The walk then checks those jumps as ordinary
    // instructions.
    int pairs = name == ".whilecode" ? 2 : name == ".ifcode" ? 3 : name == ".forcode" ? 4 : 0;
    for (int k = 0; k < pairs; ++k) {
      check(i + 2 * k + 2 < d.codeCount && strcmp(d.code[i + 2 * k + 1]->name, ".jump") == 0);
    }
    i += 1 + op->second;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  std::vector<char> text(bytes, bytes + size);
  // The NUL goes after the end of the parse range, so it is never parsed. A NUL inside the input
  // is reported by the parser as a syntax error.
  text.push_back('\0');
  DornelData d{};
  check(initDornel() == 0);
  setInput(text.data(), text.data(), text.data() + size);
  // Every input, oversized or malformed, must give 0. Only running out of memory returns non-zero.
  check(parse(&d) == 0);
  if (d.errorCount == 0) {
    checkRecord(d);
    // Every code item has a line of the input, or 0 where none is known.
    const int* lines = codeLines(&d);
    check(lines != nullptr);
    // Lines count from 1, so n newlines allow lines up to n + 1.
    const long inputLines = 1 + std::count(bytes, bytes + size, '\n');
    for (int i = 0; i < d.codeCount; ++i) check(lines[i] >= 0 && lines[i] <= inputLines);
  } else {
    check(codeLines(&d) == nullptr);
    // A failed parse leaves exactly one error text, with no symbols and no code.
    check(d.errorCount == 1 && d.symbolCount == 0 && d.codeCount == 0 &&
          strncmp(d.errors[0], "line ", 5) == 0);
  }
  freeDornel(&d);
  const DornelData zero{};
  // freeDornel must leave the record all zero, byte for byte.
  check(memcmp(&d, &zero, sizeof d) == 0);
  return 0;
}
