// V8 life cycle, modules, context and entry calls of the JavaScript runner.
#include "core/js/v8_runner.h"

#include <libplatform/libplatform.h>
#include <pthread.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <cstdint>
#include <memory>

#include "common/config_file.h"
#include "common/ext_fun.h"
#include "common/logger.h"
#include "common/orvel_file.h"
#include "common/tag.h"
#include "core/js/v8_config_info.h"
#include "core/js/v8_conversions.h"
#include "core/js/v8_date.h"
#include "core/js/v8_file.h"
#include "core/js/v8_funs.h"
#include "core/js/v8_funs_support.h"
#include "core/js/v8_guard.h"
#include "core/js/v8_heap_guard.h"
#include "core/js/v8_logger.h"
#include "core/js/v8_map.h"
#include "core/js/v8_price_bar.h"
#include "core/js/v8_ta_impl.h"
#include "core/js/v8_tag.h"
#include "core/js/v8_trade.h"
#include "core/store/fx_data.h"

// These are shared by every runner. Each constructor overwrites the configuration, data and trade
// pointers, so the last runner made sets them for all. s_pCurrent is also the last runner made,
// and it goes back to null only when that runner is destroyed.
CConfigFile* CV8Runner::m_pConfigInfo = nullptr;
CFxData* CV8Runner::m_pFxData = nullptr;
CTradeImpl* CV8Runner::m_pTradeImpl = nullptr;
CPelmora* CV8Runner::m_pPelmora = nullptr;
int CV8Runner::s_nRunners = 0;
CV8Runner* CV8Runner::s_pCurrent = nullptr;
std::string CV8Runner::s_sScriptFolder;

namespace {

// The process's V8: platform and allocator owned here, deleted only by dispose.
v8::Platform* platform = nullptr;
// The only isolate: null before initialize and after dispose. params keeps the allocator pointer
// so dispose can delete it.
v8::Isolate* isolate = nullptr;
v8::Isolate::CreateParams params;

// V8 can start once per process.
enum class V8State { kNone, kRunning, kDisposed };
// initialize moves kNone to kRunning and dispose moves kRunning to kDisposed; nothing here leaves
// kDisposed.
V8State v8State = V8State::kNone;

// Most texts handed to _main.
constexpr int kMaxMainArgs = 10;
// Seconds without a configuration.
constexpr long kDefaultScriptTimeout = 60;

// The arguments of one entry call, kept on the stack; no entry takes more than _main.
class EntryArgs {
 public:
  // A value past the tenth is dropped without notice. runMainProc caps its texts at the same
  // kMaxMainArgs, so its arguments all fit.
  void push_back(v8::Local<v8::Value> value) {
    if (m_nCount < kCapacity) m_values[m_nCount++] = value;
  }
  int size() const { return m_nCount; }
  v8::Local<v8::Value>* data() { return m_values; }

 private:
  static constexpr int kCapacity = kMaxMainArgs;
  v8::Local<v8::Value> m_values[kCapacity];
  int m_nCount = 0;
};

// Null when no data object is set; the logging helpers then write to stderr or stdout.
CLogger* logger() { return CV8Runner::m_pFxData != nullptr ? CV8Runner::m_pFxData->getLogger() : nullptr; }

}  // namespace

// The time limit is read from config once, and m_pTimeoutConfig remembers which configuration it
// came from, so scriptTimeout can tell when another runner has replaced the shared pointer.
CV8Runner::CV8Runner(CConfigFile* config, CFxData* fxData, CTradeImpl* tradeImpl)
    : m_bPrintResult(false),
      m_bReportException(true),
      m_pTimeoutConfig(config),
      m_nTimeout(config != nullptr ? config->getScriptTimeout() : kDefaultScriptTimeout) {
  m_pConfigInfo = config;
  m_pFxData = fxData;
  m_pTradeImpl = tradeImpl;
  ++s_nRunners;
  s_pCurrent = this;
}

// dispose refuses while s_nRunners is above zero, so these handles are always released while the
// isolate still exists.
CV8Runner::~CV8Runner() {
  m_context.Reset();
  m_procMain.Reset();
  m_procTick.Reset();
  m_procTrailmove.Reset();
  m_procTrailmoveEx.Reset();
  m_globalTemplate.Reset();
  --s_nRunners;
  if (s_pCurrent == this) s_pCurrent = nullptr;
}

// ===== Process level =====

void CV8Runner::initialize(long heapMegabytes) {
  // A repeated call while running does nothing, and its heapMegabytes is ignored.
  if (v8State == V8State::kRunning) return;
  if (v8State == V8State::kDisposed) {
    logError("[CV8Runner::initialize] V8 was disposed and cannot start again.");
    return;
  }
  v8::V8::InitializeICU();
  std::unique_ptr<v8::Platform> made = v8::platform::NewDefaultPlatform(
      0, v8::platform::IdleTaskSupport::kDisabled, v8::platform::InProcessStackDumping::kDisabled, nullptr);
  delete platform;
  platform = made.release();
  v8::V8::InitializePlatform(platform);
  v8::V8::Initialize();
  params.array_buffer_allocator = v8::ArrayBuffer::Allocator::NewDefaultAllocator();
  if (heapMegabytes <= 0) heapMegabytes = CConfigFile::kDefaultScriptHeap;
  // The megabytes are shifted by 20 to give bytes as the heap maximum: 512 becomes 536,870,912.
  // The initial size of 0 is left to V8.
  params.constraints.ConfigureDefaultsFromHeapSize(0, static_cast<size_t>(heapMegabytes) << 20);
  isolate = v8::Isolate::New(params);
  // The guard gets the same megabyte figure that endCall later reports.
  CV8HeapGuard::install(isolate, heapMegabytes);
  v8State = V8State::kRunning;
}

void CV8Runner::dispose() {
  // Runners still alive hold persistent handles that must be reset before the isolate goes, so
  // dispose waits until none is counted.
  if (v8State != V8State::kRunning) return;
  if (s_nRunners > 0) {
    logError("[CV8Runner::dispose] A runner still exists; V8 stays up.");
    return;
  }
  // The dump lists and cached templates hold V8 objects, so they are released before the isolate
  // is disposed.
  clearDump();
  CV8ConfigInfo::dispose();
  CV8Date::dispose();
  CV8File::dispose();
  CV8Logger::dispose();
  CV8Map::dispose();
  CV8PriceBar::dispose();
  CV8Tag::dispose();
  CV8TaImpl::dispose();
  CV8Trade::dispose();
  // Teardown runs in the reverse order of initialize: isolate, V8, platform, then the allocator
  // the isolate used.
  isolate->Dispose();
  isolate = nullptr;
  v8::V8::Dispose();
  v8::V8::DisposePlatform();
  delete platform;
  platform = nullptr;
  delete params.array_buffer_allocator;
  params.array_buffer_allocator = nullptr;
  v8State = V8State::kDisposed;
}

v8::Isolate* CV8Runner::getIsolate() { return isolate; }

// This uses Linux's pthread_getattr_np to find the calling thread's stack. Any failure leaves the
// isolate's limit unchanged.
void CV8Runner::useThisThreadStack() {
  if (isolate == nullptr) return;
  pthread_attr_t attr;
  if (pthread_getattr_np(pthread_self(), &attr) != 0) return;
  void* low = nullptr;
  size_t size = 0;
  const int rc = pthread_attr_getstack(&attr, &low, &size);
  pthread_attr_destroy(&attr);
  if (rc != 0) return;
  const uintptr_t here = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
  const uintptr_t bottom = reinterpret_cast<uintptr_t>(low);
  // The stack grows down: a frame at or below its low end leaves no room to give.
  if (here <= bottom) return;
  // V8's own default room for scripts, or half of what is left on a smaller stack.
  const uintptr_t kScriptStack = 984 * 1024;
  // With 8 MB between the frame and the low end, the limit lands 984 KB below the frame; with 1 MB
  // left, it lands 512 KB below.
  isolate->SetStackLimit(here - std::min<uintptr_t>(kScriptStack, (here - bottom) / 2));
}

// lastIdle starts one interval before time zero, so the first call gives idle time.
void CV8Runner::idleNotification() {
  if (isolate == nullptr) return;
  // V8 reads times on the platform's monotonic clock, in seconds. Idle time is given at most once
  // an interval: given after every batch, it cost more than the calls themselves.
  static double lastIdle = -kIdleInterval;
  const double now = platform->MonotonicallyIncreasingTime();
  if (now - lastIdle >= kIdleInterval) {
    lastIdle = now;
    v8::Isolate::Scope isolateScope(isolate);
    // V8 gets up to 0.1 s: the loop repeats while it reports more idle work, and ends at the
    // deadline.
    const double deadline = now + 0.1;
    while (!isolate->IdleNotificationDeadline(deadline)) {
      if (platform->MonotonicallyIncreasingTime() >= deadline) break;
    }
  }
  // Wrappers are deleted on every call, even when idle time was skipped.
  clearDump();
}

void CV8Runner::clearDump() {
  // Most batches make no object: then the isolate is not even entered.
  const bool any = CV8Date::hasDump() || CV8File::hasDump() || CV8PriceBar::hasDump() || CV8Tag::hasDump() ||
                   CV8TaImpl::hasDump() || CV8Trade::hasDump();
  if (isolate == nullptr || !any) return;
  // Deleting a wrapper clears the field of a script object that is still alive.
  v8::Isolate::Scope isolateScope(isolate);
  v8::HandleScope handleScope(isolate);
  CV8Date::clearDump();
  CV8File::clearDump();
  CV8PriceBar::clearDump();
  CV8Tag::clearDump();
  CV8TaImpl::clearDump();
  CV8Trade::clearDump();
}

// This is static, so it also works where no runner exists, such as in initialize and dispose.
void CV8Runner::logError(const std::string& text) {
  CLogger* log = logger();
  if (log != nullptr) {
    log->error(text);
  } else {
    fprintf(stderr, "%s\n", text.c_str());
  }
}

void CV8Runner::logWarn(const std::string& text) const {
  CLogger* log = logger();
  if (log != nullptr) {
    log->warn(text);
  } else {
    fprintf(stderr, "%s\n", text.c_str());
  }
}

// ===== Modules and context =====

v8::Local<v8::String> CV8Runner::readFile(v8::Isolate* iso, const char* path) {
  // The whole file is read in 64 KiB blocks and decoded as UTF-8. An empty handle means the open
  // or a read failed, or the file exceeds V8's longest string.
  FILE* file = fopen(path, "rb");
  if (file == nullptr) return v8::Local<v8::String>();
  std::string bytes;
  char block[65536];
  size_t n;
  while ((n = fread(block, 1, sizeof(block), file)) > 0) bytes.append(block, n);
  const bool failed = ferror(file) != 0;
  fclose(file);
  if (failed || bytes.size() > static_cast<size_t>(v8::String::kMaxLength)) return v8::Local<v8::String>();
  v8::Local<v8::String> text;
  if (!v8::String::NewFromUtf8(iso, bytes.data(), v8::NewStringType::kNormal, static_cast<int>(bytes.size()))
           .ToLocal(&text)) {
    return v8::Local<v8::String>();
  }
  return text;
}

// v8funs ends with an entry whose name is null. Each function is added through newGuardedGlobal.
v8::Local<v8::ObjectTemplate> CV8Runner::makeObjectTemplate(v8::Isolate* iso) {
  v8::Local<v8::ObjectTemplate> global = v8::ObjectTemplate::New(iso);
  for (const V8FunPair* fun = v8funs; fun->name != nullptr; ++fun) {
    global->Set(str2sym(iso, fun->name), newGuardedGlobal(iso, fun->callback));
  }
  return global;
}

v8::Local<v8::Context> CV8Runner::createRunnerContext(v8::Isolate* iso) {
  // The default template is built once per runner and reused by later contexts; the map overload
  // replaces it.
  if (m_globalTemplate.IsEmpty()) m_globalTemplate.Reset(iso, makeObjectTemplate(iso));
  return newContext(iso);
}

v8::Local<v8::Context> CV8Runner::createRunnerContext(v8::Isolate* iso,
                                                      const std::map<std::string, v8::FunctionCallback>& funs) {
  v8::Local<v8::ObjectTemplate> global = v8::ObjectTemplate::New(iso);
  for (const auto& fun : funs) global->Set(str2sym(iso, fun.first), newGuardedGlobal(iso, fun.second));
  m_globalTemplate.Reset(iso, global);
  return newContext(iso);
}

v8::Local<v8::Context> CV8Runner::newContext(v8::Isolate* iso) {
  v8::Local<v8::Context> context = v8::Context::New(iso, nullptr, m_globalTemplate.Get(iso));
  // The old context is dropped first. On failure m_context stays empty, and callEntry then returns
  // -1.
  m_context.Reset();
  if (!context.IsEmpty()) m_context.Reset(iso, context);
  return context;
}

// Must run inside the context. A null configuration or logger makes an empty object, and that name
// is skipped. _Params refers to this runner's m_mapParams.
void CV8Runner::exposeObjects(v8::Isolate* iso) {
  v8::Local<v8::Context> context = iso->GetCurrentContext();
  v8::Local<v8::Object> global = context->Global();
  struct Entry {
    const char* name;
    v8::Local<v8::Object> object;
  } entries[] = {
      {V8_OBJ_NAME_CONFIGINFO, CV8ConfigInfo::create(iso, m_pConfigInfo)},
      {V8_OBJ_NAME_LOG, CV8Logger::create(iso, logger())},
      {V8_OBJ_NAME_PARAMS, CV8Map::create(iso, &m_mapParams)},
  };
  for (const Entry& entry : entries) {
    if (entry.object.IsEmpty()) continue;
    if (global->Set(context, str2sym(iso, entry.name), entry.object).IsNothing()) {
      logError(std::string("[CV8Runner::exposeObjects] Cannot install ") + entry.name + ".");
    }
  }
}

// Earlier modules are dropped first. A missing script element is not an error. Files are read from
// the module path joined with the element's path attribute. The first unreadable file returns -1,
// keeping the ones already read.
int CV8Runner::loadModule() {
  m_vecModuleName.clear();
  m_mapModuleSource.clear();
  CTag* script = m_pConfigInfo != nullptr ? m_pConfigInfo->getScriptTags() : nullptr;
  if (script == nullptr) {
    logWarn("[CV8Runner::loadModule] The configuration has no script element; no module is loaded.");
    return 0;
  }
  const std::string folder = CExtFun::joinAbsolutePath(m_pConfigInfo->getModulePath().c_str(),
                                                       script->getTagAttr("path", "").c_str());
  for (CTag* child : script->m_vecChildTag) {
    const std::string path = folder + child->m_sValue;
    if (js_read(path.c_str()) == -1) {
      logError("JavaScript file [" + path + "] read error.");
      return -1;
    }
  }
  return 0;
}

// size is capped at INT32_MAX because Decrypt takes an int length. Without a crypto object, the
// bytes are used as they are; an empty read gives an empty source.
int CV8Runner::js_read(const char* path) {
  const std::string name = CExtFun::getFileName(path);
  if (name.size() < 3 || name.compare(name.size() - 3, 3, ".js") != 0) {
    logError("File type error.");
    return -1;
  }
  COrvelFile file(path);
  char* bytes = nullptr;
  const int64_t size = file.x_freadW(&bytes);
  if (size < 0 || size > INT32_MAX) {
    free(bytes);
    logError("File open error.");
    return -1;
  }
  char* plain = nullptr;
  int plainLength = 0;
  CCrypto* crypto = m_pConfigInfo != nullptr ? m_pConfigInfo->getCrypto() : nullptr;
  if (crypto != nullptr && bytes != nullptr) {
    // The key joins the configured key with the file's name, so the same bytes stored under
    // another name decrypt differently. The key text is wiped after use.
    std::string key = std::string(m_pConfigInfo->getKey()) + name;
    plain = crypto->Decrypt(key.c_str(), bytes, static_cast<int>(size), plainLength);
    explicit_bzero(&key[0], key.size());
  }
  // A repeated name is listed again but keeps the source read first, so runMain runs that text
  // once per listing.
  m_vecModuleName.push_back(name);
  if (m_mapModuleSource.find(name) == m_mapModuleSource.end()) {
    m_mapModuleSource[name] = plain != nullptr ? std::string(plain, plainLength)
                                               : std::string(bytes != nullptr ? bytes : "", size);
  }
  if (plain != nullptr) crypto->freeData(plain, plainLength);
  free(bytes);
  return 0;
}

// True only when the script both compiles and runs. A result is printed only on success.
bool CV8Runner::executeString(v8::Isolate* iso, v8::Local<v8::String> name, v8::Local<v8::String> source) {
  v8::HandleScope handleScope(iso);
  v8::TryCatch tryCatch(iso);
  v8::Local<v8::Context> context = iso->GetCurrentContext();
  v8::Context::Scope contextScope(context);
  v8::ScriptOrigin origin(iso, name);
  v8::Local<v8::Script> script;
  v8::Local<v8::Value> result;
  if (v8::Script::Compile(context, source, &origin).ToLocal(&script) && script->Run(context).ToLocal(&result)) {
    printResult(iso, result);
    return true;
  }
  // A terminated run is reported as an overrun by the caller.
  if (tryCatch.HasTerminated()) return false;
  if (m_bReportException) {
    reportException(iso, &tryCatch);
  } else {
    logError(sym2str(iso, tryCatch.Exception()));
  }
  return false;
}

// Modules run in list order, and a listed name with no source is skipped. A failed conversion, an
// overrun or a script error returns -1, and later modules do not run.
int CV8Runner::runMain(v8::Isolate* iso) {
  for (const std::string& name : m_vecModuleName) {
    auto found = m_mapModuleSource.find(name);
    if (found == m_mapModuleSource.end()) continue;
    bool ok;
    {
      v8::HandleScope handleScope(iso);
      v8::Local<v8::String> nameText;
      v8::Local<v8::String> sourceText;
      try {
        nameText = str2sym(iso, name);
        sourceText = str2sym(iso, found->second);
      } catch (const CV8Throw& e) {
        logError("[CV8Runner::runMain] Module [" + name + "]: " + e.what());
        return -1;
      }
      beginCall(iso);
      ok = executeString(iso, nameText, sourceText);
    }
    // Tasks the module left (finalization callbacks among them) are script code too: drained
    // under the same watch, and no more of them once it stopped one.
    while (!CV8Watchdog::activeFired() && !CV8HeapGuard::exhausted() && v8::platform::PumpMessageLoop(platform, iso)) {
    }
    if (!endCall(iso, "runMain", name)) return -1;
    if (!ok) return -1;
  }
  return 0;
}

// The result is true only when all four entries are functions, optional ones included; a missing
// optional entry is not warned about. Each handle is reset first, so an entry the script no longer
// defines is not kept.
bool CV8Runner::setProcEntries(v8::Isolate* iso) {
  v8::HandleScope handleScope(iso);
  v8::Local<v8::Context> context = iso->GetCurrentContext();
  v8::Local<v8::Object> global = context->Global();
  struct Entry {
    const char* name;
    v8::Global<v8::Function>* held;
    bool required;
  } entries[] = {
      {V8_PROC_NAME_MAIN, &m_procMain, true},
      {V8_PROC_NAME_TICK, &m_procTick, false},
      {V8_PROC_NAME_TRAILMOVE, &m_procTrailmove, true},
      {V8_PROC_NAME_TRAILMOVE_EX, &m_procTrailmoveEx, false},
  };
  bool all = true;
  for (Entry& entry : entries) {
    entry.held->Reset();
    v8::Local<v8::Value> value;
    const bool isFunction = global->Get(context, str2sym(iso, entry.name)).ToLocal(&value) && value->IsFunction();
    if (isFunction) entry.held->Reset(iso, value.As<v8::Function>());
    if (!isFunction && entry.required) logWarn(std::string("Entry [") + entry.name + "] is not defined.");
    all = all && isFunction;
  }
  return all;
}

// Only functions are held, and a value stays a function or not: whether an entry is defined is
// known without entering the isolate.
bool CV8Runner::isDefMainProc() const { return !m_procMain.IsEmpty(); }
bool CV8Runner::isDefTickProc() const { return !m_procTick.IsEmpty(); }
bool CV8Runner::isDefTrailmoveProc() const { return !m_procTrailmove.IsEmpty(); }
bool CV8Runner::isDefTrailmoveExProc() const { return !m_procTrailmoveEx.IsEmpty(); }

// ===== Entry calls =====

template <class Args>
int CV8Runner::callEntry(v8::Isolate* iso, const char* op, const char* name, v8::Global<v8::Function>& entry,
                         bool warn, Args args) {
  // Without a context the call fails with no log line.
  if (m_context.IsEmpty()) return -1;
  // An optional entry the script leaves out costs nothing per call.
  if (entry.IsEmpty()) {
    if (warn) logError(std::string(name) + "() is not defined.");
    return -1;
  }
  v8::Isolate::Scope isolateScope(iso);
  v8::HandleScope handleScope(iso);
  v8::Local<v8::Context> context = m_context.Get(iso);
  v8::Context::Scope contextScope(context);
  v8::Local<v8::Function> held = entry.Get(iso);
  v8::TryCatch tryCatch(iso);
  EntryArgs argv;
  try {
    // The arguments are built inside the scopes and the TryCatch. CV8Pending means the script was
    // stopped while an argument was being made.
    args(context, argv);
  } catch (const CV8Throw& e) {
    logError(std::string("[CV8Runner::") + op + "] " + e.what());
    return -1;
  } catch (const CV8Pending&) {
    logError(std::string("[CV8Runner::") + op + "] Cannot build the arguments.");
    return -1;
  }
  beginCall(iso);
  // The entry is called with the global object as this.
  v8::MaybeLocal<v8::Value> called = held->Call(context, context->Global(), argv.size(), argv.data());
  // The report and the printed result convert script values, which may run script code: still
  // under the watch.
  v8::Local<v8::Value> result;
  const bool failed = !called.ToLocal(&result);
  if (failed && !tryCatch.HasTerminated()) {
    if (m_bReportException) {
      reportException(iso, &tryCatch);
    } else {
      logError(sym2str(iso, tryCatch.Exception()));
    }
  }
  if (!failed) printResult(iso, result);
  // An overrun or exhausted heap makes the call -1 even when the entry returned normally.
  if (!endCall(iso, op, name)) return -1;
  return failed ? -1 : 0;
}

// Texts are read until a null pointer or the tenth text. For example, "a", "b", nullptr calls
// _main("a", "b"). The list must end in a null pointer when it has fewer than ten texts.
int CV8Runner::runMainProc(v8::Isolate* iso, CTag* /*tag*/, const char* first, ...) {
  std::vector<const char*> texts;
  va_list rest;
  va_start(rest, first);
  for (const char* text = first; text != nullptr && texts.size() < static_cast<size_t>(kMaxMainArgs);
       text = va_arg(rest, const char*)) {
    texts.push_back(text);
  }
  va_end(rest);
  return callEntry(iso, "runMainProc", V8_PROC_NAME_MAIN, m_procMain, true,
                   [&](v8::Local<v8::Context>, auto& argv) {
                     for (const char* text : texts) argv.push_back(str2sym(iso, text));
                   });
}

// With warn false, a script that has no tick entry gets -1 without a log line.
int CV8Runner::runTickProc(v8::Isolate* iso, const char* symbol) {
  return callEntry(iso, "runTickProc", V8_PROC_NAME_TICK, m_procTick, false,
                   [&](v8::Local<v8::Context>, auto& argv) {
                     argv.push_back(str2sym(iso, symbol));
                   });
}

// The script receives the trade id and the name as two strings.
int CV8Runner::runTrailmoveProc(v8::Isolate* iso, const char* tradeId, const char* name) {
  return callEntry(iso, "runTrailmoveProc", V8_PROC_NAME_TRAILMOVE, m_procTrailmove, false,
                   [&](v8::Local<v8::Context>, auto& argv) {
                     argv.push_back(str2sym(iso, tradeId));
                     argv.push_back(str2sym(iso, name));
                   });
}

// The two lists are passed as two script arrays; element i of each belongs to the same trade.
// Unequal lengths fail before the isolate is entered.
int CV8Runner::runTrailmoveExProc(v8::Isolate* iso, const std::vector<std::string>& tradeIds,
                                  const std::vector<std::string>& names) {
  if (tradeIds.size() != names.size()) {
    logError("[CV8Runner::runTrailmoveExProc] " + std::to_string(tradeIds.size()) + " trade ids but " +
             std::to_string(names.size()) + " names.");
    return -1;
  }
  return callEntry(iso, "runTrailmoveExProc", V8_PROC_NAME_TRAILMOVE_EX, m_procTrailmoveEx, false,
                   [&](v8::Local<v8::Context>, auto& argv) {
                     argv.push_back(textArray(iso, tradeIds));
                     argv.push_back(textArray(iso, names));
                   });
}

long CV8Runner::scriptTimeout() const {
  // The configuration is loaded before any runner is made and not changed after: its time limit
  // is read once. Another runner's configuration is read afresh.
  if (m_pConfigInfo == m_pTimeoutConfig) return m_nTimeout;
  // If another runner has replaced the shared configuration, its limit is read again on each call;
  // with none, it is 60 s.
  return m_pConfigInfo != nullptr ? m_pConfigInfo->getScriptTimeout() : kDefaultScriptTimeout;
}

// The heap watch and the timer start together just before script code runs; endCall must follow to
// stop both.
void CV8Runner::beginCall(v8::Isolate* iso) {
  CV8HeapGuard::begin(iso);
  m_watchdog.arm(iso, scriptTimeout());
}

bool CV8Runner::endCall(v8::Isolate* iso, const char* op, const std::string& name) {
  // Both guards are always stopped, even when the first has fired.
  const bool overran = m_watchdog.disarm();
  const bool outOfHeap = CV8HeapGuard::end(iso);
  if (!overran && !outOfHeap) return true;
  const std::string head = std::string("[CV8Runner::") + op + "] Script [" + name + "] ";
  // A program stop is only a warning, and only when the heap was not exhausted; exhaustion takes
  // precedence in the message.
  if (!outOfHeap && m_watchdog.isInterrupted()) {
    // The program's stop cut it short: no fault of the script.
    logWarn(head + "was cut short: the program is stopping.");
    iso->CancelTerminateExecution();
    return false;
  }
  const std::string what = outOfHeap ? "ran out of its " + std::to_string(CV8HeapGuard::megabytes()) + " MB heap"
                                     : "ran over " + std::to_string(scriptTimeout()) + " s";
  logError(head + what + " and was terminated.");
  // Cancelling the termination lets the isolate run later calls.
  iso->CancelTerminateExecution();
  return false;
}

void CV8Runner::printResult(v8::Isolate* iso, v8::Local<v8::Value> result) {
  // Results are shown only when m_bPrintResult is set, and undefined is skipped; the text goes to
  // the debug log or else to standard output.
  if (!m_bPrintResult || result->IsUndefined()) return;
  const std::string text = sym2str(iso, result);
  CLogger* log = logger();
  if (log != nullptr) {
    log->debug(text);
  } else {
    printf("%s\n", text.c_str());
  }
}

// ===== Parameters =====

void CV8Runner::setParams(const std::string& key, const char* value) { m_mapParams[key] = value != nullptr ? value : ""; }

// A missing key gives the same empty text as a key stored with a null value.
std::string CV8Runner::getParams(const std::string& key) const {
  auto found = m_mapParams.find(key);
  return found != m_mapParams.end() ? found->second : std::string();
}

// The name lies between the first occurrence of the prefix and the next "(": prefix + "sma(14)"
// gives "sma". The result is empty when either part is missing.
std::string CV8Runner::getTaName(const std::string& call) {
  const size_t prefix = call.find(V8_FUN_NAME_TA_PREFIX);
  if (prefix == std::string::npos) return std::string();
  const size_t start = prefix + strlen(V8_FUN_NAME_TA_PREFIX);
  const size_t paren = call.find('(', start);
  if (paren == std::string::npos) return std::string();
  return call.substr(start, paren - start);
}
