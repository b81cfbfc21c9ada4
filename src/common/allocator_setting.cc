// Small blocks made on one thread and freed on another (the store's messages: posted by a
// connector's thread, freed by the engine's) otherwise meet in the fast bins, whose shared list
// heads both threads rewrite on every message; without them such blocks go back through the
// locked bins, from which a thread refills its own cache several blocks per lock. Blocks that a
// thread makes and frees itself keep being served by its own cache, as before.
#include "common/allocator_setting.h"

#include <malloc.h>

bool CAllocatorSetting::apply() { return mallopt(M_MXFAST, 0) == 1; }
