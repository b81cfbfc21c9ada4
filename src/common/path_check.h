// Checks a file name that comes from a script before it is joined to a folder, so that what
// a script writes stays inside that folder.
#ifndef QUILLMAR_COMMON_PATH_CHECK_H_
#define QUILLMAR_COMMON_PATH_CHECK_H_

#include <stdio.h>

#include <string>

class CPathCheck {
 public:
  CPathCheck() = delete;

  // True when name is a non-empty relative path none of whose components (split at "/" and
  // "\") is "..", so that joined to a folder it names something below that folder.
  static bool staysBelow(const std::string& name);

  // Opens folder + name for binary writing (appending, or emptied), created when missing, only
  // when name stays below and its parent folder, every link resolved, lies within folder
  // (itself resolved); the file itself is neither followed as a link nor anything but a regular
  // file. Null otherwise.
  static FILE* openBelow(const std::string& folder, const std::string& name, bool append);
};

#endif  // QUILLMAR_COMMON_PATH_CHECK_H_
