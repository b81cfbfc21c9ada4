// Float arithmetic: element-wise operations, bias, activations, softmax and matrix products.
#include <math.h>
#include <string.h>

#include <algorithm>

#include "model/graph/kernels.h"

namespace graph {

namespace {

// How an operand of a binary operation is indexed against the output: element by element, one
// value for all, or a vector repeated over the last axis.
enum class Spread { kFull, kScalar, kRow };

Status broadcast(const Node& n, const Tensor& a, const Tensor& b, Spread* sa, Spread* sb,
                 const std::vector<int64_t>** outDims) {
  *sa = *sb = Spread::kFull;
  *outDims = &a.dims();
  // Equal shapes, two scalars included, take the element-by-element path with a's dims.
  if (a.dims() == b.dims()) return Status::Ok();
  // Only a rank-0 operand, or a rank-1 operand matching the other's last dimension, is broadcast.
  // Example: a [2,3] with b [3] gives sb = kRow and output [2,3], while b [2] is refused.
  if (b.rank() == 0) {
    *sb = Spread::kScalar;
  } else if (a.rank() == 0) {
    *sa = Spread::kScalar;
    *outDims = &b.dims();
  } else if (b.rank() == 1 && b.dim(0) == a.dims().back()) {
    *sb = Spread::kRow;
  } else if (a.rank() == 1 && a.dim(0) == b.dims().back()) {
    *sa = Spread::kRow;
    *outDims = &b.dims();
  } else {
    return InvalidArgument(nodeWhere(n) + "Incompatible shapes: " + shapeText(a.dims()) +
                           " vs. " + shapeText(b.dims()));
  }
  return Status::Ok();
}

// The row path walks the output in blocks of `row`. The row operand restarts at its first element
// for each block, while the full operand advances with the block. count is a whole number of
// blocks because row is the output's last dimension.
template <typename Op>
void binaryLoop(const float* a, Spread sa, const float* b, Spread sb, float* out, int64_t count,
                int64_t row, Op op) {
  if (sa == Spread::kFull && sb == Spread::kFull) {
    for (int64_t i = 0; i < count; ++i) out[i] = op(a[i], b[i]);
  } else if (sb == Spread::kScalar) {
    float v = b[0];
    for (int64_t i = 0; i < count; ++i) out[i] = op(a[i], v);
  } else if (sa == Spread::kScalar) {
    float v = a[0];
    for (int64_t i = 0; i < count; ++i) out[i] = op(v, b[i]);
  } else {
    // One side is a row over the last axis of length `row`.
    for (int64_t base = 0; base < count; base += row) {
      // Example: output [2,3] with b a row of 3: blocks start at 0 and 3, y is b both times, and x
      // is a, then a + 3.
      const float* x = sa == Spread::kRow ? a : a + base;
      const float* y = sb == Spread::kRow ? b : b + base;
      for (int64_t j = 0; j < row; ++j) out[base + j] = op(x[j], y[j]);
    }
  }
}

Status runBinary(const Node& n, const Tensor& a, const Tensor& b, Tensor* out) {
  Spread sa, sb;
  const std::vector<int64_t>* dims = nullptr;
  Status s = broadcast(n, a, b, &sa, &sb, &dims);
  if (!s.ok()) return s;
  // Output shape may be one of the inputs' own dims: copy before the reset.
  std::vector<int64_t> shape = *dims;
  if (!(s = out->reset(TF_FLOAT, shape)).ok()) return s;
  int64_t count = out->count();
  // Only the kRow path reads row; a rank-0 output has no last axis, so 1 is used instead.
  int64_t row = shape.empty() ? 1 : shape.back();
  const float* x = a.f();
  const float* y = b.f();
  float* o = out->f();
  switch (n.kind) {
    case OpKind::kSub:
      binaryLoop(x, sa, y, sb, o, count, row, [](float p, float q) { return p - q; });
      break;
    case OpKind::kMul:
      binaryLoop(x, sa, y, sb, o, count, row, [](float p, float q) { return p * q; });
      break;
    case OpKind::kRealDiv:
      binaryLoop(x, sa, y, sb, o, count, row, [](float p, float q) { return p / q; });
      break;
    // Add, AddV2 and any other kind sent here add.
    default:
      binaryLoop(x, sa, y, sb, o, count, row, [](float p, float q) { return p + q; });
      break;
  }
  return Status::Ok();
}

Status runBiasAdd(const Node& n, const Tensor& value, const Tensor& bias, Tensor* out) {
  // BiasAdd accepts only a vector matching the last axis, narrower than runBinary's broadcast.
  // runBinary then adds the bias along that axis, or element by element when value is itself such
  // a vector.
  if (value.rank() < 1 || bias.rank() != 1 || bias.dim(0) != value.dims().back()) {
    return InvalidArgument(nodeWhere(n) + "bias " + shapeText(bias.dims()) +
                           " does not match the last dimension of " + shapeText(value.dims()));
  }
  return runBinary(n, value, bias, out);
}

template <typename Op>
void unaryLoop(const float* x, float* y, int64_t count, Op op) {
  for (int64_t i = 0; i < count; ++i) y[i] = op(x[i]);
}

Status runUnary(const Node& n, const Tensor& x, Tensor* out) {
  Status s = out->reset(TF_FLOAT, x.dims());
  if (!s.ok()) return s;
  const float* p = x.f();
  float* q = out->f();
  int64_t c = x.count();
  switch (n.kind) {
    case OpKind::kRelu:
      unaryLoop(p, q, c, [](float v) { return v > 0.0f ? v : 0.0f; });
      break;
    case OpKind::kRelu6:
      unaryLoop(p, q, c, [](float v) { return std::min(std::max(v, 0.0f), 6.0f); });
      break;
    case OpKind::kElu:
      // expm1f keeps precision for v near zero, where expf(v) - 1 would lose digits.
      unaryLoop(p, q, c, [](float v) { return v < 0.0f ? expm1f(v) : v; });
      break;
    case OpKind::kSigmoid:
      // For large negative v, expf(-v) overflows to infinity and the quotient becomes 0, not NaN.
      unaryLoop(p, q, c, [](float v) { return 1.0f / (1.0f + expf(-v)); });
      break;
    default:
      // Tanh and any other kind reaching here.
      unaryLoop(p, q, c, [](float v) { return tanhf(v); });
      break;
  }
  return Status::Ok();
}

}  // namespace

// Binary kinds and BiasAdd read in[0] and in[1], the activations read in[0] only, and any other
// kind is an internal error.
Status runElementwise(const Node& n, const Tensor* const* in, Tensor* out) {
  switch (n.kind) {
    case OpKind::kAdd:
    case OpKind::kAddV2:
    case OpKind::kSub:
    case OpKind::kMul:
    case OpKind::kRealDiv:
      return runBinary(n, *in[0], *in[1], out);
    case OpKind::kBiasAdd:
      return runBiasAdd(n, *in[0], *in[1], out);
    case OpKind::kRelu:
    case OpKind::kRelu6:
    case OpKind::kElu:
    case OpKind::kSigmoid:
    case OpKind::kTanh:
      return runUnary(n, *in[0], out);
    default:
      return Status::Error(TF_INTERNAL, nodeWhere(n) + "no kernel");
  }
}

// Normalises each row of the last axis. Subtracting the row maximum keeps every exponent at or
// below zero, so expf cannot overflow and the sum is at least 1. Example: row [1,2] has top 2 and
// exps [0.368, 1], giving sum 1.368 and [0.269, 0.731].
Status runSoftmax(const Node& n, const Tensor* const* in, Tensor* out) {
  const Tensor& x = *in[0];
  if (x.rank() < 1) return InvalidArgument(nodeWhere(n) + "logits must have at least one dimension");
  Status s = out->reset(TF_FLOAT, x.dims());
  if (!s.ok()) return s;
  int64_t row = x.dims().back();
  // An empty last axis means no elements at all. Returning here avoids a zero loop step and
  // max_element on an empty range.
  if (row == 0) return Status::Ok();
  for (int64_t base = 0; base < x.count(); base += row) {
    const float* p = x.f() + base;
    float* q = out->f() + base;
    float top = *std::max_element(p, p + row);
    float sum = 0.0f;
    for (int64_t j = 0; j < row; ++j) {
      q[j] = expf(p[j] - top);
      sum += q[j];
    }
    for (int64_t j = 0; j < row; ++j) q[j] /= sum;
  }
  return Status::Ok();
}

// Computes an m by k product with a k by cols matrix, giving an m by cols output. Transposes are
// applied by indexing, with no copy.
Status runMatMul(const Node& n, const Tensor* const* in, Tensor* out) {
  const Tensor& a = *in[0];
  const Tensor& b = *in[1];
  if (a.rank() != 2 || b.rank() != 2) {
    return InvalidArgument(nodeWhere(n) + "In[0] and In[1] must be matrices: " +
                           shapeText(a.dims()) + ", " + shapeText(b.dims()));
  }
  int64_t m = n.transposeA ? a.dim(1) : a.dim(0);
  int64_t k = n.transposeA ? a.dim(0) : a.dim(1);
  int64_t kb = n.transposeB ? b.dim(1) : b.dim(0);
  int64_t cols = n.transposeB ? b.dim(0) : b.dim(1);
  if (k != kb) {
    return InvalidArgument(nodeWhere(n) + "Matrix size-incompatible: In[0]: " +
                           shapeText(a.dims()) + ", In[1]: " + shapeText(b.dims()));
  }
  Status s = out->reset(TF_FLOAT, {m, cols});
  if (!s.ok()) return s;
  const float* pa = a.f();
  const float* pb = b.f();
  float* pc = out->f();
  // Element (i, p) of A, as stored or transposed.
  int64_t aRow = n.transposeA ? 1 : k;
  // Example: transposeA with a stored [3,2] has k 3 and m 2, and A(i,p) sits at p*2 + i, so aRow
  // is 1 and aCol is 2.
  int64_t aCol = n.transposeA ? m : 1;
  for (int64_t i = 0; i < m; ++i) {
    float* c = pc + i * cols;
    // With B transposed, row j of the stored B is a contiguous run of k values, so each output is
    // one dot product. Otherwise row i of C accumulates rows of B scaled by A(i,p), which reads B
    // contiguously but needs the row zeroed first, since reset leaves it undefined.
    if (n.transposeB) {
      for (int64_t j = 0; j < cols; ++j) {
        const float* bj = pb + j * k;
        float sum = 0.0f;
        for (int64_t p = 0; p < k; ++p) sum += pa[i * aRow + p * aCol] * bj[p];
        c[j] = sum;
      }
    } else {
      memset(c, 0, static_cast<size_t>(cols) * sizeof(float));
      for (int64_t p = 0; p < k; ++p) {
        float v = pa[i * aRow + p * aCol];
        const float* bp = pb + p * cols;
        for (int64_t j = 0; j < cols; ++j) c[j] += v * bp[j];
      }
    }
  }
  return Status::Ok();
}

}  // namespace graph
