// The program's binding of the model-inference library.
#include "core/js/pelmora.h"

#include <dlfcn.h>
#include <stdio.h>

#include "common/ext_fun.h"
#include "common/logger.h"
#include "common/tag.h"

namespace {

// Prints the loader's pending error text, if any.
void printLoaderError() {
  // dlerror returns the pending text once and then clears it, so a second call without a new
  // failure prints nothing.
  const char* text = dlerror();
  if (text != nullptr) printf("%s\n", text);
}

}  // namespace

// Delegates with a null logger, so every failure text goes to standard output through logError.
CPelmora::CPelmora() : CPelmora(nullptr) {}

CPelmora::CPelmora(CLogger* logger)
    : m_pLogger(logger),
      m_hLib(nullptr),
      m_fnSrvClassify(nullptr),
      m_fnSrvClassify2(nullptr),
      m_fnClassify(nullptr),
      m_fnClassify2(nullptr),
      m_fnLstmA3C(nullptr),
      m_fnLstmA3C2(nullptr) {}

// Only a loaded library is shut down; after closePelmora has cleared the handle, the destructor
// does nothing.
CPelmora::~CPelmora() {
  if (m_hLib == nullptr) return;
  // The shutdown entry is looked up through the handle, so it has to run before dlclose while the
  // library is still mapped.
  shutdownProtobufLibrary();
  dlclose(m_hLib);
}

int CPelmora::initPelmora(const std::string& dev) {
  // A second call keeps the first library whatever dev is: initPelmora("gpu") after
  // initPelmora("cpu") still returns 0 with libPelmora.so.
  if (m_hLib != nullptr) return 0;
  // Only the exact text "gpu" picks the GPU build; "GPU" or an empty dev loads libPelmora.so.
  const std::string name = dev == "gpu" ? "libPelmora-gpu.so" : "libPelmora.so";
  const std::string base = CExtFun::GetCurrentPath(true);
  if (!base.empty()) m_hLib = dlopen((base + "lib/" + name).c_str(), RTLD_LAZY);
  // Runs when the base path is empty or the copy under lib/ failed to open; a bare file name lets
  // the system loader search its own paths.
  if (m_hLib == nullptr) m_hLib = dlopen(name.c_str(), RTLD_LAZY);
  if (m_hLib == nullptr) {
    const char* text = dlerror();
    // dlerror describes only the later, by-name attempt; when it has no text, the file name is
    // logged instead.
    logError(text != nullptr ? text : name);
    return -1;
  }
  // A missing entry stays null without failing the load, so initPelmora still returns 0 and only
  // that entry's later calls fail in callBound.
  m_fnSrvClassify = reinterpret_cast<SrvClassifyFn>(getProcAddress("tfSrvClassify"));
  m_fnSrvClassify2 = reinterpret_cast<SrvClassify2Fn>(getProcAddress("tfSrvClassify2"));
  m_fnClassify = reinterpret_cast<ClassifyFn>(getProcAddress("tfClassify"));
  m_fnClassify2 = reinterpret_cast<Classify2Fn>(getProcAddress("tfClassify2"));
  m_fnLstmA3C = reinterpret_cast<LstmFn>(getProcAddress("tfLstmA3C"));
  m_fnLstmA3C2 = reinterpret_cast<Lstm2Fn>(getProcAddress("tfLstmA3C2"));
  return 0;
}

void* CPelmora::getProcAddress(const char* name) {
  if (m_hLib == nullptr) return nullptr;
  // Clears any earlier pending error so that printLoaderError reports only this lookup.
  dlerror();
  void* address = dlsym(m_hLib, name);
  if (address == nullptr) printLoaderError();
  return address;
}

int CPelmora::closePelmora() {
  if (m_hLib == nullptr) return -1;
  // The handle is cleared even when dlclose fails, so a second closePelmora returns -1 and the
  // destructor skips the library.
  int rc = dlclose(m_hLib) == 0 ? 0 : -1;
  m_hLib = nullptr;
  return rc;
}

void CPelmora::loadTfModelPredict(CTag* graphTag, const char* modulePath, std::string& err) {
  if (graphTag == nullptr) return;
  typedef void (*LoadFn)(const std::string&, const std::string&, const std::string&, const std::string&,
                         std::string&);
  LoadFn load = reinterpret_cast<LoadFn>(getProcAddress("loadTfModelPredict"));
  if (load == nullptr) return;
  // Children's file names are appended directly to this folder; no separator is added here.
  std::string folder = CExtFun::joinAbsolutePath(modulePath, graphTag->getTagAttr("path", "").c_str());
  for (CTag* child : graphTag->m_vecChildTag) {
    // Children without a "load" attribute, or with any other value than "1", are skipped.
    if (child->getTagAttr("load", "") != "1") continue;
    std::string file = child->m_sValue;
    // Trimming lets the file name sit on its own indented line inside the element.
    CExtFun::trim(file);
    load(child->getTagAttr("name", ""), child->getTagAttr("inlayer", ""), child->getTagAttr("outlayer", ""),
         folder + file, err);
    // err is not cleared between children, so once one load has put text in it, that text is
    // logged again after every later child.
    if (!err.empty()) logError(err);
  }
}

void CPelmora::destoryTfModelPredict() {
  typedef void (*Fn)();
  Fn fn = reinterpret_cast<Fn>(getProcAddress("destoryTfModelPredict"));
  if (fn != nullptr) fn();
}

void CPelmora::createTfServingClient(std::string hostPort) {
  typedef void (*Fn)(std::string);
  Fn fn = reinterpret_cast<Fn>(getProcAddress("createTfServingClient"));
  if (fn != nullptr) fn(hostPort);
}

void CPelmora::destoryTfServingClient() {
  typedef void (*Fn)();
  Fn fn = reinterpret_cast<Fn>(getProcAddress("destoryTfServingClient"));
  if (fn != nullptr) fn();
}

void CPelmora::shutdownProtobufLibrary() {
  typedef void (*Fn)();
  Fn fn = reinterpret_cast<Fn>(getProcAddress("shutdownProtobufLibrary"));
  if (fn != nullptr) fn();
}

int CPelmora::tfInitMain(const char* name, int argc, char** argv) {
  typedef int (*Fn)(const char*, int, char**);
  Fn fn = reinterpret_cast<Fn>(getProcAddress("tfInitMain"));
  // A missing entry gives -1, with only the loader's text printed by getProcAddress.
  return fn != nullptr ? fn(name, argc, argv) : -1;
}

template <typename Fn, typename... Args>
int CPelmora::callBound(Fn fn, const char* name, Args&&... args) {
  if (fn == nullptr) {
    logError(std::string("Entry [") + name + "] is not bound.");
    return -1;
  }
  std::string err;
  // The error text is always passed as the final argument, after the forwarded ones: tfClassify
  // calls fn(model, data, height, width, channels, count, result, err).
  int rc = fn(std::forward<Args>(args)..., err);
  // Only -1 is logged; any other result, negative ones included, is returned without logging.
  if (rc == -1) logError(err);
  return rc;
}

int CPelmora::tfSrvClassify(const std::string& model, std::vector<float>& data, int height, int width,
                            int channels, std::vector<TopK>& result) {
  return callBound(m_fnSrvClassify, "tfSrvClassify", model, data, height, width, channels, result);
}

int CPelmora::tfSrvClassify2(const std::string& model, const std::string& imagePath, int height, int width,
                             int channels, std::vector<TopK>& result) {
  return callBound(m_fnSrvClassify2, "tfSrvClassify2", model, imagePath, height, width, channels, result);
}

int CPelmora::tfClassify(const std::string& model, const float* data, int height, int width, int channels,
                         int count, std::vector<TopK>& result) {
  return callBound(m_fnClassify, "tfClassify", model, data, height, width, channels, count, result);
}

int CPelmora::tfClassify2(const std::string& model, const std::string& imagePath, int height, int width,
                          int channels, int count, std::vector<TopK>& result) {
  return callBound(m_fnClassify2, "tfClassify2", model, imagePath, height, width, channels, count, result);
}

int CPelmora::tfLstmA3C(const std::string& model, const float* data, int height, int width, int channels,
                        int units, const float* state1, const float* state2, A3COut& out) {
  return callBound(m_fnLstmA3C, "tfLstmA3C", model, data, height, width, channels, units, state1, state2, out);
}

int CPelmora::tfLstmA3C2(const std::string& model, const std::string& imagePath, int height, int width,
                         int channels, int units, const float* state1, const float* state2, A3COut& out) {
  return callBound(m_fnLstmA3C2, "tfLstmA3C2", model, imagePath, height, width, channels, units, state1, state2,
                   out);
}

void CPelmora::logError(const std::string& text) const {
  if (m_pLogger != nullptr) {
    m_pLogger->error(text);
  } else {
    // Passing the text as a "%s" argument keeps any percent signs in it from being read as format
    // directives.
    printf("%s\n", text.c_str());
  }
}
