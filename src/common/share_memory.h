// One named POSIX shared-memory segment ("shm." + name) mapped into the process and
// guarded by the named semaphore of the plain name, shared by several processes. Every
// access is checked against the mapping's length.
#ifndef QUILLMAR_COMMON_SHARE_MEMORY_H_
#define QUILLMAR_COMMON_SHARE_MEMORY_H_

#include <cstdint>
#include <string>
#include <vector>

#include "common/semaphore.h"

class CShareMemory {
 public:
  // Time-out of the guarding semaphore set by open, in milliseconds.
  static const long kSemTimeoutMs = 60000;
  // Longest block name: a file name under /dev/shm takes 255 bytes, "shm." or "sem." included.
  static const size_t kNameMax = 251;

  // Empty when name can name a block; else why not (empty, holds "/" or "..", a control
  // character, or is longer than kNameMax).
  static std::string nameFault(const std::string& name);

  CShareMemory();
  // Unmaps and closes; the segment and the semaphore stay for other processes.
  ~CShareMemory();

  CShareMemory(const CShareMemory&) = delete;
  CShareMemory& operator=(const CShareMemory&) = delete;

  // Opens the semaphore `name` and maps the segment "shm." + name with the size brought
  // to whole pages; a writable open creates a missing segment with mode 0600. An existing
  // segment owned by another user or shorter than the mapping is refused. A read-only open
  // of a segment that does not exist fails before it opens (or creates) the semaphore. With
  // lock set the semaphore is held meanwhile. A name nameFault refuses creates nothing and
  // fails with EINVAL. 0 when mapped, else -1 with errno set.
  int open(const std::string& name, unsigned long size, bool readOnly, bool lock);
  // Sets a writable segment to the size brought to whole pages and maps it afresh.
  // 0, or -1 (nothing is mapped after a failed resize).
  int resize(unsigned long size, bool lock);

  // Takes an exclusive flock on the segment's descriptor without waiting, so that one process
  // at a time can claim to be its writer; the lock goes with the descriptor. 0, or -1 (errno
  // EWOULDBLOCK when another descriptor holds it).
  int lockExclusive();
  // Takes the writer's lock as lockExclusive does, then makes sure that the segment's and the
  // semaphore's names still lead to what this object holds: a start that failed may have
  // removed them meanwhile, and then they are opened afresh (made again when missing) and
  // taken again. 0 with both held under their names, or -1 (errno EWOULDBLOCK when another
  // process holds the lock).
  int claim();

  // What can be told of the block `name` without opening it: its segment is absent (the name
  // is not found), there, there with its writer's lock held by another descriptor, or unknown
  // (any other error, left in errno). Creates nothing; the shared lock taken to tell is let go
  // before it returns.
  enum Presence { kAbsent, kPresent, kClaimed, kUnknown };
  static Presence presence(const std::string& name);

  // The names ("shm." + name, sorted) of this user's segments of the mapped length of `size`
  // whose bytes at `at` are `mark`: the blocks of one kind that exist.
  static std::vector<std::string> existing(unsigned long size, unsigned long at,
                                           const std::string& mark);

  // Copies count bytes at offset out of the segment. -1 when not mapped, out of bounds or
  // (with lock) the semaphore is not taken; else 0.
  int read(unsigned long offset, char* buffer, unsigned long count, bool lock);
  // As read, but with lock the semaphore is taken with tryLock.
  int tryRead(unsigned long offset, char* buffer, unsigned long count, bool lock);
  // Copies count bytes into the segment at offset. -1 when not mapped, read-only, out of
  // bounds or (with lock) the semaphore is not taken; else 0.
  int write(unsigned long offset, const char* buffer, unsigned long count, bool lock);
  // Moves the bytes [start, end) down by distance bytes. -1 when not mapped, read-only,
  // end past the length, end not after start, distance past start, or not locked.
  int shift(unsigned long end, unsigned long start, unsigned long distance, bool lock);

  // Removes the names of what the last open created, the segment and the semaphore, so that
  // a start that fails leaves nothing behind; both stay usable here until closed. Only under
  // the writer's lock and while the names lead here: what another process holds, or made
  // under the same name since, stays. A lock taken only for this is let go. The number of
  // names removed.
  int removeCreated();

  // The semaphore's operations (lock waits at most the time-out).
  bool lock() { return m_sem.lock(); }
  bool tryLock() { return m_sem.tryLock(); }
  void unlock() { m_sem.unlock(); }
  void setTimeout(long ms) { m_sem.setTimeout(ms); }

  // (size / page size + 1) whole pages; the size itself when the page size is unknown.
  static unsigned long roundByPageSize(unsigned long size);

  std::string getShmName() const { return m_sShmName; }
  uint64_t getShmLength() const { return m_nLength; }
  // 1 when open created the segment, 0 when it existed, -1 before a successful open.
  int getOpenFlag() const { return m_nOpenFlag; }
  bool isReadOnly() const { return m_bReadOnly; }
  // True when mapped.
  bool isOpen() const { return m_pAddr != nullptr; }
  // True when the semaphore is open.
  bool semIsOpen() const { return m_sem.isOpen(); }
  // True when the last open failed because the segment does not exist.
  bool isMissing() const { return m_bMissing; }

 private:
  // True when [offset, offset + count) lies inside the mapping.
  bool inBounds(unsigned long offset, unsigned long count) const;
  // 1 when the segment's name exists, 0 when it is not found, -1 (errno set) when that
  // cannot be told.
  int probeSegment() const;
  // True when the segment's name leads to the segment this object has open.
  bool segmentNameLeadsHere() const;
  // Opens or creates the segment; sets m_nOpenFlag. The descriptor, or -1.
  int openSegment();
  // Unmaps and closes the descriptor.
  void unmap();

  // The segment and its mapping; changed only by open, resize and the destructor.
  std::string m_sShmName;
  int m_nFd;
  void* m_pAddr;
  uint64_t m_nLength;
  unsigned long m_nSize;  // as asked of open, to open afresh
  bool m_bWriterLock;     // this descriptor holds the writer's lock
  int m_nOpenFlag;
  bool m_bReadOnly;
  bool m_bMissing;

  // Guards the segment's contents across processes.
  CSemaphore m_sem;
};

#endif  // QUILLMAR_COMMON_SHARE_MEMORY_H_
