// Escapers for SQL string literals, JSON strings and XML text.
#include "core/records/text_escape.h"

#include <cstdio>

// Escapes text byte by byte for three targets, copying each byte into a new string unless its
// target needs a replacement. The Quoted forms put the target's quote characters around that
// result. Bytes at or above 0x80 match no case and pass unchanged, so multibyte sequences stay
// intact.
std::string CTextEscape::sql(const std::string& text) {
  std::string out;
  // Eight spare bytes cover a few escapes; longer output just grows the string.
  out.reserve(text.size() + 8);
  for (char c : text) {
    switch (c) {
      case '\0': out += "\\0"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\\': out += "\\\\"; break;
      case '\'': out += "\\'"; break;
      case '"': out += "\\\""; break;
      case '\x1a': out += "\\Z"; break;
      default: out += c; break;
    }
  }
  return out;
}

std::string CTextEscape::sqlQuoted(const std::string& text) {
  return "'" + sql(text) + "'";
}

std::string CTextEscape::json(const std::string& text) {
  std::string out;
  out.reserve(text.size() + 8);
  for (char c : text) {
    // u is the unsigned byte, so a byte at or above 0x80 (negative where char is signed) is not
    // taken for a control byte below 0x20.
    unsigned char u = static_cast<unsigned char>(c);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (u < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof(buf), "\\u%04x", u);
          out += buf;
        } else {
          out += c;
        }
        break;
    }
  }
  return out;
}

std::string CTextEscape::jsonQuoted(const std::string& text) {
  return "\"" + json(text) + "\"";
}

std::string CTextEscape::xml(const std::string& text) {
  std::string out;
  out.reserve(text.size() + 8);
  for (char c : text) {
    unsigned char u = static_cast<unsigned char>(c);
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      // CR becomes a character reference so that an XML parser's line-end normalization keeps it
      // instead of turning it into LF.
      case '\r': out += "&#13;"; break;
      case '\t':
      case '\n': out += c; break;
      default:
        if (u >= 0x20) out += c;  // other control bytes are not XML characters
        break;
    }
  }
  return out;
}
