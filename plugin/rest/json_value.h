// Reading broker answers: values at dotted member paths and their conversion to record fields.
#ifndef QUILLMAR_PLUGIN_REST_JSON_VALUE_H_
#define QUILLMAR_PLUGIN_REST_JSON_VALUE_H_

#ifndef PICOJSON_USE_INT64
#define PICOJSON_USE_INT64
#endif
#include <picojson.h>

#include <cstdint>
#include <string>

// The value at a path of steps joined by "."; a step names an object's member, or with a whole
// number (no sign, no leading zero) an array's element. Null when a step finds nothing.
const picojson::value* jsonFind(const picojson::object& object, const std::string& path);

// Conversions of a found value (null pointer: absent). Each gives false for absent or null.
bool jsonToText(const picojson::value* v, std::string& out);
bool jsonToReal(const picojson::value* v, double& out);
bool jsonToInt(const picojson::value* v, int& out);
bool jsonToLong(const picojson::value* v, long& out);
bool jsonToTime(const picojson::value* v, int64_t& out);
bool jsonToBool(const picojson::value* v, bool& out);

// Copies text into a fixed field, cut to the field's width less one byte.
void copyField(char* field, size_t width, const std::string& text);

#endif  // QUILLMAR_PLUGIN_REST_JSON_VALUE_H_
