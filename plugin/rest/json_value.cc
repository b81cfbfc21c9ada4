// Broker answer values and their conversions.
#include "rest/json_value.h"

#include <strings.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "rest/utils.h"

namespace {

// Covers both a path that found nothing and an explicit JSON null.
bool absent(const picojson::value* v) { return v == nullptr || v->is<picojson::null>(); }

// A number as a whole number of the target's range; NaN is 0.
template <typename T>
T clampNumber(const picojson::value& v) {
  // With PICOJSON_USE_INT64, integers keep their exact int64 form and are clamped as integers;
  // only real numbers take the double path.
  if (v.is<int64_t>()) {
    int64_t n = v.get<int64_t>();
    if (n > static_cast<int64_t>(std::numeric_limits<T>::max())) return std::numeric_limits<T>::max();
    if (n < static_cast<int64_t>(std::numeric_limits<T>::min())) return std::numeric_limits<T>::min();
    return static_cast<T>(n);
  }
  // Real numbers truncate toward zero after clamping: 2.9 gives 2, -2.9 gives -2, 1e20 into int
  // gives INT_MAX.
  double d = v.get<double>();
  if (std::isnan(d)) return 0;
  if (d >= static_cast<double>(std::numeric_limits<T>::max())) return std::numeric_limits<T>::max();
  if (d <= static_cast<double>(std::numeric_limits<T>::min())) return std::numeric_limits<T>::min();
  return static_cast<T>(d);
}

template <typename T>
T clampLong(long n) {
  // strtol yields a long, which is narrowed here: "12abc" gives 12, "abc" gives 0, and a value
  // past int's range into int gives its limit.
  if (n > static_cast<long>(std::numeric_limits<T>::max())) return std::numeric_limits<T>::max();
  if (n < static_cast<long>(std::numeric_limits<T>::min())) return std::numeric_limits<T>::min();
  return static_cast<T>(n);
}

// Whole-number conversion shared by the integer, long and time targets.
template <typename T>
bool toWhole(const picojson::value* v, T& out, bool stringIsTime) {
  // Absent and null set out to 0 and report false, so callers can tell missing from a real 0.
  if (absent(v)) {
    out = 0;
    return false;
  }
  if (v->is<bool>()) {
    out = v->get<bool>() ? 1 : 0;
  } else if (v->is<double>()) {
    out = clampNumber<T>(*v);
  } else if (v->is<std::string>()) {
    const std::string& s = v->get<std::string>();
    // Time targets parse the string as a date through CUtils::str2Time; others read it as decimal.
    out = stringIsTime ? static_cast<T>(CUtils::str2Time(s.c_str()))
                       : clampLong<T>(strtol(s.c_str(), nullptr, 10));
  }
  // Arrays and objects fall through every branch, leaving out unchanged while still returning
  // true.
  return true;
}

}  // namespace

namespace {

// The array index a path segment names: a whole number written without sign or leading zero.
bool arrayIndex(const std::string& name, size_t& index) {
  // At most nine digits keeps the index below 10^9, so the sum cannot overflow; "0" is accepted,
  // "007" and "-1" are not.
  if (name.empty() || name.size() > 9 || (name.size() > 1 && name[0] == '0')) return false;
  index = 0;
  for (char c : name) {
    if (c < '0' || c > '9') return false;
    index = index * 10 + static_cast<size_t>(c - '0');
  }
  return true;
}

}  // namespace

// "prices.0.bid" looks up "prices" in the top object, then element 0 of that array, then member
// "bid"; a step on a string or number, or an index past the end, gives null.
const picojson::value* jsonFind(const picojson::object& object, const std::string& path) {
  const picojson::value* at = nullptr;
  size_t start = 0;
  for (;;) {
    size_t dot = path.find('.', start);
    std::string name = path.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
    const picojson::object* members = at == nullptr ? &object
                                      : at->is<picojson::object>() ? &at->get<picojson::object>()
                                                                   : nullptr;
    size_t index = 0;
    if (members != nullptr) {
      auto it = members->find(name);
      if (it == members->end()) return nullptr;
      at = &it->second;
    } else if (at->is<picojson::array>() && arrayIndex(name, index)) {
      const picojson::array& items = at->get<picojson::array>();
      if (index >= items.size()) return nullptr;
      at = &items[index];
    } else {
      return nullptr;
    }
    if (dot == std::string::npos) return at;
    start = dot + 1;
  }
}

bool jsonToText(const picojson::value* v, std::string& out) {
  if (absent(v)) {
    out.clear();
    return false;
  }
  if (v->is<bool>()) {
    out = v->get<bool>() ? "true" : "false";
  } else if (v->is<int64_t>()) {
    out = std::to_string(v->get<int64_t>());
  } else if (v->is<double>()) {
    // "%f" writes all integral digits of any double, which fits in 400 bytes; the fraction is then
    // cut, so 1.5 gives "1" and -0.5 gives "-0".
    char text[400];
    snprintf(text, sizeof text, "%f", v->get<double>());
    out = text;
    size_t dot = out.find('.');
    if (dot != std::string::npos) out.resize(dot);
  } else if (v->is<std::string>()) {
    out = v->get<std::string>();
  }
  return true;
}

bool jsonToReal(const picojson::value* v, double& out) {
  if (absent(v)) {
    out = 0;
    return false;
  }
  if (v->is<bool>()) {
    out = v->get<bool>() ? 1 : 0;
  } else if (v->is<double>()) {
    out = v->get<double>();
  } else if (v->is<std::string>()) {
    // strtod reads the leading number: "1.25x" gives 1.25, text without a number gives 0.
    out = strtod(v->get<std::string>().c_str(), nullptr);
  }
  return true;
}

bool jsonToInt(const picojson::value* v, int& out) { return toWhole<int>(v, out, false); }
bool jsonToLong(const picojson::value* v, long& out) { return toWhole<long>(v, out, false); }
bool jsonToTime(const picojson::value* v, int64_t& out) { return toWhole<int64_t>(v, out, true); }

bool jsonToBool(const picojson::value* v, bool& out) {
  if (absent(v)) {
    out = false;
    return false;
  }
  if (v->is<bool>()) {
    out = v->get<bool>();
  } else if (v->is<double>()) {
    out = v->get<double>() != 0;
  } else if (v->is<std::string>()) {
    // Only "true" in any letter case is true; "1" or "yes" give false.
    out = strcasecmp(v->get<std::string>().c_str(), "true") == 0;
  }
  return true;
}

void copyField(char* field, size_t width, const std::string& text) {
  // width must be at least 1; width 8 and "ABCDEFGHIJ" store "ABCDEFG" and the terminating NUL.
  size_t n = text.size() < width - 1 ? text.size() : width - 1;
  memcpy(field, text.data(), n);
  field[n] = '\0';
}
