// The trade-script engine: loads the parser library, reads, deciphers and parses ".ts" files into
// scripts, registers their functions, runs a script by name in a run context, routes calls to
// script functions, maths functions, built-ins and indicators, and turns every run error into
// one log line. All state is static and unlocked: one run at a time.
#ifndef QUILLMAR_CORE_TSE_TSE_H_
#define QUILLMAR_CORE_TSE_TSE_H_

#include <cstdint>
#include <map>
#include <stack>
#include <string>
#include <vector>

#include "core/tse/exec_err.h"
#include "core/tse/tse_context.h"
#include "core/tse/tse_meta.h"
#include "core/tse/tse_name_table.h"
#include "core/tse/tse_types.h"
#include "dornel.h"

class CBaseTrade;
class CConfigFile;
class CFxData;
class CLogger;
class CTag;
class CTradeImpl;

struct _inst {
  const char* name;
  TseInstHandler handler;
};
struct _mfun {
  const char* name;
  TseComFun handler;
};
struct _mathfun {
  const char* name;
  TseMathFun handler;
};

class CTse {
 public:
  CTse() {}
  ~CTse() {}
  CTse(const CTse&) = delete;
  CTse& operator=(const CTse&) = delete;

  // ---- Set-up, loading and running ----

  // Keeps the three pointers and the store's logger; fills the instruction, maths and built-in
  // maps from their tables (the first entry of a name wins).
  static void initTse(CConfigFile* config, CFxData* fxData, CTradeImpl* tradeImpl);
  // Opens <base>/lib/libDornel.so, else "libDornel.so" on the loader's path; 0 or -1.
  static int loadLibDornel();
  // Closes the parser library; 0 or -1.
  static int closeLibDornel();
  // The parser's entry points, resolved by name; -1 when they cannot be.
  static int call_libDornel_initDornel();
  static int call_libDornel_setInput(char* begin, char* start, char* end);
  static int call_libDornel_parse(DornelData* data);
  static int call_libDornel_freeDornel(DornelData* data);
  // The source line of each code item of the record, or null when the library gives none (a
  // library before line numbers has no such entry point).
  static const int* call_libDornel_codeLines(DornelData* data);
  // Loads one enciphered ".ts" file as a script; 0 or -1.
  static int ts_prase(const char* path);
  // Parses a deciphered text into the record; 0 or -1 (errors logged).
  static int ts_prase(char* text, DornelData* data);
  // Registers the functions of every loaded script; -1 on a name defined twice.
  static int ts_setCusFun();
  // Runs "name[?arg:arg...]"; 0, or -1 when the script is not loaded or the run failed.
  static int ts_exec(const char* request);
  // Logs the script's symbol table at debug level when it is loaded.
  static void outResult(const char* name);
  // Destroys every loaded script and forgets their functions.
  static void freeTse();

  // ---- Run context ----
  static void setInstrument(const std::string& v) { m_TseContext.instrument = v; }
  static std::string getInstrument() { return m_TseContext.instrument; }
  static void setTradeId(const std::string& v) { m_TseContext.tradeId = v; }
  static std::string getTradeId() { return m_TseContext.tradeId; }
  static void setImplParamTag(CTag* tag) { m_TseContext.implParamTag = tag; }
  static CTag* getImplParamTag() { return m_TseContext.implParamTag; }

  // ---- Run limits (tests and benchmarks change them) ----
  static void setInstructionLimit(uint64_t n) { CTseMeta::setInstructionLimit(n); }
  static void setNestingLimit(int n) { CTseMeta::setNestingLimit(n); }
  static void setMemoryLimit(size_t bytes) { CTseMeta::setMemoryLimit(bytes); }
  static void setTextLimit(size_t bytes) { CTseMeta::setTextLimit(bytes); }

  // ---- Value conversions shared by instructions and built-ins ----

  // The number: a number, a referenced number symbol's value, else 0.
  static double dat2dbl(const _dat& d) {
    if (d.kind == 0) return d.dbl;
    if (d.kind == 1 && d.sym->symType == SYM_NUMBER) return d.sym->value.dbl;
    return 0;
  }
  // The text: a number as "%f", a referenced string's text or number's "%f", else empty.
  static std::string dat2str(const _dat& d);
  // For a reference to an object: its comparison value into v (last element of a series, else
  // the object's address); v unchanged otherwise.
  static void dat2var(const _dat& d, double& v);
  static bool symIsDbl(const _dat& d) { return d.kind == 1 && d.sym->symType == SYM_NUMBER; }
  static bool symIsStr(const _dat& d) { return d.kind == 1 && d.sym->symType == SYM_STRING; }
  static bool symIsVar(const _dat& d) { return d.kind == 1 && d.sym->symType == SYM_OBJECT; }
  // True when the value counts as true in conditions (a NaN is true).
  static bool isTrue(const _dat& d) {
    if (d.kind == 0) return d.dbl != 0;
    return d.kind == 1 && d.sym->symType == SYM_NUMBER && d.sym->value.dbl != 0;
  }
  // Stores a value into a symbol (a number, or the referenced symbol's type, type name, value).
  static void assignSymbolByDat(const _dat& d, _symbol* s);
  // Copies the symbol's type, type name and value into a referenced symbol.
  static void assignDatBySymbol(_symbol* s, const _dat& d);

  // The integer and long argument kinds: truncated toward zero, saturated at the type's
  // limits, NaN as 0.
  static int dat2int(const _dat& d);
  static int64_t dat2long(const _dat& d);
  // Pushes a copy of the text that lives until the end of the run.
  static void pushText(CTseMeta* meta, const std::string& text);

  // ---- Run and share attributes ----
  // The attribute's text, or the empty text.
  static std::string getTsContextAttr(const std::string& key);
  static std::string getTsShareAttr(const std::string& key);
  // Adds the attribute or replaces its value.
  static void setTsContextAttr(const std::string& key, const std::string& value);
  static void setTsShareAttr(const std::string& key, const std::string& value);

  // The engine's active connector; null without an engine or before its login.
  static CBaseTrade* connector();
  // Throws name + " argument error." when bad.
  static void param_check(bool bad, std::string& name);
  // The common handler of the maths functions.
  static void fun_Math(std::string& name, TseMathFun fn, std::vector<_dat>& args, CTseMeta* meta);
  // The indicator call: the definition named by name over the run's bars.
  static void fun_TA(std::string& name, std::vector<_dat>& args, CTseMeta* meta);

  // ---- Built-ins (the table mfuns): name as called, arguments, running script ----
  static void fun_ChangeTradeSL(std::string& name, std::vector<_dat>& args, CTseMeta* meta);
  static void fun_ClearAllTsShareAttr(std::string& name, std::vector<_dat>& args, CTseMeta* meta);
  static void fun_CloseAllTrade(std::string& name, std::vector<_dat>& args, CTseMeta* meta);
  static void fun_CloseTradeByPeriod(std::string& name, std::vector<_dat>& args, CTseMeta* meta);
  static void fun_CloseTradeById(std::string& name, std::vector<_dat>& args, CTseMeta* meta);
  static void fun_CloseTradesByInstr(std::string& name, std::vector<_dat>& args, CTseMeta* meta);
  static void fun_Debug(std::string& name, std::vector<_dat>& args, CTseMeta* meta);
  static void fun_GetArgv(std::string& name, std::vector<_dat>& args, CTseMeta* meta);
  static void fun_GetBarCount(std::string& name, std::vector<_dat>& args, CTseMeta* meta);
  static void fun_GetClosedTradeListByInstr(std::string& name, std::vector<_dat>& args, CTseMeta* meta);
  static void fun_GetClosedTradeObjByInstr(std::string& name, std::vector<_dat>& args, CTseMeta* meta);
  static void fun_GetDealCurrencyList(std::string& name, std::vector<_dat>& args, CTseMeta* meta);
  static void fun_GetDealInstrumentList(std::string& name, std::vector<_dat>& args, CTseMeta* meta);
  static void fun_GetInstrument(std::string& name, std::vector<_dat>& args, CTseMeta* meta);
  static void fun_GetLastOfferTime(std::string& name, std::vector<_dat>& args, CTseMeta* meta);
  static void fun_GetMarketCloseTime(std::string& name, std::vector<_dat>& args, CTseMeta* meta);
  static void fun_GetMethodObj(std::string& name, std::vector<_dat>& args, CTseMeta* meta);
  static void fun_GetMultiOn2Period(std::string& name, std::vector<_dat>& args, CTseMeta* meta);
  static void fun_GetOffer(std::string& name, std::vector<_dat>& args, CTseMeta* meta);
  static void fun_GetOfferOnTrade(std::string& name, std::vector<_dat>& args, CTseMeta* meta);
  static void fun_GetOpenPriceOnDay(std::string& name, std::vector<_dat>& args, CTseMeta* meta);
  static void fun_GetPivotPoint(std::string& name, std::vector<_dat>& args, CTseMeta* meta);
  static void fun_GetPointSize(std::string& name, std::vector<_dat>& args, CTseMeta* meta);
  static void fun_GetPriceArray(std::string& name, std::vector<_dat>& args, CTseMeta* meta);
  static void fun_GetPriceBarByPos(std::string& name, std::vector<_dat>& args, CTseMeta* meta);
  static void fun_GetPriceBarByTime(std::string& name, std::vector<_dat>& args, CTseMeta* meta);
  static void fun_GetSpread(std::string& name, std::vector<_dat>& args, CTseMeta* meta);
  static void fun_GetStartDate(std::string& name, std::vector<_dat>& args, CTseMeta* meta);
  static void fun_GetTimeByPeriod(std::string& name, std::vector<_dat>& args, CTseMeta* meta);
  static void fun_GetTradeCount(std::string& name, std::vector<_dat>& args, CTseMeta* meta);
  static void fun_GetTradePLSum(std::string& name, std::vector<_dat>& args, CTseMeta* meta);
  static void fun_GetTradeObj(std::string& name, std::vector<_dat>& args, CTseMeta* meta);
  static void fun_GetTradeListByInstr(std::string& name, std::vector<_dat>& args, CTseMeta* meta);
  static void fun_GetTradeObjByInstr(std::string& name, std::vector<_dat>& args, CTseMeta* meta);
  static void fun_GetTrailMoveTsName(std::string& name, std::vector<_dat>& args, CTseMeta* meta);
  static void fun_GetTrailStopName(std::string& name, std::vector<_dat>& args, CTseMeta* meta);
  static void fun_GetTrailStopPeriod(std::string& name, std::vector<_dat>& args, CTseMeta* meta);
  static void fun_GetTradeMethodPeriod(std::string& name, std::vector<_dat>& args, CTseMeta* meta);
  static void fun_GetTradeMethodName(std::string& name, std::vector<_dat>& args, CTseMeta* meta);
  static void fun_GetTsContextAttr(std::string& name, std::vector<_dat>& args, CTseMeta* meta);
  static void fun_GetTsContextObj(std::string& name, std::vector<_dat>& args, CTseMeta* meta);
  static void fun_GetTsShareAttr(std::string& name, std::vector<_dat>& args, CTseMeta* meta);
  static void fun_InStr(std::string& name, std::vector<_dat>& args, CTseMeta* meta);
  static void fun_IsHoldOrder(std::string& name, std::vector<_dat>& args, CTseMeta* meta);
  static void fun_IsHoldTrade(std::string& name, std::vector<_dat>& args, CTseMeta* meta);
  static void fun_LoadImplPlan(std::string& name, std::vector<_dat>& args, CTseMeta* meta);
  static void fun_LoadTsContext(std::string& name, std::vector<_dat>& args, CTseMeta* meta);
  static void fun_MakePriceBar(std::string& name, std::vector<_dat>& args, CTseMeta* meta);
  static void fun_OpenEntryOrder(std::string& name, std::vector<_dat>& args, CTseMeta* meta);
  static void fun_OpenMarketOrder(std::string& name, std::vector<_dat>& args, CTseMeta* meta);
  static void fun_OutPriceBar(std::string& name, std::vector<_dat>& args, CTseMeta* meta);
  static void fun_PopUnPriceBar(std::string& name, std::vector<_dat>& args, CTseMeta* meta);
  static void fun_Print(std::string& name, std::vector<_dat>& args, CTseMeta* meta);
  static void fun_PushUnPriceBar(std::string& name, std::vector<_dat>& args, CTseMeta* meta);
  static void fun_Round(std::string& name, std::vector<_dat>& args, CTseMeta* meta);
  static void fun_SetTradeMethodName(std::string& name, std::vector<_dat>& args, CTseMeta* meta);
  static void fun_SetTradeMethodPeriod(std::string& name, std::vector<_dat>& args, CTseMeta* meta);
  static void fun_SetTrailMoveTsName(std::string& name, std::vector<_dat>& args, CTseMeta* meta);
  static void fun_SetTrailStopName(std::string& name, std::vector<_dat>& args, CTseMeta* meta);
  static void fun_SetTrailStopPeriod(std::string& name, std::vector<_dat>& args, CTseMeta* meta);
  static void fun_SaveTsContext(std::string& name, std::vector<_dat>& args, CTseMeta* meta);
  static void fun_SetTsContext(std::string& name, std::vector<_dat>& args, CTseMeta* meta);
  static void fun_SetTsContextAttr(std::string& name, std::vector<_dat>& args, CTseMeta* meta);
  static void fun_SetTsContextTrail(std::string& name, std::vector<_dat>& args, CTseMeta* meta);
  static void fun_SetTsShareAttr(std::string& name, std::vector<_dat>& args, CTseMeta* meta);
  static void fun_StrLen(std::string& name, std::vector<_dat>& args, CTseMeta* meta);
  static void fun_StrSplit(std::string& name, std::vector<_dat>& args, CTseMeta* meta);
  static void fun_SubStr(std::string& name, std::vector<_dat>& args, CTseMeta* meta);
  static void fun_ToDate(std::string& name, std::vector<_dat>& args, CTseMeta* meta);
  static void fun_ToNumber(std::string& name, std::vector<_dat>& args, CTseMeta* meta);
  static void fun_ToString(std::string& name, std::vector<_dat>& args, CTseMeta* meta);
  static void fun_ToIntString(std::string& name, std::vector<_dat>& args, CTseMeta* meta);
  static void fun_Warn(std::string& name, std::vector<_dat>& args, CTseMeta* meta);
  static void fun_WriteFile(std::string& name, std::vector<_dat>& args, CTseMeta* meta);

  // ---- Instructions ----
  static void _xpop(void* p);
  static void _valpush(void* p);
  static void _varpush(void* p);
  static void _whilecode(void* p);
  static void _forcode(void* p);
  static void _ifcode(void* p);
  static void _call(void* p);
  static void _assign(void* p);
  static void _eval(void* p);
  static void _evalary(void* p);
  static void _evalobj(void* p);
  static void _newary(void* p);
  static void _add(void* p);
  static void _sub(void* p);
  static void _mul(void* p);
  static void _div(void* p);
  static void _mod(void* p);
  static void _power(void* p);
  static void _negate(void* p);
  static void _gt(void* p);
  static void _ge(void* p);
  static void _lt(void* p);
  static void _le(void* p);
  static void _eq(void* p);
  static void _ne(void* p);
  static void _and(void* p);
  static void _or(void* p);
  static void _not(void* p);
  static void _preinc(void* p);
  static void _predec(void* p);
  static void _postinc(void* p);
  static void _postdec(void* p);
  static void _addeq(void* p);
  static void _subeq(void* p);
  static void _muleq(void* p);
  static void _diveq(void* p);
  static void _modeq(void* p);
  static void _jump(void* p);
  static void _break(void* p);
  static void _ret(void* p);
  static void _dummy(void* p);

  // ---- State ----

  // Collaborators, not owned.
  static CConfigFile* m_pConfigInfo;
  static CFxData* m_pFxData;
  static CLogger* m_pLogger;
  static CTradeImpl* m_pTradeImpl;
  // The parser library while scripts are parsed.
  static void* m_hLib;
  // Name tables: instructions, maths functions, built-ins, script functions.
  static std::map<std::string, TseInstHandler> m_mapInst;
  // The last three move the names' generation on with every change (call sites remember
  // where a name led until then).
  static CTseNameTable<TseMathFun> m_mapPredMathFun;
  static CTseNameTable<TseComFun> m_mapPredComFun;
  static CTseNameTable<CTseMeta*> m_mapCustFun;
  // Loaded scripts by name (owned).
  static std::map<std::string, CTseMeta*> m_mapTseMeta;
  // Script-function calls in progress.
  static std::stack<_frame> m_stkFrame;
  // The current run's context.
  static _TseContext m_TseContext;

 private:
  // After a run or a request for a script that is not loaded: frames, stacks and references to
  // temporaries go, the run context is emptied (share attributes stay), temporaries are freed.
  static void finishRun();
  // The entry point's address, or null with the loader's text logged.
  static void* resolve(const char* name);
  // Parses len bytes of text (NUL-terminated) into the record; 0 or -1.
  static int parseText(char* text, size_t len, DornelData* data);
  static void logError(const std::string& text);
  // Where the name leads now: a script function, a maths function, a built-in, else the
  // indicator named by it without "_ta".
  static void route(const std::string& name, _callRoute& to);
};

// The instruction, maths and built-in tables, each closed by a null name.
extern const _inst minsts[];
extern const _mathfun maths[];
extern const _mfun mfuns[];

#endif  // QUILLMAR_CORE_TSE_TSE_H_
