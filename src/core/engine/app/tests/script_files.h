// Script files in a program's base folder: patching the written configuration, and enciphering
// the main file and scripts as an enciphered installation holds them, under the start key
// "start-up".
#ifndef QUILLMAR_CORE_ENGINE_APP_TESTS_SCRIPT_FILES_H_
#define QUILLMAR_CORE_ENGINE_APP_TESTS_SCRIPT_FILES_H_

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/engine/app/tests/program_env.h"
#include "core/records/tbl_price_bar.h"
#include "core/store/tests/db_test_support.h"

// The key typed at start-up for the files encipher writes.
constexpr char kStartKey[] = "start-up";

// Replaces the first occurrence of from in the base file's text; false when it is not there.
inline bool patchFile(const ProgramEnv& env, const std::string& name, const std::string& from,
                      const std::string& to) {
  std::ifstream in(env.dir() + name, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  std::string text = s.str();
  const size_t at = text.find(from);
  if (at == std::string::npos) return false;
  text.replace(at, from.size(), to);
  env.write(name, text);
  return true;
}

// Lists the files as the children of the configuration's script element (folder "ts/").
inline void listScripts(const ProgramEnv& env, const std::vector<std::string>& files) {
  std::string children;
  for (const std::string& f : files) children += "<file>" + f + "</file>";
  EXPECT_TRUE(patchFile(env, "Brennic.ini", "path=\"ts/\"></script>",
                        "path=\"ts/\">" + children + "</script>"));
}

// The cipher tool run in the base folder; its exit code.
inline int cipher(const ProgramEnv& env, const std::string& args) {
  const std::string cmd = "cd '" + env.dir() + "' && '" + QUILLMAR_BINARY_DIR +
                          "/bin/quillmar-cipher' " + args + " >/dev/null 2>&1";
  const int rc = std::system(cmd.c_str());
  return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

// Writes the key file for kStartKey and enciphers the main file and the named files (paths
// below the base folder) in place, each under its own file name. Set
// QUILLMAR_CIPHER_ITERATIONS low beforehand to keep it quick.
inline void encipher(const ProgramEnv& env, const std::vector<std::string>& scripts) {
  env.write("derived.key", "D3rived\n");
  env.write("start.key", std::string(kStartKey) + "\n");
  ASSERT_EQ(0, cipher(env, "makekey --derived-key-file derived.key --start-key-file start.key "
                           "nsgio"));
  std::vector<std::string> files = {"Brennic.ini"};
  files.insert(files.end(), scripts.begin(), scripts.end());
  for (const std::string& f : files) {
    const std::string leaf = f.substr(f.rfind('/') + 1);
    ASSERT_EQ(0, cipher(env, "encrypt --key-file derived.key --name " + leaf + " '" + f +
                                 "' sealed.tmp && mv sealed.tmp '" + f + "'"))
        << f;
  }
}

// A database test that runs the program over bar files and enciphered scripts.
class ScriptProgramTest : public DbTest {
 protected:
  void SetUp() override {
    DbTest::SetUp();
    CTblPriceBar::loadTimePeriod();
    CTblPriceBar::loadPriceKbnText();
    // Key derivation kept cheap: the tests encipher and decipher many times.
    setenv("QUILLMAR_CIPHER_ITERATIONS", "1000", 1);
  }
  void TearDown() override {
    unsetenv("QUILLMAR_CIPHER_ITERATIONS");
    DbTest::TearDown();
  }
};

#endif  // QUILLMAR_CORE_ENGINE_APP_TESTS_SCRIPT_FILES_H_
