// A dense tensor of one of the executor's element types (float, int32, int64) that owns its
// bytes. Its storage is kept when it is reshaped to no more elements than it can hold, so an
// operation's outputs are reused from one run to the next.
#ifndef QUILLMAR_MODEL_GRAPH_TENSOR_H_
#define QUILLMAR_MODEL_GRAPH_TENSOR_H_

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "model/graph/status.h"
#include "model/graph/tf_c_api.h"

namespace graph {

// Most elements one tensor may hold; larger shapes are refused as overflowing.
const int64_t kMaxElements = int64_t(1) << 31;
// Most dimensions a computed shape may have.
const int64_t kMaxRank = 32;

// Bytes of one element of dtype, or 0 for a type the executor does not hold.
size_t dtypeSize(int dtype);
// The type's name as graph files write it ("float", "int32", ...).
std::string dtypeName(int dtype);
// Element count of dims into *count; false when a dimension is negative or the product exceeds
// kMaxElements.
bool elementCount(const std::vector<int64_t>& dims, int64_t* count);
// "[2,3]" for messages.
std::string shapeText(const std::vector<int64_t>& dims);

class Tensor {
 public:
  Tensor() = default;
  ~Tensor();
  Tensor(const Tensor&) = delete;
  Tensor& operator=(const Tensor&) = delete;
  Tensor(Tensor&& other) noexcept;
  Tensor& operator=(Tensor&& other) noexcept;

  // Gives the tensor this type and shape, keeping the storage when it is large enough. The
  // contents are left undefined. Refuses negative or overflowing shapes and unknown types.
  Status reset(int dtype, const std::vector<int64_t>& dims);
  // Like reset, but with byteSize bytes of storage whatever the shape asks (a fed tensor may
  // hold any number of bytes; the run checks them).
  Status resetBytes(int dtype, const std::vector<int64_t>& dims, size_t byteSize);
  // Becomes a copy of other.
  Status copyFrom(const Tensor& other);

  int dtype() const { return m_dtype; }
  const std::vector<int64_t>& dims() const { return m_dims; }
  int rank() const { return static_cast<int>(m_dims.size()); }
  int64_t dim(int i) const { return m_dims[i]; }
  int64_t count() const { return m_count; }
  size_t byteSize() const { return m_bytes; }
  void* data() const { return m_data; }
  float* f() const { return static_cast<float*>(m_data); }
  int32_t* i32() const { return static_cast<int32_t*>(m_data); }
  int64_t* i64() const { return static_cast<int64_t*>(m_data); }
  // Element i of an int32 or int64 tensor as int64.
  int64_t intAt(int64_t i) const;

 private:
  // Makes room for bytes, reallocating only when the storage is too small.
  bool reserve(size_t bytes);

  // Type and shape.
  int m_dtype = TF_FLOAT;
  std::vector<int64_t> m_dims;
  int64_t m_count = 0;
  // Storage: m_bytes in use out of m_capacity allocated at m_data.
  void* m_data = nullptr;
  size_t m_bytes = 0;
  size_t m_capacity = 0;
};

}  // namespace graph

#endif  // QUILLMAR_MODEL_GRAPH_TENSOR_H_
