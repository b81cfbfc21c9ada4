// Value conversions of the trade-script engine, shared by the instructions and the built-ins.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>

#include "common/ext_fun.h"
#include "core/tse/tse.h"
#include "core/tse/tse_obj_type.h"

// A number turns into the text from CExtFun::dblToStr; a reference gives its string (an empty text
// for a null string) or its number's text; none, objects and functions give an empty string.
std::string CTse::dat2str(const _dat& d) {
  if (d.kind == 0) return CExtFun::dblToStr(d.dbl);
  if (d.kind != 1) return std::string();
  if (d.sym->symType == SYM_STRING) return d.sym->value.str ? d.sym->value.str : "";
  if (d.sym->symType == SYM_NUMBER) return CExtFun::dblToStr(d.sym->value.dbl);
  return std::string();
}

// Only references to objects write v; any other value leaves v as it was. The three list kinds
// give their last element, with strings read by strtod (so "1.5x" gives 1.5). An empty or null
// list gives 0, and any other object kind gives its pointer as a number.
void CTse::dat2var(const _dat& d, double& v) {
  if (d.kind != 1 || d.sym->symType != SYM_OBJECT) return;
  const _symbol* s = d.sym;
  void* obj = s->value.obj;
  switch (tseObjType(s->typeName)) {
    case TseObjType::kDoubles: {
      auto* list = static_cast<std::vector<double>*>(obj);
      v = list && !list->empty() ? list->back() : 0;
      break;
    }
    case TseObjType::kStrings: {
      auto* list = static_cast<std::vector<std::string>*>(obj);
      v = list && !list->empty() ? strtod(list->back().c_str(), nullptr) : 0;
      break;
    }
    case TseObjType::kTimes: {
      auto* list = static_cast<std::vector<time_t>*>(obj);
      v = list && !list->empty() ? static_cast<double>(list->back()) : 0;
      break;
    }
    default:
      v = static_cast<double>(reinterpret_cast<uintptr_t>(obj));
  }
}

void CTse::assignSymbolByDat(const _dat& d, _symbol* s) {
  if (d.kind == 0) {
    s->symType = SYM_NUMBER;
    s->value.dbl = d.dbl;
  } else if (d.kind == 1 && d.sym != s) {
    s->symType = d.sym->symType;
    s->typeName = d.sym->typeName;
    s->value = d.sym->value;
  }
}

void CTse::assignDatBySymbol(_symbol* s, const _dat& d) {
  // The mirror of assignSymbolByDat: s is written into the symbol that d refers to, and numbers
  // and none are left alone.
  if (d.kind != 1 || d.sym == s) return;
  d.sym->symType = s->symType;
  d.sym->typeName = s->typeName;
  d.sym->value = s->value;
}

namespace {

// Truncates toward zero into [lo, hi]; NaN gives 0 (a plain cast of either is undefined).
template <typename T>
T saturate(double v, T lo, T hi) {
  // Only NaN compares unequal to itself.
  if (v != v) return 0;
  if (v <= static_cast<double>(lo)) return lo;
  // static_cast<double>(INT64_MAX) rounds up to 2^63, so a v equal to it returns hi here instead
  // of reaching an out-of-range cast. For example, dat2int gives INT32_MAX for 3e10 and -2 for
  // -2.7.
  if (v >= static_cast<double>(hi)) return hi;
  return static_cast<T>(v);
}

}  // namespace

int CTse::dat2int(const _dat& d) { return saturate<int>(dat2dbl(d), INT32_MIN, INT32_MAX); }

int64_t CTse::dat2long(const _dat& d) { return saturate<int64_t>(dat2dbl(d), INT64_MIN, INT64_MAX); }

// The length is checked before copying. The copy is listed for clean-up as PTR_TEXT (released with
// free) before it is pushed, so the stack only ever holds a pointer that the clean-up list owns.
void CTse::pushText(CTseMeta* meta, const std::string& text) {
  CTseMeta::checkTextLength(text.size());
  char* copy = strdup(text.c_str());
  if (copy == nullptr) throw std::bad_alloc();
  meta->dump(copy, PTR_TEXT);
  meta->push(copy);
}
