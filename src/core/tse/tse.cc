// The trade-script engine host: parser library, loading and parsing script files, function
// registration, runs and their clean-up.
#include "core/tse/tse.h"

#include <dlfcn.h>
#include <strings.h>

#include <climits>
#include <cstdlib>
#include <cstring>

#include "common/config_file.h"
#include "common/crypto.h"
#include "common/ext_fun.h"
#include "common/logger.h"
#include "common/orvel_file.h"
#include "core/engine/trade_impl.h"
#include "core/store/fx_data.h"

// The engine's shared state, defined once; initTse sets the collaborators and fills the three
// handler tables, ts_prase fills the scripts, ts_setCusFun the script functions, and freeTse
// empties those last two.
CConfigFile* CTse::m_pConfigInfo = nullptr;
CFxData* CTse::m_pFxData = nullptr;
CLogger* CTse::m_pLogger = nullptr;
CTradeImpl* CTse::m_pTradeImpl = nullptr;
void* CTse::m_hLib = nullptr;
std::map<std::string, TseInstHandler> CTse::m_mapInst;
CTseNameTable<TseMathFun> CTse::m_mapPredMathFun;
CTseNameTable<TseComFun> CTse::m_mapPredComFun;
CTseNameTable<CTseMeta*> CTse::m_mapCustFun;
std::map<std::string, CTseMeta*> CTse::m_mapTseMeta;
std::stack<_frame> CTse::m_stkFrame;
_TseContext CTse::m_TseContext;

namespace {

// Used as the file under <base>/lib/, as the bare name the loader searches for, and in the "is not
// loaded" message.
const char kLibName[] = "libDornel.so";

}  // namespace

// Without a logger the text is dropped, so every error path stays silent.
void CTse::logError(const std::string& text) {
  if (m_pLogger != nullptr) m_pLogger->error(text);
}

void CTse::initTse(CConfigFile* config, CFxData* fxData, CTradeImpl* tradeImpl) {
  m_pConfigInfo = config;
  m_pFxData = fxData;
  m_pTradeImpl = tradeImpl;
  // The logger comes from the store, so an engine started without a store logs nothing.
  m_pLogger = fxData != nullptr ? fxData->getLogger() : nullptr;
  // Each table is walked up to its null name; emplace keeps the first handler of a name, so a
  // later call of initTse leaves existing names as they were.
  for (const _inst* i = minsts; i->name != nullptr; ++i) m_mapInst.emplace(i->name, i->handler);
  for (const _mathfun* f = maths; f->name != nullptr; ++f) m_mapPredMathFun.emplace(f->name, f->handler);
  for (const _mfun* f = mfuns; f->name != nullptr; ++f) m_mapPredComFun.emplace(f->name, f->handler);
}

int CTse::loadLibDornel() {
  std::string base = CExtFun::GetCurrentPath(true);
  // The copy under the program's base is tried first; the loader's own search runs only when the
  // base is empty or that open failed.
  if (!base.empty()) m_hLib = dlopen((base + "lib/" + kLibName).c_str(), RTLD_LAZY);
  if (m_hLib == nullptr) m_hLib = dlopen(kLibName, RTLD_LAZY);
  return m_hLib != nullptr ? 0 : -1;
}

int CTse::closeLibDornel() {
  // A failing dlclose keeps the handle, so the library still counts as open.
  if (m_hLib == nullptr || dlclose(m_hLib) != 0) return -1;
  m_hLib = nullptr;
  return 0;
}

void* CTse::resolve(const char* name) {
  if (m_hLib == nullptr) {
    logError(std::string(kLibName) + " is not loaded.");
    return nullptr;
  }
  // dlerror is cleared first so that the text read after dlsym belongs to this lookup alone.
  dlerror();
  void* address = dlsym(m_hLib, name);
  const char* err = dlerror();
  if (err != nullptr) {
    logError(err);
    return nullptr;
  }
  return address;
}

int CTse::call_libDornel_initDornel() {
  auto fn = reinterpret_cast<int (*)()>(resolve("initDornel"));
  return fn != nullptr ? fn() : -1;
}

int CTse::call_libDornel_setInput(char* begin, char* start, char* end) {
  auto fn = reinterpret_cast<void (*)(char*, char*, char*)>(resolve("setInput"));
  if (fn == nullptr) return -1;
  fn(begin, start, end);
  return 0;
}

int CTse::call_libDornel_parse(DornelData* data) {
  auto fn = reinterpret_cast<int (*)(DornelData*)>(resolve("parse"));
  return fn != nullptr ? fn(data) : -1;
}

int CTse::call_libDornel_freeDornel(DornelData* data) {
  auto fn = reinterpret_cast<void (*)(DornelData*)>(resolve("freeDornel"));
  if (fn == nullptr) return -1;
  fn(data);
  return 0;
}

const int* CTse::call_libDornel_codeLines(DornelData* data) {
  if (m_hLib == nullptr) return nullptr;
  // Looked up with dlsym directly rather than resolve, so a library without this entry point logs
  // nothing and its scripts simply get no line numbers.
  auto fn = reinterpret_cast<const int* (*)(const DornelData*)>(dlsym(m_hLib, "codeLines"));
  return fn != nullptr ? fn(data) : nullptr;
}

int CTse::ts_prase(char* text, DornelData* data) {
  // A null text passes length 0, and parseText then returns -1.
  return parseText(text, text != nullptr ? strlen(text) : 0, data);
}

int CTse::parseText(char* text, size_t len, DornelData* data) {
  *data = DornelData{};
  // The record was reset just above, before any check, so the caller may free it on every return
  // path.
  if (text == nullptr) return -1;
  auto init = reinterpret_cast<int (*)()>(resolve("initDornel"));
  if (init == nullptr || init() != 0) return -1;
  auto input = reinterpret_cast<void (*)(char*, char*, char*)>(resolve("setInput"));
  if (input == nullptr) return -1;
  // Begin and start are both the text's first byte; end is one past the last, so the NUL is
  // outside the input.
  input(text, text, text + len);
  auto parse = reinterpret_cast<int (*)(DornelData*)>(resolve("parse"));
  if (parse == nullptr || parse(data) != 0) return -1;
  // parse can return 0 and still report errors; each is logged, a null one as an empty line, and
  // the parse fails.
  if (data->errorCount > 0) {
    for (int i = 0; i < data->errorCount; ++i) logError(data->errors[i] ? data->errors[i] : "");
    return -1;
  }
  return 0;
}

int CTse::ts_prase(const char* path) {
  std::string fileName = CExtFun::getFileName(path != nullptr ? path : "");
  // Only names ending in ".ts" pass; "a.ts" later becomes script "a".
  if (fileName.size() < 3 || fileName.compare(fileName.size() - 3, 3, ".ts") != 0) {
    logError("File type error.");
    return -1;
  }
  COrvelFile file(path);
  char* buffer = nullptr;
  int64_t size = file.x_freadW(&buffer);
  if (size < 0) {
    logError("File open error.");
    return -1;
  }
  // Scripts are always enciphered, under the configuration's key followed by the file name.
  const bool haveKey = m_pConfigInfo != nullptr && m_pConfigInfo->getKey()[0] != '\0';
  // The key is the configuration's key followed by the file name: key "k" and file "trend.ts" give
  // "ktrend.ts".
  std::string key = (m_pConfigInfo != nullptr ? m_pConfigInfo->getKey() : "") + fileName;
  CCrypto* crypto = m_pConfigInfo != nullptr ? m_pConfigInfo->getCrypto() : nullptr;
  char* plain = nullptr;
  int plainLen = 0;
  // Decrypt takes an int length, so empty files and files above INT_MAX are never deciphered.
  const bool readable = buffer != nullptr && size > 0 && size <= INT_MAX;
  if (crypto != nullptr && haveKey && readable) {
    plain = crypto->Decrypt(key.c_str(), buffer, static_cast<int>(size), plainLen);
  }
  // The key text is wiped as soon as it is used, before any error is logged.
  explicit_bzero(&key[0], key.size());
  // Why it does not decipher: the parser never sees the text, so this is the only reason given.
  if (plain == nullptr || plainLen < 0) {
    // The causes are checked in this order, so an empty or oversized file is named as such before
    // its content is looked at.
    if (buffer == nullptr || size == 0) {
      logError(fileName + " is empty.");
    } else if (size > INT_MAX) {
      logError(fileName + " is too large.");
    } else if (CCrypto::looksPlain(buffer, size)) {
      logError(fileName + " is not enciphered.");
    } else if (crypto == nullptr || !haveKey) {
      logError(fileName + " is enciphered and no key was given: start with --pass or --pass=-");
    } else {
      logError(fileName + " does not decipher: the key is wrong, or the file was enciphered "
                          "under another name than " + fileName);
    }
  }
  free(buffer);
  if (plain == nullptr || plainLen < 0) return -1;

  // parseText expects NUL-terminated text, so the deciphered bytes are copied with a terminator;
  // the deciphered data is then wiped and handed back to the crypto object that made it.
  size_t len = static_cast<size_t>(plainLen);
  char* text = static_cast<char*>(malloc(len + 1));
  if (text != nullptr) {
    memcpy(text, plain, len);
    text[len] = '\0';
  }
  explicit_bzero(plain, len);
  crypto->freeData(plain, plainLen);
  if (text == nullptr) return -1;

  DornelData data;
  int result = parseText(text, len, &data);
  if (result == 0) {
    // The script name drops ".ts"; when that name is already loaded the new parse is discarded and
    // the result stays 0.
    std::string name = fileName.substr(0, fileName.size() - 3);
    if (m_mapTseMeta.find(name) == m_mapTseMeta.end()) {
      try {
        m_mapTseMeta[name] = new CTseMeta(name, &data, m_mapInst, call_libDornel_codeLines(&data));
      } catch (...) {
        m_mapTseMeta.erase(name);
        logError("Out of memory.");
        result = -1;
      }
    }
  }
  // The parser's record is freed on success and failure alike, after the script was built from it.
  if (auto freeDornel = reinterpret_cast<void (*)(DornelData*)>(resolve("freeDornel"))) {
    freeDornel(&data);
  }
  explicit_bzero(text, len);
  free(text);
  return result;
}

// Registers every SYM_FUNCTION symbol of each loaded script; m_mapCustFun is not cleared here, so
// a second call without freeTse fails on the first function, keeping the entries added so far.
int CTse::ts_setCusFun() {
  for (const auto& script : m_mapTseMeta) {
    for (const auto& entry : script.second->getSymbols()) {
      if (entry.second->symType != SYM_FUNCTION) continue;
      if (m_mapCustFun.count(entry.first)) {
        logError("ts function name is overlap. -->" + entry.first);
        return -1;
      }
      m_mapCustFun[entry.first] = script.second;
    }
  }
  return 0;
}

int CTse::ts_exec(const char* request) {
  std::string text = request != nullptr ? request : "";
  // "t?EUR:5" runs script "t" with "EUR" and "5" appended to argv; without '?' the whole text is
  // the name.
  size_t mark = text.find('?');
  std::string name = text.substr(0, mark);
  auto it = m_mapTseMeta.find(name);
  if (it == m_mapTseMeta.end()) {
    // Nothing of this request may reach the next run.
    finishRun();
    return -1;
  }
  if (mark != std::string::npos) {
    std::string args = text.substr(mark + 1);
    std::vector<std::string> pieces;
    CExtFun::splitStr(args, ":", pieces, false);
    m_TseContext.argv.insert(m_TseContext.argv.end(), pieces.begin(), pieces.end());
  }

  int result = 0;
  // The instruction budget starts fresh for each run.
  CTseMeta::resetBudget();
  try {
    it->second->run();
  } catch (const ExecErr& e) {
    // The line of the failing code, and its script when the run had called into another.
    std::string where;
    if (e.line > 0) {
      where = std::string(e.message.empty() ? "" : " ") + "(line " + std::to_string(e.line) +
              (e.script != name ? " of " + e.script : "") + ")";
    }
    const std::string text = "Tse execute error in [" + name + "]. " + e.message + where;
    // A run the stop cut short is no fault of the script.
    if (CTseMeta::stopRequested() && m_pLogger != nullptr) {
      m_pLogger->warn(text);
    } else {
      logError(text);
    }
    result = -1;
  } catch (...) {
    logError("Tse execute error in [" + name + "]. ");
    result = -1;
  }
  // Reached after every outcome of the run, so nothing of it carries into the next.
  finishRun();
  return result;
}

void CTse::finishRun() {
  while (!m_stkFrame.empty()) {
    // Each frame's argument vector is deleted here before the frame is popped.
    delete m_stkFrame.top().args;
    m_stkFrame.pop();
  }
  for (const auto& script : m_mapTseMeta) {
    script.second->clearStack();
    script.second->forgetTemporaries();
  }
  // The run context is emptied but shareAttrs is left, so share attributes persist across runs.
  m_TseContext.instrument.clear();
  m_TseContext.tradeId.clear();
  m_TseContext.implParamTag = nullptr;
  m_TseContext.contexts.clear();
  m_TseContext.attrs.clear();
  m_TseContext.argv.clear();
  for (const auto& script : m_mapTseMeta) script.second->clearDump();
}

void CTse::outResult(const char* name) {
  auto it = m_mapTseMeta.find(name != nullptr ? name : "");
  // Does nothing when the script is not loaded or there is no logger.
  if (it == m_mapTseMeta.end() || m_pLogger == nullptr) return;
  m_pLogger->debug("<<<< After execute >>>>\n" + it->second->toString());
}

void CTse::freeTse() {
  // The run state is emptied first, while the scripts it touches still exist.
  finishRun();
  for (const auto& script : m_mapTseMeta) delete script.second;
  m_mapTseMeta.clear();
  m_mapCustFun.clear();
}

// Null when no trade engine was given.
CBaseTrade* CTse::connector() { return m_pTradeImpl ? m_pTradeImpl->getTradeObj() : nullptr; }

void CTse::param_check(bool bad, std::string& name) {
  if (bad) throw ExecErr{0, name + " argument error."};
}
