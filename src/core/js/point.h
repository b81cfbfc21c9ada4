// The value behind the self-test's point objects: a caption and two coordinates.
#ifndef QUILLMAR_CORE_JS_POINT_H_
#define QUILLMAR_CORE_JS_POINT_H_

#include <stdint.h>

#include <string>

class CPoint {
 public:
  CPoint(const std::string& text, int32_t x, int32_t y) : m_sText(text), m_nX(x), m_nY(y) {}

  std::string m_sText;
  int32_t m_nX;
  int32_t m_nY;
};

#endif  // QUILLMAR_CORE_JS_POINT_H_
