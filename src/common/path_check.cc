// The one check of script-supplied file names, shared by the trade-script and JavaScript files.
#include "common/path_check.h"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/ext_fun.h"

namespace {

// The path with every link resolved; empty when it does not exist.
std::string resolved(const std::string& path) {
  char* real = realpath(path.c_str(), nullptr);
  if (real == nullptr) return std::string();
  std::string out(real);
  free(real);
  return out;
}

}  // namespace

bool CPathCheck::staysBelow(const std::string& name) {
  if (name.empty() || name.find('\0') != std::string::npos) return false;
  if (CExtFun::isAbsolutePath(name.c_str())) return false;
  size_t start = 0;
  while (start <= name.size()) {
    size_t end = name.find_first_of("/\\", start);
    if (end == std::string::npos) end = name.size();
    if (name.compare(start, end - start, "..") == 0) return false;
    start = end + 1;
  }
  return true;
}

FILE* CPathCheck::openBelow(const std::string& folder, const std::string& name, bool append) {
  if (!staysBelow(name)) return nullptr;
  const std::string root = resolved(folder);
  if (root.empty()) return nullptr;
  const std::string path = folder + name;
  const size_t slash = path.rfind('/');
  const std::string leaf = slash == std::string::npos ? path : path.substr(slash + 1);
  if (leaf.empty() || leaf == "." || leaf == "..") return nullptr;
  const std::string parent = resolved(slash == std::string::npos ? "." : path.substr(0, slash + 1));
  // A link inside the folder may lead anywhere: only where it ends counts.
  if (parent.empty() || (parent != root && parent.compare(0, root.size() + 1, root + "/") != 0)) return nullptr;
  const int dir = open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return nullptr;
  // Non-blocking, so that a FIFO without a reader fails at once instead of hanging the script.
  const int fd = openat(dir, leaf.c_str(),
                        O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | (append ? O_APPEND : 0), 0666);
  close(dir);
  if (fd < 0) return nullptr;
  struct stat info;
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || fcntl(fd, F_SETFL, append ? O_APPEND : 0) != 0 ||
      (!append && ftruncate(fd, 0) != 0)) {
    close(fd);
    return nullptr;
  }
  FILE* file = fdopen(fd, append ? "ab" : "wb");
  if (file == nullptr) close(fd);
  return file;
}
