// The one check of script-supplied file names, shared by the trade-script and JavaScript files.
#include "common/path_check.h"

#include "common/ext_fun.h"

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
