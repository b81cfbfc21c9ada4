// Checks a file name that comes from a script before it is joined to a folder, so that what
// a script writes stays inside that folder.
#ifndef QUILLMAR_COMMON_PATH_CHECK_H_
#define QUILLMAR_COMMON_PATH_CHECK_H_

#include <string>

class CPathCheck {
 public:
  CPathCheck() = delete;

  // True when name is a non-empty relative path none of whose components (split at "/" and
  // "\") is "..", so that joined to a folder it names something below that folder.
  static bool staysBelow(const std::string& name);
};

#endif  // QUILLMAR_COMMON_PATH_CHECK_H_
