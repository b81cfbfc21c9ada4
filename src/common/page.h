// One parsed document: its URL, the HTTP header fields the system needs, an optional binary body
// and the markup as a CTag tree built by a tolerant parser that never fails on malformed input.
#ifndef QUILLMAR_COMMON_PAGE_H_
#define QUILLMAR_COMMON_PAGE_H_

#include <map>
#include <string>

#include "common/tag.h"

class CPage {
 public:
  // Deepest level of nesting the parser builds; deeper start tags are added flat.
  static constexpr int kMaxDepth = 1000;

  // Empty page: empty texts, numbers 0, no body, an empty unnamed root.
  CPage();
  // The same with the URL set.
  explicit CPage(std::string url);
  // The page owns raw pointers; it is never copied.
  CPage(const CPage&) = delete;
  CPage& operator=(const CPage&) = delete;
  // Frees the tree, the doctype and declaration tags and the body copy.
  ~CPage();

  // Parses length bytes of markup into m_tagRoot (adding to a tree already there); never reads
  // outside the buffer. A null text or a length of 0 or less does nothing.
  void parseContentInfo(const char* text, int length);
  // Keeps, from now on, the start token of every element and comment parsed, as written, for
  // checks that must see more than the tree holds; off by default.
  void keepTokens() { m_bKeepTokens = true; }
  // The token the tag was read from; null when tokens were not kept.
  const std::string* tokenOf(const CTag* tag) const;

  // Keeps the NUL-terminated header text (null counts as empty) and reads every field from it.
  void parseHeaderInfo(const char* header);

  // Field readers over m_sHeader, one field each.
  // Status code after "HTTP/", decimal; -1 when missing or unreadable.
  void getStatusCode();
  // Content-Length, decimal; -1 when unreadable or negative; unchanged when missing.
  void getContentLength();
  // Location value up to the line end.
  void getLocation();
  // Sets m_bKeepAlive when the Connection value is keep-alive in any case; never clears it.
  void getConnectionState();
  // The charset named anywhere in the header.
  void getCharsetFromHead();
  // Content-Encoding value up to the line end.
  void getContentEncoding();
  // Content-Type value without parameters.
  void getContentType();
  // Transfer-Encoding value without parameters.
  void getTransferEncoding();

  // Keeps a copy of a binary body, replacing an earlier one; the size, or -1 for a null pointer,
  // a negative size or an allocation failure (the earlier copy then stays).
  int setImage(const char* data, int size);
  // The header's charset, else the content of the first meta below the first head.
  std::string getCharset();

  // Where the document came from and its raw HTTP header.
  std::string m_sUrl;
  std::string m_sHeader;

  // Fields read from the header.
  int m_nStatusCode;
  int m_nContentLength;
  std::string m_sLocation;
  bool m_bKeepAlive;
  std::string m_sContentEncoding;
  std::string m_sContentType;
  std::string m_sCharset;
  std::string m_sTransferEncoding;

  // Binary body copy, malloc'ed; null when none.
  char* m_pImage;
  int m_nImageSize;

  // The document: the tree, and the doctype and declaration tags kept beside it (owned).
  CTag m_tagRoot;
  CTag* m_pDocType;
  CTag* m_pXmlDecl;

 private:
  // Start tokens by tag, while m_bKeepTokens.
  bool m_bKeepTokens;
  std::map<const CTag*, std::string> m_mapTokens;

  // Appends the cleaned text between a ">" and the next "<" to the current tag.
  static void addText(CTag* current, const char* text, int length);
  // Places one token read by CTag::parseLine; returns the new current tag, null once the root
  // has been closed. depth follows the current tag's level below the root.
  CTag* addToken(CTag* current, int& depth, const char* token, int length);
  // Copies the header text from start up to the first of the stop bytes into field; the field
  // stays unchanged when the marker or the stop byte is missing.
  void readTextField(const char* marker, const char* stops, std::string& field);
  // Reads the decimal number after the first blank behind the marker; false when unreadable.
  bool readNumber(size_t markerEnd, long& value) const;
  // Lower-cased copy of the header, which the markers are searched in.
  std::string lowerHeader() const;
};

#endif  // QUILLMAR_COMMON_PAGE_H_
