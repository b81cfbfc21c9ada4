// The write queue's journal file.
#include "core/store/write_journal.h"

#include <errno.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <ctime>

namespace {

// Entry types.
const uint8_t kJob = 1;
const uint8_t kDone = 2;
// Length and checksum in front of each payload; type and number open the payload.
const size_t kFrameSize = 8;
const size_t kPayloadHead = 9;
// A payload longer than this is damage, not a job.
const uint32_t kMaxPayload = 1u << 30;

uint64_t readLE(const char* at, int bytes) {
  uint64_t value = 0;
  for (int i = 0; i < bytes; ++i) value |= static_cast<uint64_t>(static_cast<uint8_t>(at[i])) << (8 * i);
  return value;
}

std::string errnoText(const std::string& what, const std::string& path) {
  return what + " " + path + ": " + std::strerror(errno);
}

// The longest file name the file systems take.
const size_t kNameMax = 255;
// Hex digits of the digest that ends a shortened name (128 bits).
const size_t kDigestDigits = 32;

// The first digits of the text's SHA-256 in hex.
std::string digestOf(const std::string& text) {
  static const char kHex[] = "0123456789abcdef";
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_Digest(text.data(), text.size(), digest, &size, EVP_sha256(), nullptr);
  std::string hex;
  for (unsigned int i = 0; i < size && hex.size() < kDigestDigits; ++i) {
    hex.push_back(kHex[digest[i] >> 4]);
    hex.push_back(kHex[digest[i] & 15]);
  }
  return hex;
}

// The name with its ending when that is within the file-name limit; else the name's head (not
// cut inside a %XX), '~' and the digest of the whole name, then the ending. Escaped names hold
// no '~', so a shortened name never meets a whole one.
std::string withinNameLimit(const std::string& name, const std::string& ending) {
  if (name.size() + ending.size() <= kNameMax) return name + ending;
  std::string head = name.substr(0, kNameMax - ending.size() - 1 - kDigestDigits);
  const size_t escape = head.rfind('%');
  if (escape != std::string::npos && escape + 3 > head.size()) head.resize(escape);
  return head + "~" + digestOf(name) + ending;
}

// The payload length of a whole entry that passes its checksum at the offset, or 0.
uint32_t wholeEntryAt(const std::string& bytes, size_t at) {
  if (bytes.size() - at < kFrameSize) return 0;
  const uint32_t length = static_cast<uint32_t>(readLE(bytes.data() + at, 4));
  const uint32_t sum = static_cast<uint32_t>(readLE(bytes.data() + at + 4, 4));
  if (length < kPayloadHead || length > kMaxPayload) return 0;
  if (bytes.size() - at - kFrameSize < length) return 0;
  return CWriteJournal::checksum(bytes.data() + at + kFrameSize, length) == sum ? length : 0;
}

// True when the bytes from the offset on are what an append cut short leaves: the start of
// one entry whose length runs past the end of the file, no whole entry after it. Anything
// else is damage.
bool tornTail(const std::string& bytes, size_t at) {
  const size_t left = bytes.size() - at;
  if (left < 4) return true;
  const uint32_t length = static_cast<uint32_t>(readLE(bytes.data() + at, 4));
  if (length < kPayloadHead || length > kMaxPayload || left >= kFrameSize + length) return false;
  if (left > kFrameSize) {
    const uint8_t type = static_cast<uint8_t>(bytes[at + kFrameSize]);
    if (type != kJob && type != kDone) return false;
  }
  for (size_t next = at + 1; next + kFrameSize + kPayloadHead <= bytes.size(); ++next) {
    if (wholeEntryAt(bytes, next) != 0) return false;
  }
  return true;
}

}  // namespace

const char CWriteJournal::kHeader[] = "QMWJRN01";

CWriteJournal::CWriteJournal(const std::string& path)
    : m_sPath(path), m_fd(-1), m_nSize(0), m_bTorn(false), m_nLastNumber(0) {}

CWriteJournal::~CWriteJournal() {
  if (m_fd >= 0) ::close(m_fd);
}

std::string CWriteJournal::pathFor(const std::string& baseDir, const std::string& accountId) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string name;
  for (size_t i = 0; i < accountId.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(accountId[i]);
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '-' || c == '_' || (c == '.' && i > 0);
    if (plain) {
      name.push_back(static_cast<char>(c));
    } else {
      name += '%';
      name.push_back(kHex[c >> 4]);
      name.push_back(kHex[c & 15]);
    }
  }
  if (name.empty()) name = "%";
  return baseDir + "journal/" + withinNameLimit(name, ".journal");
}

uint32_t CWriteJournal::checksum(const char* data, size_t size) {
  // Eight tables, so that eight bytes are taken per step.
  static const std::vector<uint32_t> table = [] {
    std::vector<uint32_t> t(8 * 256);
    for (uint32_t n = 0; n < 256; ++n) {
      uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[n] = c;
    }
    for (uint32_t n = 0; n < 256; ++n) {
      for (int k = 1; k < 8; ++k) t[k * 256 + n] = (t[(k - 1) * 256 + n] >> 8) ^ t[t[(k - 1) * 256 + n] & 0xff];
    }
    return t;
  }();
  const uint32_t* t = table.data();
  const uint8_t* p = reinterpret_cast<const uint8_t*>(data);
  uint32_t crc = 0xFFFFFFFFu;
  for (; size >= 8; size -= 8, p += 8) {
    const uint32_t lo = crc ^ (static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                               static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24);
    crc = t[7 * 256 + (lo & 0xff)] ^ t[6 * 256 + ((lo >> 8) & 0xff)] ^
          t[5 * 256 + ((lo >> 16) & 0xff)] ^ t[4 * 256 + (lo >> 24)] ^ t[3 * 256 + p[4]] ^
          t[2 * 256 + p[5]] ^ t[1 * 256 + p[6]] ^ t[p[7]];
  }
  for (; size > 0; --size, ++p) crc = t[(crc ^ *p) & 0xff] ^ (crc >> 8);
  return crc ^ 0xFFFFFFFFu;
}

int CWriteJournal::open(std::string* why) {
  const size_t slash = m_sPath.rfind('/');
  if (slash != std::string::npos && slash > 0) {
    const std::string dir = m_sPath.substr(0, slash);
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
      *why = errnoText("cannot make the journal's folder", dir);
      return FAILED;
    }
  }
  const int fd = ::open(m_sPath.c_str(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) {
    *why = errnoText("cannot open the journal", m_sPath);
    return FAILED;
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const bool held = errno == EWOULDBLOCK;
    *why = held ? "the journal " + m_sPath + " is in use by another running daemon of the account"
                : errnoText("cannot lock the journal", m_sPath);
    ::close(fd);
    return held ? HELD : FAILED;
  }
  m_fd = fd;
  why->clear();
  if (!readEntries(why)) {
    ::close(m_fd);
    m_fd = -1;
    return FAILED;
  }
  return OPENED;
}

bool CWriteJournal::readEntries(std::string* why) {
  std::string bytes;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::pread(m_fd, buffer, sizeof buffer, static_cast<off_t>(bytes.size()));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      *why = errnoText("cannot read the journal", m_sPath);
      return false;
    }
    if (n == 0) break;
    bytes.append(buffer, static_cast<size_t>(n));
  }
  if (bytes.size() < kHeaderSize) {
    if (bytes.compare(0, bytes.size(), kHeader, bytes.size()) != 0) {
      *why = "the file " + m_sPath + " is not a journal of this program";
      return false;
    }
    // New, or torn before its header was whole: nothing was acknowledged from it.
    m_nSize = 0;
    if (!cutBack() || ::write(m_fd, kHeader, kHeaderSize) != static_cast<ssize_t>(kHeaderSize)) {
      *why = errnoText("cannot write the journal", m_sPath);
      return false;
    }
    m_nSize = kHeaderSize;
    return true;
  }
  if (bytes.compare(0, kHeaderSize, kHeader, kHeaderSize) != 0) {
    *why = "the file " + m_sPath + " is not a journal of this program";
    return false;
  }
  // Whole entries up to the first that is cut short or fails its checksum: what follows an
  // entry that cannot be read is not replayed, as its order is lost.
  size_t at = kHeaderSize;
  uint64_t done = 0;
  std::vector<Entry> jobs;
  for (uint32_t length; (length = wholeEntryAt(bytes, at)) != 0; at += kFrameSize + length) {
    const char* payload = bytes.data() + at + kFrameSize;
    const uint8_t type = static_cast<uint8_t>(payload[0]);
    const uint64_t number = readLE(payload + 1, 8);
    if (type == kJob) {
      jobs.emplace_back(number, std::string(payload + kPayloadHead, length - kPayloadHead));
    } else if (type == kDone && number > done) {
      done = number;
    }
    if (number > m_nLastNumber) m_nLastNumber = number;
  }
  const bool damaged = at < bytes.size() && !tornTail(bytes, at);
  if (damaged && !keepDamaged(bytes, at, why)) return false;
  for (Entry& job : jobs) {
    if (job.first > done) m_pending.push_back(std::move(job));
  }
  m_nSize = at;
  if (at < bytes.size()) m_bTorn = true;
  // A kept part goes at once, so that the next open does not keep it again; a torn entry waits
  // for the first append (a failed cut is tried again there).
  if (damaged) cutBack();
  return true;
}

bool CWriteJournal::keepDamaged(const std::string& bytes, size_t at, std::string* why) {
  const size_t slash = m_sPath.rfind('/');
  const std::string dir = slash == std::string::npos ? std::string() : m_sPath.substr(0, slash + 1);
  const std::string name = m_sPath.substr(dir.size());
  char stamp[32];
  const time_t now = time(nullptr);
  struct tm local;
  strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", localtime_r(&now, &local));
  // A new file each time: an earlier kept part is never written over.
  std::string kept;
  int fd = -1;
  for (int n = 1; fd < 0 && n <= 1000; ++n) {
    kept = dir + withinNameLimit(name, ".damaged-" + std::string(stamp) +
                                           (n > 1 ? "-" + std::to_string(n) : std::string()));
    fd = ::open(kept.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0 && errno != EEXIST) break;
  }
  const std::string leftAlone = ": the journal " + m_sPath + " is left as it is";
  if (fd < 0) {
    *why = errnoText("cannot make a file to keep the unreadable part of the journal in", kept) +
           leftAlone;
    return false;
  }
  size_t written = at;
  while (written < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = ENOSPC;
      break;
    }
    written += static_cast<size_t>(n);
  }
  // On disk before the journal is cut.
  if (written < bytes.size() || ::fsync(fd) != 0) {
    *why = errnoText("cannot write the unreadable part of the journal into", kept) + leftAlone;
    ::close(fd);
    ::unlink(kept.c_str());
    return false;
  }
  ::close(fd);
  *why = "the journal " + m_sPath + " cannot be read from byte " + std::to_string(at) +
         " on: its " + std::to_string(bytes.size() - at) + " bytes from there are kept in " +
         kept + ", and the writes in them are not replayed";
  return true;
}

std::vector<CWriteJournal::Entry> CWriteJournal::takePending() {
  std::vector<Entry> pending;
  pending.swap(m_pending);
  return pending;
}

bool CWriteJournal::cutBack() {
  if (::ftruncate(m_fd, static_cast<off_t>(m_nSize)) != 0) return false;
  m_bTorn = false;
  return true;
}

bool CWriteJournal::writeEntry(uint8_t type, uint64_t number, const std::string& bytes) {
  if (m_fd < 0) {
    errno = EBADF;
    return false;
  }
  // Entries after a torn one could never be read back.
  if (m_bTorn && !cutBack()) return false;
  // Length and checksum go in front once the payload is in place.
  std::string entry;
  entry.reserve(kFrameSize + kPayloadHead + bytes.size());
  entry.append(kFrameSize, '\0');
  entry.push_back(static_cast<char>(type));
  for (int i = 0; i < 8; ++i) entry.push_back(static_cast<char>((number >> (8 * i)) & 0xff));
  entry += bytes;
  const size_t length = entry.size() - kFrameSize;
  const uint32_t sum = checksum(entry.data() + kFrameSize, length);
  for (int i = 0; i < 4; ++i) {
    entry[i] = static_cast<char>((length >> (8 * i)) & 0xff);
    entry[4 + i] = static_cast<char>((sum >> (8 * i)) & 0xff);
  }
  size_t written = 0;
  while (written < entry.size()) {
    const ssize_t n = ::write(m_fd, entry.data() + written, entry.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int error = n < 0 ? errno : ENOSPC;
      if (written > 0) m_bTorn = true;
      if (m_bTorn) cutBack();
      errno = error;
      return false;
    }
    written += static_cast<size_t>(n);
  }
  m_nSize += entry.size();
  return true;
}

bool CWriteJournal::append(uint64_t number, const std::string& bytes) {
  if (bytes.size() > kMaxPayload - kPayloadHead) {
    errno = EFBIG;
    return false;
  }
  return writeEntry(kJob, number, bytes);
}

void CWriteJournal::markDone(uint64_t number) { writeEntry(kDone, number, std::string()); }

void CWriteJournal::clear() {
  if (m_fd < 0 || m_nSize <= kHeaderSize) return;
  const uint64_t size = m_nSize;
  m_nSize = kHeaderSize;
  if (!cutBack()) m_nSize = size;
}
