// The shared fixture of the JavaScript runtime tests.
#include "core/js/tests/js_test_support.h"

#include "core/records/tbl_price_bar.h"
#include "core/tse/ta/ta.h"

#include <stdlib.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

// Appended after the script element inside <config>; each file name it lists is a key of
// kMasterFiles, which the constructor writes under mst/.
const char kMasters[] =
    "<mst path=\"./mst/\"><language>language.xml</language><currency>currency.xml</currency>"
    "<instrument>instrument.xml</instrument><crawlurl>crawlurl.xml</crawlurl><rate>rate.xml</rate>"
    "<ta>ta.xml</ta><implparam>implparam.xml</implparam><restapi>restapi.xml</restapi></mst>";

// Minimal content for each master; a test can replace one with write before configure, as
// MethodsTest does with implparam.xml.
const std::map<std::string, std::string> kMasterFiles = {
    {"language.xml", "<languages><language name=\"ENG\">English</language></languages>"},
    {"currency.xml", "<currencies><language name=\"ENG\"><name abbr=\"EUR\">Euro</name></language></currencies>"},
    {"instrument.xml", "<instruments><instrument target=\"1\" id=\"1\" pointsize=\"0.0001\">EUR/USD</instrument>"
                       "</instruments>"},
    {"crawlurl.xml", "<crawl><url name=\"news\">http://127.0.0.1/</url></crawl>"},
    {"rate.xml", "<rate><period><p target=\"1\">m1</p><p target=\"1\">H1</p></period></rate>"},
    {"ta.xml", "<ta><def name=\"EMA\"/></ta>"},
    {"implparam.xml",
     "<implparams><implparam isimpl=\"1\"><symbol>EUR/USD</symbol><strategy><method name=\"cross\">"
     "<property name=\"fast\" value=\"12\"/><property name=\"slow\" value=\"26\"/></method></strategy>"
     "<placeorder name=\"p1\"/></implparam></implparams>"},
    {"restapi.xml", "<restapi><broker name=\"brk\"/></restapi>"},
};

// A file that cannot be opened gives an empty string, which is what logText reads when logPath
// finds no file.
std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

// m_logStart starts at 0, so logText returns the whole log until clearLog is called.
JsTest::JsTest() : m_dir("js"), m_logger("debug"), m_logStart(0) {
  // Set before any call to the cipher tool; the child processes that system starts inherit it, and
  // the destructor removes it again.
  setenv("QUILLMAR_CIPHER_ITERATIONS", "1000", 1);
  std::filesystem::create_directories(m_dir.file("logs"));
  std::filesystem::create_directories(m_dir.file("lib"));
  std::filesystem::create_symlink(std::string(QUILLMAR_BINARY_DIR) + "/lib/libSamvet.so", m_dir.file("lib/libSamvet.so"));
  for (const auto& master : kMasterFiles) write("mst/" + master.first, master.second);
  // Opens the daily log under base/logs/, which logPath later scans.
  EXPECT_EQ(0, m_logger.initLogger((base() + "logs/").c_str(), "js", "daily", false));
  // This store has no database; ImplPlanTest replaces it with one that has a connection.
  m_fxData.reset(new CFxData(&m_logger, nullptr));
}

JsTest::~JsTest() {
  // Frees the objects that eval calls left behind while the runner still exists, then drops the
  // context handle before the runner is destroyed.
  CV8Runner::clearDump();
  m_context.Reset();
  m_runner.reset();
  CV8Runner::setScriptFolder("");
  // The store and configuration die with this fixture.
  CV8Runner::m_pFxData = nullptr;
  CV8Runner::m_pConfigInfo = nullptr;
  unsetenv("QUILLMAR_CIPHER_ITERATIONS");
}

void JsTest::write(const std::string& name, const std::string& data) const {
  std::filesystem::create_directories(std::filesystem::path(m_dir.file(name)).parent_path());
  // Truncates, so rewriting a master replaces its whole content.
  std::ofstream(m_dir.file(name), std::ios::binary | std::ios::trunc) << data;
}

void JsTest::configure(const std::string& script, const std::string& key) {
  // configure("<script/>") writes "<config><script/>" followed by kMasters and "</config>".
  write("Brennic.ini", "<config>" + script + kMasters + "</config>");
  // With a key the main file is read enciphered.
  if (!key.empty()) encipher("Brennic.ini");
  // The old runner goes before the configuration it was built on is replaced.
  m_runner.reset();
  m_config.reset(new CConfigFile(base().c_str()));
  std::string err;
  // On failure the assertion returns from configure with no runner, so callers wrap it in
  // ASSERT_NO_FATAL_FAILURE.
  ASSERT_EQ(0, m_config->init("Brennic.ini", err, key.c_str(), false)) << err;
  m_runner.reset(new CV8Runner(m_config.get(), m_fxData.get(), nullptr));
}

void JsTest::prepareKey() {
  write("derived.key", "D3rived\n");
  write("start.key", "start-up\n");
  const std::string cmd = "cd '" + base() + "' && '" + QUILLMAR_BINARY_DIR +
                          "/bin/quillmar-cipher' makekey --derived-key-file derived.key --start-key-file "
                          "start.key nsgio >/dev/null 2>&1";
  // Output is discarded; only the shell's exit status is checked.
  ASSERT_EQ(0, system(cmd.c_str()));
}

void JsTest::encipher(const std::string& name) const {
  const std::string leaf = std::filesystem::path(name).filename().string();
  // Needs derived.key from prepareKey. For "js/main.js", the name given is "main.js" and the input
  // path stays relative to the base.
  const std::string cmd = "cd '" + base() + "' && '" + QUILLMAR_BINARY_DIR +
                          "/bin/quillmar-cipher' encrypt --key-file derived.key --name " + leaf + " " + name +
                          " sealed.tmp >/dev/null 2>&1";
  ASSERT_EQ(0, system(cmd.c_str()));
  // The sealed output replaces the plain file in place.
  std::filesystem::rename(m_dir.file("sealed.tmp"), m_dir.file(name));
}

int JsTest::start(const std::map<std::string, v8::FunctionCallback>& funs) {
  v8::Isolate* isolate = CV8Runner::getIsolate();
  v8::Isolate::Scope isolateScope(isolate);
  v8::HandleScope handleScope(isolate);
  v8::Local<v8::Context> context =
      funs.empty() ? m_runner->createRunnerContext(isolate) : m_runner->createRunnerContext(isolate, funs);
  // Keeping the context in a persistent handle lets runModule and eval re-enter it after this
  // handle scope ends.
  m_context.Reset(isolate, context);
  v8::Context::Scope contextScope(context);
  // Objects are installed before runMain so that the modules can see them; entries are looked up
  // only after a successful run.
  m_runner->exposeObjects(isolate);
  const int rc = m_runner->runMain(isolate);
  if (rc == 0) m_runner->setProcEntries(isolate);
  return rc;
}

int JsTest::runModule(const std::string& name, const std::string& source) {
  v8::Isolate* isolate = CV8Runner::getIsolate();
  v8::Isolate::Scope isolateScope(isolate);
  v8::HandleScope handleScope(isolate);
  v8::Context::Scope contextScope(m_context.Get(isolate));
  // Replaces the module list with this one source, so runMain runs only it.
  m_runner->m_vecModuleName = {name};
  m_runner->m_mapModuleSource = {{name, source}};
  return m_runner->runMain(isolate);
}

std::string JsTest::eval(const std::string& body) {
  const std::string source =
      "_Params.__out = (function () { try { return String((function () {\n" + body +
      "\n})()); } catch (e) { return 'threw: ' + String(e); } })();";
  // Preset so that a script that never assigns __out returns "(not run)" rather than the previous
  // eval's value.
  m_runner->setParams("__out", "(not run)");
  if (runModule("eval.js", source) != 0) return "(failed)";
  return m_runner->getParams("__out");
}

std::string JsTest::logPath() const {
  // Returns the first entry found; the daily logger is expected to hold a single file during a
  // test.
  for (const auto& entry : std::filesystem::directory_iterator(m_dir.file("logs"))) return entry.path().string();
  return std::string();
}

std::string JsTest::logText() const {
  m_logger.flush();  // a held run of repeats is written out first
  const std::string all = readAll(logPath());
  // A start past the current size, for example after the file was replaced, gives empty text.
  const std::string text = m_logStart <= all.size() ? all.substr(m_logStart) : std::string();
  // "[LEVEL] 2026-01-02 03:04:05.678 text" loses its 24 characters of date and time.
  std::string out;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    end = end == std::string::npos ? text.size() : end + 1;
    std::string line = text.substr(pos, end - pos);
    const size_t tag = line.find("] ");
    // For "[DEBUG] 2026-01-02 03:04:05.678 text", tag is 6: the '-' sits at 12, the space after
    // the date at 18, and the space after the time at 31.
    if (line[0] == '[' && tag != std::string::npos && line.size() > tag + 25 && line[tag + 6] == '-' &&
        line[tag + 12] == ' ' && line[tag + 25] == ' ') {
      // Erasing characters 7 through 30 leaves "[DEBUG] text"; lines without that shape are kept
      // unchanged.
      line.erase(tag + 1, 24);
    }
    out += line;
    pos = end;
  }
  return out;
}

std::vector<std::string> JsTest::logLines() const {
  std::vector<std::string> lines;
  std::stringstream text(logText());
  std::string line;
  while (std::getline(text, line)) lines.push_back(line);
  return lines;
}

// Only the file's current size is recorded; later logText calls return what is written after it.
void JsTest::clearLog() { m_logStart = readAll(logPath()).size(); }

void JsTest::check(const std::vector<JsCase>& cases) {
  // EXPECT lets every case run, and a failure names the body that produced it.
  for (const JsCase& c : cases) EXPECT_EQ(c.expected, eval(c.body)) << c.body;
  CV8Runner::idleNotification();
}

// Static, so a suite can load the tables once from SetUpTestSuite, as LocalBarsTest does.
void JsTest::loadRecordTables() {
  CTblPriceBar::loadPriceKbnText();
  CTblPriceBar::loadTimePeriod();
  CTa::loadTaKbnInfo();
}
