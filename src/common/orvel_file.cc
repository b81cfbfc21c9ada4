// File access through a descriptor or a stdio stream.
#include "common/orvel_file.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace {

// Buffers in the whole-file reader and in x_freadLine grow by this many bytes at a time.
const size_t kGrowStep = 1024;

// Offset -1 keeps the position; a failed seek moves to the end.
void seekFd(int fd, long offset) {
  if (offset == -1) return;
  if (lseek(fd, offset, SEEK_SET) == -1) lseek(fd, 0, SEEK_END);
}

void seekStream(FILE* f, long offset) {
  if (offset == -1) return;
  if (fseek(f, offset, SEEK_SET) != 0) fseek(f, 0, SEEK_END);
}

// Returns a NUL-terminated heap copy of len bytes that the caller releases with free, or nullptr
// when allocation fails.
char* copyText(const char* from, size_t len) {
  char* out = static_cast<char*>(std::malloc(len + 1));
  if (out == nullptr) return nullptr;
  std::memcpy(out, from, len);
  out[len] = '\0';
  return out;
}

// Reads a whole file with a reader callable (returns bytes read, 0 at the end, <0 on error)
// into a buffer grown by 1,024 bytes. Size, or -1 on a read or allocation failure.
template <typename Reader>
int64_t readAll(Reader read, char** data) {
  // The buffer always has kGrowStep free bytes past total, so each read can ask for a full step.
  char* buf = static_cast<char*>(std::malloc(kGrowStep));
  if (buf == nullptr) return -1;
  int64_t total = 0;
  for (;;) {
    const int64_t n = read(buf + total, kGrowStep);
    if (n < 0) {
      std::free(buf);
      return -1;
    }
    if (n == 0) break;
    total += n;
    char* grown = static_cast<char*>(std::realloc(buf, static_cast<size_t>(total) + kGrowStep));
    if (grown == nullptr) {
      std::free(buf);
      return -1;
    }
    buf = grown;
  }
  // An empty file returns 0 and leaves *data untouched, so the caller gets no buffer to free.
  if (total == 0) {
    std::free(buf);
    return 0;
  }
  // Shrinks to the exact size; when that fails, the larger buffer is still valid and is handed out
  // instead. The caller frees it.
  char* exact = static_cast<char*>(std::realloc(buf, static_cast<size_t>(total)));
  *data = exact != nullptr ? exact : buf;
  return total;
}

int64_t writeAll(int fd, const char* buf, size_t len) {
  size_t done = 0;
  while (done < len) {
    // A partial write goes on from where it stopped, and an interrupted call is retried.
    const ssize_t n = write(fd, buf + done, len - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      // After a partial write the count so far is returned, so -1 means that nothing was written.
      return done > 0 ? static_cast<int64_t>(done) : -1;
    }
    done += static_cast<size_t>(n);
  }
  return static_cast<int64_t>(done);
}

}  // namespace

COrvelFile::COrvelFile() : COrvelFile("") {}

COrvelFile::COrvelFile(const char* path)
    : m_sFileName(path != nullptr ? path : ""),
      m_pFile(nullptr),
      m_nFd(-1),
      m_pBuffer(nullptr),
      m_nBufLen(0),
      m_nBufPos(0),
      m_bLastBlock(false) {}

// Closes whichever of the two handles is open; a descriptor and a stream can both be open at once.
COrvelFile::~COrvelFile() {
  if (m_pFile != nullptr) fclose(m_pFile);
  if (m_nFd != -1) close(m_nFd);
  freeBuffer();
}

void COrvelFile::setFileName(const char* path) { m_sFileName = path != nullptr ? path : ""; }

// Also resets the line reader, so the next nextLine begins with a fresh read at the current file
// position.
void COrvelFile::freeBuffer() {
  delete[] m_pBuffer;
  m_pBuffer = nullptr;
  m_nBufLen = 0;
  m_nBufPos = 0;
  m_bLastBlock = false;
}

// --- Descriptor side ---

int COrvelFile::x_open(int flags) {
  // A descriptor that is already open is closed first; the result is the new descriptor or -1.
  if (m_nFd != -1) close(m_nFd);
  m_nFd = open(m_sFileName.c_str(), flags);
  return m_nFd;
}

int COrvelFile::x_open(int flags, int mode) {
  if (m_nFd != -1) close(m_nFd);
  m_nFd = open(m_sFileName.c_str(), flags, mode);
  return m_nFd;
}

int COrvelFile::x_eof() {
  char probe;
  // Reads one byte and steps back over it, so the position is unchanged; 1 is also returned for a
  // closed descriptor or a read error.
  if (m_nFd != -1 && read(m_nFd, &probe, 1) == 1) {
    lseek(m_nFd, -1, SEEK_CUR);
    return 0;
  }
  return 1;
}

int64_t COrvelFile::nextLine(const char** line) {
  if (m_nFd == -1) return -1;
  if (m_pBuffer == nullptr) {
    m_pBuffer = new char[kBlockSize];
    m_nBufLen = 0;
    m_nBufPos = 0;
    m_bLastBlock = false;
  }
  for (;;) {
    if (m_nBufPos == 0) {
      const ssize_t n = read(m_nFd, m_pBuffer, kBlockSize);
      if (n <= 0) return -1;
      m_nBufLen = n;
      char probe;
      // Reads one byte past the block to learn whether this block ends the file, then steps back
      // so the next block starts at that byte.
      const ssize_t p = read(m_nFd, &probe, 1);
      if (p < 0) return -1;
      m_bLastBlock = p == 0;
      if (p == 1) lseek(m_nFd, -1, SEEK_CUR);
    }
    const int64_t start = m_nBufPos;
    *line = m_pBuffer + start;
    const void* nl = std::memchr(m_pBuffer + start, '\n', static_cast<size_t>(m_nBufLen - start));
    if (nl != nullptr) {
      const int64_t at = static_cast<const char*>(nl) - m_pBuffer;
      // The returned length leaves out the newline. A newline at the very end of the block sets
      // the position to 0, so the next call reads a new block. For example, a last block "ab\ncd"
      // returns 2, then 2, then -1.
      m_nBufPos = at + 1 == m_nBufLen ? 0 : at + 1;
      return at - start;
    }
    // Only the file's final block may return a line without a newline; that line is the rest of
    // the block.
    if (m_bLastBlock) {
      m_nBufPos = 0;
      return m_nBufLen - start;
    }
    // The line runs past this block: step back to its start and read it again from there,
    // unless it already began the block, in which case it can never fit.
    lseek(m_nFd, -(m_nBufLen - start), SEEK_CUR);
    m_nBufPos = 0;
    // kLineTooLong leaves the file positioned at the start of the line, with the buffer marked
    // empty.
    if (start == 0) return kLineTooLong;
  }
}

int64_t COrvelFile::x_readLine(char** line) {
  *line = nullptr;
  const char* start = nullptr;
  const int64_t len = nextLine(&start);
  if (len < 0) return len;
  *line = copyText(start, static_cast<size_t>(len));
  return *line != nullptr ? len : -1;
}

int64_t COrvelFile::x_readLine(std::string& line) {
  const char* start = nullptr;
  const int64_t len = nextLine(&start);
  if (len < 0) return len;
  line.assign(start, static_cast<size_t>(len));
  return len;
}

int64_t COrvelFile::x_read(char* buf, size_t len, long offset) {
  if (m_nFd == -1) return -1;
  seekFd(m_nFd, offset);
  return read(m_nFd, buf, len);
}

int64_t COrvelFile::x_read(char** buf, size_t len, long offset) {
  if (m_nFd == -1) return -1;
  // At least one byte is allocated even for a len of 0, and *buf is set before the read, so the
  // caller frees it whatever the read returns.
  char* out = static_cast<char*>(std::malloc(len > 0 ? len : 1));
  if (out == nullptr) return -1;
  *buf = out;
  return x_read(out, len, offset);
}

int64_t COrvelFile::x_readW(char** data) {
  // Uses a descriptor of its own, so m_nFd and its position are untouched; interrupted reads are
  // retried.
  const int fd = open(m_sFileName.c_str(), O_RDONLY);
  if (fd == -1) return -1;
  const int64_t total = readAll(
      [fd](char* to, size_t len) -> int64_t {
        for (;;) {
          const ssize_t n = read(fd, to, len);
          if (n >= 0 || errno != EINTR) return n;
        }
      },
      data);
  close(fd);
  return total;
}

int64_t COrvelFile::x_write(const char* buf, size_t len, long offset) {
  if (m_nFd == -1) return -1;
  seekFd(m_nFd, offset);
  return write(m_nFd, buf, len);
}

int64_t COrvelFile::x_writeW(const char* buf, size_t len) {
  // Creates the file with read and write permission for the owner only, or truncates an existing
  // one.
  const int fd = open(m_sFileName.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd == -1) return -1;
  const int64_t n = writeAll(fd, buf, len);
  close(fd);
  return n;
}

int COrvelFile::x_close() {
  const int rc = close(m_nFd);
  m_nFd = -1;
  freeBuffer();
  return rc;
}

// --- Stream side ---

int COrvelFile::x_fopen(const char* mode) {
  if (m_pFile != nullptr) fclose(m_pFile);
  m_pFile = fopen(m_sFileName.c_str(), mode);
  return m_pFile != nullptr ? 0 : -1;
}

int64_t COrvelFile::x_freadLine(char** line) {
  *line = nullptr;
  if (m_pFile == nullptr) return -1;
  // Reading one character first tells the end of the file (-1) apart from an empty line (0).
  int ch = getc(m_pFile);
  if (ch == EOF) return -1;
  size_t cap = kGrowStep;
  char* buf = static_cast<char*>(std::malloc(cap));
  if (buf == nullptr) return -1;
  size_t len = 0;
  while (ch != EOF && ch != '\n') {
    buf[len++] = static_cast<char>(ch);
    // The buffer grows as soon as it is full, so there is always room for the terminator written
    // after the loop.
    if (len == cap) {
      cap += kGrowStep;
      char* grown = static_cast<char*>(std::realloc(buf, cap));
      if (grown == nullptr) {
        std::free(buf);
        return -1;
      }
      buf = grown;
    }
    ch = getc(m_pFile);
  }
  // A last line without a newline is returned as well; a newline is consumed but not stored.
  buf[len] = '\0';
  *line = buf;
  return static_cast<int64_t>(len);
}

int64_t COrvelFile::x_fread(char** buf, size_t len, long offset) {
  if (m_pFile == nullptr) return -1;
  char* out = static_cast<char*>(std::malloc(len > 0 ? len : 1));
  if (out == nullptr) return -1;
  *buf = out;
  seekStream(m_pFile, offset);
  return static_cast<int64_t>(fread(out, 1, len, m_pFile));
}

int64_t COrvelFile::x_freadW(char** data) {
  FILE* f = fopen(m_sFileName.c_str(), "rb");
  if (f == nullptr) return -1;
  const int64_t total = readAll(
      [f](char* to, size_t len) -> int64_t {
        const size_t n = fread(to, 1, len, f);
        // A short final read counts as data; -1 comes back only when nothing was read and the
        // stream reports an error.
        if (n == 0 && ferror(f)) return -1;
        return static_cast<int64_t>(n);
      },
      data);
  fclose(f);
  return total;
}

int64_t COrvelFile::x_freadW() {
  if (m_pFile != nullptr) fclose(m_pFile);
  m_pFile = fopen(m_sFileName.c_str(), "rb");
  if (m_pFile == nullptr) return -1;
  // The size comes from seeking to the end; the stream is then rewound and the whole file read
  // into m_pBuffer with a terminator after the last byte, and it stays open at its end.
  if (fseeko(m_pFile, 0, SEEK_END) != 0) return -1;
  const int64_t size = ftello(m_pFile);
  if (size < 0) return -1;
  rewind(m_pFile);
  freeBuffer();
  m_pBuffer = new char[static_cast<size_t>(size) + 1];
  m_pBuffer[size] = '\0';
  int64_t done = 0;
  while (done < size) {
    const size_t n = fread(m_pBuffer + done, 1, static_cast<size_t>(size - done), m_pFile);
    if (n == 0) return -1;
    done += static_cast<int64_t>(n);
  }
  return size;
}

int64_t COrvelFile::x_fwrite(const char* buf, size_t len, long offset) {
  if (m_pFile == nullptr) return -1;
  seekStream(m_pFile, offset);
  const size_t n = fwrite(buf, 1, len, m_pFile);
  // The flush pushes the bytes out of the stdio buffer before returning; a failed flush gives -1
  // even though fwrite counted bytes.
  if (n > 0 && fflush(m_pFile) != 0) return -1;
  return static_cast<int64_t>(n);
}

int64_t COrvelFile::x_fwriteW(const char* buf, size_t len) {
  FILE* f = fopen(m_sFileName.c_str(), "wb");
  if (f == nullptr) return -1;
  const size_t n = fwrite(buf, 1, len, f);
  // A failed close loses buffered bytes: report it.
  if (fclose(f) != 0) return -1;
  return static_cast<int64_t>(n);
}

int COrvelFile::x_fflush() { return m_pFile != nullptr ? fflush(m_pFile) : -1; }

int COrvelFile::x_fclose() {
  int rc = -1;
  if (m_pFile != nullptr) rc = fclose(m_pFile);
  m_pFile = nullptr;
  freeBuffer();
  return rc;
}

int COrvelFile::x_copy(const char* from, const char* to) {
  // m_sFileName ends up as to once the read succeeds, and stays as from when the read fails.
  setFileName(from);
  char* data = nullptr;
  const int64_t size = x_readW(&data);
  if (size < 0) return -1;
  setFileName(to);
  const int fd = open(m_sFileName.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd == -1) {
    std::free(data);
    return -1;
  }
  const int64_t n = writeAll(fd, data, static_cast<size_t>(size));
  close(fd);
  std::free(data);
  // Returns the bytes written as an int; an empty source creates an empty target and returns 0.
  return static_cast<int>(n);
}
