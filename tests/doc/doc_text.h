// Reading the manual's Markdown: whole files, their lines and the lines under a heading.
#ifndef QUILLMAR_TESTS_DOC_DOC_TEXT_H_
#define QUILLMAR_TESTS_DOC_DOC_TEXT_H_

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

// The file's bytes; empty when it cannot be read.
inline std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The text split at line ends.
inline std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Whether text begins with head.
inline bool startsWith(const std::string& text, const std::string& head) {
  return text.compare(0, head.size(), head) == 0;
}

// The level of a Markdown heading line, 0 for any other line.
inline int headingLevel(const std::string& line) {
  size_t n = 0;
  while (n < line.size() && line[n] == '#') ++n;
  return n > 0 && n < line.size() && line[n] == ' ' ? static_cast<int>(n) : 0;
}

// The lines under the first heading that contains marker, up to the next heading of the same
// or a higher level; empty when there is no such heading.
inline std::vector<std::string> block(const std::vector<std::string>& lines, const std::string& marker) {
  std::vector<std::string> out;
  for (size_t i = 0; i < lines.size(); ++i) {
    int level = headingLevel(lines[i]);
    if (level == 0 || lines[i].find(marker) == std::string::npos) continue;
    for (size_t j = i + 1; j < lines.size(); ++j) {
      int next = headingLevel(lines[j]);
      if (next > 0 && next <= level) break;
      out.push_back(lines[j]);
    }
    break;
  }
  return out;
}

#endif  // QUILLMAR_TESTS_DOC_DOC_TEXT_H_
