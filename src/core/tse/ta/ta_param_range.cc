// The library's declared parameter ranges, read from its function tables.
#include "core/tse/ta/ta_param_range.h"

#include <cctype>
#include <cstdio>

#include "ta_libc.h"

namespace {

// The library's function of the kind: our kind names drop an underscore ("MACD_FIX") or a
// plural ("BBAND") that the library's names keep.
const TA_FuncHandle* functionOf(const std::string& kindName) {
  // Candidates are tried in order: the name as given, then with every underscore dropped, then the
  // given name plus "S"; the first the library resolves wins, so "BBAND" tries "BBAND", "BBAND",
  // then "BBANDS".
  std::string bare;
  for (char c : kindName) {
    if (c != '_') bare.push_back(c);
  }
  for (const std::string& name : {kindName, bare, kindName + "S"}) {
    const TA_FuncHandle* handle = nullptr;
    if (TA_GetFuncHandle(name.c_str(), &handle) == TA_SUCCESS && handle != nullptr) return handle;
  }
  return nullptr;
}

// "optInFastK_Period" as the master names it: "fastkperiod".
std::string masterName(const char* paramName) {
  std::string name(paramName != nullptr ? paramName : "");
  // Only a leading "optIn" is stripped; the rest is lowercased with underscores dropped, so
  // "optInFastK_Period" becomes "fastkperiod" and a name without the prefix is just lowercased.
  if (name.compare(0, 5, "optIn") == 0) name.erase(0, 5);
  std::string out;
  for (char c : name) {
    if (c != '_') out.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  }
  return out;
}

std::string number(double value) {
  char text[32];
  // %.15g prints whole numbers without a fraction, so an integer range of 2 to 100000 reads "2 to
  // 100000".
  snprintf(text, sizeof text, "%.15g", value);
  return text;
}

}  // namespace

std::string taParamOutOfRange(const std::string& kindName, const TaParamValue& value) {
  const TA_FuncHandle* handle = functionOf(kindName);
  const TA_FuncInfo* info = nullptr;
  // No function or no readable info gives the empty text, the same answer as when every parameter
  // is in range.
  if (handle == nullptr || TA_GetFuncInfo(handle, &info) != TA_SUCCESS || info == nullptr) {
    return std::string();
  }
  for (unsigned int i = 0; i < info->nbOptInput; ++i) {
    const TA_OptInputParameterInfo* param = nullptr;
    // A parameter whose info or data set cannot be read is skipped rather than reported.
    if (TA_GetOptInputParameterInfo(handle, i, &param) != TA_SUCCESS || param == nullptr ||
        param->dataSet == nullptr) {
      continue;
    }
    const std::string name = masterName(param->paramName);
    double v = 0;
    // Parameters the caller's value callback does not know are skipped; the first one out of range
    // ends the search, so at most one parameter is named.
    if (!value(name, v)) continue;
    const std::string head = name + " " + number(v) + " is outside ";
    if (param->type == TA_OptInput_IntegerRange) {
      const auto* range = static_cast<const TA_IntegerRange*>(param->dataSet);
      // Bounds are compared as doubles and are inclusive: timeperiod 1 against 2 to 100000 returns
      // "timeperiod 1 is outside 2 to 100000", while 2 passes.
      if (v < range->min || v > range->max) {
        return head + number(range->min) + " to " + number(range->max);
      }
    } else if (param->type == TA_OptInput_RealRange) {
      const auto* range = static_cast<const TA_RealRange*>(param->dataSet);
      if (v < range->min || v > range->max) {
        return head + number(range->min) + " to " + number(range->max);
      }
    } else if (param->type == TA_OptInput_IntegerList) {
      const auto* list = static_cast<const TA_IntegerList*>(param->dataSet);
      bool listed = false;
      // A list is matched by exact value; an unlisted value reports the first and last entries as
      // the bounds, and an empty list reports nothing.
      for (unsigned int k = 0; k < list->nbElement && !listed; ++k) listed = list->data[k].value == v;
      if (!listed && list->nbElement > 0) {
        return head + number(list->data[0].value) + " to " +
               number(list->data[list->nbElement - 1].value);
      }
    }
  }
  return std::string();
}
