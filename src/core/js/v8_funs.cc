// The global function table and the two constructors of script-made objects, _CDate and _CFile.
#include "core/js/v8_funs.h"

#include "common/date.h"
#include "common/ext_fun.h"
#include "common/orvel_file.h"
#include "core/js/v8_conversions.h"
#include "core/js/v8_date.h"
#include "core/js/v8_file.h"
#include "core/js/v8_runner.h"

const V8FunPair v8funs[] = {
    {"_CDate", CV8Runner::CDateConstructor},
    {"_CFile", CV8Runner::CFileConstructor},
    {nullptr, nullptr},
};

void CV8Runner::CDateConstructor(const v8::FunctionCallbackInfo<v8::Value>& info) {
  v8::Isolate* iso = info.GetIsolate();
  if (param_check(iso, info.Length() > 1, "CDate() | CDate(time) | CDate(str)")) return;
  CDate* date = nullptr;
  if (info.Length() == 0) {
    date = new CDate();
  } else if (info[0]->IsUint32()) {
    date = new CDate(static_cast<long>(info[0].As<v8::Uint32>()->Value()));
  } else if (info[0]->IsString()) {
    date = new CDate(sym2str(iso, info[0]));
  } else {
    return;
  }
  v8::Local<v8::Object> object = CV8Date::create(iso, date);
  if (!object.IsEmpty()) info.GetReturnValue().Set(object);
}

void CV8Runner::CFileConstructor(const v8::FunctionCallbackInfo<v8::Value>& info) {
  v8::Isolate* iso = info.GetIsolate();
  if (param_check(iso, info.Length() != 1, "CFile(filename)")) return;
  std::string path = sym2str(iso, info[0]);
  std::string folder = getScriptFolder();
  if (!folder.empty()) {
    if (folder.back() != '/') folder += '/';
    path = CExtFun::joinAbsolutePath(folder.c_str(), path.c_str());
  }
  v8::Local<v8::Object> object = CV8File::create(iso, new COrvelFile(path.c_str()));
  if (!object.IsEmpty()) info.GetReturnValue().Set(object);
}
