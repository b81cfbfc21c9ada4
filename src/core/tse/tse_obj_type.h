// The object kinds a symbol's type name stands for, read in one pass instead of a chain of
// text comparisons on every member, element and comparison access.
#ifndef QUILLMAR_CORE_TSE_TSE_OBJ_TYPE_H_
#define QUILLMAR_CORE_TSE_TSE_OBJ_TYPE_H_

#include <cstring>
#include <string>

enum class TseObjType {
  kOther,        // any other type name, the empty one included
  kTrade,        // "CTblTrade"
  kPriceBar,     // "CTblPriceBar"
  kDate,         // "CDate"
  kOrderMethod,  // "OrderMethod"
  kTseContext,   // "TseContext"
  kTaImpl,       // "CTaImpl"
  kDoubles,      // "double[]"
  kDats,         // "dat[]"
  kStrings,      // "string[]"
  kTrades,       // "CTblTrade[]"
  kTimes,        // "time_t[]"
};

// The kind the type name stands for exactly; kOther for anything else.
inline TseObjType tseObjType(const std::string& typeName) {
  static const struct {
    const char* text;
    size_t size;
    TseObjType kind;
  } kNames[] = {
      {"CTaImpl", 7, TseObjType::kTaImpl},        {"double[]", 8, TseObjType::kDoubles},
      {"CTblTrade", 9, TseObjType::kTrade},       {"CTblPriceBar", 12, TseObjType::kPriceBar},
      {"CDate", 5, TseObjType::kDate},            {"OrderMethod", 11, TseObjType::kOrderMethod},
      {"TseContext", 10, TseObjType::kTseContext}, {"dat[]", 5, TseObjType::kDats},
      {"string[]", 8, TseObjType::kStrings},      {"CTblTrade[]", 11, TseObjType::kTrades},
      {"time_t[]", 8, TseObjType::kTimes},
  };
  for (const auto& n : kNames) {
    if (typeName.size() == n.size && memcmp(typeName.data(), n.text, n.size) == 0) return n.kind;
  }
  return TseObjType::kOther;
}

#endif  // QUILLMAR_CORE_TSE_TSE_OBJ_TYPE_H_
