// The one-shot script commands: run-js and test-v8 through the real program, and the
// trade-script run (no option selects it) on the application object in the test's process.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "core/engine/app/fx_desk.h"
#include "core/engine/app/tests/program_env.h"
#include "core/engine/app/tests/script_files.h"
#include "core/tse/tse.h"
#include "mysql/tests/test_db_env.h"

namespace {

class AppRunCommandsTest : public ::testing::Test {
 protected:
  // QUILLMAR_CIPHER_ITERATIONS is set before every test and removed after it, so the value never
  // carries into tests that run later in the same process.
  void SetUp() override { setenv("QUILLMAR_CIPHER_ITERATIONS", "1000", 1); }
  void TearDown() override { unsetenv("QUILLMAR_CIPHER_ITERATIONS"); }

  // A configuration of the script type without a database.
  static void configure(const ProgramEnv& env, const std::string& type) {
    // Each case writes its configuration with database set to false, so these commands run without
    // any database.
    ProgramSettings settings;
    settings.scriptType = type;
    settings.database = false;
    env.configure(settings, TestDbEnv());
  }
};

TEST_F(AppRunCommandsTest, RunJsHandsThePositionalArgumentsAsParameters) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    const char* logged;
  };
  // Missing positional arguments reach the script as undefined. The last field is true only when
  // _Params.curPath equals the base directory. For example, "-j" followed by the single argument
  // "x y" keeps its blank, so param1 is "x y".
  const Case cases[] = {
      {"two arguments", {"--run-js", "a", "b"}, "params[a|b|undefined|true]"},
      {"none", {"-j"}, "params[undefined|undefined|undefined|true]"},
      {"an argument with a blank", {"-j", "x y"}, "params[x y|undefined|undefined|true]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProgramEnv env("app-run-js");
    configure(env, "js");
    listScripts(env, {"p.js"});
    // The base directory is pasted into the script as a string literal, so the script itself
    // checks curPath against it.
    env.write("ts/p.js",
              "_Log.info('params[' + _Params.param1 + '|' + _Params.param2 + '|' + "
              "_Params.param3 + '|' + (_Params.curPath == '" + env.dir() + "') + ']');\n");
    ProgramEnv::Run run = env.run(c.args);
    EXPECT_EQ(0, run.code) << run.out << run.err << env.log();
    EXPECT_NE(std::string::npos, env.log().find(c.logged)) << env.log();
  }
}

TEST_F(AppRunCommandsTest, RunJsWithAModuleThatCannotBeReadRunsNothing) {
  ProgramEnv env("app-run-js-missing");
  configure(env, "js");
  // p.js is listed first, yet it never logs "ran p": one unreadable module in the list stops every
  // module from running, while the exit code stays 0.
  listScripts(env, {"p.js", "absent.js"});
  env.write("ts/p.js", "_Log.info('ran p');\n");
  ProgramEnv::Run run = env.run({"--run-js"});
  EXPECT_EQ(0, run.code) << run.out << run.err;
  EXPECT_NE(std::string::npos, env.log().find("absent.js] read error.")) << env.log();
  EXPECT_EQ(std::string::npos, env.log().find("ran p")) << env.log();
}

TEST_F(AppRunCommandsTest, RunJsKeepsAModuleToItsHeap) {
  ProgramEnv env("app-run-js-heap");
  configure(env, "js");
  listScripts(env, {"p.js"});
  // The assertion confirms that the anchor text was found and replaced, so the 32 MB heap limit
  // really is in the configuration.
  ASSERT_TRUE(patchFile(env, "Brennic.ini", "path=\"ts/\"", "path=\"ts/\" heap=\"32\""));
  // The loop keeps 1e7-element arrays forever, so it can end only when the heap limit terminates
  // the script. Even then the program exits 0.
  env.write("ts/p.js", "var keep = []; for (;;) keep.push(new Array(1e7).fill(0));\n");
  ProgramEnv::Run run = env.run({"--run-js"});
  EXPECT_EQ(0, run.code) << run.out << run.err;
  EXPECT_NE(std::string::npos, env.log().find("Script [p.js] ran out of its 32 MB heap and was terminated."))
      << env.log();
}

TEST_F(AppRunCommandsTest, TestV8RunsTheNamedFilesBeforeAnythingElse) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    const char* err;  // expected on standard error
    int code;
  };
  // A script that throws still exits 0 and shows its error on standard error. A file that cannot
  // be read exits 1.
  const Case cases[] = {
      {"a file that throws", {"--test-v8", "t.js"}, "boom", 0},
      {"a file that is missing", {"-v", "absent.js"}, "Error reading 'absent.js'", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // No configuration at all: test-v8 reads none.
    ProgramEnv env("app-test-v8");
    // t.js is written for both cases; the missing-file case simply names absent.js instead.
    env.write("t.js", "throw new Error('boom');\n");
    ProgramEnv::Run run = env.run(c.args);
    EXPECT_EQ(c.code, run.code) << run.out << run.err;
    EXPECT_NE(std::string::npos, run.err.find(c.err)) << run.err;
  }
}

TEST_F(AppRunCommandsTest, TradeScriptRunParsesAllAndRunsTheFirstName) {
  // "a" records that it ran; a second file of the same name stands in for the first when the
  // first does not parse.
  const char kRecord[] = "_SetTsShareAttr(\"ran\", \"a\");";
  // The expression is left unfinished, so the file never parses.
  const char kBad[] = "x = (1 + ;";
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files;  // path below the base, source
    int result;
    const char* ran;  // the share attribute afterwards
    std::vector<std::string> errors;  // names in "parse error" lines
  };
  // In "the last fails", a.ts parses, yet ran stays empty and the result is -1: every named file
  // is parsed before the first one runs. In "only the first fails", more/a.ts stands in for the
  // bad ts/a.ts, so the run still gives 0.
  const Case cases[] = {
      {"all parse", {{"ts/a.ts", kRecord}, {"ts/b.ts", "y = 2;"}, {"ts/c.ts", "z = 3;"}}, 0,
       "a", {}},
      {"only the first fails", {{"ts/a.ts", kBad}, {"ts/b.ts", "y = 2;"}, {"more/a.ts", kRecord}},
       0, "a", {"ts/a.ts"}},
      {"the last fails", {{"ts/a.ts", kRecord}, {"ts/b.ts", "y = 2;"}, {"ts/c.ts", kBad}}, -1, "",
       {"ts/c.ts"}},
      {"no file named", {}, -1, "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProgramEnv env("app-run-ts");
    configure(env, "ts");
    std::vector<std::string> paths;
    std::string names;
    for (const auto& f : c.files) {
      env.write(f.first, f.second);
      paths.push_back(f.first);
      // The names are absolute paths joined by tabs, e.g. env.dir() + "ts/a.ts", a tab, then
      // env.dir() + "ts/b.ts".
      names += (names.empty() ? "" : "\t") + env.dir() + f.first;
    }
    encipher(env, paths);
    // The share attribute is static, so it survives from one case to the next. Clearing it makes
    // an empty value mean that this case's script did not run.
    CTse::setTsShareAttr("ran", "");
    {
      // The inner scope destroys the desk before the attribute and the log are checked.
      CFxDesk desk;
      ASSERT_EQ(0, desk.initDesk(env.dir().c_str(), "Brennic.ini", kStartKey, false));
      EXPECT_EQ(c.result, desk.execTradeTsScripts(names));
      desk.closeDesk();
    }
    EXPECT_EQ(c.ran, CTse::getTsShareAttr("ran"));
    const std::string log = env.log();
    size_t lines = 0;
    for (size_t at = log.find("TradeScript parse error."); at != std::string::npos;
         at = log.find("TradeScript parse error.", at + 1)) {
      ++lines;
    }
    EXPECT_EQ(c.errors.size(), lines) << log;
    for (const std::string& e : c.errors) {
      // Each parse-error line must carry the full path after "[ts name:]", not just the file name.
      EXPECT_NE(std::string::npos, log.find("[ts name:]" + env.dir() + e)) << log;
    }
    if (c.files.empty()) {
      EXPECT_NE(std::string::npos, log.find("No trade-script file is named.")) << log;
    }
  }
  // The attribute is cleared again so that "a" from the last case is not seen by later tests.
  CTse::setTsShareAttr("ran", "");
}

}  // namespace
