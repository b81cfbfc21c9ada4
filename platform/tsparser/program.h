// The compiled script before it becomes a parse record: its symbols and its code items.
#ifndef QUILLMAR_PLATFORM_TSPARSER_PROGRAM_H_
#define QUILLMAR_PLATFORM_TSPARSER_PROGRAM_H_

#include <string>
#include <vector>

struct ProgramSymbol {
  std::string name;
  int type = 2;        // DornelSymType
  double number = 0;   // type 2
  std::string text;    // type 3
  int entry = 0;       // type 5
  std::vector<std::string> params;  // type 5, in parameter order
};

struct CodeItem {
  bool instruction;  // true: name is an instruction such as ".add"; false: a symbol's name
  std::string name;
};

struct Program {
  std::vector<ProgramSymbol> symbols;  // each name once
  std::vector<CodeItem> code;
};

#endif  // QUILLMAR_PLATFORM_TSPARSER_PROGRAM_H_
