// The parse record of the trade-script parser library libDornel.so and its entry points.
// The engine loads the library at run time and reads the record by these layouts, so they are
// fixed (x86-64, natural alignment) and checked below.
#ifndef QUILLMAR_PLATFORM_TSPARSER_DORNEL_H_
#define QUILLMAR_PLATFORM_TSPARSER_DORNEL_H_

#include <cstddef>

extern "C" {

// Symbol types of Symbol_::type.
enum DornelSymType { DORNEL_INSTRUCTION = 1, DORNEL_NUMBER = 2, DORNEL_TEXT = 3, DORNEL_OBJECT = 4,
                     DORNEL_FUNCTION = 5 };

// One symbol of the table, or one code item (an instruction name or an operand naming a symbol).
struct Symbol_ {
  char* name;      // NUL-terminated
  void* reserved;  // always null
  int type;        // DornelSymType
  union {
    double number;    // DORNEL_NUMBER
    char* text;       // DORNEL_TEXT
    void* object;     // DORNEL_OBJECT
    struct Function_* function;  // DORNEL_FUNCTION
  } value;
};

// One parameter of a function, in parameter order; next is null after the last.
struct Param_ {
  Symbol_* symbol;
  Param_* next;
};

// A defined function: entry is the index of its first code item.
struct Function_ {
  int entry;
  Param_* params;
};

// What parse fills and freeDornel releases.
struct DornelData {
  Symbol_** symbols;
  int symbolCount;
  Symbol_** code;
  int codeCount;
  char** errors;  // "line L, column C: message"
  int errorCount;
};

// Prepares a parse, dropping what an earlier parse left; 0 when ready.
int initDornel();
// Hands over the text to parse: the bytes [start, end); begin is not read.
void setInput(char* begin, char* start, char* end);
// Parses the input into the record: 0 after every complete attempt (a syntax error is one text in
// errors); non-zero only when no input was set or memory ran out.
int parse(DornelData* data);
// Frees what parse allocated and zeroes the record; does nothing on a zeroed record.
void freeDornel(DornelData* data);
// The source line of each of the record's codeCount code items (0 where none is known), valid
// until the record is freed; null for a record the last parse did not fill or without code.
// Libraries before it lack this entry point: a caller resolves it optionally.
const int* codeLines(const DornelData* data);

}  // extern "C"

static_assert(offsetof(DornelData, symbols) == 0 && offsetof(DornelData, symbolCount) == 8 &&
                  offsetof(DornelData, code) == 16 && offsetof(DornelData, codeCount) == 24 &&
                  offsetof(DornelData, errors) == 32 && offsetof(DornelData, errorCount) == 40 &&
                  sizeof(DornelData) == 48,
              "DornelData layout");
static_assert(offsetof(Symbol_, name) == 0 && offsetof(Symbol_, reserved) == 8 &&
                  offsetof(Symbol_, type) == 16 && offsetof(Symbol_, value) == 24 &&
                  sizeof(Symbol_) == 32,
              "Symbol_ layout");
static_assert(offsetof(Function_, entry) == 0 && offsetof(Function_, params) == 8, "Function_ layout");
static_assert(offsetof(Param_, symbol) == 0 && offsetof(Param_, next) == 8, "Param_ layout");

#endif  // QUILLMAR_PLATFORM_TSPARSER_DORNEL_H_
