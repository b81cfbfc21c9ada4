// Tolerant markup parser and HTTP header-field reader. Crawled pages are outside input: every scan
// here is bounded by the buffer's length, whatever bytes it holds.
#include "common/page.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "common/ext_fun.h"

CPage::CPage()
    : m_nStatusCode(0),
      m_nContentLength(0),
      m_bKeepAlive(false),
      m_pImage(nullptr),
      m_nImageSize(0),
      m_pDocType(nullptr),
      m_pXmlDecl(nullptr),
      m_bKeepTokens(false) {}

CPage::CPage(std::string url) : CPage() {
  m_sUrl = std::move(url);
}

CPage::~CPage() {
  delete m_pDocType;
  delete m_pXmlDecl;
  free(m_pImage);
}

void CPage::parseContentInfo(const char* text, int length) {
  if (text == nullptr || length <= 0) return;
  CTag* current = &m_tagRoot;
  int depth = 0;
  char last = 0;  // the last delimiter seen: none, '<' or '>'
  int lastAt = -1;

  for (int i = 0; i < length && current != nullptr; ++i) {
    const char c = text[i];
    if (c == '<') {
      if (last == '>') addText(current, text + lastAt + 1, i - lastAt - 1);
      last = '<';
      lastAt = i;
    } else if (c == '!' && last == '<' && lastAt == i - 1) {
      if (i + 2 < length && text[i + 1] == '-' && text[i + 2] == '-') {
        // The closing "-->" may begin right behind the opening dashes: "<!---->" is complete.
        int close = -1;
        for (int j = i + 3; j + 2 < length; ++j) {
          if (text[j] == '-' && text[j + 1] == '-' && text[j + 2] == '>') {
            close = j + 2;
            break;
          }
        }
        if (close < 0) break;
        current = addToken(current, depth, text + lastAt, close - lastAt + 1);
        last = '>';
        lastAt = close;
        i = close;
      } else {
        // Skips the "!" and the next two bytes; the loop bound keeps this inside the buffer.
        i += 2;
      }
    } else if (c == '>') {
      if (last == '<') current = addToken(current, depth, text + lastAt, i - lastAt + 1);
      last = '>';
      lastAt = i;
    }
  }

  m_tagRoot.shiftTree();
  int counter = 0;
  m_tagRoot.setId(counter);
}

void CPage::addText(CTag* current, const char* text, int length) {
  if (length < 0) return;
  std::string piece(text, static_cast<size_t>(length));
  if (current->m_sName == "script" || current->m_sName == "comment") {
    current->m_sValue = piece;
    return;
  }
  CExtFun::trim(piece);
  CExtFun::delCrlf(piece, 1);
  CExtFun::delTab(piece, 1);
  if (piece.empty()) return;
  // Only the new piece is decoded: decoding the whole text again would decode entities twice.
  CTag::toEscape(piece);
  current->m_sValue += piece;
}

CTag* CPage::addToken(CTag* current, int& depth, const char* token, int length) {
  std::unique_ptr<CTag> tag(new CTag());
  const int kind = tag->parseLine(token, length);

  switch (kind) {
    case CTag::kStartTag: {
      CTag* target = current;
      bool descend = !tag->isSingleTag();
      if (current == &m_tagRoot && m_tagRoot.m_sName.empty()) {
        m_tagRoot.duplicate(*tag);
        if (m_bKeepTokens) m_mapTokens[&m_tagRoot].assign(token, static_cast<size_t>(length));
        return current;
      }
      if (current != &m_tagRoot && current->m_pParent != nullptr &&
          current->m_pParent->m_sName == "head") {
        // Unclosed elements inside head never nest: the new tag becomes a sibling.
        target = current->m_pParent;
        descend = true;
        --depth;
      } else if (!descend && (tag->m_sName == "hr" || tag->m_sName == "br")) {
        current->m_sValue += "\n";
      }
      // Tags at the deepest level get children but no grandchildren.
      if (depth + 1 >= kMaxDepth) descend = false;
      CTag* added = tag.release();
      added->m_pParent = target;
      target->addChildTag(added);
      if (m_bKeepTokens) m_mapTokens[added].assign(token, static_cast<size_t>(length));
      if (descend) {
        ++depth;
        return added;
      }
      // A single tag, or a start tag beyond the depth limit, leaves the tag that received it
      // as the current tag.
      return target;
    }
    case CTag::kEndTag: {
      int climbed = 0;
      for (CTag* t = current; t != nullptr; t = t->m_pParent, ++climbed) {
        if (t->m_sName == tag->m_sName) {
          t->m_nClosed = 1;
          depth -= climbed + 1;
          return t->m_pParent;
        }
      }
      return current;
    }
    case CTag::kDocType:
      delete m_pDocType;
      m_pDocType = tag.release();
      return current;
    case CTag::kComment: {
      CTag* added = tag.release();
      added->m_pParent = current;
      current->addChildTag(added);
      if (m_bKeepTokens) m_mapTokens[added].assign(token, static_cast<size_t>(length));
      return current;
    }
    case CTag::kXmlDecl:
      delete m_pXmlDecl;
      m_pXmlDecl = tag.release();
      return current;
  }
  return current;
}

const std::string* CPage::tokenOf(const CTag* tag) const {
  auto it = m_mapTokens.find(tag);
  return it == m_mapTokens.end() ? nullptr : &it->second;
}

void CPage::parseHeaderInfo(const char* header) {
  m_sHeader = header == nullptr ? std::string() : std::string(header);
  getStatusCode();
  getContentLength();
  getLocation();
  getConnectionState();
  getCharsetFromHead();
  getContentEncoding();
  getContentType();
  getTransferEncoding();
}

std::string CPage::lowerHeader() const {
  std::string lower(m_sHeader);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

bool CPage::readNumber(size_t markerEnd, long& value) const {
  size_t blank = m_sHeader.find(' ', markerEnd);
  if (blank == std::string::npos) return false;
  // Header numbers are decimal; a leading zero does not make them octal.
  const char* start = m_sHeader.c_str() + blank + 1;
  char* stop = nullptr;
  errno = 0;
  long n = strtol(start, &stop, 10);
  if (stop == start || errno == ERANGE || n > INT_MAX || n < INT_MIN) return false;
  value = n;
  return true;
}

void CPage::getStatusCode() {
  size_t at = lowerHeader().find("http/");
  long n = 0;
  if (at == std::string::npos || !readNumber(at + 5, n)) {
    m_nStatusCode = -1;
    return;
  }
  m_nStatusCode = static_cast<int>(n);
}

// Where a field name starts a line of the lower-cased header, so that "Content-Location:" is
// not read as "Location:"; npos when no line starts with it.
static size_t findFieldName(const std::string& lower, const char* name) {
  for (size_t at = lower.find(name); at != std::string::npos; at = lower.find(name, at + 1)) {
    if (at == 0 || lower[at - 1] == '\n') return at;
  }
  return std::string::npos;
}

void CPage::getContentLength() {
  size_t at = findFieldName(lowerHeader(), "content-length");
  if (at == std::string::npos) return;
  long n = 0;
  // A negative length is as unusable as an unreadable one.
  if (!readNumber(at + 14, n) || n < 0) {
    m_nContentLength = -1;
    return;
  }
  m_nContentLength = static_cast<int>(n);
}

void CPage::readTextField(const char* marker, const char* stops, std::string& field) {
  const size_t markerLength = strlen(marker);
  const bool isField = marker[markerLength - 1] == ':';
  size_t at = isField ? findFieldName(lowerHeader(), marker) : lowerHeader().find(marker);
  if (at == std::string::npos) return;
  // After a marker ending in ":" one byte (normally the blank) is skipped unseen.
  size_t start = at + markerLength + (marker[markerLength - 1] == ':' ? 1 : 0);
  if (start > m_sHeader.size()) return;
  size_t stop = m_sHeader.find_first_of(stops, start);
  if (stop == std::string::npos) return;
  field = m_sHeader.substr(start, stop - start);
}

void CPage::getLocation() {
  readTextField("location:", "\r\n", m_sLocation);
}

void CPage::getConnectionState() {
  std::string value;
  readTextField("connection:", ";\r\n", value);
  std::string lower;
  for (char c : value) lower += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  if (lower == "keep-alive") m_bKeepAlive = true;
}

void CPage::getCharsetFromHead() {
  readTextField("charset=", " \",;>\r\n", m_sCharset);
}

void CPage::getContentEncoding() {
  readTextField("content-encoding:", "\r\n", m_sContentEncoding);
}

void CPage::getContentType() {
  readTextField("content-type:", ";\r\n", m_sContentType);
}

void CPage::getTransferEncoding() {
  readTextField("transfer-encoding:", ";\r\n", m_sTransferEncoding);
}

int CPage::setImage(const char* data, int size) {
  if (data == nullptr || size < 0) return -1;
  char* copy = static_cast<char*>(malloc(size > 0 ? static_cast<size_t>(size) : 1));
  if (copy == nullptr) return -1;
  if (size > 0) memcpy(copy, data, static_cast<size_t>(size));
  free(m_pImage);
  m_pImage = copy;
  m_nImageSize = size;
  return size;
}

std::string CPage::getCharset() {
  if (!m_sCharset.empty()) return m_sCharset;
  CTag* head = m_tagRoot.getTagByName("head");
  if (head == nullptr) return std::string();
  CTag* meta = head->getTagByName("meta");
  if (meta == nullptr) return std::string();
  std::string content = meta->getTagAttr("content", "");
  size_t at = content.find("charset=");
  if (at == std::string::npos) return content;
  return content.substr(at + 8);
}
