// The built-in table, name to handler, in the order scripts' documentation lists them.
#include "core/tse/tse.h"

const _mfun mfuns[] = {
    {nullptr, nullptr},
};
