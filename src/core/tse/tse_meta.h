// One loaded trade script: a small stack machine owning its code, value stack, symbol table, the
// return and break flags and the clean-up list of the temporaries a run makes.
#ifndef QUILLMAR_CORE_TSE_TSE_META_H_
#define QUILLMAR_CORE_TSE_TSE_META_H_

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "core/tse/exec_err.h"
#include "core/tse/tse_types.h"
#include "dornel.h"

class CTseMeta;

// An instruction handler; it gets the running CTseMeta.
typedef void (*TseInstHandler)(void*);
// A built-in: the name as called, the arguments in source order, the running script.
typedef void (*TseComFun)(std::string&, std::vector<_dat>&, CTseMeta*);
typedef double (*TseMathFun)(double);

// Where a call site's name led, as of a generation of the name tables (0: not yet known).
struct _callRoute {
  enum Kind { CUSTOM, MATHS, BUILTIN, INDICATOR };
  uint64_t generation = 0;
  Kind kind = INDICATOR;
  CTseMeta* def = nullptr;      // CUSTOM: the script that defines it
  _symbol* func = nullptr;      // CUSTOM: its symbol of the name there, or null
  TseMathFun maths = nullptr;   // MATHS
  TseComFun builtin = nullptr;  // BUILTIN
  std::string indicator;        // INDICATOR: the definition's name
};

// One code slot: an instruction handler or an operand symbol, told apart by position. A null
// slot ends a run of code.
union _slot {
  TseInstHandler inst;
  _symbol* sym;
};

class CTseMeta {
 public:
  // Builds the script from a parse record, resolving instruction names through insts; lines,
  // when given, holds the source line of each of the record's code items.
  CTseMeta(const std::string& name, DornelData* data,
           const std::map<std::string, TseInstHandler>& insts, const int* lines = nullptr);
  // An empty script whose only slot is null.
  CTseMeta();
  // Frees the code, the symbols, the function descriptors and the owned texts; not the clean-up
  // list's entries nor the objects that object symbols point to.
  ~CTseMeta();
  CTseMeta(const CTseMeta&) = delete;
  CTseMeta& operator=(const CTseMeta&) = delete;

  std::string getName() const { return m_sName; }
  // The symbol of that name, or null.
  _symbol* getSymbol(const std::string& name) const;
  // Every symbol by name.
  const std::map<std::string, _symbol*>& getSymbols() const { return m_mapSymbol; }
  // True when the symbol is one of this script's own (named) symbols.
  bool owns(const _symbol* s) const {
    return std::binary_search(m_vSymbols.begin(), m_vSymbols.end(), s);
  }

  // Clears both flags and puts pc on the first slot.
  void init();
  // init, then executes until a null slot or the return flag.
  void run();
  // Executes from the slot (by index or address) until a null slot or the return flag.
  void execute(int index);
  void execute(_slot* from);
  // As execute, stopping also when the break flag is set.
  void execute_bk(_slot* from);

  _slot* getPc() const { return m_pc; }
  void setPc(_slot* pc) { m_pc = pc; }
  // Advances pc by n slots; the new pc.
  _slot* inc(int n) { return m_pc += n; }
  // Address of slot n of the code.
  _slot* getPc(int n) const { return m_code + n; }
  _slot* getCodeEnd() const { return m_codeEnd; }
  // The symbol in slot pc+n (or in the slot) as a reference.
  _dat getDat(int n) const { return _dat::ref(m_pc[n].sym); }
  static _dat getDat(_slot* slot) { return _dat::ref(slot->sym); }
  // The operand symbol in slot pc+n; ExecErr when the code has none there.
  _symbol* operand(int n) const {
    if (m_pc + n >= m_codeEnd || m_pc[n].sym == nullptr) throw ExecErr{0, "operand missing."};
    return m_pc[n].sym;
  }
  // True when control may go to the slot: inside the code and not an operand.
  bool isCodeSlot(const _slot* slot) const {
    return slot >= m_code && slot <= m_codeEnd && m_vIsInst[slot - m_code];
  }

  // The remembered route of the call whose name is in the slot (a slot of this code).
  _callRoute& routeAt(const _slot* slot) {
    if (m_vRoutes.empty()) m_vRoutes.resize(static_cast<size_t>(m_codeEnd - m_code) + 1);
    return m_vRoutes[static_cast<size_t>(slot - m_code)];
  }

  int getRet() const { return m_nRet; }
  void setRet(int v) { m_nRet = v; }
  int getBk() const { return m_nBk; }
  void setBk(int v) { m_nBk = v; }

  // Removes and returns the top value; {-1, 0} on an empty stack.
  _dat pop() {
    if (m_nTop == 0) return _dat::none();
    // Word by word: the values were stored that way, so the loads take them straight back.
    const char* slot = reinterpret_cast<const char*>(m_pStack + --m_nTop);
    _dat v;
    memcpy(static_cast<void*>(&v), slot, 8);
    memcpy(reinterpret_cast<char*>(&v) + 8, slot + 8, 8);
    return v;
  }
  void push(double d) {
    uint64_t bits;
    memcpy(&bits, &d, 8);
    put(0, bits);
  }
  void push(_dat v) {
    uint64_t bits;
    memcpy(&bits, reinterpret_cast<const char*>(&v) + 8, 8);
    put(v.kind, bits);
  }
  void push(_symbol* s) { put(1, reinterpret_cast<uintptr_t>(s)); }
  // Pushes a temporary string symbol for the text (the symbol goes to the clean-up list; the
  // text does not).
  void push(char* text);
  // Pushes a temporary object symbol of that type name (the symbol goes to the clean-up list;
  // the object does not).
  void push(void* object, const std::string& typeName);
  // Pushes a reference to / the number of the symbol at pc; pc stays.
  void varpush() { push(m_pc->sym); }
  void valpush() { push(m_pc->sym->value.dbl); }
  // Empties the value stack.
  void clearStack() { m_nTop = 0; }
  size_t stackSize() const { return m_nTop; }

  // Appends an entry to the clean-up list and charges its size to the run's memory budget (the
  // entry is in the list before the budget can refuse it, so it is freed either way).
  void dump(void* ptr, PtrType kind);
  // Frees every entry of the clean-up list by its kind and empties it.
  void clearDump();
  // Frees one entry by its kind.
  static void freePtr(const _ptr& p);
  // After a run: every named symbol holding a text that is not one of this script's literals,
  // or an object other than "OrderMethod" and "TseContext", becomes the number 0 with an empty
  // type name, so nothing refers to the run's freed temporaries.
  void forgetTemporaries();

  // A new temporary symbol (empty name); the caller enters it in a clean-up list.
  static _symbol* valueOfSymbol(SymType type, const std::string& typeName, char* text);
  static _symbol* valueOfSymbol(SymType type, const std::string& typeName, void* object);
  // The engine's symbol made from a parser symbol.
  _symbol* dupSymbol(Symbol_* src);
  // "SymbolName:<name>[ SymbolVal:<value>]\n" per symbol in name order.
  std::string toString() const;
  // The source line of code slot n; 0 when unknown.
  int lineOf(size_t n) const { return n < m_vLines.size() ? m_vLines[n] : 0; }

  // ---- Run budget, shared by every script of the engine ----
  // Starts a new run's count of instructions and memory.
  static void resetBudget() {
    s_executed = 0;
    s_charged = 0;
  }
  // Counts bytes the run keeps; throws "memory limit exceeded." once they pass the limit.
  static void charge(size_t bytes) {
    s_charged += bytes;
    if (s_charged > s_maxBytes) throw ExecErr{0, "memory limit exceeded."};
  }
  // Throws "text length limit exceeded." for a text of more bytes than the limit.
  static void checkTextLength(size_t bytes) {
    if (bytes > s_maxText) throw ExecErr{0, "text length limit exceeded."};
  }
  static size_t getCharged() { return s_charged; }
  static void setMemoryLimit(size_t bytes) { s_maxBytes = bytes; }
  static void setTextLimit(size_t bytes) { s_maxText = bytes; }
  static size_t getMemoryLimit() { return s_maxBytes; }
  static size_t getTextLimit() { return s_maxText; }
  // Instructions executed so far in the current (or last) run.
  static uint64_t getExecuted() { return s_executed; }
  static void setInstructionLimit(uint64_t n) { s_maxInstructions = n; }
  static void setNestingLimit(int n) { s_maxDepth = n; }
  static uint64_t getInstructionLimit() { return s_maxInstructions; }
  static int getNestingLimit() { return s_maxDepth; }

  // ---- Stop request, safe from any thread ----
  // Ends the run under way within a thousand instructions (kStoppedText) and every later run
  // at its first thousand; clearStop lifts it.
  static void requestStop() { s_stop.store(true); }
  static void clearStop() { s_stop.store(false); }
  static bool stopRequested() { return s_stop.load(); }
  // What a run ended by requestStop fails with.
  static const char kStoppedText[];

 private:
  void loop(bool withBreak);
  // Doubles the value stack's room.
  void grow();
  // Stores one value as two whole words.
  void put(int kind, uint64_t bits) {
    if (m_nTop == m_nCapacity) grow();
    char* slot = reinterpret_cast<char*>(m_pStack + m_nTop++);
    uint64_t head = static_cast<uint32_t>(kind);
    memcpy(slot, &head, 8);
    memcpy(slot + 8, &bits, 8);
  }

  std::string m_sName;
  // strdup copies of the texts of string symbols, sorted once built.
  std::vector<char*> m_vOwnedTexts;
  // Temporaries of the current run.
  std::vector<_ptr> m_dump;
  // Code slots (malloc'ed, closing null slot at m_codeEnd) and the current slot.
  _slot* m_code;
  _slot* m_codeEnd;
  _slot* m_pc;
  // Which slots hold instructions (or null), so jumps cannot land on operands.
  std::vector<unsigned char> m_vIsInst;
  // Value stack: the values below m_nTop in m_stack, whose data and size are kept at hand.
  std::vector<_dat> m_stack;
  _dat* m_pStack = nullptr;
  size_t m_nTop = 0;
  size_t m_nCapacity = 0;
  // Control flags.
  int m_nRet;
  int m_nBk;
  // Symbols by name (owned) and the function descriptors they point to (owned here, once).
  std::map<std::string, _symbol*> m_mapSymbol;
  // The same symbols by address, for the walks and membership tests of every run.
  std::vector<_symbol*> m_vSymbols;
  std::vector<_fundesc*> m_vFunDesc;
  // Source line of each code slot; empty when the parser gave none.
  std::vector<int> m_vLines;
  // Call routes by code slot; empty until the first call.
  std::vector<_callRoute> m_vRoutes;

  // Instructions executed in the current run, nesting of executions, bytes charged, and their
  // limits; the longest text a run may make.
  static uint64_t s_executed;
  static uint64_t s_maxInstructions;
  static int s_depth;
  static int s_maxDepth;
  static size_t s_charged;
  static size_t s_maxBytes;
  static size_t s_maxText;
  // Set by requestStop; the loop reads it once every thousand instructions.
  static std::atomic<bool> s_stop;
};

#endif  // QUILLMAR_CORE_TSE_TSE_META_H_
