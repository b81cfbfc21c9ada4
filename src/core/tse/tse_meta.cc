// The trade-script stack machine: building a script from a parse record, the execution loops,
// the value stack's temporaries and their clean-up.
#include "core/tse/tse_meta.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "common/date.h"
#include "common/ext_fun.h"
#include "common/tag.h"
#include "core/records/tbl_price_bar.h"
#include "core/records/tbl_trade.h"
#include "core/records/tbl_ts_context.h"
#include "core/tse/ta/ta_impl.h"
#include "core/tse/tse_obj_type.h"

// These statics are shared by every CTseMeta. loop() adds each executed instruction to s_executed
// and compares the total with s_maxInstructions.
uint64_t CTseMeta::s_executed = 0;
uint64_t CTseMeta::s_maxInstructions = 100000000;
// The current and maximum nesting depth of loop() calls, shared by every CTseMeta.
int CTseMeta::s_depth = 0;
int CTseMeta::s_maxDepth = 1000;
// Bytes charged so far, with a cap of 128 MiB overall and 16 MiB for a single text.
size_t CTseMeta::s_charged = 0;
size_t CTseMeta::s_maxBytes = size_t(128) << 20;
size_t CTseMeta::s_maxText = size_t(16) << 20;
// Set from outside the run; loop() polls it and ends the run with kStoppedText.
std::atomic<bool> CTseMeta::s_stop{false};
const char CTseMeta::kStoppedText[] = "stopped: the program is stopping.";

namespace {

// The stop request is looked at when the instruction count's low bits are all 0.
const uint64_t kStopCheckMask = 1023;

}  // namespace

CTseMeta::CTseMeta() : m_code(nullptr), m_codeEnd(nullptr), m_pc(nullptr), m_nRet(0), m_nBk(0) {
  // A single zeroed slot has a null handler, so running this empty script stops at once.
  m_code = static_cast<_slot*>(calloc(1, sizeof(_slot)));
  if (m_code == nullptr) throw std::bad_alloc();
  m_codeEnd = m_pc = m_code;
  m_vIsInst.assign(1, 1);
}

CTseMeta::CTseMeta(const std::string& name, DornelData* data,
                   const std::map<std::string, TseInstHandler>& insts, const int* lines)
    : m_sName(name), m_code(nullptr), m_codeEnd(nullptr), m_pc(nullptr), m_nRet(0), m_nBk(0) {
  // Values first, then functions, so that parameters find their symbols; the first of two
  // symbols of one name is kept.
  for (int pass = 0; pass < 2; ++pass) {
    for (int i = 0; i < data->symbolCount; ++i) {
      Symbol_* s = data->symbols[i];
      if (s == nullptr || s->name == nullptr) continue;
      bool function = s->type == SYM_FUNCTION;
      bool value = s->type == SYM_NUMBER || s->type == SYM_STRING || s->type == SYM_OBJECT;
      if ((pass == 0 && !value) || (pass == 1 && !function)) continue;
      if (m_mapSymbol.count(s->name)) continue;
      m_mapSymbol[s->name] = dupSymbol(s);
    }
  }
  // The owned texts are sorted so that forgetTemporaries can find them with binary_search.
  std::sort(m_vOwnedTexts.begin(), m_vOwnedTexts.end());
  for (const auto& entry : m_mapSymbol) m_vSymbols.push_back(entry.second);
  std::sort(m_vSymbols.begin(), m_vSymbols.end());

  int count = data->codeCount > 0 ? data->codeCount : 0;
  // One slot more than the code holds. The zeroed extra slot has a null handler and acts as a
  // final .stop.
  m_code = static_cast<_slot*>(calloc(count + 1, sizeof(_slot)));
  if (m_code == nullptr) throw std::bad_alloc();
  m_vIsInst.assign(count + 1, 1);
  for (int i = 0; i < count; ++i) {
    Symbol_* item = data->code[i];
    if (item == nullptr || item->name == nullptr) continue;
    if (item->type == SYM_INSTRUCTION) {
      auto it = insts.find(item->name);
      // An unknown instruction name leaves a null handler, which stops execution like .stop.
      m_code[i].inst = it == insts.end() ? nullptr : it->second;
    } else {
      m_vIsInst[i] = 0;
      // Operand slots point at the named symbol, or are null if no symbol of that name was kept.
      m_code[i].sym = getSymbol(item->name);
    }
  }
  // When given, lines holds one entry per code slot.
  if (lines != nullptr) m_vLines.assign(lines, lines + count);
  m_codeEnd = m_code + count;
  m_pc = m_code;
}

CTseMeta::~CTseMeta() {
  free(m_code);
  for (auto& entry : m_mapSymbol) delete entry.second;
  for (_fundesc* f : m_vFunDesc) delete f;
  for (char* t : m_vOwnedTexts) free(t);
}

_symbol* CTseMeta::getSymbol(const std::string& name) const {
  auto it = m_mapSymbol.find(name);
  return it == m_mapSymbol.end() ? nullptr : it->second;
}

_symbol* CTseMeta::dupSymbol(Symbol_* src) {
  _symbol* s = new _symbol;
  s->name = src->name;
  s->symType = src->type;
  switch (src->type) {
    case SYM_NUMBER:
      s->value.dbl = src->value.number;
      break;
    case SYM_STRING:
      s->value.str = strdup(src->value.text ? src->value.text : "");
      // On a failed copy the new symbol is deleted before throwing, so nothing leaks.
      if (s->value.str == nullptr) {
        delete s;
        throw std::bad_alloc();
      }
      m_vOwnedTexts.push_back(s->value.str);
      break;
    case SYM_OBJECT:
      s->value.obj = src->value.object;
      break;
    case SYM_FUNCTION: {
      _fundesc* f = new _fundesc;
      m_vFunDesc.push_back(f);
      if (src->value.function != nullptr) {
        f->entry = src->value.function->entry;
        for (Param_* p = src->value.function->params; p != nullptr; p = p->next) {
          // Parameters are resolved by name to the value symbols from the first pass. An unknown
          // name gives a null entry.
          f->params.push_back(p->symbol && p->symbol->name ? getSymbol(p->symbol->name) : nullptr);
        }
      }
      s->value.fun = f;
      break;
    }
    default:
      s->value.obj = nullptr;
  }
  return s;
}

void CTseMeta::grow() {
  // The stack starts at 64 entries and then doubles. Only the added entries are charged: going
  // from 64 to 128 charges 64 * sizeof(_dat).
  size_t size = m_stack.empty() ? 64 : 2 * m_stack.size();
  charge((size - m_stack.size()) * sizeof(_dat));
  m_stack.resize(size);
  // resize may move the storage, so the raw stack pointer is refreshed.
  m_pStack = m_stack.data();
  m_nCapacity = m_stack.size();
}

void CTseMeta::init() {
  m_nRet = 0;
  m_nBk = 0;
  m_pc = m_code;
}

void CTseMeta::run() {
  init();
  loop(false);
}

void CTseMeta::execute(int index) {
  // An index equal to the code count is allowed; it is the trailing null slot, so execution stops
  // at once.
  if (index < 0 || index > m_codeEnd - m_code) throw ExecErr{0, "code index out of range."};
  m_pc = m_code + index;
  loop(false);
}

void CTseMeta::execute(_slot* from) {
  m_pc = from;
  loop(false);
}

void CTseMeta::execute_bk(_slot* from) {
  m_pc = from;
  loop(true);
}

void CTseMeta::loop(bool withBreak) {
  // Every execution nests one level: calls, loop and conditional bodies all come through here.
  if (s_depth >= s_maxDepth) throw ExecErr{0, "nesting limit exceeded."};
  struct Level {
    Level() { ++s_depth; }
    ~Level() { --s_depth; }
  } level;
  _slot* at = m_pc;
  try {
    while (m_pc->inst != nullptr && m_nRet == 0 && !(withBreak && m_nBk != 0)) {
      at = m_pc;
      if (++s_executed > s_maxInstructions) throw ExecErr{0, "instruction limit exceeded."};
      // With the mask at 1023 the stop flag is read once every 1024 instructions, which keeps the
      // atomic load off most steps.
      if ((s_executed & kStopCheckMask) == 0 && s_stop.load(std::memory_order_relaxed)) {
        throw ExecErr{0, kStoppedText};
      }
      TseInstHandler handler = m_pc->inst;
      // The pc moves past the instruction before the handler runs. Handlers then read their
      // operand at m_pc, and jumps overwrite it.
      ++m_pc;
      handler(this);
    }
  } catch (ExecErr& e) {
    // The innermost execution knows the instruction that failed.
    if (e.script.empty()) {
      e.script = m_sName;
      e.line = lineOf(static_cast<size_t>(at - m_code));
    }
    throw;
  }
}

void CTseMeta::dump(void* ptr, PtrType kind) {
  m_dump.push_back(_ptr{kind, ptr});
  // What the entry holds, roughly: the allocator's own words and the list's entry on top.
  size_t bytes = sizeof(_ptr) + 32;
  switch (kind) {
    case PTR_TEXT:
      // The charge includes the text's terminator.
      bytes += ptr != nullptr ? strlen(static_cast<const char*>(ptr)) + 1 : 0;
      break;
    case PTR_SYMBOL:
      bytes += sizeof(_symbol);
      break;
    case PTR_DATS:
      if (ptr != nullptr) {
        bytes += sizeof(std::vector<_dat>) +
                 static_cast<std::vector<_dat>*>(ptr)->capacity() * sizeof(_dat);
      }
      break;
    default:
      bytes += 64;
  }
  // The entry is already on the list when charge runs, so clearDump frees it whatever charge does.
  charge(bytes);
}

_symbol* CTseMeta::valueOfSymbol(SymType type, const std::string& typeName, char* text) {
  _symbol* s = new _symbol;
  s->typeName = typeName;
  s->symType = type;
  s->value.str = text;
  return s;
}

_symbol* CTseMeta::valueOfSymbol(SymType type, const std::string& typeName, void* object) {
  _symbol* s = new _symbol;
  s->typeName = typeName;
  s->symType = type;
  s->value.obj = object;
  return s;
}

void CTseMeta::push(char* text) {
  _symbol* s = valueOfSymbol(SYM_STRING, std::string(), text);
  // Only the wrapping symbol is put on the dump list here; the text itself is not.
  dump(s, PTR_SYMBOL);
  push(_dat::ref(s));
}

void CTseMeta::push(void* object, const std::string& typeName) {
  _symbol* s = valueOfSymbol(SYM_OBJECT, typeName, object);
  dump(s, PTR_SYMBOL);
  push(_dat::ref(s));
}

void CTseMeta::freePtr(const _ptr& p) {
  switch (p.kind) {
    case PTR_TEXT:
      free(p.ptr);
      break;
    case PTR_SYMBOL:
      delete static_cast<_symbol*>(p.ptr);
      break;
    case PTR_TAG:
      delete static_cast<CTag*>(p.ptr);
      break;
    case PTR_TAIMPL:
      delete static_cast<CTaImpl*>(p.ptr);
      break;
    case PTR_PRICEBAR:
      // Price bars, single trades and contexts are given back with release(). The other kinds are
      // deleted or freed.
      if (p.ptr) static_cast<CTblPriceBar*>(p.ptr)->release();
      break;
    case PTR_DOUBLES:
      delete static_cast<std::vector<double>*>(p.ptr);
      break;
    case PTR_STRINGS:
      delete static_cast<std::vector<std::string>*>(p.ptr);
      break;
    case PTR_DATS:
      delete static_cast<std::vector<_dat>*>(p.ptr);
      break;
    case PTR_TRADES: {
      auto* trades = static_cast<std::vector<CTblTrade*>*>(p.ptr);
      if (trades) {
        for (CTblTrade* t : *trades) delete t;
      }
      delete trades;
      break;
    }
    case PTR_TRADE:
      if (p.ptr) static_cast<CTblTrade*>(p.ptr)->release();
      break;
    case PTR_DATE:
      delete static_cast<CDate*>(p.ptr);
      break;
    case PTR_TSCONTEXT:
      if (p.ptr) static_cast<CTblTsContext*>(p.ptr)->release();
      break;
    case PTR_TIMES:
      delete static_cast<std::vector<time_t>*>(p.ptr);
      break;
    default:
      free(p.ptr);
  }
}

void CTseMeta::clearDump() {
  // A free may not add entries, but take the list first so that nothing is freed twice; its
  // room comes back for the next run.
  std::vector<_ptr> list;
  list.swap(m_dump);
  for (const _ptr& p : list) freePtr(p);
  list.clear();
  // If freeing added nothing, the emptied vector and its capacity are swapped back for the next
  // run.
  if (m_dump.empty()) m_dump.swap(list);
}

void CTseMeta::forgetTemporaries() {
  for (_symbol* s : m_vSymbols) {
    bool keep = true;
    if (s->symType == SYM_STRING) {
      // A text symbol is kept only if it still holds one of its own copied texts. Any other
      // pointer came from a temporary.
      keep = std::binary_search(m_vOwnedTexts.begin(), m_vOwnedTexts.end(), s->value.str);
    } else if (s->symType == SYM_OBJECT) {
      TseObjType type = tseObjType(s->typeName);
      // Of the object symbols, only the order-method and context types are kept.
      keep = type == TseObjType::kOrderMethod || type == TseObjType::kTseContext;
    }
    if (!keep) {
      // A symbol that is not kept becomes the number 0 with no type name, so it no longer refers
      // to freed temporaries.
      s->symType = SYM_NUMBER;
      s->typeName.clear();
      s->value.dbl = 0;
    }
  }
}

std::string CTseMeta::toString() const {
  std::string out;
  // Symbols are listed in name order. Values are shown only for texts and numbers; other symbols
  // show just their name.
  for (const auto& entry : m_mapSymbol) {
    const _symbol* s = entry.second;
    out += "SymbolName:" + s->name;
    if (s->symType == SYM_STRING) {
      out += " SymbolVal:";
      out += s->value.str ? s->value.str : "";
    } else if (s->symType == SYM_NUMBER) {
      out += " SymbolVal:" + CExtFun::dblToStr(s->value.dbl);
    }
    out += "\n";
  }
  return out;
}
