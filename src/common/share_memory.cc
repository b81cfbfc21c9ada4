// Named POSIX shared memory guarded by a named semaphore.
#include "common/share_memory.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "common/ext_fun.h"

// Starts with no descriptor and nothing mapped; an open flag of -1 means no open has succeeded
// yet.
CShareMemory::CShareMemory()
    : m_nFd(-1),
      m_pAddr(nullptr),
      m_nLength(0),
      m_nSize(0),
      m_bWriterLock(false),
      m_nOpenFlag(-1),
      m_bReadOnly(true),
      m_bMissing(false) {}

CShareMemory::~CShareMemory() { unmap(); }

// Always adds one page, even to an exact multiple. With 4096-byte pages, a size of 100 gives 4096,
// 4096 gives 8192 and 0 gives 4096.
unsigned long CShareMemory::roundByPageSize(unsigned long size) {
  long page = CExtFun::getPageSize();
  if (page <= 0) return size;
  unsigned long p = static_cast<unsigned long>(page);
  return (size / p + 1) * p;
}

// The checks run in a fixed order and the first one that fails is returned. A name that is both
// too long and holds a tab is reported for the tab.
std::string CShareMemory::nameFault(const std::string& name) {
  if (name.empty()) return "it is empty";
  if (name.find('/') != std::string::npos) return "it holds \"/\"";
  if (name.find("..") != std::string::npos) return "it holds \"..\"";
  for (unsigned char c : name) {
    if (c < 0x20 || c == 0x7f) return "it holds a control character (a tab or a line end)";
  }
  if (name.size() > kNameMax) {
    return "it is " + std::to_string(name.size()) + " characters long, more than " +
           std::to_string(kNameMax);
  }
  return "";
}

int CShareMemory::open(const std::string& name, unsigned long size, bool readOnly, bool lock) {
  // A mapped object is refused. A descriptor left open by a failed resize, with nothing mapped, is
  // closed here so that the open can start afresh.
  if (isOpen()) return -1;
  unmap();  // a descriptor left by a failed resize
  // Known before anything can fail, so that a failure names the block and how it was wanted.
  m_nLength = roundByPageSize(size);
  m_nSize = size;
  m_bReadOnly = readOnly;
  m_sShmName = "shm." + name;
  m_bMissing = false;
  m_nOpenFlag = -1;
  // The name is checked only after the fields are set, so a refused name still leaves getShmName
  // and getShmLength describing what was asked for.
  if (!nameFault(name).empty()) {
    errno = EINVAL;
    return -1;
  }
  // A reader of a segment nobody made yet leaves no semaphore behind: only a writer makes one.
  if (readOnly) {
    // Only a definite "not found" (0) sets m_bMissing. When existence cannot be told (-1), errno
    // is left from shm_open.
    const int there = probeSegment();
    if (there <= 0) {
      m_bMissing = there == 0;
      return -1;
    }
  }
  // The semaphore goes by the plain name and the segment by "shm." + name. A failure here leaves
  // nothing mapped.
  if (m_sem.open(name.c_str(), kSemTimeoutMs) != 0) return -1;

  // When every opener passes lock, holding the semaphore keeps one open from finding another's
  // freshly created segment before it is sized and refusing it as too short.
  if (lock && !m_sem.lock()) return -1;
  int fd = openSegment();
  void* addr = nullptr;
  if (fd >= 0) {
    int prot = readOnly ? PROT_READ : PROT_READ | PROT_WRITE;
    // The whole page-rounded length is mapped. If mapping fails, the descriptor is closed and the
    // open fails below.
    addr = mmap(nullptr, m_nLength, prot, MAP_SHARED, fd, 0);
    if (addr == MAP_FAILED) {
      addr = nullptr;
      ::close(fd);
      fd = -1;
    }
  }
  if (lock) m_sem.unlock();

  // On failure the open flag goes back to -1, even when openSegment had set it to 1, while the
  // semaphore stays open.
  if (fd < 0) {
    m_nOpenFlag = -1;
    return -1;
  }
  m_nFd = fd;
  m_pAddr = addr;
  return 0;
}

int CShareMemory::probeSegment() const {
  // The descriptor is opened only to tell whether the name exists, and is closed at once.
  const int fd = shm_open(m_sShmName.c_str(), O_RDONLY, 0);
  if (fd < 0) return errno == ENOENT ? 0 : -1;
  ::close(fd);
  return 1;
}

bool CShareMemory::segmentNameLeadsHere() const {
  // Returns false when the name has been removed, or made again as a different object, since the
  // open. Identity is the device and inode pair.
  if (m_nFd < 0) return false;
  const int fd = shm_open(m_sShmName.c_str(), O_RDONLY, 0);
  if (fd < 0) return false;
  struct stat mine;
  struct stat named;
  const bool same = fstat(m_nFd, &mine) == 0 && fstat(fd, &named) == 0 &&
                    mine.st_dev == named.st_dev && mine.st_ino == named.st_ino;
  ::close(fd);
  return same;
}

int CShareMemory::removeCreated() {
  // Returns 0 when this open created neither the segment nor the semaphore.
  if (m_nOpenFlag != 1 && !m_sem.wasCreated()) return 0;
  // Without the segment there is no lock to tell whether another process holds the block:
  // the semaphore stays.
  if (!isOpen()) return 0;
  const bool heldBefore = m_bWriterLock;
  // If another descriptor holds the writer's lock, lockExclusive fails and nothing is removed.
  if (!heldBefore && lockExclusive() != 0) return 0;
  int removed = 0;
  // Whoever takes the lock after this finds the names gone and makes its own.
  if (segmentNameLeadsHere()) {
    // Each name is counted only when its unlink succeeds, so the result is 0, 1 or 2. Setting the
    // open flag to 0 keeps a second call from unlinking the segment name again.
    if (m_nOpenFlag == 1 && shm_unlink(m_sShmName.c_str()) == 0) ++removed;
    if (m_sem.wasCreated() && m_sem.nameLeadsHere() && m_sem.unlinkName() == 0) ++removed;
    m_nOpenFlag = 0;
  }
  // The lock is let go only when this call took it. A lock the caller already held is kept.
  if (!heldBefore && flock(m_nFd, LOCK_UN) == 0) m_bWriterLock = false;
  return removed;
}

int CShareMemory::claim() {
  const int kAttempts = 5;
  // Each pass takes the writer's lock on the current descriptor. Up to five passes are made before
  // giving up with EAGAIN.
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    if (lockExclusive() != 0) return -1;
    if (!segmentNameLeadsHere()) {
      // A start that failed removed the segment: open what its name leads to now.
      const std::string name = m_sShmName.substr(4);
      unmap();
      if (open(name, m_nSize, false, true) != 0) return -1;
      continue;
    }
    if (m_sem.nameLeadsHere()) return 0;
    // The semaphore's name was removed beside a segment that stays: this lock keeps any other
    // start from removing the one opened now.
    if (m_sem.open(m_sShmName.substr(4).c_str(), kSemTimeoutMs) != 0) return -1;
    if (m_sem.nameLeadsHere()) return 0;
  }
  errno = EAGAIN;
  return -1;
}

int CShareMemory::openSegment() {
  const char* name = m_sShmName.c_str();
  // An existing segment is tried first. Only a writable open goes on to create one.
  int fd = shm_open(name, m_bReadOnly ? O_RDONLY : O_RDWR, 0);
  if (fd < 0 && errno == ENOENT && !m_bReadOnly) {
    // O_EXCL makes exactly one racing creator succeed. That creator alone sizes the segment and
    // reports the open flag as 1.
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
    // ENOENT here means a read-only open of a missing segment, or a segment removed between the
    // two shm_open calls.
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
  // A segment longer than the mapping is accepted. Only the first m_nLength bytes are mapped.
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
  // The old mapping is dropped before truncating. After any failure, m_pAddr stays null while the
  // descriptor stays open, and open's unmap closes it later.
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
  // LOCK_NB makes a held lock fail at once with EWOULDBLOCK instead of waiting. The flag is set
  // only on success.
  if (flock(m_nFd, LOCK_EX | LOCK_NB) != 0) return -1;
  m_bWriterLock = true;
  return 0;
}

CShareMemory::Presence CShareMemory::presence(const std::string& name) {
  if (!nameFault(name).empty()) {
    errno = EINVAL;
    return kUnknown;
  }
  const int fd = shm_open(("shm." + name).c_str(), O_RDONLY, 0);
  if (fd < 0) return errno == ENOENT ? kAbsent : kUnknown;
  Presence presence = kPresent;
  // A shared flock conflicts only with an exclusive one held through another descriptor. So
  // EWOULDBLOCK means a writer has claimed the block.
  if (flock(fd, LOCK_SH | LOCK_NB) != 0) {
    presence = errno == EWOULDBLOCK ? kClaimed : kUnknown;
  }
  // errno is saved across close, so a caller given kUnknown still sees the error from shm_open or
  // flock. The shared lock goes with the descriptor.
  const int why = errno;
  ::close(fd);
  errno = why;
  return presence;
}

std::vector<std::string> CShareMemory::existing(unsigned long size, unsigned long at,
                                                const std::string& mark) {
  std::vector<std::string> names;
  // The segments are listed through the /dev/shm directory. When it cannot be opened, an empty
  // list is returned.
  DIR* dir = opendir("/dev/shm");
  if (dir == nullptr) return names;
  // Only an exact length match counts. With 4096-byte pages, a size of 100 matches only segments
  // of 4096 bytes.
  const uint64_t length = roundByPageSize(size);
  while (const struct dirent* entry = readdir(dir)) {
    const std::string file = entry->d_name;
    if (file.compare(0, 4, "shm.") != 0) continue;
    const int fd = shm_open(file.c_str(), O_RDONLY, 0);
    if (fd < 0) continue;
    struct stat st;
    std::string bytes(mark.size(), '\0');
    if (fstat(fd, &st) == 0 && st.st_uid == geteuid() &&
        static_cast<uint64_t>(st.st_size) == length &&
        pread(fd, &bytes[0], bytes.size(), static_cast<off_t>(at)) ==
            static_cast<ssize_t>(bytes.size()) &&
        bytes == mark) {
      names.push_back(file);
    }
    ::close(fd);
  }
  closedir(dir);
  // The names are sorted, so callers see the same order whatever order readdir gives.
  std::sort(names.begin(), names.end());
  return names;
}

bool CShareMemory::inBounds(unsigned long offset, unsigned long count) const {
  // The check is written as offset <= length - count so that offset + count cannot overflow. With
  // a length of 4096, offset 4000 and count 96 pass, but count 97 fails.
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
  // distance <= start keeps the destination at or above the mapping's start. For example, start
  // 100, end 300 and distance 40 move bytes [100, 300) to [60, 260).
  if (end > m_nLength || end <= start || distance > start) return -1;
  if (lock && !m_sem.lock()) return -1;
  char* base = static_cast<char*>(m_pAddr);
  // The destination lies below the source, so an overlap is copied safely.
  memmove(base + start - distance, base + start, end - start);
  if (lock) m_sem.unlock();
  return 0;
}

void CShareMemory::unmap() {
  // Closing the descriptor drops its flock, so the writer's lock flag is cleared along with it.
  m_bWriterLock = false;
  if (m_pAddr != nullptr) {
    munmap(m_pAddr, m_nLength);
    m_pAddr = nullptr;
  }
  if (m_nFd >= 0) {
    ::close(m_nFd);
    m_nFd = -1;
  }
}
