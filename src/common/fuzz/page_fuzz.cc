// Fuzz target: feeds arbitrary bytes to the markup parser, the token reader and the header reader,
// then walks, copies and writes the tree they built. Built by scripts/fuzz, not by CMake.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "common/page.h"
#include "common/tag.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  const char* bytes = reinterpret_cast<const char*>(data);
  const int length = static_cast<int>(size);

  // The parser gets the exact buffer the fuzzer owns: any read past its end is reported.
  CPage page("http://fuzz.test/");
  page.parseContentInfo(bytes, length);
  page.parseContentInfo(bytes, length / 2);

  // The header reader takes a NUL-terminated text.
  std::string header(bytes, size);
  page.parseHeaderInfo(header.c_str());
  page.getCharset();
  page.setImage(bytes, length);

  CTag& root = page.m_tagRoot;
  std::vector<CTag*> all;
  root.toList(all);
  // Every child points back at the tag that holds it, and the tree is numbered in pre-order.
  for (size_t i = 0; i < all.size(); ++i) {
    if (all[i]->m_nId != static_cast<int>(i)) abort();
    for (const CTag* child : all[i]->m_vecChildTag) {
      if (child->m_pParent != all[i]) abort();
    }
  }
  if (!all.empty()) {
    all.back()->getNextTag();
    root.getTagByNames(all.back()->m_sName.c_str(), "a", "");
  }
  root.getTagByAtti("", "href", "");
  root.toString();

  std::unique_ptr<CTag> copy(new CTag(root));
  if (copy->m_pParent != nullptr) abort();
  copy->duplicate(*copy);
  int counter = 0;
  copy->setId(counter);
  std::ofstream sink("/dev/null");
  copy->toOfs(sink);
  copy->t_toOfs(sink);

  CTag token;
  token.parseLine(bytes, length);
  std::string text(bytes, size);
  CTag::toEscapeEx(text);
  return 0;
}
