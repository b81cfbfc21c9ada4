// Values, symbols, function descriptors and clean-up entries of the trade-script stack machine.
#ifndef QUILLMAR_CORE_TSE_TSE_TYPES_H_
#define QUILLMAR_CORE_TSE_TSE_TYPES_H_

#include <string>
#include <vector>

// Symbol types; 1 only occurs in the parser's code items.
enum SymType { SYM_INSTRUCTION = 1, SYM_NUMBER = 2, SYM_STRING = 3, SYM_OBJECT = 4, SYM_FUNCTION = 5 };

// Kinds of the clean-up list's entries, which say how each is freed.
enum PtrType {
  PTR_TEXT = 0,         // free
  PTR_SYMBOL = 1,       // delete the temporary _symbol, not its value
  PTR_TAG = 2,          // delete CTag
  PTR_TAIMPL = 3,       // delete CTaImpl
  PTR_PRICEBAR = 4,     // CTblPriceBar::release
  PTR_DOUBLES = 5,      // delete std::vector<double>
  PTR_STRINGS = 6,      // delete std::vector<std::string>
  PTR_DATS = 7,         // delete std::vector<_dat>, elements not followed
  PTR_TRADES = 8,       // delete each CTblTrade outright, then the vector
  PTR_TRADE = 9,        // CTblTrade::release
  PTR_DATE = 10,        // delete CDate
  PTR_TSCONTEXT = 11,   // CTblTsContext::release
  PTR_TIMES = 12,       // delete std::vector<time_t>
};

struct _symbol;
struct _fundesc;

// What the value stack holds: kind 0 a number, 1 a reference to a symbol (never owned), -1 none.
struct _dat {
  int kind;
  int pad = 0;  // written with kind, so the stack moves whole words
  union {
    double dbl;
    _symbol* sym;
  };

  static _dat number(double d) {
    _dat v;
    v.kind = 0;
    v.dbl = d;
    return v;
  }
  static _dat ref(_symbol* s) {
    _dat v;
    v.kind = 1;
    v.sym = s;
    return v;
  }
  static _dat none() {
    _dat v;
    v.kind = -1;
    v.sym = nullptr;
    return v;
  }
};

// The 8-byte value of a symbol, read by its symbol type.
union _symval {
  double dbl;      // SYM_NUMBER
  char* str;       // SYM_STRING
  void* obj;       // SYM_OBJECT: what the type name names
  _fundesc* fun;   // SYM_FUNCTION
};

// One named or temporary value; temporaries have an empty name.
struct _symbol {
  std::string name;
  std::string typeName;  // the object's kind for SYM_OBJECT, else empty
  int symType = SYM_NUMBER;
  _symval value{};
};

// A script function: its first code slot and its parameters' symbols (null where the script has
// no symbol of that name), in parameter order.
struct _fundesc {
  int entry = 0;
  std::vector<_symbol*> params;
};

// One entry of a script's clean-up list.
struct _ptr {
  PtrType kind;
  void* ptr;
};

#endif  // QUILLMAR_CORE_TSE_TSE_TYPES_H_
