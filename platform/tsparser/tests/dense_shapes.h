// The dense script shapes of the parser's largest-input test and benchmark: one unit repeated
// between a head and a tail, padded with blanks to an exact size.
#ifndef QUILLMAR_PLATFORM_TSPARSER_TESTS_DENSE_SHAPES_H_
#define QUILLMAR_PLATFORM_TSPARSER_TESTS_DENSE_SHAPES_H_

#include <cstring>
#include <string>
#include <vector>

struct DenseShape {
  const char* head;
  const char* unit;
  const char* tail;
  const char* code;  // the start of the listing
};

inline const std::vector<DenseShape>& denseShapes() {
  static const std::vector<DenseShape> shapes = {
      {"x=1", "+1", ";", ".valpush 1 .valpush 1 .add"},
      {"f(1", ",1", ");", ".valpush 1 .valpush 1 .valpush 1"},
      {"", "1;", "", ".valpush 1 .xpop .valpush 1 .xpop"},
      {"", "for(;;);", "", ".forcode .jump 11 .jump 12 .jump 13"},
      {"", "\"t\"+s;", "", ".varpush \"t\" .varpush s .add .xpop"},
  };
  return shapes;
}

// The shape's script of exactly size bytes.
inline std::string denseScript(const DenseShape& shape, size_t size) {
  const size_t fixed = strlen(shape.head) + strlen(shape.tail);
  const size_t unit = strlen(shape.unit);
  std::string source = shape.head;
  source.reserve(size);
  while (source.size() + unit + fixed <= size) source += shape.unit;
  source += shape.tail;
  source.append(size - source.size(), ' ');
  return source;
}

#endif  // QUILLMAR_PLATFORM_TSPARSER_TESTS_DENSE_SHAPES_H_
