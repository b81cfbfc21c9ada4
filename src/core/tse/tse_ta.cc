// The indicator call: a name that is no script function, maths function or built-in.
#include "core/tse/tse.h"

void CTse::fun_TA(std::string& name, std::vector<_dat>&, CTseMeta*) {
  throw ExecErr{0, name + " is not exist."};
}
