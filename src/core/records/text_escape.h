// Escapers for the three text forms of the records. Every text value that a record writes into
// an SQL statement, a JSON text or an XML text goes through exactly one of these.
#ifndef QUILLMAR_CORE_RECORDS_TEXT_ESCAPE_H_
#define QUILLMAR_CORE_RECORDS_TEXT_ESCAPE_H_

#include <string>

class CTextEscape {
 public:
  CTextEscape() = delete;

  // The text escaped for the inside of a MySQL string literal: NUL, LF, CR, backslash, both
  // quotes and Ctrl-Z get a backslash form; every other byte (UTF-8 included) passes.
  static std::string sql(const std::string& text);
  // sql(text) between single quotes: a complete SQL string literal.
  static std::string sqlQuoted(const std::string& text);

  // The text escaped for the inside of a JSON string: quote and backslash get a backslash,
  // control bytes below 0x20 the short forms or \u00XX; other bytes pass unchanged.
  static std::string json(const std::string& text);
  // json(text) between double quotes: a complete JSON string.
  static std::string jsonQuoted(const std::string& text);

  // The text escaped for XML element text or attribute values: & < > " ' as entities, CR as a
  // character reference; control bytes that XML 1.0 cannot carry at all (NUL among them) are
  // dropped. Tab and LF pass.
  static std::string xml(const std::string& text);
};

#endif  // QUILLMAR_CORE_RECORDS_TEXT_ESCAPE_H_
