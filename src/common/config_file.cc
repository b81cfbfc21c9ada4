// Configuration: loading and deciphering of the main and master files, derived tables, getters.
#include "common/config_file.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <set>

#include "common/bar_period.h"
#include "common/ext_fun.h"
#include "common/page.h"
#include "common/share_memory.h"
#include "common/shm_element.h"
#include "common/shm_plan.h"
#include "common/tag.h"

namespace {

// Names the key file, which is read directly under the module path with no separator added. It is
// also the suffix of the key that opens that file.
const char kKeyFileName[] = "nsgio";

// Overwrites a secret with NUL bytes before it is dropped.
void wipe(std::string& s) {
  // explicit_bzero clears the bytes in place and is not removed as a dead store the way a plain
  // memset before clear can be; clear then empties the string.
  if (!s.empty()) explicit_bzero(&s[0], s.size());
  s.clear();
}

// The size of the file at path; -1 when it cannot be examined.
int64_t fileSize(const std::string& path) {
  struct stat st;
  // A missing file gives -1, which passes getXmlInfo's size check; the read that follows then
  // reports that the file cannot be opened.
  return stat(path.c_str(), &st) == 0 ? static_cast<int64_t>(st.st_size) : -1;
}

// A number text read with strtol; def only for an empty text.
long number(const std::string& text, long def) {
  // strtol stops at the first non-digit and gives 0 for text with no digits. So "12s" gives 12,
  // and "abc" gives 0, not def.
  return text.empty() ? def : strtol(text.c_str(), nullptr, 10);
}

// Pages that were never loaded stay null, so every getter built on this returns null for them.
CTag* pageRoot(CPage* page) { return page == nullptr ? nullptr : &page->m_tagRoot; }

bool isLocal(CDate::TimeKbn kind) { return kind == CDate::LOCAL; }

}  // namespace

// Only stores the module path; nothing is read until init. A null module path is stored as an
// empty string.
CConfigFile::CConfigFile(const char* modulePath)
    : m_pConfigPage(nullptr),
      m_pLanguagePage(nullptr),
      m_pCurrencyPage(nullptr),
      m_pInstrumentPage(nullptr),
      m_pCrawlUrlPage(nullptr),
      m_pRatePage(nullptr),
      m_pTaPage(nullptr),
      m_pImplParamPage(nullptr),
      m_pRestApiPage(nullptr),
      m_sModulePath(modulePath == nullptr ? "" : modulePath),
      m_pCrypto(nullptr) {}

// dropPages does not cover m_pRestApiPage, so it is deleted here as well.
CConfigFile::~CConfigFile() {
  dropPages();
  delete m_pRestApiPage;
  // The derived key is wiped before the cipher library is closed and its object deleted.
  wipe(m_sKey);
  if (m_pCrypto != nullptr) {
    m_pCrypto->closeCrypto();
    delete m_pCrypto;
  }
}

void CConfigFile::dropPages() {
  CPage** pages[] = {&m_pConfigPage, &m_pLanguagePage, &m_pCurrencyPage, &m_pInstrumentPage,
                     &m_pCrawlUrlPage, &m_pRatePage, &m_pTaPage, &m_pImplParamPage};
  // Each pointer is set to null after its delete, so a later call, or the destructor after a
  // failed load, deletes nothing twice.
  for (CPage** page : pages) {
    delete *page;
    *page = nullptr;
  }
}

// ---------------------------------------------------------------------------------------------
// Loading

int CConfigFile::init(const char* iniFile, std::string& err, const char* key, bool strict) {
  // Cleared so that only a file found enciphered during this load can produce the hint below.
  m_sUnreadCipher.clear();
  const int rc = load(iniFile, err, key, strict);
  if (rc < 0 && !m_sUnreadCipher.empty()) {
    std::string hint = m_sUnreadCipher + " is enciphered: ";
    // The hint depends on how far the key got. There may be no key at all. There may be a key that
    // yielded no derived key from the key file. Or a derived key may exist, in which case the main
    // file was deciphered and the unread file must be a master not marked for deciphering.
    if (key == nullptr || key[0] == '\0') {
      hint += "start with --pass or --pass=-";
    } else if (m_sKey.empty()) {
      hint += "the key given does not open the key file " + m_sModulePath + kKeyFileName;
    } else {
      hint += "mark enciphered masters with isdecrypt=\"true\" on the mst element";
    }
    // What the parser made of the enciphered main file (random bytes, now and then read as
    // tags) means nothing; an enciphered master read as no XML is not empty either.
    const bool unreadIsMain = m_sUnreadCipher == CExtFun::joinAbsolutePath(
                                                     m_sModulePath.c_str(), m_sIniFileName.c_str());
    // Matches getXmlInfo's message for a page with no top-level tag on that same file.
    const bool unreadIsEmpty = err == "[" + m_sUnreadCipher + "] file is empty.";
    // In all other cases the hint comes first and the other error is kept below it, for example a
    // master name missing from mst while another file looked enciphered.
    err = unreadIsMain || unreadIsEmpty ? hint : hint + "\n" + err;
  }
  return rc;
}

int CConfigFile::load(const char* iniFile, std::string& err, const char* key, bool strict) {
  // Every failing return below calls dropPages first, so the pages it covers are left null.
  m_sIniFileName = iniFile == nullptr ? "" : iniFile;
  // The cipher library is loaded only when a key is given. Without a key, m_pCrypto may stay null
  // and makeSKey leaves m_sKey untouched.
  if (key != nullptr && key[0] != '\0') {
    if (m_pCrypto == nullptr) m_pCrypto = new CCrypto();
    if (m_pCrypto->initCrypto(m_sModulePath.c_str()) != 0) {
      err = std::string("Cannot load the cipher library [") + CCrypto::kLibName + "].";
      return -1;
    }
  }
  // Must come after initCrypto, because makeSKey deciphers the key file through m_pCrypto.
  makeSKey(key, m_sKey);

  std::string path = CExtFun::joinAbsolutePath(m_sModulePath.c_str(), m_sIniFileName.c_str());
  // The main file is always passed decrypt=true, so it is deciphered whenever a derived key
  // exists. It is also the only page asked to keep its tokens.
  int rc = getXmlInfo(path, &m_pConfigPage, err, true, true);
  if (rc < 0) {
    dropPages();
    return rc;
  }
  // The element located here supplies the path attribute that every master file is read relative
  // to.
  CTag* mst = root()->getTagByNames("config", "mst", "");
  if (mst == nullptr) {
    err = "[mst] is not exist in INI file.";
    dropPages();
    return -1;
  }
  // A misspelt or misread shared-memory element would leave its block unopened without a word.
  err = shmFault(getShmTags(), *m_pConfigPage);
  if (!err.empty()) {
    dropPages();
    return -1;
  }
  std::string mstDir =
      CExtFun::joinAbsolutePath(m_sModulePath.c_str(), mst->getTagAttr("path", "").c_str());
  // A single flag covers all masters: either every master is deciphered or none is.
  bool decrypt = getMstIsDecrypt();

  // What an empty master name means: an error, an empty page, or no page (unless strict).
  enum Missing { kRequired, kEmptyPage, kNoPage };
  // Masters are read in table order. currency comes before instrument because
  // setDealInstrumentChs, which runs once instrument is loaded, reads the currency page.
  struct Master {
    const char* name;
    CPage** page;
    Missing missing;
  } masters[] = {
      {"language", &m_pLanguagePage, kEmptyPage}, {"currency", &m_pCurrencyPage, kEmptyPage},
      {"instrument", &m_pInstrumentPage, kRequired}, {"crawlurl", &m_pCrawlUrlPage, kNoPage},
      {"rate", &m_pRatePage, kRequired},            {"ta", &m_pTaPage, kRequired},
      {"implparam", &m_pImplParamPage, kRequired},  {"restapi", &m_pRestApiPage, kRequired},
  };
  // With strict set, a missing name is an error for every master, including crawlurl and the two
  // empty-page masters.
  for (const Master& master : masters) {
    std::string name = master.name;
    // restapi is read only for the order2rest api; for any other api its page stays null and a
    // missing name raises no error.
    if (name == "restapi" && getTradeToolApi() != "order2rest") continue;
    std::string value = root()->getValueByNames("mst", master.name, "");
    if (!value.empty()) {
      // The value is appended to mstDir as it stands, with no separator added between them.
      std::string masterPath = mstDir + value;
      rc = getXmlInfo(masterPath, master.page, err, decrypt);
      if (rc < 0) {
        dropPages();
        return rc;
      }
    } else if (master.missing == kRequired || strict) {
      err = "[mst," + name + "] is not exist in INI file.";
      dropPages();
      return -1;
    } else if (master.missing == kEmptyPage) {
      *master.page = new CPage();
    }

    // Each table is built right after its own page loads, so it reads the page just parsed. For
    // instrument, the currency page needed for the CHS names is already present.
    if (name == "instrument") {
      setDealInstruments();
      setDealInstrumentChs();
      setDealCurrency();
    } else if (name == "rate") {
      setDealPeriods();
    } else if (name == "implparam") {
      setImplParam();
    }
  }
  // A block name the system cannot make would leave the block unopened, or another made.
  for (const ShmBlockPlan& block : shmBlockPlan(*this, getAccountId())) {
    const std::string why = CShareMemory::nameFault(block.name);
    if (why.empty()) continue;
    err = "[tradetool/option/shm] " + shmElementText(*block.element) + ": the block name \"" +
          block.name + "\" cannot name a shared-memory block: " + why + ".";
    dropPages();
    return -1;
  }
  return 0;
}

int CConfigFile::getXmlInfo(std::string& path, CPage** page, std::string& err, bool decrypt,
                            bool keepTokens) {
  *page = nullptr;
  // Sets the file that x_freadW reads below.
  setFileName(path.c_str());
  // Deciphering and parsing take 32-bit lengths: a larger file is refused, never cut.
  if (fileSize(path) > CCrypto::kMaxLen) {
    err = "[" + path + "] is larger than " + std::to_string(CCrypto::kMaxLen) + " bytes.";
    return -1;
  }
  char* data = nullptr;
  // On success, data is a heap buffer of size bytes that is freed on both branches below; a
  // negative size means the file could not be opened.
  int64_t size = x_freadW(&data);
  if (size < 0) {
    err = "Cannot open [" + path + "] file for input.";
    return -1;
  }

  // Deciphering happens only when a derived key exists and the caller asks for it. The per-file
  // key is the derived key followed by the file's name, so key K and rate.xml give K + "rate.xml".
  if (!m_sKey.empty() && decrypt) {
    std::string fileKey = m_sKey + CExtFun::getFileName(path);
    int plainLen = 0;
    // m_sKey is filled only after makeSKey has deciphered through m_pCrypto, so the object exists
    // here. A null m_pCrypto would simply count as a decrypt error.
    char* plain = m_pCrypto == nullptr
                      ? nullptr
                      : m_pCrypto->Decrypt(fileKey.c_str(), data, static_cast<int>(size), plainLen);
    // The cipher text is freed and the file key wiped before the result is checked, so this also
    // happens on the error path.
    free(data);
    wipe(fileKey);
    if (plain == nullptr) {
      err = "[" + path + "] decrypt error.";
      // -2 sets a deciphering failure apart from the -1 of read and parse errors; load returns it
      // unchanged.
      return -2;
    }
    *page = new CPage();
    if (keepTokens) (*page)->keepTokens();
    (*page)->parseContentInfo(plain, plainLen);
    // The plain text is handed back to the cipher library through freeData rather than released
    // with free.
    m_pCrypto->freeData(plain, plainLen);
  } else {
    // Only the first file that does not look like plain text is remembered; init turns it into a
    // hint if the load fails.
    if (m_sUnreadCipher.empty() && size > 0 && !CCrypto::looksPlain(data, size)) {
      m_sUnreadCipher = path;
    }
    *page = new CPage();
    if (keepTokens) (*page)->keepTokens();
    (*page)->parseContentInfo(data, static_cast<int>(size));
    free(data);
  }

  // A page with no top-level tag counts as empty, so a file holding only text, or nothing the
  // parser could read, is refused.
  if ((*page)->m_tagRoot.m_vecChildTag.empty()) {
    err = "[" + path + "] file is empty.";
    return -1;
  }
  return 0;
}

void CConfigFile::makeSKey(const char* key, std::string& sKey) {
  // sKey is only ever appended to. Each failure below prints a message and returns with sKey
  // unchanged, and load then continues without a derived key.
  if (key == nullptr || key[0] == '\0') return;
  std::string path = m_sModulePath + kKeyFileName;
  FILE* fp = fopen(path.c_str(), "rb");
  if (fp == nullptr) {
    printf("Cannot open key file.\n");
    return;
  }
  long size = -1;
  // ftell after seeking to the end gives the size. A failed seek leaves -1, so nothing is read and
  // Decrypt gets length 0.
  if (fseek(fp, 0, SEEK_END) == 0) size = ftell(fp);
  rewind(fp);
  if (size > CCrypto::kMaxLen) {
    fclose(fp);
    printf("Key file is larger than %lld bytes.\n", static_cast<long long>(CCrypto::kMaxLen));
    return;
  }
  // At least one byte is allocated so that an empty key file still yields a buffer to pass and
  // free.
  char* data = static_cast<char*>(malloc(size > 0 ? size : 1));
  size_t got = (data != nullptr && size > 0) ? fread(data, 1, size, fp) : 0;
  fclose(fp);

  // The key file is opened with the given key followed by the key file's name.
  std::string fileKey = std::string(key) + kKeyFileName;
  int plainLen = 0;
  char* plain = (m_pCrypto == nullptr || data == nullptr)
                    ? nullptr
                    : m_pCrypto->Decrypt(fileKey.c_str(), data, static_cast<int>(got), plainLen);
  wipe(fileKey);
  free(data);
  if (plain == nullptr) {
    printf("Key error.\n");
    return;
  }
  // The plain text must be longer than the three-character group count at its end.
  if (plainLen <= 3) {
    printf("Key File format error.\n");
    m_pCrypto->freeData(plain, plainLen);
    return;
  }

  // N groups of three characters (two pool characters and a length digit), a tail that
  // completes the pool, and N as the last three characters.
  int countPos = plainLen - 3;
  // Worked example: plain "123452" "6" "002" has length 10, so countPos is 7 and groups is 2.
  // Group "123" adds pool "12" and length digit 3. Group "452" adds "45" and digit 2. The tail "6"
  // makes the pool "12456", and the digits then produce the bytes 124 and 56.
  std::string countText(plain + countPos, 3);
  long groups = strtol(countText.c_str(), nullptr, 10);
  std::string pool;
  std::string lengths;
  long taken = 0;
  // Stops after groups groups have been read, or once the next group would start past the count.
  while (groups > 0 && taken < groups && 3 * taken <= countPos) {
    const char* group = plain + 3 * taken;
    pool.append(group, 2);
    lengths.push_back(group[2]);
    ++taken;
  }
  // The tail is added only when every group was read and characters remain before the count.
  if (groups > 0 && taken == groups && 3 * groups < countPos) {
    pool.append(plain + 3 * groups, countPos - 3 * groups);
  }

  // Each length digit says how many pool characters make the next key byte.
  size_t pos = 0;
  for (char digit : lengths) {
    char one[2] = {digit, '\0'};
    // A non-digit gives width 0, which takes no pool characters and adds a byte of value 0.
    size_t width = static_cast<size_t>(strtol(one, nullptr, 10));
    // Stops at the first digit that asks for more characters than remain; bytes made before it
    // stay in sKey.
    if (pool.size() - pos < width) break;
    std::string piece = pool.substr(pos, width);
    // The decimal value of the piece becomes the byte, so "124" gives 124.
    sKey.push_back(static_cast<char>(strtol(piece.c_str(), nullptr, 10)));
    wipe(piece);
    pos += width;
  }

  wipe(countText);
  wipe(pool);
  wipe(lengths);
  m_pCrypto->freeData(plain, plainLen);
}

void CConfigFile::setDealInstruments() {
  CTag* instruments = getInstrumentTags();
  if (instruments == nullptr) return;
  for (CTag* element : instruments->m_vecChildTag) {
    // Only elements with target="1" are dealt. The name is the element's own text, or its symbol
    // child's text when that is empty.
    if (element->getTagAttr("target", "") != "1") continue;
    std::string name = element->m_sValue;
    if (name.empty()) {
      CTag* symbol = element->getTagByName("symbol");
      if (symbol != nullptr) name = symbol->m_sValue;
    }
    // insert keeps the first element for a repeated name, while the symbol list takes every one,
    // repeats included.
    m_mapDealInstrument.insert(std::make_pair(name, element));
    m_vecDealSymbol.push_back(name);
  }
}

void CConfigFile::setDealInstrumentChs() {
  CTag* currencies = getCurrencyTags();
  // Uses the language element named CHS on the currency page; without it the map stays empty.
  CTag* chs = currencies == nullptr ? nullptr : currencies->getTagByAtti("language", "name", "CHS");
  if (chs == nullptr) return;
  for (const auto& deal : m_mapDealInstrument) {
    // Each dealt name must be BASE/QUOTE with both parts found by abbr among the CHS names. For
    // "EUR/USD", the value is the two CHS texts joined by "/".
    size_t slash = deal.first.find('/');
    CTag* base = nullptr;
    CTag* quote = nullptr;
    if (slash != std::string::npos) {
      base = chs->getTagByAtti("name", "abbr", deal.first.substr(0, slash));
      quote = chs->getTagByAtti("name", "abbr", deal.first.substr(slash + 1));
    }
    // A single name that cannot be translated clears the whole map, so either every dealt
    // instrument has a CHS name or none has.
    if (base == nullptr || quote == nullptr) {
      m_mapInstrumentChs.clear();
      return;
    }
    m_mapInstrumentChs.insert(std::make_pair(deal.first, base->m_sValue + "/" + quote->m_sValue));
  }
}

void CConfigFile::setDealCurrency() {
  // The set sorts currencies and drops repeats: "EUR/USD" and "USD/JPY" give EUR, JPY, USD. Names
  // without a slash add nothing.
  std::set<std::string> currencies;
  for (const auto& deal : m_mapDealInstrument) {
    size_t slash = deal.first.find('/');
    if (slash == std::string::npos) continue;
    currencies.insert(deal.first.substr(0, slash));
    currencies.insert(deal.first.substr(slash + 1));
  }
  // The sorted currencies are appended after any entries the list already holds.
  m_vecDealCurrency.insert(m_vecDealCurrency.end(), currencies.begin(), currencies.end());
}

void CConfigFile::setDealPeriods() {
  CTag* periods = getRatePeriodTags();
  if (periods == nullptr) return;
  for (CTag* child : periods->m_vecChildTag) {
    // A targeted period that has a dependon attribute goes into the dependency map, keyed by its
    // text, instead of the deal list.
    if (child->getTagAttr("target", "") != "1") continue;
    std::string dependOn = child->getTagAttr("dependon", "");
    if (dependOn.empty()) {
      m_vecDealPeriod.push_back(child->m_sValue);
    } else {
      m_mapPeriodDependOn.insert(std::make_pair(child->m_sValue, dependOn));
    }
  }
}

void CConfigFile::setImplParam() {
  CTag* params = getImplParamTags();
  if (params == nullptr) return;
  for (CTag* entry : params->m_vecChildTag) {
    // Only implparam children with isimpl="1" and a non-empty symbol are kept; a repeated symbol
    // keeps its first entry.
    if (entry->m_sName != "implparam" || entry->getTagAttr("isimpl", "") != "1") continue;
    std::string symbol = entry->getValueByNames("symbol", "");
    if (symbol.empty()) continue;
    m_mapImplParam.insert(std::make_pair(symbol, entry));
    // Strategy code reads a method's parameters as plain attributes of the method.
    std::vector<CTag*> methods;
    entry->toList(methods, "method");
    for (CTag* method : methods) {
      for (CTag* property : method->m_vecChildTag) {
        if (property->m_sName != "property") continue;
        // Each property child becomes an attribute on its method. For example, name "n" with value
        // "14" makes method->getTagAttr("n", ...) return "14".
        method->addTagAttr(property->getTagAttr("name", ""), property->getTagAttr("value", ""));
      }
    }
  }
}

// After this, m_sKey is empty, so later getXmlInfo calls read files without deciphering.
void CConfigFile::clearKey() { wipe(m_sKey); }

// ---------------------------------------------------------------------------------------------
// Pages and table lookups

CTag* CConfigFile::root() const { return pageRoot(m_pConfigPage); }

CTag* CConfigFile::getConfigTags() const { return pageRoot(m_pConfigPage); }
CTag* CConfigFile::getLanguageTags() const { return pageRoot(m_pLanguagePage); }
CTag* CConfigFile::getCurrencyTags() const { return pageRoot(m_pCurrencyPage); }
CTag* CConfigFile::getInstrumentTags() const { return pageRoot(m_pInstrumentPage); }
CTag* CConfigFile::getCrawlUrlTags() const { return pageRoot(m_pCrawlUrlPage); }
CTag* CConfigFile::getRateTags() const { return pageRoot(m_pRatePage); }
CTag* CConfigFile::getTaTags() const { return pageRoot(m_pTaPage); }
CTag* CConfigFile::getImplParamTags() const { return pageRoot(m_pImplParamPage); }
CTag* CConfigFile::getRestApiTags() const { return pageRoot(m_pRestApiPage); }

CTag* CConfigFile::getMstTags() const { return root() == nullptr ? nullptr : root()->getTagByName("mst"); }

CTag* CConfigFile::getScriptTags() const {
  return root() == nullptr ? nullptr : root()->getTagByName("script");
}

CTag* CConfigFile::getRatePeriodTags() const {
  CTag* rate = getRateTags();
  return rate == nullptr ? nullptr : rate->getTagByName("period");
}

bool CConfigFile::isDealInstrument(std::string name) const {
  return m_mapDealInstrument.count(name) != 0;
}

// The name must match the dealt name exactly, that is, the instrument's text or its symbol text.
CTag* CConfigFile::getInstrTag(std::string name) const {
  auto it = m_mapDealInstrument.find(name);
  return it == m_mapDealInstrument.end() ? nullptr : it->second;
}

std::string CConfigFile::getInstrId(std::string name) const {
  CTag* t = getInstrTag(name);
  return t == nullptr ? "" : t->getTagAttr("id", "");
}

double CConfigFile::getInstrPointSize(std::string name) const {
  CTag* t = getInstrTag(name);
  // 1.0 for an undealt name or for an instrument without pointsize; strtod gives 0 for a
  // non-numeric attribute.
  return t == nullptr ? 1.0 : strtod(t->getTagAttr("pointsize", "1").c_str(), nullptr);
}

std::string CConfigFile::getInstrSimilar(std::string name) const {
  CTag* t = getInstrTag(name);
  return t == nullptr ? "" : t->getTagAttr("similar", "");
}

std::string CConfigFile::getInstrComb(std::string name) const {
  CTag* t = getInstrTag(name);
  return t == nullptr ? "" : t->getTagAttr("comb", "");
}

char** CConfigFile::getDealSymbols() const {
  // The caller owns the array and each strdup'd string: free each string, then delete[] the array.
  // The final slot is null.
  char** symbols = new char*[m_vecDealSymbol.size() + 1];
  for (size_t i = 0; i < m_vecDealSymbol.size(); ++i) symbols[i] = strdup(m_vecDealSymbol[i].c_str());
  symbols[m_vecDealSymbol.size()] = nullptr;
  return symbols;
}

std::string CConfigFile::getDealInstrumentByChs(std::string& text) const {
  // Returns the first instrument in name order whose CHS name occurs anywhere in text. The result
  // is empty when nothing matches or the CHS map was cleared.
  for (const auto& chs : m_mapInstrumentChs) {
    if (text.find(chs.second) != std::string::npos) return chs.first;
  }
  return "";
}

std::string CConfigFile::getPeriodIsImpl(std::string period) const {
  CTag* periods = getRatePeriodTags();
  CTag* t = periods == nullptr ? nullptr : periods->getTagByValue(period);
  // The isimpl attribute of the period element whose text equals period; empty when no such
  // element exists.
  return t == nullptr ? "" : t->getTagAttr("isimpl", "");
}

CTag* CConfigFile::getRestApiBrokerTags(const char* name) const {
  CTag* restApi = getRestApiTags();
  if (restApi == nullptr || name == nullptr) return nullptr;
  return restApi->getTagByAtti("broker", "name", name);
}

// ---------------------------------------------------------------------------------------------
// Path helpers of the getters

std::string CConfigFile::text(const char* def, const char* a, const char* b, const char* c,
                              const char* d, const char* e) const {
  // The default applies both when the path is missing and when its value is empty, so an empty
  // element never overrides a default.
  std::string value = root() == nullptr ? "" : root()->getValueByNames(a, b, c, d, e, "");
  return value.empty() ? def : value;
}

std::string CConfigFile::attr(const char* name, const char* def, const char* missing, const char* a,
                              const char* b, const char* c) const {
  // There are two fallbacks: missing when the element is absent, and def when the element lacks
  // the attribute.
  CTag* t = tag(a, b, c);
  return t == nullptr ? missing : t->getTagAttr(name, def);
}

CTag* CConfigFile::tag(const char* a, const char* b, const char* c) const {
  return root() == nullptr ? nullptr : root()->getTagByNames(a, b, c, "");
}

// ---------------------------------------------------------------------------------------------
// Section tradetool

std::string CConfigFile::getTradeToolBroker() const { return attr("broker", "", "", "tradetool"); }
// load compares this with "order2rest" to decide whether to read the restapi master, so it must
// come from the main page.
std::string CConfigFile::getTradeToolApi() const { return attr("api", "", "", "tradetool"); }
std::string CConfigFile::getLoginID() const { return text("", "tradetool", "login", "id"); }
std::string CConfigFile::getLoginPwd() const { return text("", "tradetool", "login", "pwd"); }
std::string CConfigFile::getLoginHost() const { return text("", "tradetool", "login", "host"); }
std::string CConfigFile::getLoginPort() const { return text("", "tradetool", "login", "port"); }
std::string CConfigFile::getLoginSessID() const { return text("", "tradetool", "login", "sessionid"); }
std::string CConfigFile::getLoginPin() const { return text("", "tradetool", "login", "pin"); }
// "Demo" when login/mode is missing or empty.
std::string CConfigFile::getLoginMode() const { return text("Demo", "tradetool", "login", "mode"); }

std::string CConfigFile::getLoginOrderSettings() const {
  return text("", "tradetool", "login", "settings", "order");
}

std::string CConfigFile::getLoginMktdataSettings() const {
  return text("", "tradetool", "login", "settings", "mktdata");
}

CTag* CConfigFile::getPluginTag() const { return tag("tradetool", "plugin"); }
std::string CConfigFile::getAccountId() const { return text("", "tradetool", "account", "id"); }
std::string CConfigFile::getOptionTick() const { return text("", "tradetool", "option", "tick"); }

long CConfigFile::getOptionPing() const {
  // 1 when ping is unset; a non-numeric text gives 0.
  return number(text("", "tradetool", "option", "ping"), 1);
}

int CConfigFile::getOptionMarketOpenWday() const {
  // Weekday 0 when unset; barStart compares it with tm_wday.
  return static_cast<int>(number(text("", "tradetool", "option", "marketopen", "wday"), 0));
}

std::string CConfigFile::getOptionMarketOpenTimeS() const {
  return text("19:00:00", "tradetool", "option", "marketopen", "time");
}

int CConfigFile::getOptionMarketCloseWday() const {
  // Weekday 5 when unset; barStart and isMarketOpen use it as the closing weekday.
  return static_cast<int>(number(text("", "tradetool", "option", "marketclose", "wday"), 5));
}

std::string CConfigFile::getOrder2GoMarketCloseTimeS() const {
  return text("21:01:00", "tradetool", "option", "marketclose", "time");
}

long CConfigFile::getOptionPriceBarCount() const {
  // 540 bars when the count is unset.
  return number(text("", "tradetool", "option", "pricebar", "count"), 540);
}

std::string CConfigFile::getOptionPriceBarSource() const {
  std::string source = text("", "tradetool", "option", "pricebar", "source");
  if (!source.empty()) return source;
  // Without an explicit source, the result is "s" for the order2virtual api or when
  // shmPricebarIsReadable holds, and "h" otherwise.
  return (getTradeToolApi() == "order2virtual" || shmPricebarIsReadable()) ? "s" : "h";
}

std::string CConfigFile::getOptionOrderInfoFileName() const {
  return text("", "tradetool", "option", "orderinfo", "filename");
}

std::string CConfigFile::getOptionDiffPeriodBroker() const {
  return text("", "tradetool", "option", "diffperiodbroker");
}

CTag* CConfigFile::getShmTags() const { return tag("tradetool", "option", "shm"); }

std::string CConfigFile::getOstrelType() const {
  return attr("type", "", "", "tradetool", "order2go", "ostrel");
}

std::string CConfigFile::getOstrelAddress() const {
  return text("", "tradetool", "order2go", "ostrel", "address");
}

long CConfigFile::getOstrelPort() const {
  return number(text("", "tradetool", "order2go", "ostrel", "port"), 0);
}

long CConfigFile::getOstrelListenSize() const {
  return number(text("", "tradetool", "order2go", "ostrel", "listensize"), 0);
}

std::string CConfigFile::getOrder2DemoId() const { return text("", "tradetool", "order2virtual", "id"); }
std::string CConfigFile::getOrder2BackId() const { return text("", "tradetool", "order2back", "id"); }

std::string CConfigFile::getOrder2BackStartDate() const {
  return text("", "tradetool", "order2back", "startdate");
}

std::string CConfigFile::getOrder2BackEndDate() const {
  return text("", "tradetool", "order2back", "enddate");
}

long CConfigFile::getOrder2BackTicketNo() const {
  return number(text("", "tradetool", "order2back", "ticketno"), 0);
}

// m1 when unset.
std::string CConfigFile::getOrder2BackTick() const { return text("m1", "tradetool", "order2back", "tick"); }

// ---------------------------------------------------------------------------------------------
// Sections dbserver and tf

std::string CConfigFile::getDbType() const { return attr("type", "mysql", "mysql", "dbserver"); }
std::string CConfigFile::getDbServerHost() const { return text("", "dbserver", "host"); }
std::string CConfigFile::getDbServerDb() const { return text("", "dbserver", "db"); }
std::string CConfigFile::getDbServerUser() const { return text("", "dbserver", "user"); }
std::string CConfigFile::getDbServerPassword() const { return text("", "dbserver", "password"); }

bool CConfigFile::hasTfTag() const { return tag("tf") != nullptr; }
std::string CConfigFile::getTfDev() const { return attr("dev", "", "", "tf"); }
std::string CConfigFile::getTfServingIsRun() const { return attr("run", "0", "0", "tf", "serving"); }
std::string CConfigFile::getTfServingServer() const { return text("", "tf", "serving", "server"); }
std::string CConfigFile::getTfServingPort() const { return text("", "tf", "serving", "port"); }
CTag* CConfigFile::getTfGraphTag() const { return tag("tf", "graph"); }

// ---------------------------------------------------------------------------------------------
// Section email

std::string CConfigFile::getEmailConfig() const { return attr("config", "", "", "email"); }

std::string CConfigFile::getEmailRcpath() const {
  return CExtFun::joinAbsolutePath(m_sModulePath.c_str(), getEmailConfig().c_str());
}

std::string CConfigFile::getEmailIsRun() const { return attr("run", "0", "0", "email"); }
std::string CConfigFile::getEmailTick() const { return text("10", "email", "tick"); }
std::string CConfigFile::getEmailTo() const { return text("", "email", "to"); }
std::string CConfigFile::getEmailCc() const { return text("", "email", "cc"); }
std::string CConfigFile::getEmailBcc() const { return text("", "email", "bcc"); }
std::string CConfigFile::getEmailPopIsImpl() const { return attr("isimpl", "0", "0", "email", "pop"); }
// smtp defaults to on ("1") while pop defaults to off ("0").
std::string CConfigFile::getEmailSmtpIsImpl() const { return attr("isimpl", "1", "1", "email", "smtp"); }

bool CConfigFile::getEmailSmtpVerbose() const {
  return attr("verbose", "", "", "email", "smtp") == "1";
}

CDate CConfigFile::getEmailSmtpBeginTime(CDate::TimeKbn kind) const {
  // A missing smtp element gives the empty text rather than 00:00:00; the default applies only to
  // an smtp element without begintime.
  std::string t = attr("begintime", "00:00:00", "", "email", "smtp");
  return isLocal(kind) ? CDate::valueOfTime(t.c_str(), -1) : CDate::valueOfUTCTime(t.c_str(), -1);
}

CDate CConfigFile::getEmailSmtpEndTime(CDate::TimeKbn kind) const {
  std::string t = attr("endtime", "23:59:59", "", "email", "smtp");
  return isLocal(kind) ? CDate::valueOfTime(t.c_str(), -1) : CDate::valueOfUTCTime(t.c_str(), -1);
}

std::string CConfigFile::getEmailSmtpOpenTrade() const { return text("1", "email", "smtp", "opentrade"); }
std::string CConfigFile::getEmailSmtpCloseTrade() const { return text("1", "email", "smtp", "closetrade"); }
std::string CConfigFile::getEmailName() const { return text("brennic", "email", "name"); }
std::string CConfigFile::getEmailAddress() const { return text("", "email", "address"); }

std::string CConfigFile::getEmailDomain() const {
  std::string domain = text("", "email", "domain");
  if (!domain.empty()) return domain;
  const std::string address = getEmailAddress();
  const size_t at = address.rfind('@');
  // Takes the part after the last '@', so "x@host" gives "host"; with no '@', or nothing after it,
  // the result is "localhost".
  if (at != std::string::npos && at + 1 < address.size()) return address.substr(at + 1);
  return "localhost";
}
long CConfigFile::getEmailSmtpSsl() const { return number(text("", "email", "smtp", "ssl"), 0); }
std::string CConfigFile::getEmailSmtpServer() const { return text("", "email", "smtp", "server"); }
std::string CConfigFile::getEmailSmtpPort() const { return text("25", "email", "smtp", "port"); }
std::string CConfigFile::getEmailSmtpUserID() const { return text("", "email", "smtp", "userid"); }
std::string CConfigFile::getEmailSmtpPassword() const { return text("", "email", "smtp", "password"); }
std::string CConfigFile::getEmailSmtpCaInfo() const { return text("", "email", "smtp", "cainfo"); }

// ---------------------------------------------------------------------------------------------
// Sections script, crawl, logger, mst, dat and the fixed paths

std::string CConfigFile::getScriptPath() const { return attr("path", "", "", "script"); }
std::string CConfigFile::getScriptType() const { return attr("type", "js", "js", "script"); }
long CConfigFile::getScriptTimeout() const {
  const long seconds = number(attr("timeout", "", "", "script"), 60);
  // A negative timeout falls back to 60, while 0 is kept.
  return seconds < 0 ? 60 : seconds;
}
long CConfigFile::getScriptHeap() const {
  const long megabytes = number(attr("heap", "", "", "script"), kDefaultScriptHeap);
  // Unset, zero or negative values give kDefaultScriptHeap; a positive value below kMinScriptHeap
  // is raised to kMinScriptHeap.
  if (megabytes <= 0) return kDefaultScriptHeap;
  return megabytes < kMinScriptHeap ? kMinScriptHeap : megabytes;
}
std::string CConfigFile::getCrawlIsRun() const { return attr("run", "0", "0", "crawl"); }
std::string CConfigFile::getCrawlTick() const { return text("600", "crawl", "tick"); }
std::string CConfigFile::getLogLevel() const { return text("warn", "logger", "level"); }
std::string CConfigFile::getLogPath() const { return text("", "logger", "path"); }
std::string CConfigFile::getLogName() const { return text("", "logger", "name"); }
std::string CConfigFile::getLogPeriod() const { return text("daily", "logger", "period"); }
bool CConfigFile::getLogPrintConsole() const { return text("", "logger", "printconsole") == "1"; }
// Only the exact text "true" turns on deciphering of the masters.
bool CConfigFile::getMstIsDecrypt() const { return attr("isdecrypt", "", "", "mst") == "true"; }

std::string CConfigFile::getDatPath() const {
  return CExtFun::joinAbsolutePath(m_sModulePath.c_str(), text("", "dat", "path").c_str());
}

std::string CConfigFile::getDatExt() const { return text(".dat", "dat", "extension"); }
std::string CConfigFile::getDatStartDate() const { return text("", "dat", "startdate"); }
std::string CConfigFile::getDatEndDate() const { return text("", "dat", "enddate"); }

int CConfigFile::getDatPriceBarMaxNumber() const {
  CTag* t = tag("dat", "pricebar");
  // 240 only when dat/pricebar is absent; an element without maxnumber gives 0.
  if (t == nullptr) return 240;
  return static_cast<int>(number(t->getTagAttr("maxnumber", ""), 0));
}

// A fixed relative path; getTmpAbsolutePath joins it to the module path.
std::string CConfigFile::getTmpPath() const { return "./tmp/"; }

std::string CConfigFile::getTmpAbsolutePath() const {
  return CExtFun::joinAbsolutePath(m_sModulePath.c_str(), getTmpPath().c_str());
}

// ---------------------------------------------------------------------------------------------
// Market times and computed values

CDate CConfigFile::getOptioinMarketOpenTime(long base, CDate::TimeKbn kind) const {
  std::string t = getOptionMarketOpenTimeS();
  return isLocal(kind) ? CDate::valueOfTime(t.c_str(), base) : CDate::valueOfUTCTime(t.c_str(), base);
}

CDate CConfigFile::getOptionMarketOpenWdayTime(long base, CDate::TimeKbn kind) const {
  std::string t = getOptionMarketOpenTimeS();
  int wday = getOptionMarketOpenWday();
  return isLocal(kind) ? CDate::valueOfWdayTime(wday, t.c_str(), base)
                       : CDate::valueOfWdayUTCTime(wday, t.c_str(), base);
}

CDate CConfigFile::getOrder2GoMarketCloseTime(long base, CDate::TimeKbn kind) const {
  std::string t = getOrder2GoMarketCloseTimeS();
  return isLocal(kind) ? CDate::valueOfTime(t.c_str(), base) : CDate::valueOfUTCTime(t.c_str(), base);
}

CDate CConfigFile::getOrder2GoMarketCloseWdayTime(long base, CDate::TimeKbn kind) const {
  std::string t = getOrder2GoMarketCloseTimeS();
  int wday = getOptionMarketCloseWday();
  return isLocal(kind) ? CDate::valueOfWdayTime(wday, t.c_str(), base)
                       : CDate::valueOfWdayUTCTime(wday, t.c_str(), base);
}

bool CConfigFile::isMarketOpen(long t) const {
  // Both bounds are built around t itself in UTC. Open is inclusive and close exclusive, so t
  // equal to the close instant counts as closed.
  const long open = getOptionMarketOpenWdayTime(t, CDate::UTC).getTime(CDate::UTC);
  const long close = getOrder2GoMarketCloseWdayTime(t, CDate::UTC).getTime(CDate::UTC);
  // A week that opens after it closes (close on an earlier weekday) wraps over its end.
  return open <= close ? (t >= open && t < close) : (t >= open || t < close);
}

time_t CConfigFile::barStart(const std::string& period, long time, int count, bool local) const {
  // A negative time means now; a count of zero or less returns that start time unchanged.
  time_t d = time < 0 ? CDate::getNowTime() : time;
  if (count <= 0) return d;
  time_t step = CBarPeriod::getTimetByPeriod(period.c_str());
  // An unknown period has no bar length to walk back by.
  if (step <= 0) return -1;

  // The configured times are UTC; only their hours count.
  CDate open = CDate::valueOfUTCTime(getOptionMarketOpenTimeS().c_str(), d);
  CDate close = CDate::valueOfUTCTime(getOrder2GoMarketCloseTimeS().c_str(), d);
  int openDay = getOptionMarketOpenWday();
  int closeDay = getOptionMarketCloseWday();
  // The hours are read in the same zone, local or UTC, that each step below is read in.
  int openHour = local ? open.getHour() : open.getUTCCal().tm_hour;
  int closeHour = local ? close.getHour() : close.getUTCCal().tm_hour;
  // The weekday that is closed all day is tm_wday 0 (Sunday) in local time and 6 (Saturday) in
  // UTC.
  int closedDay = local ? 0 : 6;

  // Steps back one bar at a time and counts only steps that land outside the closure. For H1 and
  // count 3 with no closed hour in between, the result is d - 10800; each closed hour passed adds
  // one more step.
  while (count > 0) {
    d -= step;
    struct tm cal;
    if (local) {
      localtime_r(&d, &cal);
    } else {
      gmtime_r(&d, &cal);
    }
    int w = cal.tm_wday;
    int h = cal.tm_hour;
    // A step exactly at closeHour or openHour counts as open; only later hours on the close
    // weekday and earlier hours on the open weekday are closed.
    bool closed = (w == closeDay && h > closeHour) || w == closedDay || (w == openDay && h < openHour);
    if (!closed) --count;
  }
  return d;
}

time_t CConfigFile::getPriceBarStartUTCTime(std::string period, long time, int count) const {
  return barStart(period, time, count, false);
}

time_t CConfigFile::getPriceBarStartTime(std::string period, long time, int count) const {
  return barStart(period, time, count, true);
}

CTag* CConfigFile::shmBlock(const char* block) const {
  // The children the publisher opens, and no other element or text below shm.
  for (CTag* element : shmElements(getShmTags())) {
    // The first shm element whose text equals the block name, such as "offer" or "pricebar", is
    // returned.
    if (element->m_sValue == block) return element;
  }
  return nullptr;
}

bool CConfigFile::shmOfferIsWritable() const {
  CTag* t = shmBlock("offer");
  // Writable means the block opens and is not marked as read; shmPricebarIsReadable asks for the
  // opposite on pricebar.
  return t != nullptr && shmElementOpens(*t) && !shmElementIsRead(*t);
}

bool CConfigFile::shmPricebarIsReadable() const {
  CTag* t = shmBlock("pricebar");
  return t != nullptr && shmElementOpens(*t) && shmElementIsRead(*t);
}

std::string CConfigFile::getShmPricebarSource() const {
  CTag* t = shmBlock("pricebar");
  // Empty both when there is no pricebar element and when it has no source attribute.
  return t == nullptr ? "" : t->getTagAttr("source", "");
}

// ---------------------------------------------------------------------------------------------
// Trade-api classes

bool CConfigFile::isTradeApi() const { return isTradeApi(getTradeToolApi()); }

bool CConfigFile::isTradeApi(std::string api) const {
  // order2virtual counts as a trade api but not as a broker api.
  return api == "order2virtual" || isBrokerApi(api);
}

bool CConfigFile::isBrokerApi() const { return isBrokerApi(getTradeToolApi()); }

bool CConfigFile::isBrokerApi(std::string api) const {
  return api == "order2plugin" || api == "order2go" || api == "order2go2" || api == "order2tws" ||
         api == "order2fix" || api == "order2rest";
}

bool CConfigFile::hisDataOnBwd() const { return hisDataOnBwd(getTradeToolApi()); }
// True only for order2tws.
bool CConfigFile::hisDataOnBwd(std::string api) const { return api == "order2tws"; }
bool CConfigFile::isPlugin(std::string api) const { return api == "order2plugin"; }
