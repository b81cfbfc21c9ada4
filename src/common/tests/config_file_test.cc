// Configuration loading, deciphering, derived tables and getters, over a temporary base folder
// holding a main file, the eight masters and, for the enciphered cases, a key file made by
// quillmar-cipher.
#include "common/config_file.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "common/bar_period.h"
#include "common/crypto.h"
#include "common/tag.h"
#include "common/tests/test_support.h"

namespace {

// The mst element of every main file the tests build: a folder path and the eight master file
// names, with %DECRYPT% left for mainFile to fill in as the isdecrypt value. Tests drop a master
// by replacing its file name with empty text, which leaves its element present but empty.
const char kMasters[] =
    "<mst path=\"./mst/\" isdecrypt=\"%DECRYPT%\">"
    "<language>language.xml</language><currency>currency.xml</currency>"
    "<instrument>instrument.xml</instrument><crawlurl>crawlurl.xml</crawlurl>"
    "<rate>rate.xml</rate><ta>ta.xml</ta><implparam>implparam.xml</implparam>"
    "<restapi>restapi.xml</restapi></mst>";

// Master contents that SetUp writes below base/mst. The instrument list holds a repeated EUR/USD,
// an entry with target="0" and one name given as a symbol child. rate.xml names m5 twice with
// different dependon values. implparam.xml has an entry with isimpl="0", a second implemented
// EUR/USD and one entry without a symbol. Each of these cases is checked in
// LoadsPlainFilesAndBuildsTables.
const std::map<std::string, std::string> kMasterFiles = {
    {"language.xml", "<languages><language name=\"ENG\">English</language></languages>"},
    {"currency.xml",
     "<currencies><language name=\"ENG\"><name abbr=\"EUR\">Euro</name></language>"
     "<language name=\"CHS\"><name abbr=\"EUR\">欧元</name><name abbr=\"USD\">美元</name>"
     "<name abbr=\"JPY\">日元</name></language></currencies>"},
    {"instrument.xml",
     "<instruments>"
     "<instrument target=\"1\" id=\"1\" pointsize=\"0.0001\" comb=\"_\" similar=\"EUR\">EUR/USD</instrument>"
     "<instrument target=\"1\" id=\"2\"><symbol>USD/JPY</symbol></instrument>"
     "<instrument target=\"0\" id=\"3\">GBP/USD</instrument>"
     "<instrument target=\"1\" id=\"4\">EUR/USD</instrument>"
     "</instruments>"},
    {"crawlurl.xml", "<crawl><url name=\"news\">http://127.0.0.1/</url></crawl>"},
    {"rate.xml",
     "<rate><period><p target=\"1\" isimpl=\"1\">m1</p><p target=\"1\">H1</p>"
     "<p target=\"1\" dependon=\"m1\">m5</p><p target=\"1\" dependon=\"H1\">m5</p>"
     "<p target=\"0\">D1</p></period></rate>"},
    {"ta.xml", "<ta><def name=\"EMA\"/></ta>"},
    {"implparam.xml",
     "<implparams>"
     "<implparam isimpl=\"1\"><symbol>EUR/USD</symbol><strategy><method name=\"cross\">"
     "<property name=\"fast\" value=\"12\"/><property name=\"slow\" value=\"26\"/></method></strategy>"
     "<placeorder name=\"p1\"/></implparam>"
     "<implparam isimpl=\"0\"><symbol>USD/JPY</symbol></implparam>"
     "<implparam isimpl=\"1\"><symbol>EUR/USD</symbol><placeorder name=\"p2\"/></implparam>"
     "<implparam isimpl=\"1\"><note>no symbol</note></implparam>"
     "</implparams>"},
    {"restapi.xml", "<restapi><broker name=\"brk\" parallel=\"2\"/></restapi>"},
};

// Replaces every occurrence of from with to and returns the changed copy; for example, replacing
// "ta.xml" with "" in "<ta>ta.xml</ta>" gives "<ta></ta>". Every caller here passes a non-empty
// from.
std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
  // The search resumes just past the inserted text, so a to that contains from is not rewritten
  // again and the loop never scans inside a replacement.
  for (size_t pos = text.find(from); pos != std::string::npos; pos = text.find(from, pos + to.size())) {
    text.replace(pos, from.size(), to);
  }
  return text;
}

// Builds a whole main file: the given sections, then the mst element with isdecrypt set to
// decrypt, all inside one config root. decrypt defaults to "false", so the masters are read as
// plain text unless a test asks otherwise.
std::string mainFile(const std::string& sections, const std::string& decrypt = "false") {
  return "<config>" + sections + replaceAll(kMasters, "%DECRYPT%", decrypt) + "</config>";
}

// Fixture that owns a scratch base folder. Each test starts from the standard masters and a main
// file whose tradetool api is order2plugin, so the restapi master is not read unless a test
// rewrites the main file.
class ConfigFileTest : public ::testing::Test {
 public:
  ConfigFileTest() : m_dir("config_file") {}

  // Runs before each test, and again for each row of FailuresGiveTheirMessages, where it restores
  // whatever the previous row removed, emptied or enlarged; both kinds of write truncate, so
  // rerunning it is enough.
  void SetUp() override {
    // A low work factor keeps the key derivations of enciphered loads fast.
    setenv("QUILLMAR_CIPHER_ITERATIONS", "1000", 1);
    // The mst folder must exist before the masters are written, because std::ofstream does not
    // create folders.
    std::filesystem::create_directories(m_dir.file("mst"));
    for (const auto& master : kMasterFiles) write("mst/" + master.first, master.second);
    // The default main file; ConfigLoader and several tests overwrite it with their own sections.
    write("Brennic.ini", mainFile("<tradetool api=\"order2plugin\"/>"));
  }

  // Removes the work factor, so that later test suites in the same process see the variable unset.
  void TearDown() override { unsetenv("QUILLMAR_CIPHER_ITERATIONS"); }

  // The module path handed to CConfigFile. The expected messages append file names to it directly,
  // so it ends in a separator.
  std::string base() const { return m_dir.dir(); }

  // Writes data as raw bytes and replaces any earlier contents, as enciphered files and the byte
  // strings of the tests need. A stream that fails to open is not reported here.
  void write(const std::string& name, const std::string& data) const {
    std::ofstream(m_dir.file(name), std::ios::binary | std::ios::trunc) << data;
  }

  // std::filesystem::remove returns false rather than throwing when the file is already gone.
  void remove(const std::string& name) const { std::filesystem::remove(m_dir.file(name)); }

  // Puts the built cipher library where the program looks for it first.
  void installCipherLibrary() const {
    // The lib folder below base is made first. The link points at the library in the build tree,
    // and create_symlink throws if the link already exists, so this runs once per test, from
    // EncipheredConfigTest::SetUp.
    std::filesystem::create_directories(m_dir.file("lib"));
    std::filesystem::create_symlink(std::string(QUILLMAR_BINARY_DIR) + "/lib/libSamvet.so",
                                    m_dir.file("lib/libSamvet.so"));
  }

  // Runs quillmar-cipher in the base folder; its exit code.
  int tool(const std::string& args) const {
    // The two paths are single-quoted for the shell, while args is pasted as is and split on
    // blanks. The command runs in the base folder, so the tool's relative file names land there,
    // and its output is discarded.
    std::string cmd = "cd '" + base() + "' && '" + QUILLMAR_BINARY_DIR + "/bin/quillmar-cipher' " +
                      args + " >/dev/null 2>&1";
    // system returns a wait status, not an exit code.
    int rc = system(cmd.c_str());
    // A tool killed by a signal, or a status the macros do not read as an exit, gives -1, which
    // fails every ASSERT_EQ(0, ...) made on the result.
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  }

  // Enciphers a file of the base folder in place with the derived key in derived.key.
  void encipherInPlace(const std::string& name) const {
    // Only the last path component goes to --name, so mst/rate.xml is enciphered under the name
    // rate.xml; DecipherFailures relies on this when it copies the enciphered ta.xml over
    // rate.xml.
    std::string leaf = std::filesystem::path(name).filename().string();
    // A failed ASSERT here returns from this helper only; the calling test goes on, though gtest
    // has already marked it failed.
    ASSERT_EQ(0, tool("encrypt --key-file derived.key --name " + leaf + " " + name + " sealed.tmp"));
    // The tool writes sealed.tmp, and the rename puts it over the original, so the loader finds
    // the enciphered bytes under the usual name.
    std::filesystem::rename(m_dir.file("sealed.tmp"), m_dir.file(name));
  }

  // Writes a key file whose plain text is given, enciphered with startKey + "nsgio".
  void writeKeyFile(const std::string& plain, const std::string& startKey) const {
    // A local cipher object used only to write the key file. initCrypto gets the build folder with
    // a final slash and returns 0 when it is ready.
    CCrypto crypto;
    ASSERT_EQ(0, crypto.initCrypto((std::string(QUILLMAR_BINARY_DIR) + "/").c_str()));
    // Encrypt takes a writable buffer, so it gets a copy rather than the caller's plain text.
    std::string copy = plain;
    int len = 0;
    // The key is the start-up key followed by the key file's name nsgio, the same pairing the
    // tool's makekey step works with; len receives the length of the returned bytes.
    char* sealed = crypto.Encrypt((startKey + "nsgio").c_str(), &copy[0], static_cast<int>(copy.size()), len);
    ASSERT_NE(nullptr, sealed);
    // The sealed bytes may contain zero bytes, so the string is built from the pointer and the
    // length rather than from a terminated string.
    write("nsgio", std::string(sealed, len));
    // The buffer from Encrypt is released through freeData, before closeCrypto.
    crypto.freeData(sealed, len);
    crypto.closeCrypto();
  }

  // Scratch folder; dir() gives base(), and file(name) gives a path below it.
  ScratchDir m_dir;
};

// Loads a main file built from the sections with the standard masters; asserts success.
class ConfigLoader {
 public:
  // m_config is constructed with the base folder before the body runs; the body then rewrites
  // Brennic.ini and loads it with no start-up key and with strict checking off. A loader keeps
  // what it read, so a test can build several loaders in turn and still query earlier ones after
  // the file has been overwritten.
  ConfigLoader(const ConfigFileTest& test, const std::string& sections) : m_config(test.base().c_str()) {
    test.write("Brennic.ini", mainFile(sections));
    // The result and the message are kept rather than asserted, so tests can check failing loads
    // as well.
    m_rc = m_config.init("Brennic.ini", m_err, "", false);
  }
  // Dereferencing gives the loaded CConfigFile itself, which is what the getter tables take.
  CConfigFile& operator*() { return m_config; }
  CConfigFile* operator->() { return &m_config; }
  int rc() const { return m_rc; }
  const std::string& err() const { return m_err; }

 private:
  CConfigFile m_config;
  std::string m_err;
  // Set only in the constructor, from init.
  int m_rc;
};

// ---------------------------------------------------------------------------------------------
// Loading and derived tables

TEST_F(ConfigFileTest, LoadsPlainFilesAndBuildsTables) {
  // The constructor takes the module path; init resolves the main file name and the master folder
  // against it.
  CConfigFile config(base().c_str());
  std::string err;
  // The empty start-up key means no cipher: no library is loaded and getCrypto stays null. The
  // final false turns strict checking off.
  ASSERT_EQ(0, config.init("Brennic.ini", err, "", false)) << err;
  EXPECT_EQ("", err);
  EXPECT_EQ(nullptr, config.getCrypto());
  EXPECT_STREQ("", config.getKey());
  // The main file name is returned as passed, not joined to the module path.
  EXPECT_EQ("Brennic.ini", config.getIniFileName());
  EXPECT_EQ(base(), config.getModulePath());

  // Dealt instruments: repeats listed twice, the first element kept, symbol child used.
  EXPECT_EQ((std::vector<std::string>{"EUR/USD", "USD/JPY", "EUR/USD"}), config.m_vecDealSymbol);
  // Three dealt symbols but two map entries: the repeated EUR/USD shares one entry, and GBP/USD,
  // with target="0", has none.
  EXPECT_EQ(2u, config.m_mapDealInstrument.size());
  EXPECT_TRUE(config.isDealInstrument("USD/JPY"));
  EXPECT_FALSE(config.isDealInstrument("GBP/USD"));
  // The id comes from the first EUR/USD element, so the repeat's id 4 is never seen.
  EXPECT_EQ("1", config.getInstrId("EUR/USD"));
  EXPECT_EQ("2", config.getInstrId("USD/JPY"));
  // A symbol that is not dealt gives empty text for its id and no tag.
  EXPECT_EQ("", config.getInstrId("GBP/USD"));
  EXPECT_EQ(nullptr, config.getInstrTag("GBP/USD"));
  EXPECT_DOUBLE_EQ(0.0001, config.getInstrPointSize("EUR/USD"));
  // Without a pointsize attribute, and for a symbol that is not dealt, the point size is 1.0.
  EXPECT_DOUBLE_EQ(1.0, config.getInstrPointSize("USD/JPY"));
  EXPECT_DOUBLE_EQ(1.0, config.getInstrPointSize("GBP/USD"));
  EXPECT_EQ("_", config.getInstrComb("EUR/USD"));
  EXPECT_EQ("", config.getInstrComb("USD/JPY"));
  EXPECT_EQ("EUR", config.getInstrSimilar("EUR/USD"));

  // The array ends with a null pointer. The caller owns it, freeing each string with free and the
  // array with delete[], as done below.
  char** symbols = config.getDealSymbols();
  std::vector<std::string> listed;
  for (char** p = symbols; *p != nullptr; ++p) {
    listed.push_back(*p);
    free(*p);
  }
  delete[] symbols;
  EXPECT_EQ(config.m_vecDealSymbol, listed);

  // The currencies come from both halves of each dealt symbol, without repeats and in sorted
  // order: EUR/USD, USD/JPY and EUR/USD give EUR, JPY and USD.
  EXPECT_EQ((std::vector<std::string>{"EUR", "JPY", "USD"}), config.m_vecDealCurrency);
  // Each half is looked up among the CHS names of currency.xml, and the two names are joined with
  // "/".
  EXPECT_EQ("欧元/美元", config.m_mapInstrumentChs["EUR/USD"]);
  EXPECT_EQ("美元/日元", config.m_mapInstrumentChs["USD/JPY"]);
  std::string news = "今日美元/日元上涨";
  // Returns the dealt symbol whose Chinese name occurs somewhere in the text, or empty text when
  // none does.
  EXPECT_EQ("USD/JPY", config.getDealInstrumentByChs(news));
  std::string none = "nothing here";
  EXPECT_EQ("", config.getDealInstrumentByChs(none));

  // Periods: target 1 without a dependency is dealt; the first dependency of a name wins.
  EXPECT_EQ((std::vector<std::string>{"m1", "H1"}), config.m_vecDealPeriod);
  // m5 is named twice; its first dependon, m1, is kept and the second is dropped. A period with a
  // dependency is not dealt itself, and D1 has target="0".
  EXPECT_EQ((std::map<std::string, std::string>{{"m5", "m1"}}), config.m_mapPeriodDependOn);
  // isimpl is read as text: m1 gives "1", while H1 without the attribute and the unlisted W1 both
  // give empty text.
  EXPECT_EQ("1", config.getPeriodIsImpl("m1"));
  EXPECT_EQ("", config.getPeriodIsImpl("H1"));
  EXPECT_EQ("", config.getPeriodIsImpl("W1"));

  // Implementation parameters: first implemented entry per symbol, properties as attributes.
  ASSERT_EQ(1u, config.m_mapImplParam.size());
  CTag* entry = config.m_mapImplParam["EUR/USD"];
  ASSERT_NE(nullptr, entry);
  // p1 shows that the first implemented EUR/USD entry is the one kept.
  EXPECT_EQ("p1", entry->getTagByName("placeorder")->getTagAttr("name", ""));
  CTag* method = entry->getTagByName("method");
  // Each property child of method becomes an attribute of method, named by its name and holding
  // its value.
  EXPECT_EQ("12", method->getTagAttr("fast", ""));
  EXPECT_EQ("26", method->getTagAttr("slow", ""));

  // Pages: restapi only for order2rest.
  ASSERT_NE(nullptr, config.getConfigTags());
  // The main file's page is its config root element.
  EXPECT_EQ("config", config.getConfigTags()->m_sName);
  EXPECT_NE(nullptr, config.getLanguageTags());
  EXPECT_NE(nullptr, config.getCrawlUrlTags());
  EXPECT_NE(nullptr, config.getTaTags());
  // The restapi page is read only for api order2rest, and this main file names order2plugin.
  EXPECT_EQ(nullptr, config.getRestApiTags());
  EXPECT_EQ(nullptr, config.getRestApiBrokerTags("brk"));
  ASSERT_NE(nullptr, config.getMstTags());
  // The path attribute is kept as written, with its leading "./".
  EXPECT_EQ("./mst/", config.getMstTags()->getTagAttr("path", ""));
  // No script element in the main file gives no script page.
  EXPECT_EQ(nullptr, config.getScriptTags());
}

TEST_F(ConfigFileTest, RestApiMasterOnlyForOrder2Rest) {
  // Rewrites the main file with api order2rest, so the restapi master is read.
  ConfigLoader rest(*this, "<tradetool api=\"order2rest\"/>");
  ASSERT_EQ(0, rest.rc()) << rest.err();
  // Brokers are found by their name attribute; an unknown name gives null.
  CTag* broker = rest->getRestApiBrokerTags("brk");
  ASSERT_NE(nullptr, broker);
  // Broker attributes are read as text.
  EXPECT_EQ("2", broker->getTagAttr("parallel", ""));
  EXPECT_EQ(nullptr, rest->getRestApiBrokerTags("other"));
}

// One dealt symbol without a "/" leaves the whole Chinese-name table empty, even for EUR/USD,
// whose two currencies both have Chinese names; XAUUSD adds no currency either.
TEST_F(ConfigFileTest, ChineseNamesNeedEverySeparatorAndCurrency) {
  write("mst/instrument.xml",
        "<instruments><instrument target=\"1\">EUR/USD</instrument>"
        "<instrument target=\"1\">XAUUSD</instrument></instruments>");
  ConfigLoader config(*this, "");
  ASSERT_EQ(0, config.rc()) << config.err();
  EXPECT_TRUE(config->m_mapInstrumentChs.empty());
  EXPECT_EQ((std::vector<std::string>{"EUR", "USD"}), config->m_vecDealCurrency);

  // GBP has no CHS name in currency.xml, so EUR/GBP gets no Chinese name and the table stays
  // empty.
  write("mst/instrument.xml", "<instruments><instrument target=\"1\">EUR/GBP</instrument></instruments>");
  ConfigLoader unknownCurrency(*this, "");
  ASSERT_EQ(0, unknownCurrency.rc());
  EXPECT_TRUE(unknownCurrency->m_mapInstrumentChs.empty());
}

// Each row damages the files in one way and gives the result code and exact message init must
// produce. The rate row drops the whole rate element rather than its file name and still gets the
// message of an empty name. language, currency and crawlurl are required only with strict on. The
// size rows use 2147483648, one past the largest 32-bit int. The last row shows the folder path is
// joined to the file name with no separator added.
TEST_F(ConfigFileTest, FailuresGiveTheirMessages) {
  // Master paths in messages are the base folder plus mst/, without the "./" written in the path
  // attribute.
  const std::string mst = base() + "mst/";
  // A row: its label, the damage it does, whether strict checking is on, and the expected result
  // code and message.
  struct Row {
    const char* what;
    std::function<void()> arrange;
    bool strict;
    int rc;
    std::string err;
  } rows[] = {
      {"no main file", [&] { remove("Brennic.ini"); }, false, -1,
       "Cannot open [" + base() + "Brennic.ini] file for input."},
      {"empty main file", [&] { write("Brennic.ini", ""); }, false, -1,
       "[" + base() + "Brennic.ini] file is empty."},
      {"no mst", [&] { write("Brennic.ini", "<config><tradetool/></config>"); }, false, -1,
       "[mst] is not exist in INI file."},
      {"missing master file", [&] { remove("mst/rate.xml"); }, false, -1,
       "Cannot open [" + mst + "rate.xml] file for input."},
      {"master without elements", [&] { write("mst/ta.xml", "<ta></ta>"); }, false, -1,
       "[" + mst + "ta.xml] file is empty."},
      {"instrument unnamed",
       [&] { write("Brennic.ini", replaceAll(mainFile(""), "instrument.xml", "")); }, false, -1,
       "[mst,instrument] is not exist in INI file."},
      {"rate unnamed", [&] { write("Brennic.ini", replaceAll(mainFile(""), "<rate>rate.xml</rate>", "")); },
       false, -1, "[mst,rate] is not exist in INI file."},
      {"ta unnamed", [&] { write("Brennic.ini", replaceAll(mainFile(""), "ta.xml", "")); }, false, -1,
       "[mst,ta] is not exist in INI file."},
      {"implparam unnamed", [&] { write("Brennic.ini", replaceAll(mainFile(""), "implparam.xml", "")); },
       false, -1, "[mst,implparam] is not exist in INI file."},
      {"restapi unnamed",
       [&] {
         // The restapi name is needed only when the api is order2rest, so this row sets that api
         // as well.
         write("Brennic.ini",
               replaceAll(mainFile("<tradetool api=\"order2rest\"/>"), "restapi.xml", ""));
       },
       false, -1, "[mst,restapi] is not exist in INI file."},
      {"language unnamed, strict",
       [&] { write("Brennic.ini", replaceAll(mainFile(""), "language.xml", "")); }, true, -1,
       "[mst,language] is not exist in INI file."},
      {"currency unnamed, strict",
       [&] { write("Brennic.ini", replaceAll(mainFile(""), "currency.xml", "")); }, true, -1,
       "[mst,currency] is not exist in INI file."},
      {"crawlurl unnamed, strict",
       [&] { write("Brennic.ini", replaceAll(mainFile(""), "crawlurl.xml", "")); }, true, -1,
       "[mst,crawlurl] is not exist in INI file."},
      {"main file past the cipher's size",
       [&] { std::filesystem::resize_file(m_dir.file("Brennic.ini"), 2147483648u); }, false, -1,
       "[" + base() + "Brennic.ini] is larger than 2147483647 bytes."},
      {"master past the cipher's size",
       [&] { std::filesystem::resize_file(m_dir.file("mst/ta.xml"), 2147483648u); }, false, -1,
       "[" + mst + "ta.xml] is larger than 2147483647 bytes."},
      {"master folder without final slash",
       [&] { write("Brennic.ini", replaceAll(mainFile(""), "./mst/", "conf")); }, false, -1,
       "Cannot open [" + base() + "conflanguage.xml] file for input."},
  };
  // SetUp runs again for each row, so every row starts from intact files whatever the previous row
  // damaged.
  for (Row& row : rows) {
    SetUp();
    row.arrange();
    // A fresh object per row, so nothing of an earlier load carries over.
    CConfigFile config(base().c_str());
    std::string err;
    EXPECT_EQ(row.rc, config.init("Brennic.ini", err, "", row.strict)) << row.what;
    EXPECT_EQ(row.err, err) << row.what;
    // A failed load keeps no page of the main file.
    EXPECT_EQ(nullptr, config.getConfigTags()) << row.what;
    EXPECT_EQ(nullptr, config.getLanguageTags()) << row.what;
  }
}

// Without strict checking, an empty language name still gives a language page with no children,
// while an empty crawlurl name gives no page at all.
TEST_F(ConfigFileTest, OptionalMastersWithoutStrict) {
  std::string sections = replaceAll(mainFile(""), "language.xml", "");
  sections = replaceAll(sections, "crawlurl.xml", "");
  write("Brennic.ini", sections);
  CConfigFile config(base().c_str());
  std::string err;
  ASSERT_EQ(0, config.init("Brennic.ini", err, "", false)) << err;
  ASSERT_NE(nullptr, config.getLanguageTags());
  EXPECT_TRUE(config.getLanguageTags()->m_vecChildTag.empty());
  EXPECT_EQ(nullptr, config.getCrawlUrlTags());
}

// Moves the main file into mst and names it by its absolute path, with the master folder made
// absolute too, while the module path points at a folder that does not exist.
TEST_F(ConfigFileTest, AbsoluteMainFilePath) {
  std::filesystem::rename(m_dir.file("Brennic.ini"), m_dir.file("mst/other.ini"));
  write("mst/other.ini", replaceAll(mainFile(""), "./mst/", base() + "mst/"));
  CConfigFile config("/nonexistent/");
  std::string err;
  // The load succeeds, so an absolute main file name is used as given rather than joined to the
  // module path.
  EXPECT_EQ(0, config.init((base() + "mst/other.ini").c_str(), err, "", false)) << err;
}

// ---------------------------------------------------------------------------------------------
// Deciphering

class EncipheredConfigTest : public ConfigFileTest {
 protected:
  // Besides the standard files, each enciphered test gets the cipher library link and a key file
  // nsgio made by the tool from a derived key and a start-up key, each written with a line end.
  void SetUp() override {
    ConfigFileTest::SetUp();
    installCipherLibrary();
    write("derived.key", "D3rived\n");
    write("start.key", "start-up\n");
    // makekey writes nsgio in the base folder, the same name writeKeyFile writes and the loader
    // looks for.
    ASSERT_EQ(0, tool("makekey --derived-key-file derived.key --start-key-file start.key nsgio"));
  }
};

TEST_F(EncipheredConfigTest, LoadsEncipheredMainFileAndMasters) {
  // isdecrypt true asks for the masters to be deciphered as well, and order2rest brings in
  // restapi.xml, so all eight masters are enciphered.
  write("Brennic.ini", mainFile("<tradetool api=\"order2rest\"/>", "true"));
  encipherInPlace("Brennic.ini");
  for (const auto& master : kMasterFiles) encipherInPlace("mst/" + master.first);

  CConfigFile config(base().c_str());
  std::string err;
  // The start-up key opens nsgio, which gives the derived key that deciphers every file.
  ASSERT_EQ(0, config.init("Brennic.ini", err, "start-up", false)) << err;
  ASSERT_NE(nullptr, config.getCrypto());
  // The derived key arrives without the line end of the file it was made from.
  EXPECT_STREQ("D3rived", config.getKey());
  // Deciphered masters build the same period table as the plain ones do.
  EXPECT_EQ((std::vector<std::string>{"m1", "H1"}), config.m_vecDealPeriod);
  EXPECT_NE(nullptr, config.getRestApiBrokerTags("brk"));

  // clearKey empties the held key.
  config.clearKey();
  EXPECT_STREQ("", config.getKey());
}

// With isdecrypt false only the main file is deciphered; the masters are read as the plain text
// SetUp wrote.
TEST_F(EncipheredConfigTest, PlainMastersBesideEncipheredMainFile) {
  write("Brennic.ini", mainFile("", "false"));
  encipherInPlace("Brennic.ini");
  CConfigFile config(base().c_str());
  std::string err;
  ASSERT_EQ(0, config.init("Brennic.ini", err, "start-up", false)) << err;
  // Three symbols show that the plain instrument master was read.
  EXPECT_EQ(3u, config.m_vecDealSymbol.size());
}

// A decipher failure returns -2, unlike the -1 of read and parse failures.
TEST_F(EncipheredConfigTest, DecipherFailures) {
  // A master enciphered under another name no longer deciphers.
  write("Brennic.ini", mainFile("", "true"));
  encipherInPlace("Brennic.ini");
  for (const auto& master : kMasterFiles) encipherInPlace("mst/" + master.first);
  // rate.xml now holds bytes enciphered under the name ta.xml, so the name no longer matches.
  std::filesystem::copy_file(m_dir.file("mst/ta.xml"), m_dir.file("mst/rate.xml"),
                             std::filesystem::copy_options::overwrite_existing);
  CConfigFile config(base().c_str());
  std::string err;
  EXPECT_EQ(-2, config.init("Brennic.ini", err, "start-up", false));
  // The message names the file that failed; the main file before it deciphered.
  EXPECT_EQ("[" + base() + "mst/rate.xml] decrypt error.", err);
  EXPECT_EQ(nullptr, config.getConfigTags());

  // A plain main file read as enciphered.
  write("Brennic.ini", mainFile(""));
  CConfigFile plain(base().c_str());
  // err still holds the message of the load above; the exact comparison that follows shows init
  // leaves only the new message in it.
  EXPECT_EQ(-2, plain.init("Brennic.ini", err, "start-up", false));
  EXPECT_EQ("[" + base() + "Brennic.ini] decrypt error.", err);
}

// With no start-up key no cipher is set up, and the enciphered main file is read as XML and fails
// as an ordinary load failure.
TEST_F(EncipheredConfigTest, NoKeyReadsEncipheredFilesAsPlainText) {
  encipherInPlace("Brennic.ini");
  CConfigFile config(base().c_str());
  std::string err;
  EXPECT_EQ(-1, config.init("Brennic.ini", err, "", false));
  EXPECT_EQ(nullptr, config.getCrypto());
}

TEST_F(EncipheredConfigTest, EncipheredMainFileWithoutUsableKeyGivesTheHintAlone) {
  // The hint is the whole reason: the enciphered bytes read as no XML, which is no news.
  const std::string path = base() + "Brennic.ini";
  struct Row {
    const char* key;
    std::string err;
  } rows[] = {
      {"", path + " is enciphered: start with --pass or --pass=-"},
      {"another",
       path + " is enciphered: the key given does not open the key file " + base() + "nsgio"},
  };
  // The main file is enciphered once and its bytes are read back, so each pass of the loop can
  // write them again.
  encipherInPlace("Brennic.ini");
  std::ostringstream read;
  read << std::ifstream(base() + "Brennic.ini", std::ios::binary).rdbuf();
  const std::string sealed = read.str();
  // Enciphered bytes are random: now and then some of them read as tags. A stand-in for such a
  // file (no plain text, yet tags in it) shows what the parser then makes of it.
  const std::string readsAsTags("\x01\x9c<a><b>\xfe</b></a>\x7f");
  // Each contents is tried with both keys: an empty key gives a hint to pass one, and a key that
  // does not open nsgio gives a hint naming the key file.
  for (const std::string& contents : {sealed, readsAsTags}) {
    write("Brennic.ini", contents);
    for (const Row& row : rows) {
      // The trace tells which contents a failure came from, since the rows alone cannot.
      SCOPED_TRACE(contents == sealed ? "enciphered" : "reads as tags");
      CConfigFile config(base().c_str());
      std::string err;
      // Anything the parser prints about the bytes is captured and dropped, so it neither shows in
      // the test output nor is checked.
      testing::internal::CaptureStdout();
      // Both contents fail with -1, and the message is the hint alone, whether the bytes read as
      // no XML or as a few tags.
      EXPECT_EQ(-1, config.init("Brennic.ini", err, row.key, false)) << row.key;
      testing::internal::GetCapturedStdout();
      EXPECT_EQ(row.err, err) << row.key;
    }
  }
}

// Each row spoils the key file in one way. The load still succeeds, with a cipher object, an empty
// key and the plain main file and masters, and the reason is printed on standard output rather
// than returned in err.
TEST_F(EncipheredConfigTest, UnusableKeyFileFallsBackToPlainText) {
  struct Row {
    const char* what;
    std::function<void()> arrange;
    std::string printed;
  } rows[] = {
      {"missing key file", [&] { remove("nsgio"); }, "Cannot open key file.\n"},
      {"other start-up key", [&] { writeKeyFile("06350398002", "another"); }, "Key error.\n"},
      {"damaged key file", [&] { write("nsgio", "not enciphered"); }, "Key error.\n"},
      {"three characters", [&] { writeKeyFile("002", "start-up"); }, "Key File format error.\n"},
      {"past the cipher's size",
       [&] { std::filesystem::resize_file(m_dir.file("nsgio"), 2147483648u); },
       "Key file is larger than 2147483647 bytes.\n"},
      {"no groups", [&] { writeKeyFile("065000", "start-up"); }, ""},
  };
  // Rows are not reset between each other: each arrange writes or removes nsgio itself, and the
  // size row enlarges the key file that the row before it wrote.
  for (Row& row : rows) {
    row.arrange();
    CConfigFile config(base().c_str());
    std::string err;
    testing::internal::CaptureStdout();
    // The start-up key is given, so the loader tries nsgio before falling back to plain text.
    int rc = config.init("Brennic.ini", err, "start-up", false);
    // The printed line is the only trace of the reason; "no groups" prints nothing yet still
    // leaves the key empty.
    EXPECT_EQ(row.printed, testing::internal::GetCapturedStdout()) << row.what;
    EXPECT_EQ(0, rc) << row.what << ": " << err;
    EXPECT_STREQ("", config.getKey()) << row.what;
    EXPECT_NE(nullptr, config.getCrypto()) << row.what;
    // Three symbols show the masters were read as plain text.
    EXPECT_EQ(3u, config.m_vecDealSymbol.size()) << row.what;
  }
}

// Each row writes a key file with the given plain text and checks, byte for byte, the key the
// loader derives from it.
TEST_F(EncipheredConfigTest, KeyFileForms) {
  struct Row {
    std::string plain;
    std::string key;
  } rows[] = {
      // Groups 06|3 50|3, tail 98, count 2: bytes 065 and 098.
      {"06350398002", "Ab"},
      // Length digits 2 and 1 use the pool 65 and 7 without a tail.
      {"652701002", std::string("A\x07")},
      // Count 3 with text for two groups: the third group starts at the count and takes it,
      // no tail is added, and 06060 (5 digits) gives the byte 6060 % 256.
      {"065066003", "\xAC"},
      // A last length digit asking for more than the pool holds stops there.
      {"0635039002", "A"},
  };
  for (const Row& row : rows) {
    // Every row seals its key file with the start-up key given to init below, so only the plain
    // text differs.
    writeKeyFile(row.plain, "start-up");
    CConfigFile config(base().c_str());
    std::string key;
    // missing.ini does not exist, so init fails, yet the key has already been derived from nsgio;
    // the error text lands in key and is not checked.
    config.init("missing.ini", key, "start-up", false);
    // The key is compared as a std::string, so bytes outside printable text compare exactly.
    EXPECT_EQ(row.key, std::string(config.getKey())) << row.plain;
  }
}

// This fixture installs no library link, so a start-up key makes the load fail with the library's
// name.
TEST_F(ConfigFileTest, CipherLibraryThatCannotBeLoadedFailsWithMessage) {
  // No lib/libSamvet.so below this base, and none on the loader's path.
  CConfigFile config(base().c_str());
  std::string err;
  EXPECT_EQ(-1, config.init("Brennic.ini", err, "start-up", false));
  EXPECT_EQ("Cannot load the cipher library [libSamvet.so].", err);
}

// ---------------------------------------------------------------------------------------------
// Getters

const char kFullSections[] =
    "<tradetool api=\"order2virtual\" broker=\"brk\">"
    "<login><id>user1</id><pwd>pw1</pwd><host>h.example</host><port>443</port>"
    "<sessionid>s1</sessionid><pin>9</pin><mode>Real</mode>"
    "<settings><order>o1</order><mktdata>k1</mktdata></settings></login>"
    "<plugin diffperiodinterval=\"3\"><p load=\"1\">libRestBroker.so</p></plugin>"
    "<account><id>acc1</id></account>"
    "<option><tick>2</tick><ping>7</ping><marketopen><wday>1</wday><time>20:00:00</time></marketopen>"
    "<marketclose><wday>4</wday><time>22:00:00</time></marketclose>"
    "<pricebar><count>100</count><source>m</source></pricebar>"
    "<orderinfo><filename>orders.txt</filename></orderinfo></option>"
    "<order2go><ostrel type=\"t1\"><address>a1</address><port>81</port><listensize>5</listensize>"
    "</ostrel></order2go>"
    "<order2virtual><id>v1</id></order2virtual>"
    "<order2back><id>b1</id><startdate>2024/01/01</startdate><enddate>2024/02/01</enddate>"
    "<ticketno>77</ticketno><tick>H1</tick></order2back>"
    "</tradetool>"
    "<dbserver type=\"maria\"><host>127.0.0.1</host><db>fx</db><user>u</user>"
    "<password>secret</password></dbserver>"
    "<tf dev=\"gpu\"><serving run=\"1\"><server>srv</server><port>8500</port></serving>"
    "<graph><model>m</model></graph></tf>"
    "<email config=\"mail.rc\" run=\"1\"><tick>30</tick><to>t@x</to><cc>c@x</cc><bcc>b@x</bcc>"
    "<pop isimpl=\"1\"/>"
    "<smtp isimpl=\"0\" verbose=\"1\" begintime=\"08:00:00\" endtime=\"18:00:00\">"
    "<opentrade>0</opentrade><closetrade>0</closetrade><ssl>1</ssl><server>mx</server>"
    "<port>587</port><userid>mu</userid><password>mp</password><cainfo>ca.pem</cainfo></smtp>"
    "<name>desk</name><address>d@x</address></email>"
    "<script path=\"js/\" type=\"ts\"><s path=\"a.ts\"/></script>"
    "<crawl run=\"1\"><tick>60</tick></crawl>"
    "<logger><level>debug</level><path>logs/</path><name>q</name><period>hourly</period>"
    "<printconsole>1</printconsole></logger>"
    "<dat><path>data/</path><extension>.bar</extension><startdate>2020/01/01</startdate>"
    "<enddate>2021/01/01</enddate><pricebar maxnumber=\"500\"/></dat>";

// Every getter is read from a full main file, from one with no sections and from an object never
// loaded; the last two must give the same default.
TEST_F(ConfigFileTest, GettersWithAndWithoutTheirElements) {
  ConfigLoader full(*this, kFullSections);
  ASSERT_EQ(0, full.rc()) << full.err();
  ConfigLoader bare(*this, "");
  ASSERT_EQ(0, bare.rc()) << bare.err();
  // Never passed to init; its module path is used only by getTmpAbsolutePath below.
  CConfigFile unloaded("/opt/x/");

  // Each getter is wrapped to return text, so string, number and flag getters share one table.
  typedef std::function<std::string(CConfigFile&)> Getter;
  // Numeric getters are turned into decimal text for the comparison.
  auto num = [](long v) { return std::to_string(v); };
  struct Row {
    const char* key;
    Getter get;
    std::string whenSet;
    std::string byDefault;
  } rows[] = {
      {"tradetool [broker]", [](CConfigFile& c) { return c.getTradeToolBroker(); }, "brk", ""},
      {"tradetool [api]", [](CConfigFile& c) { return c.getTradeToolApi(); }, "order2virtual", ""},
      {"login/id", [](CConfigFile& c) { return c.getLoginID(); }, "user1", ""},
      {"login/pwd", [](CConfigFile& c) { return c.getLoginPwd(); }, "pw1", ""},
      {"login/host", [](CConfigFile& c) { return c.getLoginHost(); }, "h.example", ""},
      {"login/port", [](CConfigFile& c) { return c.getLoginPort(); }, "443", ""},
      {"login/sessionid", [](CConfigFile& c) { return c.getLoginSessID(); }, "s1", ""},
      {"login/pin", [](CConfigFile& c) { return c.getLoginPin(); }, "9", ""},
      {"login/mode", [](CConfigFile& c) { return c.getLoginMode(); }, "Real", "Demo"},
      {"login/settings/order", [](CConfigFile& c) { return c.getLoginOrderSettings(); }, "o1", ""},
      {"login/settings/mktdata", [](CConfigFile& c) { return c.getLoginMktdataSettings(); }, "k1", ""},
      {"tradetool/plugin",
       [](CConfigFile& c) { return c.getPluginTag() ? c.getPluginTag()->getTagAttr("diffperiodinterval", "") : "null"; },
       "3", "null"},
      {"account/id", [](CConfigFile& c) { return c.getAccountId(); }, "acc1", ""},
      {"option/tick", [](CConfigFile& c) { return c.getOptionTick(); }, "2", ""},
      {"option/ping", [&](CConfigFile& c) { return num(c.getOptionPing()); }, "7", "1"},
      {"marketopen/wday", [&](CConfigFile& c) { return num(c.getOptionMarketOpenWday()); }, "1", "0"},
      {"marketopen/time", [](CConfigFile& c) { return c.getOptionMarketOpenTimeS(); }, "20:00:00", "19:00:00"},
      {"marketclose/wday", [&](CConfigFile& c) { return num(c.getOptionMarketCloseWday()); }, "4", "5"},
      {"marketclose/time", [](CConfigFile& c) { return c.getOrder2GoMarketCloseTimeS(); }, "22:00:00", "21:01:00"},
      {"pricebar/count", [&](CConfigFile& c) { return num(c.getOptionPriceBarCount()); }, "100", "540"},
      {"pricebar/source", [](CConfigFile& c) { return c.getOptionPriceBarSource(); }, "m", "h"},
      {"orderinfo/filename", [](CConfigFile& c) { return c.getOptionOrderInfoFileName(); }, "orders.txt", ""},
      {"ostrel [type]", [](CConfigFile& c) { return c.getOstrelType(); }, "t1", ""},
      {"ostrel/address", [](CConfigFile& c) { return c.getOstrelAddress(); }, "a1", ""},
      {"ostrel/port", [&](CConfigFile& c) { return num(c.getOstrelPort()); }, "81", "0"},
      {"ostrel/listensize", [&](CConfigFile& c) { return num(c.getOstrelListenSize()); }, "5", "0"},
      {"order2virtual/id", [](CConfigFile& c) { return c.getOrder2DemoId(); }, "v1", ""},
      {"order2back/id", [](CConfigFile& c) { return c.getOrder2BackId(); }, "b1", ""},
      {"order2back/startdate", [](CConfigFile& c) { return c.getOrder2BackStartDate(); }, "2024/01/01", ""},
      {"order2back/enddate", [](CConfigFile& c) { return c.getOrder2BackEndDate(); }, "2024/02/01", ""},
      {"order2back/ticketno", [&](CConfigFile& c) { return num(c.getOrder2BackTicketNo()); }, "77", "0"},
      {"order2back/tick", [](CConfigFile& c) { return c.getOrder2BackTick(); }, "H1", "m1"},
      {"dbserver [type]", [](CConfigFile& c) { return c.getDbType(); }, "maria", "mysql"},
      {"dbserver/host", [](CConfigFile& c) { return c.getDbServerHost(); }, "127.0.0.1", ""},
      {"dbserver/db", [](CConfigFile& c) { return c.getDbServerDb(); }, "fx", ""},
      {"dbserver/user", [](CConfigFile& c) { return c.getDbServerUser(); }, "u", ""},
      {"dbserver/password", [](CConfigFile& c) { return c.getDbServerPassword(); }, "secret", ""},
      {"tf", [](CConfigFile& c) { return std::string(c.hasTfTag() ? "yes" : "no"); }, "yes", "no"},
      {"tf [dev]", [](CConfigFile& c) { return c.getTfDev(); }, "gpu", ""},
      {"tf/serving [run]", [](CConfigFile& c) { return c.getTfServingIsRun(); }, "1", "0"},
      {"tf/serving/server", [](CConfigFile& c) { return c.getTfServingServer(); }, "srv", ""},
      {"tf/serving/port", [](CConfigFile& c) { return c.getTfServingPort(); }, "8500", ""},
      {"tf/graph", [](CConfigFile& c) { return c.getTfGraphTag() ? c.getTfGraphTag()->m_sName : "null"; },
       "graph", "null"},
      {"email [config]", [](CConfigFile& c) { return c.getEmailConfig(); }, "mail.rc", ""},
      {"email [run]", [](CConfigFile& c) { return c.getEmailIsRun(); }, "1", "0"},
      {"email/tick", [](CConfigFile& c) { return c.getEmailTick(); }, "30", "10"},
      {"email/to", [](CConfigFile& c) { return c.getEmailTo(); }, "t@x", ""},
      {"email/cc", [](CConfigFile& c) { return c.getEmailCc(); }, "c@x", ""},
      {"email/bcc", [](CConfigFile& c) { return c.getEmailBcc(); }, "b@x", ""},
      {"email/pop [isimpl]", [](CConfigFile& c) { return c.getEmailPopIsImpl(); }, "1", "0"},
      {"email/smtp [isimpl]", [](CConfigFile& c) { return c.getEmailSmtpIsImpl(); }, "0", "1"},
      {"email/smtp [verbose]", [](CConfigFile& c) { return std::string(c.getEmailSmtpVerbose() ? "1" : "0"); },
       "1", "0"},
      {"smtp/opentrade", [](CConfigFile& c) { return c.getEmailSmtpOpenTrade(); }, "0", "1"},
      {"smtp/closetrade", [](CConfigFile& c) { return c.getEmailSmtpCloseTrade(); }, "0", "1"},
      {"email/name", [](CConfigFile& c) { return c.getEmailName(); }, "desk", "brennic"},
      {"email/address", [](CConfigFile& c) { return c.getEmailAddress(); }, "d@x", ""},
      // Without email/domain the address gives the domain of the Message-ID.
      {"email/domain", [](CConfigFile& c) { return c.getEmailDomain(); }, "x", "localhost"},
      {"smtp/ssl", [&](CConfigFile& c) { return num(c.getEmailSmtpSsl()); }, "1", "0"},
      {"smtp/server", [](CConfigFile& c) { return c.getEmailSmtpServer(); }, "mx", ""},
      {"smtp/port", [](CConfigFile& c) { return c.getEmailSmtpPort(); }, "587", "25"},
      {"smtp/userid", [](CConfigFile& c) { return c.getEmailSmtpUserID(); }, "mu", ""},
      {"smtp/password", [](CConfigFile& c) { return c.getEmailSmtpPassword(); }, "mp", ""},
      {"smtp/cainfo", [](CConfigFile& c) { return c.getEmailSmtpCaInfo(); }, "ca.pem", ""},
      {"script [path]", [](CConfigFile& c) { return c.getScriptPath(); }, "js/", ""},
      {"script [type]", [](CConfigFile& c) { return c.getScriptType(); }, "ts", "js"},
      {"script", [](CConfigFile& c) { return c.getScriptTags() ? c.getScriptTags()->m_sName : "null"; },
       "script", "null"},
      {"crawl [run]", [](CConfigFile& c) { return c.getCrawlIsRun(); }, "1", "0"},
      {"crawl/tick", [](CConfigFile& c) { return c.getCrawlTick(); }, "60", "600"},
      {"logger/level", [](CConfigFile& c) { return c.getLogLevel(); }, "debug", "warn"},
      {"logger/path", [](CConfigFile& c) { return c.getLogPath(); }, "logs/", ""},
      {"logger/name", [](CConfigFile& c) { return c.getLogName(); }, "q", ""},
      {"logger/period", [](CConfigFile& c) { return c.getLogPeriod(); }, "hourly", "daily"},
      {"logger/printconsole", [](CConfigFile& c) { return std::string(c.getLogPrintConsole() ? "1" : "0"); },
       "1", "0"},
      {"dat/extension", [](CConfigFile& c) { return c.getDatExt(); }, ".bar", ".dat"},
      {"dat/startdate", [](CConfigFile& c) { return c.getDatStartDate(); }, "2020/01/01", ""},
      {"dat/enddate", [](CConfigFile& c) { return c.getDatEndDate(); }, "2021/01/01", ""},
      {"dat/pricebar [maxnumber]", [&](CConfigFile& c) { return num(c.getDatPriceBarMaxNumber()); }, "500", "240"},
      {"tmp", [](CConfigFile& c) { return c.getTmpPath(); }, "./tmp/", "./tmp/"},
  };
  // The default must hold both when the element is missing and before any init, so each getter has
  // to cope with no loaded page.
  for (const Row& row : rows) {
    EXPECT_EQ(row.whenSet, row.get(*full)) << row.key;
    EXPECT_EQ(row.byDefault, row.get(*bare)) << row.key;
    EXPECT_EQ(row.byDefault, row.get(unloaded)) << row.key << " before init";
  }

  // Paths joined to the module path.
  EXPECT_EQ(base() + "data/", full->getDatPath());
  EXPECT_EQ(base(), bare->getDatPath());
  EXPECT_EQ(base() + "mail.rc", full->getEmailRcpath());
  EXPECT_EQ(base(), bare->getEmailRcpath());
  // "./tmp/" joined to "/opt/x/" gives "/opt/x/tmp/": the leading "./" is dropped.
  EXPECT_EQ("/opt/x/tmp/", unloaded.getTmpAbsolutePath());
  // The bare main file's isdecrypt is "false", so deciphering of masters is off.
  EXPECT_FALSE(bare->getMstIsDecrypt());
}

// Numbers are read from their leading digits, so "12abc" gives 12 and "abc" gives 0, while empty
// text gives the getter's default: ping 1, close weekday 5. Some getters add a range rule: a
// script timeout of 0 stays 0 but an empty or negative one gives 60, and a heap of 4 is raised to
// 16 while 0 or less gives 512.
TEST_F(ConfigFileTest, NumberAndAttributeConversions) {
  struct Row {
    const char* sections;
    std::function<long(CConfigFile&)> get;
    long expected;
  } rows[] = {
      {"<tradetool><option><ping>0</ping></option></tradetool>", [](CConfigFile& c) { return c.getOptionPing(); }, 0},
      {"<tradetool><option><ping>abc</ping></option></tradetool>", [](CConfigFile& c) { return c.getOptionPing(); }, 0},
      {"<tradetool><option><ping>12abc</ping></option></tradetool>", [](CConfigFile& c) { return c.getOptionPing(); }, 12},
      {"<tradetool><option><ping></ping></option></tradetool>", [](CConfigFile& c) { return c.getOptionPing(); }, 1},
      {"<tradetool><option><marketclose><wday></wday></marketclose></option></tradetool>",
       [](CConfigFile& c) { return static_cast<long>(c.getOptionMarketCloseWday()); }, 5},
      {"<tradetool><option><marketclose><wday>0</wday></marketclose></option></tradetool>",
       [](CConfigFile& c) { return static_cast<long>(c.getOptionMarketCloseWday()); }, 0},
      {"<dat><pricebar /></dat>", [](CConfigFile& c) { return static_cast<long>(c.getDatPriceBarMaxNumber()); }, 0},
      {"<dat><path>d/</path></dat>", [](CConfigFile& c) { return static_cast<long>(c.getDatPriceBarMaxNumber()); }, 240},
      // An attribute present but empty gives the empty text, not the default.
      {"<script type=\"\"/>", [](CConfigFile& c) { return static_cast<long>(c.getScriptType().size()); }, 0},
      {"<script timeout=\"5\"/>", [](CConfigFile& c) { return c.getScriptTimeout(); }, 5},
      {"<script timeout=\"0\"/>", [](CConfigFile& c) { return c.getScriptTimeout(); }, 0},
      {"<script timeout=\"\"/>", [](CConfigFile& c) { return c.getScriptTimeout(); }, 60},
      {"<script timeout=\"-3\"/>", [](CConfigFile& c) { return c.getScriptTimeout(); }, 60},
      {"<script/>", [](CConfigFile& c) { return c.getScriptTimeout(); }, 60},
      {"<script heap=\"64\"/>", [](CConfigFile& c) { return c.getScriptHeap(); }, 64},
      {"<script heap=\"4\"/>", [](CConfigFile& c) { return c.getScriptHeap(); }, 16},
      {"<script heap=\"0\"/>", [](CConfigFile& c) { return c.getScriptHeap(); }, 512},
      {"<script heap=\"-8\"/>", [](CConfigFile& c) { return c.getScriptHeap(); }, 512},
      {"<script/>", [](CConfigFile& c) { return c.getScriptHeap(); }, 512},
  };
  // Each row loads its own main file. A pricebar element with no maxnumber attribute gives 0,
  // while a dat element without pricebar gives the default 240.
  for (const Row& row : rows) {
    ConfigLoader config(*this, row.sections);
    ASSERT_EQ(0, config.rc()) << row.sections << ": " << config.err();
    EXPECT_EQ(row.expected, row.get(*config)) << row.sections;
  }

  // The decipher flag of the masters is exactly "true".
  const char* flags[][2] = {{"true", "1"}, {"TRUE", "0"}, {"1", "0"}, {"", "0"}};
  // Only lower-case "true" turns deciphering on; "TRUE", "1" and empty text leave it off, and
  // every load succeeds because the masters are plain.
  for (const auto& flag : flags) {
    write("Brennic.ini", mainFile("", flag[0]));
    CConfigFile config(base().c_str());
    std::string err;
    ASSERT_EQ(0, config.init("Brennic.ini", err, "", false)) << err;
    EXPECT_EQ(flag[1][0] == '1', config.getMstIsDecrypt()) << flag[0];
  }
}

// ---------------------------------------------------------------------------------------------
// Times

class ConfigTimeTest : public ConfigFileTest {
 protected:
  // Loads the time periods once, before any test of this suite runs; the bar start tests below
  // read bar lengths by period name.
  static void SetUpTestSuite() { CBarPeriod::loadTimePeriod(); }
};

// Tokyo is nine hours ahead of UTC, and the main file has no option element, so the defaults
// apply: open at 19:00:00 on weekday 0, close at 21:01:00 on weekday 5.
TEST_F(ConfigTimeTest, MarketOpenAndCloseTimes) {
  ScopedTz tz("Asia/Tokyo");
  ConfigLoader config(*this, "");
  ASSERT_EQ(0, config.rc());
  // Tuesday 5 March 2024, 10:00 UTC (19:00 in Tokyo).
  long base = utcTime(2024, 3, 5, 10, 0);
  // With UTC the default 19:00 is read as UTC on the same day as base.
  EXPECT_EQ(utcTime(2024, 3, 5, 19, 0), config->getOptioinMarketOpenTime(base, CDate::UTC).getTime());
  // With LOCAL it is 19:00 in Tokyo, which is 10:00 UTC.
  EXPECT_EQ(utcTime(2024, 3, 5, 10, 0), config->getOptioinMarketOpenTime(base, CDate::LOCAL).getTime());
  // The weekday form moves to weekday 0, the Sunday before the Tuesday of base.
  EXPECT_EQ(utcTime(2024, 3, 3, 19, 0), config->getOptionMarketOpenWdayTime(base, CDate::UTC).getTime());
  EXPECT_EQ(utcTime(2024, 3, 5, 21, 1), config->getOrder2GoMarketCloseTime(base, CDate::UTC).getTime());
  // Close weekday 5 is the Friday after; read as Tokyo time, 21:01 there is 12:01 UTC.
  EXPECT_EQ(utcTime(2024, 3, 8, 21, 1), config->getOrder2GoMarketCloseWdayTime(base, CDate::UTC).getTime());
  EXPECT_EQ(utcTime(2024, 3, 8, 12, 1), config->getOrder2GoMarketCloseWdayTime(base, CDate::LOCAL).getTime());
}

// The clock is fixed at Tuesday 10:30 UTC, and the begin and end times are placed on that day.
TEST_F(ConfigTimeTest, SendingWindowToday) {
  ScopedTz tz("Asia/Tokyo");
  FixedClock clock(0);
  clock.setSeconds(utcTime(2024, 3, 5, 10, 30));
  ConfigLoader set(*this, "<email><smtp begintime=\"08:15:00\" endtime=\"18:00:00\"/></email>");
  ASSERT_EQ(0, set.rc());
  // begintime read as UTC stays 08:15.
  EXPECT_EQ(utcTime(2024, 3, 5, 8, 15), set->getEmailSmtpBeginTime(CDate::UTC).getTime());
  // endtime 18:00 read as Tokyo time is 09:00 UTC.
  EXPECT_EQ(utcTime(2024, 3, 5, 9, 0), set->getEmailSmtpEndTime(CDate::LOCAL).getTime());

  // Without the attributes the window is the whole day, 00:00:00 to 23:59:59.
  ConfigLoader defaults(*this, "<email><smtp /></email>");
  EXPECT_EQ(utcTime(2024, 3, 5, 0, 0), defaults->getEmailSmtpBeginTime(CDate::UTC).getTime());
  EXPECT_EQ(utcTime(2024, 3, 5, 23, 59) + 59, defaults->getEmailSmtpEndTime(CDate::UTC).getTime());

  // Without the element the empty text converts to now.
  ConfigLoader none(*this, "");
  EXPECT_EQ(utcTime(2024, 3, 5, 10, 30), none->getEmailSmtpBeginTime(CDate::UTC).getTime());
}

// The Berlin zone is set, yet every expectation of the UTC form is stated in UTC.
TEST_F(ConfigTimeTest, BarStartsSkipTheWeekend) {
  ScopedTz tz("Europe/Berlin");
  ConfigLoader config(*this, "");
  ASSERT_EQ(0, config.rc());
  // Monday 11 March 2024 01:00 UTC; Saturday the 9th; Friday the 8th.
  long monday = utcTime(2024, 3, 11, 1, 0);
  // A row is a period, a start time, a count and the expected start. From Monday 01:00 three H1
  // bars back is Sunday 22:00 and six is Sunday 19:00; the seventh lands on Friday 21:00, the
  // hours between being skipped. From Saturday noon one bar back is that same Friday 21:00. A
  // count of 0 or less gives the time unchanged, and a period name not loaded, including "h1" in
  // the wrong case, gives -1.
  struct Row {
    const char* period;
    long time;
    int count;
    time_t expected;
  } rows[] = {
      {"H1", monday, 3, utcTime(2024, 3, 10, 22, 0)},
      {"H1", monday, 6, utcTime(2024, 3, 10, 19, 0)},
      {"H1", monday, 7, utcTime(2024, 3, 8, 21, 0)},
      {"H1", utcTime(2024, 3, 9, 12, 0), 1, utcTime(2024, 3, 8, 21, 0)},
      {"m1", utcTime(2024, 3, 6, 12, 0), 5, utcTime(2024, 3, 6, 11, 55)},
      {"H1", monday, 0, monday},
      {"H1", monday, -1, monday},
      // An unknown period has no bar length: -1 instead of walking by -1 second.
      {"h1", monday, 3, -1},
      {"X", monday, 1, -1},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(row.expected, config->getPriceBarStartUTCTime(row.period, row.time, row.count))
        << row.period << " " << row.count;
  }
  // The local-time form also gives -1 for an unknown period.
  EXPECT_EQ(-1, config->getPriceBarStartTime("zz", monday, 2));
}

TEST_F(ConfigTimeTest, LocalBarStartsSkipSunday) {
  ScopedTz tz("Asia/Tokyo");
  ConfigLoader config(*this, "");
  ASSERT_EQ(0, config.rc());
  // Monday 11 March 2024 01:00 in Tokyo is Sunday 16:00 UTC. Locally Monday 00:00 counts,
  // every Sunday hour is skipped, Saturday 23:00 is the next bar.
  long monday = utcTime(2024, 3, 10, 16, 0);
  // Both expectations are given in UTC, nine hours behind Tokyo.
  EXPECT_EQ(utcTime(2024, 3, 10, 15, 0), config->getPriceBarStartTime("H1", monday, 1));
  EXPECT_EQ(utcTime(2024, 3, 9, 14, 0), config->getPriceBarStartTime("H1", monday, 2));
}

// ---------------------------------------------------------------------------------------------
// Shared memory, bar source and api classes

TEST_F(ConfigFileTest, SharedMemorySwitchesAndBarSource) {
  struct Row {
    const char* sections;
    bool offerWritable;
    bool pricebarReadable;
    std::string shmSource;
    std::string barSource;
  } rows[] = {
      {"<tradetool api=\"order2plugin\"/>", false, false, "", "h"},
      {"<tradetool api=\"order2virtual\"/>", false, false, "", "s"},
      {"<tradetool api=\"order2plugin\"><option><shm><b open=\"on\" readonly=\"true\">offer</b>"
       "</shm></option></tradetool>",
       false, false, "", "h"},
      {"<tradetool><option><shm><b open=\"off\" shared=\"write\">offer</b></shm></option></tradetool>",
       true, false, "", "h"},
      {"<tradetool><option><shm><b open=\"on\" readonly=\"false\">offer</b></shm></option></tradetool>",
       true, false, "", "h"},
      {"<tradetool><option><shm><b open=\"on\" readonly=\"true\" source=\"fx1\">pricebar</b>"
       "</shm></option></tradetool>",
       false, true, "fx1", "s"},
      {"<tradetool><option><shm><b shared=\"read\">pricebar</b></shm></option></tradetool>", false, true,
       "", "s"},
      {"<tradetool><option><pricebar><source>x</source></pricebar><shm><b shared=\"read\">pricebar</b>"
       "</shm></option></tradetool>",
       false, true, "", "x"},
  };
  for (const Row& row : rows) {
    ConfigLoader config(*this, row.sections);
    // Every one of these forms loads; only the switches differ.
    ASSERT_EQ(0, config.rc()) << config.err();
    EXPECT_EQ(row.offerWritable, config->shmOfferIsWritable()) << row.sections;
    EXPECT_EQ(row.pricebarReadable, config->shmPricebarIsReadable()) << row.sections;
    EXPECT_EQ(row.shmSource, config->getShmPricebarSource()) << row.sections;
    EXPECT_EQ(row.barSource, config->getOptionPriceBarSource()) << row.sections;
  }
}

// Every block kind, attribute and value the manual lists loads; anything else fails the load
// with a message that names the element's fault and the accepted forms.
TEST_F(ConfigFileTest, SharedMemoryElementsOutsideTheAcceptedFormsFailTheLoad) {
  // Rows pair shm children with the text the error message must contain; an empty fault means the
  // children load.
  struct Row {
    const char* elements;
    const char* fault;  // empty: the file loads
  } rows[] = {
      {"<b open=\"on\">account</b><b open=\"off\" shared=\"read\">trade</b>"
       "<b open=\"on\" readonly=\"true\" source=\"fx1\">pricebar</b>"
       "<b readonly=\"false\" shared=\"write\" name=\"offer.a\">offer</b>",
       ""},
      {"<b source=\"fx1\">pricebar</b><b>offer</b>", ""},
      {"<b shared=\"raed\">offer</b>", "shared=\"raed\" is not one of read, write"},
      {"<b open=\"yes\">trade</b>", "open=\"yes\" is not one of on, off"},
      {"<b readonly=\"1\" open=\"on\">trade</b>", "readonly=\"1\" is not one of true, false"},
      {"<b sahred=\"read\">offer</b>", "sahred=\"read\" is not an attribute of a block"},
      {"<b shared=\"read\" name=\"x\">pricebar</b>", "name=\"x\" is for the offer block alone"},
      {"<b shared=\"read\" source=\"x\">offer</b>",
       "source=\"x\" is for the pricebar block alone"},
      {"<b shared=\"read\">offr</b>", "\"offr\" is not a block"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.elements);
    ConfigLoader config(*this, std::string("<tradetool api=\"order2plugin\"><option><shm>") +
                                   row.elements + "</shm></option></tradetool>");
    if (row.fault[0] == '\0') {
      EXPECT_EQ(0, config.rc()) << config.err();
      continue;
    }
    EXPECT_EQ(-1, config.rc());
    // The message names the particular fault and also carries the common explanation of the
    // accepted forms, checked next.
    EXPECT_NE(std::string::npos, config.err().find(row.fault)) << config.err();
    EXPECT_NE(std::string::npos, config.err().find("A shm child names a block")) << config.err();
  }
}

// The check reads the shm element as the program does: every form the reader would take
// otherwise than written, and every element or text below shm that would set an option
// without opening a block, fails the load naming the child; the forms listed as accepted load,
// and the getters then see the very children the publisher opens.
TEST_F(ConfigFileTest, SharedMemoryElementIsCheckedAsTheProgramReadsIt) {
  // The two switches are checked only for rows that load.
  struct Row {
    const char* elements;
    const char* fault;  // empty: the file loads
    bool offerWritable;
    bool pricebarReadable;
  } rows[] = {
      {"<b\tshared=\"write\" name=\"x\">offer</b>", "a tab or a line end stands between", false, false},
      {"<b shared=\"write\"\nname=\"x\">offer</b>", "a tab or a line end stands between", false, false},
      {"<b shared=\"write\"\r\n name=\"x\">offer</b>", "<b shared=\"write\"\\r\\n name=\"x\">offer</b>", false, false},
      {"<b open>offer</b>", "the attribute open has no value", false, false},
      {"<b open shared=\"read\">pricebar</b>", "the attribute open has no value", false, false},
      {"<b open=\"on\" open=\"off\">offer</b>", "the attribute open is given twice", false, false},
      {"<b shared=\"write\">offer</b><b shared=\"read\" name=\"y\">offer</b>",
       "a second offer child, where one per block kind is read", false, false},
      {"<b shared=\"write\">offer<b shared=\"read\">pricebar</b></b>",
       "it holds another element (b)", false, false},
      {"<b shared=\"write\">offer<!-- pricebar --></b>", "it holds a comment", false, false},
      {"<comment shared=\"read\">pricebar</comment>",
       "a block is named by a b element, not by comment", false, false},
      {"<pricebar shared=\"read\">pricebar</pricebar>",
       "a block is named by a b element, not by pricebar", false, false},
      {"pricebar<b shared=\"write\">offer</b>",
       "the text \"pricebar\" stands in the shm element itself", false, false},
      {"<b shared=\"write\">offer</b> pricebar",
       "the text \"pricebar\" stands in the shm element itself", false, false},
      // Accepted: comments anywhere between children, blanks around "=", an unquoted value.
      {"<!-- pricebar --><b shared=\"read\">pricebar</b><!-- offer -->", "", false, true},
      {"<b shared = \"write\"  name=\"o.x\" >offer</b>", "", true, false},
      {"<b shared=write>offer</b><b open=\"on\" readonly=\"true\">pricebar</b>", "", true, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.elements);
    ConfigLoader config(*this, std::string("<tradetool api=\"order2plugin\"><option><shm>") +
                                   row.elements + "</shm></option></tradetool>");
    // For accepted rows the switches must match what the children say.
    if (row.fault[0] == '\0') {
      ASSERT_EQ(0, config.rc()) << config.err();
      EXPECT_EQ(row.offerWritable, config->shmOfferIsWritable());
      EXPECT_EQ(row.pricebarReadable, config->shmPricebarIsReadable());
      // A readable pricebar block turns the bar source from "h" to "s".
      EXPECT_EQ(row.pricebarReadable ? "s" : "h", config->getOptionPriceBarSource());
      continue;
    }
    EXPECT_EQ(-1, config.rc());
    // Every rejection message begins with the element's path in brackets.
    EXPECT_EQ(0u, config.err().find("[tradetool/option/shm] ")) << config.err();
    // The "\r\n" row shows that the quoted child is echoed with its control characters written as
    // escapes.
    EXPECT_NE(std::string::npos, config.err().find(row.fault)) << config.err();
    EXPECT_NE(std::string::npos, config.err().find("A shm child names a block")) << config.err();
  }
}

// A name the system cannot make a segment and a semaphore of fails the load, naming the child
// and the name: the offer block's own name, and the names made from the account id.
TEST_F(ConfigFileTest, BlockNamesThatCannotNameABlockFailTheLoad) {
  // 251 characters is the longest offer name that loads; one more fails.
  const std::string longest(251, 'n');
  // A row is an account id, the shm children and the fault text. An account id holding "/" fails
  // the account and trade blocks, whose names are made from the block kind, a dot and the id. The
  // offer named "/x" in the last row has neither open nor shared, so it is not opened and its name
  // is not checked.
  struct Row {
    std::string account;
    std::string elements;
    const char* fault;  // empty: the file loads
  } rows[] = {
      {"a", "<b shared=\"read\" name=\"../x\">offer</b>", "it holds \"/\""},
      {"a", "<b shared=\"read\" name=\"/x\">offer</b>", "it holds \"/\""},
      {"a", "<b shared=\"write\" name=\"a..b\">offer</b>", "it holds \"..\""},
      {"a", "<b shared=\"write\" name=\"a\tb\">offer</b>", "it holds a control character"},
      {"a", "<b shared=\"write\" name=\"" + longest + "x\">offer</b>",
       "it is 252 characters long, more than 251"},
      {"a", "<b shared=\"write\" name=\"" + longest + "\">offer</b>", ""},
      {"a/b", "<b open=\"on\">account</b>", "the block name \"account.a/b\""},
      {"a/b", "<b open=\"on\">trade</b>", "the block name \"trade.a/b\""},
      // A block that is not opened is never named.
      {"a/b", "<b open=\"off\">trade</b><b name=\"/x\">offer</b>", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.elements);
    ConfigLoader config(*this, "<tradetool api=\"order2plugin\"><account><id>" + row.account +
                                   "</id></account><option><shm>" + row.elements +
                                   "</shm></option></tradetool>");
    if (row.fault[0] == '\0') {
      EXPECT_EQ(0, config.rc()) << config.err();
      continue;
    }
    EXPECT_EQ(-1, config.rc());
    // The message quotes the child from its opening "<b ".
    EXPECT_EQ(0u, config.err().find("[tradetool/option/shm] <b ")) << config.err();
    EXPECT_NE(std::string::npos, config.err().find("cannot name a shared-memory block"))
        << config.err();
    EXPECT_NE(std::string::npos, config.err().find(row.fault)) << config.err();
  }
}

// Api classes are checked on an object never loaded, with the api passed in. Names match exactly,
// so "Order2Plugin" and empty text belong to no class. Only order2tws answers true to hisDataOnBwd
// and only order2plugin to isPlugin; order2virtual is a trade api but not a broker api, and
// order2back is neither.
TEST_F(ConfigFileTest, TradeApiClasses) {
  CConfigFile config("/opt/x/");
  struct Row {
    const char* api;
    bool trade;
    bool broker;
    bool backward;
    bool plugin;
  } rows[] = {
      {"order2plugin", true, true, false, true},   {"order2virtual", true, false, false, false},
      {"order2go", true, true, false, false},      {"order2go2", true, true, false, false},
      {"order2tws", true, true, true, false},      {"order2fix", true, true, false, false},
      {"order2rest", true, true, false, false},    {"order2back", false, false, false, false},
      {"", false, false, false, false},            {"Order2Plugin", false, false, false, false},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(row.trade, config.isTradeApi(row.api)) << row.api;
    EXPECT_EQ(row.broker, config.isBrokerApi(row.api)) << row.api;
    EXPECT_EQ(row.backward, config.hisDataOnBwd(row.api)) << row.api;
    EXPECT_EQ(row.plugin, config.isPlugin(row.api)) << row.api;
  }

  // The forms without an argument use the api of the loaded main file.
  ConfigLoader tws(*this, "<tradetool api=\"order2tws\"/>");
  EXPECT_TRUE(tws->isTradeApi());
  EXPECT_TRUE(tws->isBrokerApi());
  EXPECT_TRUE(tws->hisDataOnBwd());
  ConfigLoader back(*this, "<tradetool api=\"order2back\"/>");
  EXPECT_FALSE(back->isTradeApi());
  EXPECT_FALSE(back->isBrokerApi());
}

}  // namespace
