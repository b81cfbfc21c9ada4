// Opens the built libDornel.so the way the engine does and compiles sources through its entry
// points, for the parser's tests.
#ifndef QUILLMAR_PLATFORM_TSPARSER_TESTS_DORNEL_LIBRARY_H_
#define QUILLMAR_PLATFORM_TSPARSER_TESTS_DORNEL_LIBRARY_H_

#include <dlfcn.h>

#include <string>

#include "dornel.h"

class DornelLibrary {
 public:
  DornelLibrary() {
    handle_ = dlopen(QUILLMAR_BINARY_DIR "/lib/libDornel.so", RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) return;
    init = reinterpret_cast<int (*)()>(dlsym(handle_, "initDornel"));
    input = reinterpret_cast<void (*)(char*, char*, char*)>(dlsym(handle_, "setInput"));
    parse = reinterpret_cast<int (*)(DornelData*)>(dlsym(handle_, "parse"));
    free = reinterpret_cast<void (*)(DornelData*)>(dlsym(handle_, "freeDornel"));
    lines = reinterpret_cast<const int* (*)(const DornelData*)>(dlsym(handle_, "codeLines"));
  }
  ~DornelLibrary() {
    if (handle_ != nullptr) dlclose(handle_);
  }
  DornelLibrary(const DornelLibrary&) = delete;
  DornelLibrary& operator=(const DornelLibrary&) = delete;

  bool ok() const { return handle_ && init && input && parse && free && lines; }

  // Runs the three calls on the source; the record is left for the caller to read and free.
  int compile(std::string& source, DornelData* data) {
    *data = DornelData{};
    if (init() != 0) return -1;
    char* begin = source.empty() ? nullptr : &source[0];
    static char empty[1] = {0};
    if (begin == nullptr) begin = empty;
    input(begin, begin, begin + source.size());
    return parse(data);
  }

  int (*init)() = nullptr;
  void (*input)(char*, char*, char*) = nullptr;
  int (*parse)(DornelData*) = nullptr;
  void (*free)(DornelData*) = nullptr;
  const int* (*lines)(const DornelData*) = nullptr;

 private:
  void* handle_ = nullptr;
};

#endif  // QUILLMAR_PLATFORM_TSPARSER_TESTS_DORNEL_LIBRARY_H_
