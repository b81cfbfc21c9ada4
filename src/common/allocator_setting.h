// The process-wide setting of the C library's allocator that the program runs with.
#ifndef QUILLMAR_COMMON_ALLOCATOR_SETTING_H_
#define QUILLMAR_COMMON_ALLOCATOR_SETTING_H_

class CAllocatorSetting {
 public:
  CAllocatorSetting() = delete;

  // Turns the allocator's lock-free fast bins off for the whole process; call it once, before
  // any thread starts. False when the allocator in use refuses (a sanitizer's own allocator):
  // nothing changes then, and the program runs as it would without the call.
  static bool apply();
};

#endif  // QUILLMAR_COMMON_ALLOCATOR_SETTING_H_
