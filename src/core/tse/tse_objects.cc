// Member access, element access and the array constructor. Not built yet: until they are, a
// script that uses them stops with an error instead of reading anything.
#include "core/tse/tse.h"

void CTse::_evalary(void*) { throw ExecErr{0, "element access is not available."}; }
void CTse::_evalobj(void*) { throw ExecErr{0, "member access is not available."}; }
void CTse::_newary(void*) { throw ExecErr{0, "arrays are not available."}; }
