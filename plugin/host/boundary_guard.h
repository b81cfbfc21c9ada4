// Keeps exceptions from crossing the plugin boundary: the program, the host and the plugins
// are separate files, and an exception unwinding out of one into another is undefined. A
// thread cancellation's unwind has no C++ type and must go on, so it is rethrown.
#ifndef QUILLMAR_PLUGIN_HOST_BOUNDARY_GUARD_H_
#define QUILLMAR_PLUGIN_HOST_BOUNDARY_GUARD_H_

#include <cxxabi.h>

// Runs call(); on any C++ exception calls onFailure() instead and returns its result.
template <typename Call, typename Failure>
auto callGuarded(Call call, Failure onFailure) -> decltype(call()) {
  try {
    return call();
  } catch (...) {
    if (abi::__cxa_current_exception_type() == nullptr) throw;
  }
  return onFailure();
}

#endif  // QUILLMAR_PLUGIN_HOST_BOUNDARY_GUARD_H_
