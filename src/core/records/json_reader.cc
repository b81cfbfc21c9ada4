// Member readers over picojson objects.
#include "core/records/json_reader.h"

#include <strings.h>

#include <cinttypes>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/date.h"
#include "common/ext_fun.h"

namespace {

// The member or null when the object has none.
const picojson::value* findMember(picojson::object& obj, const char* name) {
  // A null name is looked up as the empty key.
  auto it = obj.find(name != nullptr ? name : "");
  return it == obj.end() ? nullptr : &it->second;
}

// A double truncated toward zero and clamped to [lo, hi]; NaN gives 0.
long long clampDouble(double d, long long lo, long long hi) {
  if (std::isnan(d)) return 0;
  // Comparing before the cast keeps the conversion in range: LONG_MAX as a double is 2^63, so 2^63
  // itself returns hi instead of overflowing. With int bounds, 1e20 gives INT_MAX and -2.7 gives
  // -2.
  if (d <= static_cast<double>(lo)) return lo;
  if (d >= static_cast<double>(hi)) return hi;
  return static_cast<long long>(d);
}

long long clampInt(long long v, long long lo, long long hi) {
  return v < lo ? lo : (v > hi ? hi : v);
}

// A JSON number as an integer of [lo, hi]; int64 members keep their exact value.
long long numberToInt(const picojson::value& v, long long lo, long long hi) {
  // int64 members skip the double path, so 9007199254740993 stays exact instead of rounding to
  // 9007199254740992.
  if (v.is<int64_t>()) return clampInt(v.get<int64_t>(), lo, hi);
  return clampDouble(v.get<double>(), lo, hi);
}

// A JSON number as a double, without turning an int64 member into a double in place.
double numberToDouble(const picojson::value& v) {
  if (v.is<int64_t>()) return static_cast<double>(v.get<int64_t>());
  return v.get<double>();
}

bool isNumber(const picojson::value& v) { return v.is<double>(); }  // int64 included

// The member's text conversion; false for null, array and object.
bool toText(const picojson::value& v, std::string* out) {
  if (v.is<bool>()) {
    *out = v.get<bool>() ? "true" : "false";
  } else if (v.is<int64_t>()) {
    char buf[32];
    std::snprintf(buf, sizeof(buf), "%" PRId64, v.get<int64_t>());
    *out = buf;
  } else if (isNumber(v)) {
    // The text is cut at the decimal point with no rounding, so if dblToStr writes "12.75" the
    // result is "12".
    std::string s = CExtFun::dblToStr(numberToDouble(v));
    size_t dot = s.find('.');
    *out = dot == std::string::npos ? s : s.substr(0, dot);
  } else if (v.is<std::string>()) {
    *out = v.get<std::string>();
  } else {
    // The caller's string is left unchanged in this case.
    return false;
  }
  return true;
}

// The member as an integer of [lo, hi]: a boolean as 1 or 0, a number truncated toward zero, a
// text through strtol; 0 when absent, else 1, other types leaving the target untouched.
template <typename T>
int readInteger(picojson::object& obj, const char* name, T* target, long long lo, long long hi) {
  const picojson::value* v = findMember(obj, name);
  // Absence returns 0; a present member returns 1 even when its type (null, array, object) was
  // unusable and nothing was written.
  if (v == nullptr) return 0;
  if (v->is<bool>()) {
    *target = v->get<bool>() ? 1 : 0;
  } else if (isNumber(*v)) {
    *target = static_cast<T>(numberToInt(*v, lo, hi));
  } else if (v->is<std::string>()) {
    // A text that does not start with a number gives 0, while "42abc" gives 42.
    long n = std::strtol(v->get<std::string>().c_str(), nullptr, 10);  // saturates at long
    *target = static_cast<T>(clampInt(n, lo, hi));
  }
  return 1;
}

}  // namespace

int CJsonReader::json2Bool(picojson::object& obj, const char* name, bool* target) {
  const picojson::value* v = findMember(obj, name);
  if (v == nullptr) return 0;
  // Only text equal to "true", ignoring case, gives true; "1" or "yes" give false, while the
  // number 1 gives true.
  if (v->is<bool>()) {
    *target = v->get<bool>();
  } else if (isNumber(*v)) {
    *target = numberToDouble(*v) != 0.0;
  } else if (v->is<std::string>()) {
    *target = strcasecmp(v->get<std::string>().c_str(), "true") == 0;
  }
  return 1;
}

int CJsonReader::json2Int(picojson::object& obj, const char* name, int* target) {
  return readInteger(obj, name, target, INT_MIN, INT_MAX);
}

int CJsonReader::json2Lng(picojson::object& obj, const char* name, long* target) {
  return readInteger(obj, name, target, LONG_MIN, LONG_MAX);
}

int CJsonReader::json2Dbl(picojson::object& obj, const char* name, double* target) {
  const picojson::value* v = findMember(obj, name);
  if (v == nullptr) return 0;
  // Text goes through strtod, so a non-numeric text gives 0.0.
  if (v->is<bool>()) {
    *target = v->get<bool>() ? 1.0 : 0.0;
  } else if (isNumber(*v)) {
    *target = numberToDouble(*v);
  } else if (v->is<std::string>()) {
    *target = std::strtod(v->get<std::string>().c_str(), nullptr);
  }
  return 1;
}

int CJsonReader::json2Str(picojson::object& obj, const char* name, std::string* target) {
  const picojson::value* v = findMember(obj, name);
  if (v == nullptr) return 0;
  // The result of toText is ignored: a null, array or object member leaves target unchanged but
  // still returns 1.
  toText(*v, target);
  return 1;
}

std::string CJsonReader::json2Str(picojson::object& obj, const char* name) {
  std::string text;
  const picojson::value* v = findMember(obj, name);
  // Absent and unconvertible members both give an empty string.
  if (v != nullptr) toText(*v, &text);
  return text;
}

int CJsonReader::json2Time(picojson::object& obj, const char* name, long* target) {
  const picojson::value* v = findMember(obj, name);
  if (v == nullptr) return 0;
  // Text is parsed by CDate::str2Time as UTC; numbers are clamped to the range of long.
  if (v->is<bool>()) {
    *target = v->get<bool>() ? 1 : 0;
  } else if (isNumber(*v)) {
    *target = static_cast<long>(numberToInt(*v, LONG_MIN, LONG_MAX));
  } else if (v->is<std::string>()) {
    *target = static_cast<long>(CDate::str2Time(v->get<std::string>(), CDate::UTC));
  }
  return 1;
}

int CJsonReader::json2Val(JSON_VAL_TYPE type, picojson::object& obj, const char* path,
                          void* target) {
  const char* p = path != nullptr ? path : "";
  // Only the first character of m_sDelimiter splits the path; with '.' as that character, "a.b.c"
  // reads "a", then recurses on "b.c" inside it.
  const char* delim = std::strchr(p, m_sDelimiter[0]);
  if (delim == nullptr) {
    switch (type) {
      case JSON_VAL_BOOL: return json2Bool(obj, p, static_cast<bool*>(target));
      case JSON_VAL_INT: return json2Int(obj, p, static_cast<int*>(target));
      case JSON_VAL_LNG: return json2Lng(obj, p, static_cast<long*>(target));
      case JSON_VAL_DBL: return json2Dbl(obj, p, static_cast<double*>(target));
      case JSON_VAL_STR: return json2Str(obj, p, static_cast<std::string*>(target));
      case JSON_VAL_TIME: return json2Time(obj, p, static_cast<long*>(target));
      // An unknown type returns 0 without touching target.
      default: return 0;
    }
  }
  std::string step(p, delim);
  auto it = obj.find(step);
  // A missing step returns 0, like a missing leaf.
  if (it == obj.end()) return 0;
  // Throws picojson's type-mismatch error when the step is not an object.
  picojson::object& inner = it->second.get<picojson::object>();
  return json2Val(type, inner, delim + 1, target);
}

const std::string& CJsonReader::needStr(picojson::object& obj, const char* name) {
  const picojson::value* v = findMember(obj, name);
  static const picojson::value kNull;
  // A missing or non-text member fails picojson's type check in get; otherwise the returned
  // reference lives as long as the member in obj.
  return (v != nullptr ? *v : kNull).get<std::string>();
}

double CJsonReader::needDbl(picojson::object& obj, const char* name) {
  const picojson::value* v = findMember(obj, name);
  // int64 members are converted explicitly; missing or non-number members fail picojson's type
  // check, as in needStr.
  if (v != nullptr && v->is<int64_t>()) return static_cast<double>(v->get<int64_t>());
  static const picojson::value kNull;
  return (v != nullptr ? *v : kNull).get<double>();
}
