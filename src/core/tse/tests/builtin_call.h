// Calls built-ins directly, the way the dispatcher does, on a script of its own: arguments are
// numbers or texts held in temporary symbols, the result is read back from the script's stack.
#ifndef QUILLMAR_CORE_TSE_TESTS_BUILTIN_CALL_H_
#define QUILLMAR_CORE_TSE_TESTS_BUILTIN_CALL_H_

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/tse/tse.h"

// One argument: a number, or a text when built from one. Implicit, so that tables of cases
// list plain numbers and texts.
struct BuiltinArg {
  BuiltinArg(double v) : number(v) {}
  BuiltinArg(int v) : number(v) {}
  BuiltinArg(const char* v) : isText(true), text(v) {}
  bool isText = false;
  double number = 0;
  std::string text;
};

class BuiltinCall {
 public:
  BuiltinCall() = default;
  ~BuiltinCall() { meta_.clearDump(); }
  BuiltinCall(const BuiltinCall&) = delete;
  BuiltinCall& operator=(const BuiltinCall&) = delete;

  // Runs the built-in of that name; its pushed value, or none when it pushed nothing. What it
  // made lives until this object goes. ExecErr passes through.
  _dat operator()(const std::string& name, const std::vector<BuiltinArg>& args) {
    std::vector<_dat> values;
    for (const BuiltinArg& a : args) values.push_back(a.isText ? text(a.text) : _dat::number(a.number));
    auto handler = CTse::m_mapPredComFun.find(name);
    if (handler == CTse::m_mapPredComFun.end()) throw ExecErr{0, "no built-in " + name};
    std::string called = name;
    size_t before = meta_.stackSize();
    handler->second(called, values, &meta_);
    return meta_.stackSize() > before ? meta_.pop() : _dat::none();
  }

  // A text argument: a temporary string symbol as a script would pass it.
  _dat text(const std::string& t) {
    char* copy = strdup(t.c_str());
    meta_.dump(copy, PTR_TEXT);
    _symbol* s = CTseMeta::valueOfSymbol(SYM_STRING, "", copy);
    meta_.dump(s, PTR_SYMBOL);
    return _dat::ref(s);
  }

  // The script the built-ins run on.
  CTseMeta* meta() { return &meta_; }

  // Readers of a result: a number (NaN when it is none), a text ("<not a text>" otherwise),
  // an object of the type name (null when it is none or of another type).
  static double number(const _dat& d) { return d.kind == 0 ? d.dbl : std::nan(""); }
  static std::string textOf(const _dat& d) {
    if (d.kind != 1 || d.sym->symType != SYM_STRING) return "<not a text>";
    return d.sym->value.str;
  }
  template <typename T>
  static T* object(const _dat& d, const std::string& type) {
    if (d.kind != 1 || d.sym->symType != SYM_OBJECT || d.sym->typeName != type) return nullptr;
    return static_cast<T*>(d.sym->value.obj);
  }
  // True for an object symbol of the type name whose pointer is null.
  static bool isNull(const _dat& d, const std::string& type) {
    return d.kind == 1 && d.sym->symType == SYM_OBJECT && d.sym->typeName == type &&
           d.sym->value.obj == nullptr;
  }

 private:
  CTseMeta meta_;
};

#endif  // QUILLMAR_CORE_TSE_TESTS_BUILTIN_CALL_H_
