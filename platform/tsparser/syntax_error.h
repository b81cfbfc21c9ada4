// The one syntax error a parse reports; thrown inside the library and caught at its entry points.
#ifndef QUILLMAR_PLATFORM_TSPARSER_SYNTAX_ERROR_H_
#define QUILLMAR_PLATFORM_TSPARSER_SYNTAX_ERROR_H_

#include <string>

struct SyntaxError {
  int line;
  int column;
  std::string message;

  // The error as the record carries it: "line L, column C: message".
  std::string text() const {
    return "line " + std::to_string(line) + ", column " + std::to_string(column) + ": " + message;
  }
};

#endif  // QUILLMAR_PLATFORM_TSPARSER_SYNTAX_ERROR_H_
