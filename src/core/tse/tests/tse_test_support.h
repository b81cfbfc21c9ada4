// Shared set-up of the trade-script engine tests: a real logger in a scratch folder, a store,
// the engine initialised over them, and scripts compiled by the built libDornel.so.
#ifndef QUILLMAR_CORE_TSE_TESTS_TSE_TEST_SUPPORT_H_
#define QUILLMAR_CORE_TSE_TESTS_TSE_TEST_SUPPORT_H_

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>

#include "common/logger.h"
#include "common/tests/test_support.h"
#include "core/store/fx_data.h"
#include "core/tse/tse.h"

// Writes a file below the scratch folder, making its folders.
inline void writeScratch(const ScratchDir& dir, const std::string& name, const std::string& data) {
  std::filesystem::create_directories(std::filesystem::path(dir.file(name)).parent_path());
  std::ofstream(dir.file(name), std::ios::binary | std::ios::trunc) << data;
}

// Compiles the source with the parser library (opened when needed) and enters it as the loaded
// script of that name; the parse result (0, -1 with the errors logged, -2 without the library).
inline int loadTseScript(const std::string& name, const std::string& source) {
  if (CTse::m_hLib == nullptr && CTse::loadLibDornel() != 0) return -2;
  std::string text = source;
  DornelData data;
  memset(&data, 0xAB, sizeof data);  // the engine zeroes it itself
  int rc = CTse::ts_prase(&text[0], &data);
  if (rc == 0) {
    CTse::m_mapTseMeta[name] = new CTseMeta(name, &data, CTse::m_mapInst, CTse::call_libDornel_codeLines(&data));
  }
  CTse::call_libDornel_freeDornel(&data);
  return rc;
}

// The engine over a store whose logger writes into a scratch folder.
// The limits the engine starts with, read before any test runs: each test leaves them so, and
// a test of the defaults sees the engine's own, not ones an earlier test put back.
inline const uint64_t kStartingInstructionLimit = CTseMeta::getInstructionLimit();
inline const int kStartingNestingLimit = CTseMeta::getNestingLimit();

class TseTest : public ::testing::Test {
 protected:
  static constexpr double kNotNumber = -12345.678;

  TseTest() : logs_("tse-log"), logger_("debug") {}

  void SetUp() override {
    ASSERT_EQ(0, logger_.initLogger(logs_.dir().c_str(), "tse", "daily", false));
    store_ = std::make_unique<CFxData>(&logger_, nullptr);
    CTse::initTse(nullptr, store_.get(), nullptr);
  }

  void TearDown() override {
    CTse::freeTse();
    CTse::closeLibDornel();
    CTse::setInstructionLimit(kStartingInstructionLimit);
    CTse::setNestingLimit(kStartingNestingLimit);
    CTse::m_TseContext.shareAttrs.clear();
  }

  // Compiles the source with the parser library and enters it as a loaded script; the parse
  // result (0, or -1 with the errors logged).
  int load(const std::string& name, const std::string& source) { return loadTseScript(name, source); }

  // Loads the scripts, closes the parser library and registers their functions, as start-up
  // does; asserts that all of it succeeds.
  void loadAll(const std::map<std::string, std::string>& scripts) {
    for (const auto& s : scripts) ASSERT_EQ(0, load(s.first, s.second)) << s.first << "\n" << logText();
    ASSERT_EQ(0, CTse::closeLibDornel());
    ASSERT_EQ(0, CTse::ts_setCusFun()) << logText();
  }

  // A symbol of a loaded script.
  _symbol* sym(const std::string& script, const std::string& name) {
    auto it = CTse::m_mapTseMeta.find(script);
    return it == CTse::m_mapTseMeta.end() ? nullptr : it->second->getSymbol(name);
  }

  // The number a variable holds; kNotNumber when it holds none.
  double num(const std::string& script, const std::string& name) {
    _symbol* s = sym(script, name);
    if (s == nullptr || s->symType != SYM_NUMBER) return kNotNumber;
    return s->value.dbl;
  }

  // Loads the source alone as script "t", runs it for the instrument and gives the run's result.
  int runAlone(const std::string& source, const std::string& instrument = "") {
    CTse::freeTse();
    if (load("t", source) != 0) return -2;
    if (CTse::ts_setCusFun() != 0) return -3;
    CTse::setInstrument(instrument);
    return CTse::ts_exec("t");
  }

  // Everything logged so far.
  std::string logText() {
    logger_.closeLogger();
    std::string all;
    for (const auto& entry : std::filesystem::directory_iterator(logs_.dir())) {
      std::ifstream in(entry.path());
      std::stringstream ss;
      ss << in.rdbuf();
      all += ss.str();
    }
    return all;
  }

  // Empties the log folder.
  void clearLog() {
    logger_.closeLogger();
    for (const auto& entry : std::filesystem::directory_iterator(logs_.dir())) {
      std::filesystem::remove(entry.path());
    }
  }

  ScratchDir logs_;
  CLogger logger_;
  std::unique_ptr<CFxData> store_;
};

#endif  // QUILLMAR_CORE_TSE_TESTS_TSE_TEST_SUPPORT_H_
