// Named POSIX shared memory guarded by a named semaphore.
#include "common/share_memory.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "common/ext_fun.h"

CShareMemory::CShareMemory()
    : m_nFd(-1),
      m_pAddr(nullptr),
      m_nLength(0),
      m_nOpenFlag(-1),
      m_bReadOnly(true),
      m_bMissing(false) {}

CShareMemory::~CShareMemory() { unmap(); }

unsigned long CShareMemory::roundByPageSize(unsigned long size) {
  long page = CExtFun::getPageSize();
  if (page <= 0) return size;
  unsigned long p = static_cast<unsigned long>(page);
  return (size / p + 1) * p;
}

int CShareMemory::open(const std::string& name, unsigned long size, bool readOnly, bool lock) {
  if (isOpen()) return -1;
  unmap();  // a descriptor left by a failed resize
  // Known before anything can fail, so that a failure names the block and how it was wanted.
  m_nLength = roundByPageSize(size);
  m_bReadOnly = readOnly;
  m_sShmName = "shm." + name;
  m_bMissing = false;
  // A reader of a segment nobody made yet leaves no semaphore behind: only a writer makes one.
  if (readOnly && !segmentExists()) {
    m_bMissing = true;
    m_nOpenFlag = -1;
    return -1;
  }
  if (m_sem.open(name.c_str(), kSemTimeoutMs) != 0) return -1;

  if (lock && !m_sem.lock()) return -1;
  int fd = openSegment();
  void* addr = nullptr;
  if (fd >= 0) {
    int prot = readOnly ? PROT_READ : PROT_READ | PROT_WRITE;
    addr = mmap(nullptr, m_nLength, prot, MAP_SHARED, fd, 0);
    if (addr == MAP_FAILED) {
      addr = nullptr;
      ::close(fd);
      fd = -1;
    }
  }
  if (lock) m_sem.unlock();

  if (fd < 0) {
    m_nOpenFlag = -1;
    return -1;
  }
  m_nFd = fd;
  m_pAddr = addr;
  return 0;
}

bool CShareMemory::segmentExists() const {
  const int fd = shm_open(m_sShmName.c_str(), O_RDONLY, 0);
  if (fd < 0) return errno != ENOENT;
  ::close(fd);
  return true;
}

int CShareMemory::removeCreated() {
  int removed = 0;
  if (m_nOpenFlag == 1 && shm_unlink(m_sShmName.c_str()) == 0) ++removed;
  if (m_sem.wasCreated() && m_sem.unlinkName() == 0) ++removed;
  return removed;
}

int CShareMemory::openSegment() {
  const char* name = m_sShmName.c_str();
  int fd = shm_open(name, m_bReadOnly ? O_RDONLY : O_RDWR, 0);
  if (fd < 0 && errno == ENOENT && !m_bReadOnly) {
    fd = shm_open(name, O_RDWR | O_CREAT | O_EXCL, 0600);
    if (fd >= 0) {
      if (ftruncate(fd, static_cast<off_t>(m_nLength)) != 0) {
        // Left behind empty, it would be refused by every later open.
        ::close(fd);
        shm_unlink(name);
        return -1;
      }
      m_nOpenFlag = 1;
      return fd;
    }
    // Another process created it meanwhile.
    if (errno == EEXIST) fd = shm_open(name, O_RDWR, 0);
  }
  if (fd < 0) {
    m_bMissing = errno == ENOENT;
    return -1;
  }

  // A segment we did not create must be ours and long enough for the whole mapping.
  struct stat st;
  if (fstat(fd, &st) != 0) {
    ::close(fd);
    return -1;
  }
  if (st.st_uid != geteuid()) {
    CSemaphore::logError("[CShareMemory::open] %s: owned by another user, refused.", name);
    ::close(fd);
    errno = EACCES;
    return -1;
  }
  if (static_cast<uint64_t>(st.st_size) < m_nLength) {
    CSemaphore::logError("[CShareMemory::open] %s: %lld bytes, shorter than %llu, refused.",
                         name, static_cast<long long>(st.st_size),
                         static_cast<unsigned long long>(m_nLength));
    ::close(fd);
    errno = EINVAL;
    return -1;
  }
  m_nOpenFlag = 0;
  return fd;
}

int CShareMemory::resize(unsigned long size, bool lock) {
  if (!isOpen() || m_bReadOnly) return -1;
  if (lock && !m_sem.lock()) return -1;
  munmap(m_pAddr, m_nLength);
  m_pAddr = nullptr;
  m_nLength = roundByPageSize(size);
  int rc = -1;
  if (ftruncate(m_nFd, static_cast<off_t>(m_nLength)) == 0) {
    void* addr = mmap(nullptr, m_nLength, PROT_READ | PROT_WRITE, MAP_SHARED, m_nFd, 0);
    if (addr != MAP_FAILED) {
      m_pAddr = addr;
      rc = 0;
    }
  }
  if (lock) m_sem.unlock();
  return rc;
}

int CShareMemory::lockExclusive() {
  if (m_nFd < 0) {
    errno = EBADF;
    return -1;
  }
  return flock(m_nFd, LOCK_EX | LOCK_NB) == 0 ? 0 : -1;
}

CShareMemory::Presence CShareMemory::presence(const std::string& name) {
  const int fd = shm_open(("shm." + name).c_str(), O_RDONLY, 0);
  if (fd < 0) return errno == ENOENT ? kAbsent : kPresent;
  const bool claimed = flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  ::close(fd);
  return claimed ? kClaimed : kPresent;
}

bool CShareMemory::inBounds(unsigned long offset, unsigned long count) const {
  return m_pAddr != nullptr && count <= m_nLength && offset <= m_nLength - count;
}

int CShareMemory::read(unsigned long offset, char* buffer, unsigned long count, bool lock) {
  if (!inBounds(offset, count)) return -1;
  if (lock && !m_sem.lock()) return -1;
  memcpy(buffer, static_cast<char*>(m_pAddr) + offset, count);
  if (lock) m_sem.unlock();
  return 0;
}

int CShareMemory::tryRead(unsigned long offset, char* buffer, unsigned long count, bool lock) {
  if (!inBounds(offset, count)) return -1;
  if (lock && !m_sem.tryLock()) return -1;
  memcpy(buffer, static_cast<char*>(m_pAddr) + offset, count);
  if (lock) m_sem.unlock();
  return 0;
}

int CShareMemory::write(unsigned long offset, const char* buffer, unsigned long count,
                        bool lock) {
  if (m_bReadOnly || !inBounds(offset, count)) return -1;
  if (lock && !m_sem.lock()) return -1;
  memcpy(static_cast<char*>(m_pAddr) + offset, buffer, count);
  if (lock) m_sem.unlock();
  return 0;
}

int CShareMemory::shift(unsigned long end, unsigned long start, unsigned long distance,
                        bool lock) {
  if (m_pAddr == nullptr || m_bReadOnly) return -1;
  if (end > m_nLength || end <= start || distance > start) return -1;
  if (lock && !m_sem.lock()) return -1;
  char* base = static_cast<char*>(m_pAddr);
  // The destination lies below the source, so an overlap is copied safely.
  memmove(base + start - distance, base + start, end - start);
  if (lock) m_sem.unlock();
  return 0;
}

void CShareMemory::unmap() {
  if (m_pAddr != nullptr) {
    munmap(m_pAddr, m_nLength);
    m_pAddr = nullptr;
  }
  if (m_nFd >= 0) {
    ::close(m_nFd);
    m_nFd = -1;
  }
}
