// Shared fixture of the JavaScript runtime tests: a temporary base folder holding a main
// configuration, its masters, the cipher library and the modules; a real file logger read back
// line by line; a store on it; and a runner whose context the helpers enter. V8 itself is started
// once per test binary by the environment in v8_environment.cc.
#ifndef QUILLMAR_CORE_JS_TESTS_JS_TEST_SUPPORT_H_
#define QUILLMAR_CORE_JS_TESTS_JS_TEST_SUPPORT_H_

#include <gtest/gtest.h>
#include <v8.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/config_file.h"
#include "common/logger.h"
#include "common/tests/test_support.h"
#include "core/js/v8_runner.h"
#include "core/store/fx_data.h"

// One script body and the text its result must give.
struct JsCase {
  std::string body;
  std::string expected;
};

// A base to list before JsTest: Tokyo's zone from before the fixture's logger opens its daily
// file, since a zone changed later could start a second file, on another date, mid-test.
struct TokyoZone {
  ScopedTz m_tz{"Asia/Tokyo"};
};

class JsTest : public ::testing::Test {
 public:
  JsTest();
  ~JsTest() override;

  // Writes a file below the base folder (folders made as needed).
  void write(const std::string& name, const std::string& data) const;
  // The base folder, ending in "/".
  std::string base() const { return m_dir.dir(); }

  // Writes Brennic.ini with the script element given (for example "<script path=\"js/\">...")
  // and loads it, with the key when not empty; asserts success. Makes the runner.
  void configure(const std::string& script, const std::string& key = "");
  // Makes the key file and the derived key so that configure can take the key "start-up", and
  // enciphers a base-relative file in place for its file name.
  void prepareKey();
  void encipher(const std::string& name) const;

  // Creates the runner's context (from v8funs, or from funs when not empty), installs the
  // objects, runs the loaded modules and looks the entries up: runMain's result.
  int start(const std::map<std::string, v8::FunctionCallback>& funs = {});
  // Runs a function body in the runner's context and returns the text of its result, or
  // "threw: " and the text of what it threw. The call's objects stay until clearDump.
  std::string eval(const std::string& body);
  // Runs each case's body, compares the text of its result, then frees the call's objects.
  void check(const std::vector<JsCase>& cases);
  // Loads the price-kind, period and indicator-kind tables that bars and indicators read.
  static void loadRecordTables();
  // Runs a source as a module named name in the runner's context; runMain's result.
  int runModule(const std::string& name, const std::string& source);

  // The log's lines without their time stamps ("[ERROR] text"); continuations stay as written.
  std::vector<std::string> logLines() const;
  // The log's whole text, time stamps removed.
  std::string logText() const;
  // Forgets what the log holds so far.
  void clearLog();

  ScratchDir m_dir;
  mutable CLogger m_logger;
  std::unique_ptr<CFxData> m_fxData;
  std::unique_ptr<CConfigFile> m_config;
  std::unique_ptr<CV8Runner> m_runner;
  v8::Global<v8::Context> m_context;

 private:
  std::string logPath() const;
  size_t m_logStart;  // bytes of the log already forgotten
};

#endif  // QUILLMAR_CORE_JS_TESTS_JS_TEST_SUPPORT_H_
