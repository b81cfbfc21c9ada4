// Members of file objects.
#include "core/js/v8_file.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "common/ext_fun.h"
#include "core/js/v8_conversions.h"
#include "core/js/v8_guard.h"

namespace {

COrvelFile* self(const v8::FunctionCallbackInfo<v8::Value>& info) {
  return CV8Wrappable<COrvelFile>::unwrap<CV8File>(info.Holder())->m_pObject;
}

// Failures are only reported on stderr. Scripts see just -1 or undefined.
void printLastError() { fprintf(stderr, "%s\n", CExtFun::getLastError().c_str()); }

void open(const v8::FunctionCallbackInfo<v8::Value>& info) {
  v8::Isolate* iso = info.GetIsolate();
  if (param_check(iso, info.Length() > 1, "open() or open(mode)")) return;
  COrvelFile* file = self(info);
  int result;
  if (info.Length() == 0) {
    // There are two ways to open: x_open(0) without an argument, or x_fopen with the mode text.
    // close and readline later test x_isOpen and x_isfOpen to pick the matching path.
    result = file->x_open(0);
  } else {
    const std::string mode = sym2str(iso, info[0]);
    result = file->x_fopen(mode.c_str());
  }
  if (result == -1) printLastError();
  // The result goes back either way, -1 included, so scripts must test it.
  info.GetReturnValue().Set(result);
}

void close(const v8::FunctionCallbackInfo<v8::Value>& info) {
  if (param_check(info.GetIsolate(), info.Length() != 0, "close()")) return;
  COrvelFile* file = self(info);
  // x_isOpen is tested first. When neither kind is open, close returns undefined.
  if (file->x_isOpen()) {
    info.GetReturnValue().Set(file->x_close());
  } else if (file->x_isfOpen()) {
    info.GetReturnValue().Set(file->x_fclose());
  }
}

void read(const v8::FunctionCallbackInfo<v8::Value>& info) {
  v8::Isolate* iso = info.GetIsolate();
  if (param_check(iso, info.Length() != 0, "read()")) return;
  COrvelFile* file = self(info);
  // On a negative result the error is printed and the call returns undefined instead of a string.
  if (file->x_freadW() < 0) {
    printLastError();
    return;
  }
  const char* buffer = file->getBuffer();
  // A null buffer gives an empty string. Because length defaults to -1, the text ends at the first
  // NUL in the buffer.
  info.GetReturnValue().Set(str2sym(iso, buffer != nullptr ? buffer : ""));
}

void readline(const v8::FunctionCallbackInfo<v8::Value>& info) {
  v8::Isolate* iso = info.GetIsolate();
  if (param_check(iso, info.Length() != 0, "readline()")) return;
  COrvelFile* file = self(info);
  char* line = nullptr;
  int64_t length;
  if (file->x_isOpen()) {
    // Both readers hand back a buffer that is released here with free on every path that reaches
    // them.
    length = file->x_readLine(&line);
  } else if (file->x_isfOpen()) {
    length = file->x_freadLine(&line);
  } else {
    fprintf(stderr, "File is not open.\n");
    return;
  }
  if (length >= 0 && line != nullptr) {
    // The copy is made by length, so embedded NULs survive, and the buffer is freed before the
    // script string is made.
    std::string text(line, static_cast<size_t>(length));
    free(line);
    info.GetReturnValue().Set(str2sym(iso, text));
    return;
  }
  // On a negative length or a null line, the call returns undefined. free(nullptr) does nothing.
  free(line);
}

void write(const v8::FunctionCallbackInfo<v8::Value>& info) {
  v8::Isolate* iso = info.GetIsolate();
  if (param_check(iso, info.Length() != 1, "write(string)")) return;
  COrvelFile* file = self(info);
  const std::string text = sym2str(iso, info[0]);
  // The count is converted to double so that it goes back as a script number whatever its integer
  // width.
  info.GetReturnValue().Set(static_cast<double>(file->x_fwrite(text.data(), text.size(), -1)));
}

void flush(const v8::FunctionCallbackInfo<v8::Value>& info) {
  // It is exposed to scripts as fflush, and its usage text uses that name.
  if (param_check(info.GetIsolate(), info.Length() != 0, "fflush()")) return;
  COrvelFile* file = self(info);
  // Without a stream of its own, every output stream of the process.
  const int result = file->x_isfOpen() ? file->x_fflush() : fflush(nullptr);
  // Any nonzero flush result becomes -1, so scripts only ever see 0 or -1.
  info.GetReturnValue().Set(result == 0 ? 0 : -1);
}

}  // namespace

v8::Local<v8::Object> CV8File::create(v8::Isolate* isolate, COrvelFile* file) {
  // This works the same way as CV8Date::create: the new wrapper takes file, and an empty handle is
  // passed back to the caller.
  return wrap(isolate, new CV8File(file));
}

void CV8File::makeObjectTemplate(v8::Isolate* isolate, CV8ClassTemplate& cls) {
  cls.method(isolate, "open", guardedFunction<open>);
  cls.method(isolate, "close", guardedFunction<close>);
  cls.method(isolate, "read", guardedFunction<read>);
  cls.method(isolate, "readline", guardedFunction<readline>);
  cls.method(isolate, "write", guardedFunction<write>);
  cls.method(isolate, "fflush", guardedFunction<flush>);
}
