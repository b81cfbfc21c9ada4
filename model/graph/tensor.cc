// Dense tensors of the executor.
#include "model/graph/tensor.h"

#include <stdlib.h>
#include <string.h>

namespace graph {

// A zero size marks types that reset refuses, TF_DOUBLE among them even though it has a name.
size_t dtypeSize(int dtype) {
  switch (dtype) {
    case TF_FLOAT:
    case TF_INT32:
      return 4;
    case TF_INT64:
      return 8;
    default:
      return 0;
  }
}

std::string dtypeName(int dtype) {
  switch (dtype) {
    case TF_FLOAT:
      return "float";
    case TF_DOUBLE:
      return "double";
    case TF_INT32:
      return "int32";
    case TF_INT64:
      return "int64";
    default:
      return "type " + std::to_string(dtype);
  }
}

bool elementCount(const std::vector<int64_t>& dims, int64_t* count) {
  int64_t n = 1;
  for (int64_t d : dims) {
    if (d < 0) return false;
    // Checks before multiplying, so the product stays at most kMaxElements. A zero dimension skips
    // the division and makes the count 0. Example: [65536, 65536] fails, since 65536 > 2^31 /
    // 65536 = 32768.
    if (d != 0 && n > kMaxElements / d) return false;
    n *= d;
  }
  *count = n;
  return true;
}

std::string shapeText(const std::vector<int64_t>& dims) {
  std::string s = "[";
  for (size_t i = 0; i < dims.size(); ++i) {
    if (i) s += ",";
    // Free dimensions print as "?", so [-1,3] reads "[?,3]".
    s += dims[i] < 0 ? std::string("?") : std::to_string(dims[i]);
  }
  return s + "]";
}

Tensor::~Tensor() { free(m_data); }

// The members start at their defaults, so the move assignment frees a null pointer.
Tensor::Tensor(Tensor&& other) noexcept { *this = std::move(other); }

Tensor& Tensor::operator=(Tensor&& other) noexcept {
  if (this != &other) {
    free(m_data);
    m_dtype = other.m_dtype;
    m_dims = std::move(other.m_dims);
    m_count = other.m_count;
    m_data = other.m_data;
    m_bytes = other.m_bytes;
    m_capacity = other.m_capacity;
    // The source is left empty, so its destructor frees nothing.
    other.m_data = nullptr;
    other.m_bytes = other.m_capacity = 0;
    other.m_count = 0;
  }
  return *this;
}

bool Tensor::reserve(size_t bytes) {
  // The null check forces an allocation for a tensor that never had storage, even when 0 bytes are
  // asked.
  if (bytes <= m_capacity && m_data != nullptr) return true;
  // 64-byte alignment suits vector loads; never ask for zero bytes.
  size_t rounded = (bytes + 63) / 64 * 64;
  if (rounded == 0) rounded = 64;
  // aligned_alloc needs a size that is a multiple of the alignment, which the rounding gives.
  void* p = aligned_alloc(64, rounded);
  if (p == nullptr) return false;
  // The old storage is freed only after the new allocation succeeds, and its contents are not
  // carried over.
  free(m_data);
  m_data = p;
  m_capacity = rounded;
  return true;
}

Status Tensor::reset(int dtype, const std::vector<int64_t>& dims) {
  int64_t n = 0;
  if (!elementCount(dims, &n)) {
    return InvalidArgument("Tensor shape " + shapeText(dims) + " is negative or too large");
  }
  size_t size = dtypeSize(dtype);
  if (size == 0) return Unimplemented("Tensor type " + dtypeName(dtype) + " is not supported");
  // At most kMaxElements elements of at most 8 bytes each, so the product fits in size_t on a
  // 64-bit platform.
  return resetBytes(dtype, dims, static_cast<size_t>(n) * size);
}

Status Tensor::resetBytes(int dtype, const std::vector<int64_t>& dims, size_t byteSize) {
  int64_t n = 0;
  if (!elementCount(dims, &n)) {
    return InvalidArgument("Tensor shape " + shapeText(dims) + " is negative or too large");
  }
  // Storage is secured before type and shape change, so a failure leaves the tensor as it was.
  if (!reserve(byteSize)) {
    return Status::Error(TF_RESOURCE_EXHAUSTED, "Out of memory for a tensor of " +
                                                    std::to_string(byteSize) + " bytes");
  }
  m_dtype = dtype;
  // Skips assigning m_dims to itself.
  if (&dims != &m_dims) m_dims = dims;
  m_count = n;
  m_bytes = byteSize;
  return Status::Ok();
}

Status Tensor::copyFrom(const Tensor& other) {
  if (&other == this) return Status::Ok();
  Status s = resetBytes(other.m_dtype, other.m_dims, other.m_bytes);
  // An empty tensor may have no bytes to copy.
  if (s.ok() && other.m_bytes > 0) memcpy(m_data, other.m_data, other.m_bytes);
  return s;
}

int64_t Tensor::intAt(int64_t i) const {
  // Any dtype other than int64 is read as int32.
  return m_dtype == TF_INT64 ? i64()[i] : static_cast<int64_t>(i32()[i]);
}

}  // namespace graph
