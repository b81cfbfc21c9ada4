// Readers that take one member of a parsed JSON object and convert it into a record field,
// also along a dotted path of nested objects. Records reach them through CTblBase's statics.
#ifndef QUILLMAR_CORE_RECORDS_JSON_READER_H_
#define QUILLMAR_CORE_RECORDS_JSON_READER_H_

#include <string>

#include "core/records/json_value.h"

// Target type of a path read.
enum JSON_VAL_TYPE {
  JSON_VAL_BOOL = 0,
  JSON_VAL_INT = 1,
  JSON_VAL_LNG = 2,
  JSON_VAL_DBL = 3,
  JSON_VAL_STR = 4,
  JSON_VAL_TIME = 5,
};

class CJsonReader {
 public:
  CJsonReader() = delete;

  // Separator of the steps of a member path.
  static constexpr const char* m_sDelimiter = ".";

  // Each reader returns 0 when the object has no member of that name (target untouched) and 1
  // when it has one; a null, array or object member leaves the target untouched. Numbers out
  // of the target's range are clamped to it; NaN reads as 0.
  static int json2Bool(picojson::object& obj, const char* name, bool* target);
  static int json2Int(picojson::object& obj, const char* name, int* target);
  static int json2Lng(picojson::object& obj, const char* name, long* target);
  static int json2Dbl(picojson::object& obj, const char* name, double* target);
  static int json2Str(picojson::object& obj, const char* name, std::string* target);
  // A number counts as UTC seconds; a text is read as a UTC time, -1 when it is not one.
  static int json2Time(picojson::object& obj, const char* name, long* target);
  // The text conversion of the member; empty when absent, null, an array or an object.
  static std::string json2Str(picojson::object& obj, const char* name);

  // Reads the member that a path of names joined by m_sDelimiter names through nested
  // objects, with the reader of the given type, into target (a field of the matching type).
  // Returns 0 when a step is absent or the type is unknown; throws std::runtime_error when a
  // step before the last is present but not an object.
  static int json2Val(JSON_VAL_TYPE type, picojson::object& obj, const char* path, void* target);

  // Typed access for a record's own JSON text: the member must exist with that JSON type, or
  // std::runtime_error is thrown with picojson's type-mismatch text.
  static const std::string& needStr(picojson::object& obj, const char* name);
  static double needDbl(picojson::object& obj, const char* name);
};

#endif  // QUILLMAR_CORE_RECORDS_JSON_READER_H_
