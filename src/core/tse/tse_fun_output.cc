// Output built-ins: log lines and files in the program's temporary folder.
#include <cstdio>

#include "common/config_file.h"
#include "common/ext_fun.h"
#include "common/logger.h"
#include "common/path_check.h"
#include "core/tse/tse.h"

void CTse::fun_Print(std::string& name, std::vector<_dat>& args, CTseMeta*) {
  param_check(args.size() != 1, name);
  std::string text = dat2str(args[0]);
  // The text goes through "%s", so percent signs in script text are printed as they are.
  if (m_pLogger != nullptr) m_pLogger->info("%s", text.c_str());
}

void CTse::fun_Debug(std::string& name, std::vector<_dat>& args, CTseMeta*) {
  param_check(args.size() != 1, name);
  std::string text = dat2str(args[0]);
  if (m_pLogger != nullptr) m_pLogger->debug("%s", text.c_str());
}

void CTse::fun_Warn(std::string& name, std::vector<_dat>& args, CTseMeta*) {
  param_check(args.size() != 1, name);
  std::string text = dat2str(args[0]);
  if (m_pLogger != nullptr) m_pLogger->warn("%s", text.c_str());
}

void CTse::fun_WriteFile(std::string& name, std::vector<_dat>& args, CTseMeta*) {
  param_check(args.size() != 3, name);
  std::string file = dat2str(args[0]);
  std::string text = dat2str(args[1]);
  std::string mode = dat2str(args[2]);
  // Without configuration the base is empty, and the folder is whatever joinAbsolutePath makes of
  // an empty base.
  std::string base = m_pConfigInfo ? m_pConfigInfo->getModulePath() : std::string();
  std::string folder = CExtFun::joinAbsolutePath(base.c_str(), "./tmp/");
  // Only "1" and "2" are accepted; "2" is passed to openBelow as true and "1" as false.
  if (mode != "1" && mode != "2") {
    if (m_pLogger != nullptr) m_pLogger->error("Open mode error. [Mode]:%s", mode.c_str());
    return;
  }
  // A script writes below tmp/ only, and no link leads it out.
  FILE* out = CPathCheck::openBelow(folder, file, mode == "2");
  if (out == nullptr) {
    if (m_pLogger != nullptr) m_pLogger->error("Cannot open [%s] for output.", file.c_str());
    return;
  }
  // The text is written byte for byte, with no newline added.
  fwrite(text.data(), 1, text.size(), out);
  fclose(out);
}
