// The one way into picojson for the whole tree: 64-bit integers stay exact, so broker ids
// above 2^53 keep every digit. Include this header, never picojson.h directly.
#ifndef QUILLMAR_CORE_RECORDS_JSON_VALUE_H_
#define QUILLMAR_CORE_RECORDS_JSON_VALUE_H_

#ifndef PICOJSON_USE_INT64
#define PICOJSON_USE_INT64
#endif
#include <picojson.h>

#include <exception>
#include <string>

// Parses [begin, end) into out. The parser's error text, "number out of range" for a number
// that no double holds (picojson throws for it), or "" when it read a value; out is null after
// an error.
inline std::string parseJsonText(picojson::value& out, const char* begin, const char* end) {
  std::string err;
  try {
    picojson::parse(out, begin, end, &err);
  } catch (const std::exception&) {
    err = "number out of range";
  }
  if (!err.empty()) out = picojson::value();
  return err;
}

// As above, over a whole text.
inline std::string parseJsonText(picojson::value& out, const std::string& text) {
  return parseJsonText(out, text.data(), text.data() + text.size());
}

#endif  // QUILLMAR_CORE_RECORDS_JSON_VALUE_H_
