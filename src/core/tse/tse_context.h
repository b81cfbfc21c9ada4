// The run context of the trade-script engine and the frame of a script-function call.
#ifndef QUILLMAR_CORE_TSE_TSE_CONTEXT_H_
#define QUILLMAR_CORE_TSE_TSE_CONTEXT_H_

#include <map>
#include <string>
#include <vector>

#include "core/tse/tse_meta.h"

class CTag;
class CTblTsContext;

// What one run works on; emptied after every run except the share attributes.
struct _TseContext {
  std::string instrument;
  std::string tradeId;
  CTag* implParamTag = nullptr;                 // not owned
  std::vector<CTblTsContext*> contexts;         // not owned: each is also in a clean-up list
  std::map<std::string, std::string> attrs;     // run attributes
  std::map<std::string, std::string> shareAttrs;  // kept from run to run
  std::vector<std::string> argv;                // the run request's arguments
};

// One script-function call in progress.
struct _frame {
  CTseMeta* caller;
  _slot* retSlot;             // the caller's slot after the call's two operands
  std::vector<_dat>* args;    // owned copy of the arguments; null when there were none
  _symbol* func;
};

#endif  // QUILLMAR_CORE_TSE_TSE_CONTEXT_H_
