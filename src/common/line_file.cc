// Whole-line text files over write(2).
#include "common/line_file.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

namespace {

// Pending text is written once it reaches this size.
const size_t kWriteAt = 64 * 1024;
// Bytes read at a time while looking back for a line end.
const off_t kScanBlock = 4096;

}  // namespace

// A descriptor of -1 marks the file as closed; every write path checks it first.
CLineFile::CLineFile() : m_nFd(-1), m_nSize(0), m_nDropped(0) {}

CLineFile::~CLineFile() { close(); }

// Scans backwards in blocks of kScanBlock bytes. For a size of 10000 it reads 5904..10000, then
// 1808..5904, then 0..1808, and stops at the first block that holds a "\n".
off_t CLineFile::cutToLastLineEnd(int fd, off_t size) {
  char block[kScanBlock];
  off_t end = size;
  while (end > 0) {
    const off_t start = std::max<off_t>(0, end - kScanBlock);
    const ssize_t got = pread(fd, block, static_cast<size_t>(end - start), start);
    // A short read counts as a failure too. EIO is set only when pread returned without setting
    // errno itself.
    if (got != end - start) {
      if (got >= 0) errno = EIO;
      return -1;
    }
    for (off_t i = end - start; i > 0; --i) {
      if (block[i - 1] == '\n') {
        // Adding i keeps the "\n" itself, so the file ends with a whole line.
        end = start + i;
        return ftruncate(fd, end) == 0 ? end : -1;
      }
    }
    end = start;
  }
  // No line end anywhere leaves nothing whole, so the file is emptied.
  return ftruncate(fd, 0) == 0 ? 0 : -1;
}

off_t CLineFile::dropTornTail(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT ? 0 : -1;
  struct stat st;
  off_t cut = 0;
  if (fstat(fd, &st) != 0) {
    cut = -1;
  } else if (S_ISREG(st.st_mode) && st.st_size > 0) {
    // Only a regular, non-empty file whose last byte is not "\n" is scanned.
    char last = '\n';
    if (pread(fd, &last, 1, st.st_size - 1) != 1) {
      cut = -1;
    } else if (last != '\n') {
      const off_t size = cutToLastLineEnd(fd, st.st_size);
      cut = size < 0 ? -1 : st.st_size - size;
    }
  }
  // errno is kept across close so that the caller sees the cause of the failure.
  const int saved = errno;
  ::close(fd);
  errno = saved;
  return cut;
}

int CLineFile::open(const std::string& path, bool truncate) {
  if (close() != 0) return -1;
  m_nDropped = 0;
  if (!truncate) {
    const off_t cut = dropTornTail(path);
    if (cut < 0) return -1;
    m_nDropped = cut;
  }
  const int flags = O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | (truncate ? O_TRUNC : 0);
  const int fd = ::open(path.c_str(), flags, 0666);
  if (fd < 0) return -1;
  struct stat st;
  if (fstat(fd, &st) != 0) {
    const int saved = errno;
    ::close(fd);
    errno = saved;
    return -1;
  }
  m_nFd = fd;
  // A file that is not regular, such as a device, starts the count at 0.
  m_nSize = S_ISREG(st.st_mode) ? st.st_size : 0;
  return 0;
}

int CLineFile::writeLine(const std::string& line) {
  if (m_nFd < 0) {
    errno = EBADF;
    return -1;
  }
  m_sPending += line;
  m_sPending += '\n';
  // Lines collect in memory and reach the file only when kWriteAt bytes are pending, or on flush
  // or close.
  return m_sPending.size() >= kWriteAt ? flush() : 0;
}

int CLineFile::flush() {
  if (m_nFd < 0) {
    errno = EBADF;
    return -1;
  }
  size_t done = 0;
  while (done < m_sPending.size()) {
    const ssize_t n = ::write(m_nFd, m_sPending.data() + done, m_sPending.size() - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // A write that returns 0 would loop forever, so it is reported as a full disk.
    if (n == 0) errno = ENOSPC;
    const int saved = errno;
    // Keep the whole lines that made it; the torn rest goes.
    const size_t lineEnd = m_sPending.rfind('\n', done == 0 ? std::string::npos : done - 1);
    const size_t kept = done == 0 || lineEnd == std::string::npos ? 0 : lineEnd + 1;
    if (ftruncate(m_nFd, m_nSize + static_cast<off_t>(kept)) == 0) {
      m_nSize += static_cast<off_t>(kept);
    }
    // Unwritten lines are dropped either way, so a later flush never repeats them.
    m_sPending.clear();
    errno = saved;
    return -1;
  }
  m_nSize += static_cast<off_t>(done);
  m_sPending.clear();
  return 0;
}

int CLineFile::close() {
  if (m_nFd < 0) return 0;
  int rc = flush();
  int saved = errno;
  // A close failure is reported only when the flush succeeded, so the first cause keeps its errno.
  if (::close(m_nFd) != 0 && rc == 0) {
    rc = -1;
    saved = errno;
  }
  m_nFd = -1;
  m_nSize = 0;
  m_sPending.clear();
  errno = saved;
  return rc;
}
