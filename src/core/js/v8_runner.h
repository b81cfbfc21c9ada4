// The embedded V8 engine for strategies written in JavaScript: starts and ends V8, reads the
// strategy modules named in the configuration, runs their top-level code in one context whose
// global object carries the global functions, and calls the entry functions _main, _tick,
// _trailmove and _trailmove_ex. One runner exists at a time, used by one thread.
#ifndef QUILLMAR_CORE_JS_V8_RUNNER_H_
#define QUILLMAR_CORE_JS_V8_RUNNER_H_

#include <v8.h>

#include <map>
#include <string>
#include <vector>

#include "core/js/v8_watchdog.h"

class CConfigFile;
class CFxData;
class CTradeImpl;
class CPelmora;
class CTag;

// Names of the objects and entries a strategy sees.
constexpr char V8_OBJ_NAME_CONFIGINFO[] = "_ConfigInfo";
constexpr char V8_OBJ_NAME_LOG[] = "_Log";
constexpr char V8_OBJ_NAME_PARAMS[] = "_Params";
constexpr char V8_PROC_NAME_MAIN[] = "_main";
constexpr char V8_PROC_NAME_TICK[] = "_tick";
constexpr char V8_PROC_NAME_TRAILMOVE[] = "_trailmove";
constexpr char V8_PROC_NAME_TRAILMOVE_EX[] = "_trailmove_ex";
constexpr char V8_FUN_NAME_TA_PREFIX[] = "_TA";

class CV8Runner {
 public:
  // Stores the three pointers in the static members; nothing else is made yet.
  CV8Runner(CConfigFile* config, CFxData* fxData, CTradeImpl* tradeImpl);
  // Releases the context, the entries and the global template; must run before dispose.
  ~CV8Runner();

  CV8Runner(const CV8Runner&) = delete;
  CV8Runner& operator=(const CV8Runner&) = delete;

  // ===== Process level =====

  // Starts V8 and makes the isolate with a script heap of heapMegabytes (0: the configuration's
  // default); does nothing when V8 runs, refuses (logged) after dispose.
  static void initialize(long heapMegabytes = 0);
  // Ends V8: frees the per-call objects and the cached templates, the isolate, the platform.
  // Refuses (logged) while a runner exists.
  static void dispose();
  // The process-wide isolate; null before initialize.
  static v8::Isolate* getIsolate();
  // Makes V8 check the calling thread's stack: the isolate keeps the limit of the thread that
  // made it, and another thread's stack lies wholly below it, so every call would overflow.
  static void useThisThreadStack();
  // Seconds between two idle times given to V8.
  static constexpr double kIdleInterval = 0.25;
  // Lets V8 collect garbage for up to 0.1 s when kIdleInterval has passed since it last did,
  // then frees the per-call objects: what a caller does after every call into the script.
  static void idleNotification();
  // Frees the per-call script objects of every class.
  static void clearDump();
  static void setPelmora(CPelmora* pelmora) { m_pPelmora = pelmora; }
  // Folder against which _CFile resolves relative names; empty: the working folder.
  static void setScriptFolder(const std::string& folder) { s_sScriptFolder = folder; }
  static const std::string& getScriptFolder() { return s_sScriptFolder; }
  // A relative name resolved against the script folder; unchanged without one.
  static std::string scriptPath(const std::string& name);
  // The runner made last and not yet destroyed; null when none.
  static CV8Runner* current() { return s_pCurrent; }
  // Writes an error line to the store's log, or to standard error without a store.
  static void logError(const std::string& text);

  // ===== Modules and context =====

  // The whole file as a script string; empty when it cannot be read or made.
  v8::Local<v8::String> readFile(v8::Isolate* isolate, const char* path);
  // The global template built from the global function table.
  v8::Local<v8::ObjectTemplate> makeObjectTemplate(v8::Isolate* isolate);
  // A new context of the runner (the template built once); held in m_context.
  v8::Local<v8::Context> createRunnerContext(v8::Isolate* isolate);
  // The same with a global template built from the map's functions, replacing the held one.
  v8::Local<v8::Context> createRunnerContext(v8::Isolate* isolate,
                                             const std::map<std::string, v8::FunctionCallback>& funs);
  // Installs _ConfigInfo, _Log and _Params on the current context's global object.
  void exposeObjects(v8::Isolate* isolate);
  // Reads every module named by the configuration's script element; 0, or -1 at the first
  // module that cannot be read.
  int loadModule();
  // Reads one module; 0 or -1.
  int js_read(const char* path);
  // Compiles and runs one source in the current context; false on failure (reported).
  bool executeString(v8::Isolate* isolate, v8::Local<v8::String> name, v8::Local<v8::String> source);
  // Runs every loaded module in order; -1 at the first that fails or overruns.
  int runMain(v8::Isolate* isolate);
  // Looks the four entries up; true when all are functions.
  bool setProcEntries(v8::Isolate* isolate);
  bool isDefMainProc() const;
  bool isDefTickProc() const;
  bool isDefTrailmoveProc() const;
  bool isDefTrailmoveExProc() const;

  // ===== Entry calls: 0, or -1 on failure =====

  // From any thread: ends the call running now within a watchdog tick, and any later call
  // that outlives one (each fails with -1, logged as cut short).
  void interrupt() { m_watchdog.interrupt(); }

  // _main with up to ten texts, from first to the first null pointer.
  int runMainProc(v8::Isolate* isolate, CTag* tag, const char* first, ...);
  // _tick(symbol).
  int runTickProc(v8::Isolate* isolate, const char* symbol);
  // _trailmove(tradeId, name).
  int runTrailmoveProc(v8::Isolate* isolate, const char* tradeId, const char* name);
  // _trailmove_ex(tradeIds, names) with two arrays; -1 when the lists differ in length.
  int runTrailmoveExProc(v8::Isolate* isolate, const std::vector<std::string>& tradeIds,
                         const std::vector<std::string>& names);

  // Writes the failure report of a caught exception to the log (or standard error).
  void reportException(v8::Isolate* isolate, v8::TryCatch* tryCatch);

  // Run parameters seen by scripts as _Params.
  void setParams(const std::string& key, const char* value);
  std::string getParams(const std::string& key) const;
  // The text between the first "_TA" and the next "(" behind it; empty when either is missing.
  static std::string getTaName(const std::string& call);

  // ===== Global functions of this unit (the table v8funs) =====

  static void fun_ChangeTradeSL(const v8::FunctionCallbackInfo<v8::Value>& info);
  static void fun_ChangeStopLoss(const v8::FunctionCallbackInfo<v8::Value>& info);
  static void fun_ChangeTakeProfit(const v8::FunctionCallbackInfo<v8::Value>& info);
  static void fun_CloseAllTrade(const v8::FunctionCallbackInfo<v8::Value>& info);
  static void fun_CloseTradeByPeriod(const v8::FunctionCallbackInfo<v8::Value>& info);
  static void fun_CloseTradeById(const v8::FunctionCallbackInfo<v8::Value>& info);
  static void fun_CloseTradesBySymbol(const v8::FunctionCallbackInfo<v8::Value>& info);
  static void fun_GetBarCount(const v8::FunctionCallbackInfo<v8::Value>& info);
  static void fun_GetClosedTradeListBySymbol(const v8::FunctionCallbackInfo<v8::Value>& info);
  static void fun_GetClosedTradeBySymbol(const v8::FunctionCallbackInfo<v8::Value>& info);
  static void fun_GetDealCurrencyList(const v8::FunctionCallbackInfo<v8::Value>& info);
  static void fun_GetDealSymbolList(const v8::FunctionCallbackInfo<v8::Value>& info);
  static void fun_GetDummyTrade(const v8::FunctionCallbackInfo<v8::Value>& info);
  static void fun_GetImplParam(const v8::FunctionCallbackInfo<v8::Value>& info);
  static void fun_GetStdTime(const v8::FunctionCallbackInfo<v8::Value>& info);
  static void fun_GetLaterPriceBarFromLocal(const v8::FunctionCallbackInfo<v8::Value>& info);
  static void fun_GetMarketCloseTime(const v8::FunctionCallbackInfo<v8::Value>& info);
  static void fun_GetOffer(const v8::FunctionCallbackInfo<v8::Value>& info);
  static void fun_GetOfferOnTrade(const v8::FunctionCallbackInfo<v8::Value>& info);
  static void fun_GetOpenPriceOnDay(const v8::FunctionCallbackInfo<v8::Value>& info);
  static void fun_GetMethod(const v8::FunctionCallbackInfo<v8::Value>& info);
  static void fun_GetMethods(const v8::FunctionCallbackInfo<v8::Value>& info);
  static void fun_GetPointSize(const v8::FunctionCallbackInfo<v8::Value>& info);
  static void fun_GetPriceArray(const v8::FunctionCallbackInfo<v8::Value>& info);
  static void fun_GetPriceBarByPos(const v8::FunctionCallbackInfo<v8::Value>& info);
  static void fun_GetPriceBarByTime(const v8::FunctionCallbackInfo<v8::Value>& info);
  static void fun_GetPosOnPriceBarByTime(const v8::FunctionCallbackInfo<v8::Value>& info);
  static void fun_GetPriceBarFromLocal(const v8::FunctionCallbackInfo<v8::Value>& info);
  static void fun_GetSpread(const v8::FunctionCallbackInfo<v8::Value>& info);
  static void fun_GetStartDate(const v8::FunctionCallbackInfo<v8::Value>& info);
  static void fun_GetSymbol(const v8::FunctionCallbackInfo<v8::Value>& info);
  static void fun_GetTimeByPeriod(const v8::FunctionCallbackInfo<v8::Value>& info);
  static void fun_GetTradeCount(const v8::FunctionCallbackInfo<v8::Value>& info);
  static void fun_GetTradePLSum(const v8::FunctionCallbackInfo<v8::Value>& info);
  static void fun_GetTrade(const v8::FunctionCallbackInfo<v8::Value>& info);
  static void fun_GetTradeListBySymbol(const v8::FunctionCallbackInfo<v8::Value>& info);
  static void fun_GetTradeBySymbol(const v8::FunctionCallbackInfo<v8::Value>& info);
  static void fun_GetTrailMoveTsName(const v8::FunctionCallbackInfo<v8::Value>& info);
  static void fun_GetTrailStopName(const v8::FunctionCallbackInfo<v8::Value>& info);
  static void fun_GetTrailStopPeriod(const v8::FunctionCallbackInfo<v8::Value>& info);
  static void fun_GetTradeMethodPeriod(const v8::FunctionCallbackInfo<v8::Value>& info);
  static void fun_GetTradeMethodName(const v8::FunctionCallbackInfo<v8::Value>& info);
  static void fun_IsHoldOrder(const v8::FunctionCallbackInfo<v8::Value>& info);
  static void fun_IsHoldTrade(const v8::FunctionCallbackInfo<v8::Value>& info);
  static void fun_ListDir(const v8::FunctionCallbackInfo<v8::Value>& info);
  static void fun_LoadImplPlan(const v8::FunctionCallbackInfo<v8::Value>& info);
  static void fun_Mkdir(const v8::FunctionCallbackInfo<v8::Value>& info);
  static void fun_Num2Str(const v8::FunctionCallbackInfo<v8::Value>& info);
  static void fun_OpenEntryOrder(const v8::FunctionCallbackInfo<v8::Value>& info);
  static void fun_OpenMarketOrder(const v8::FunctionCallbackInfo<v8::Value>& info);
  static void fun_OutPriceBar(const v8::FunctionCallbackInfo<v8::Value>& info);
  static void fun_Print(const v8::FunctionCallbackInfo<v8::Value>& info);
  static void fun_SetTradeMethodName(const v8::FunctionCallbackInfo<v8::Value>& info);
  static void fun_SetTradeMethodPeriod(const v8::FunctionCallbackInfo<v8::Value>& info);
  static void fun_SetTrailMoveTsName(const v8::FunctionCallbackInfo<v8::Value>& info);
  static void fun_SetTrailStopName(const v8::FunctionCallbackInfo<v8::Value>& info);
  static void fun_SetTrailStopPeriod(const v8::FunctionCallbackInfo<v8::Value>& info);
  static void fun_SetTsContext(const v8::FunctionCallbackInfo<v8::Value>& info);
  static void fun_SetTsContextTrail(const v8::FunctionCallbackInfo<v8::Value>& info);
  static void fun_TA(const v8::FunctionCallbackInfo<v8::Value>& info);
  static void fun_TfClassify(const v8::FunctionCallbackInfo<v8::Value>& info);
  static void fun_TfLstmA3C(const v8::FunctionCallbackInfo<v8::Value>& info);
  static void fun_TfSrvClassify(const v8::FunctionCallbackInfo<v8::Value>& info);
  static void fun_Version(const v8::FunctionCallbackInfo<v8::Value>& info);
  static void fun_WriteFile(const v8::FunctionCallbackInfo<v8::Value>& info);
  static void fun_WritePng(const v8::FunctionCallbackInfo<v8::Value>& info);
  static void CDateConstructor(const v8::FunctionCallbackInfo<v8::Value>& info);
  static void CFileConstructor(const v8::FunctionCallbackInfo<v8::Value>& info);

  // Services reached by the global functions; plain pointers, not owned.
  static CConfigFile* m_pConfigInfo;
  static CFxData* m_pFxData;
  static CTradeImpl* m_pTradeImpl;
  static CPelmora* m_pPelmora;

  // Modules in load order (a name listed twice stays twice) and their sources by name.
  std::vector<std::string> m_vecModuleName;
  std::map<std::string, std::string> m_mapModuleSource;

 private:
  // The shared procedure of the four entry calls. args fills the arguments; warn names the
  // entry in an error when it is not a function.
  template <class Args>
  int callEntry(v8::Isolate* isolate, const char* op, const char* name, v8::Global<v8::Function>& entry,
                bool warn, Args args);
  // Holds the context made from the held global template.
  v8::Local<v8::Context> newContext(v8::Isolate* isolate);
  // Seconds one call may run; 0 without a limit.
  long scriptTimeout() const;
  // Starts the time and heap watch of one call into the script.
  void beginCall(v8::Isolate* isolate);
  // Ends it: false, after logging what stopped the call and clearing the termination, when the
  // call ran over its time or out of heap.
  bool endCall(v8::Isolate* isolate, const char* op, const std::string& name);
  // Writes a call's result to the debug log when the print flag asks for it.
  void printResult(v8::Isolate* isolate, v8::Local<v8::Value> result);
  void logWarn(const std::string& text) const;

  // Behaviour switches, set by the constructor only.
  bool m_bPrintResult;
  bool m_bReportException;
  // Run parameters (_Params).
  std::map<std::string, std::string> m_mapParams;
  // The context, its global template and the entries looked up in it (empty when not a
  // function).
  v8::Global<v8::Context> m_context;
  v8::Global<v8::ObjectTemplate> m_globalTemplate;
  v8::Global<v8::Function> m_procMain;
  v8::Global<v8::Function> m_procTick;
  v8::Global<v8::Function> m_procTrailmove;
  v8::Global<v8::Function> m_procTrailmoveEx;
  // Time limit of every module run and entry call.
  CV8Watchdog m_watchdog;
  // The configuration this runner was made with and its time limit, read once.
  const CConfigFile* m_pTimeoutConfig;
  long m_nTimeout;

  // The runner whose script is running, for _LoadImplPlan; null when none exists.
  static CV8Runner* s_pCurrent;
  // Runners alive, which dispose waits for; the _CFile folder.
  static int s_nRunners;
  static std::string s_sScriptFolder;
};

#endif  // QUILLMAR_CORE_JS_V8_RUNNER_H_
