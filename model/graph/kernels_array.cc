// Operations that move or reduce data: reshape, squeeze, concatenation, split, mean, arg-max and
// type conversion.
#include <math.h>
#include <string.h>

#include <limits>

#include "model/graph/kernels.h"

namespace graph {

namespace {

// A single index value (rank 0, or one element) from an axis input; *axis gets it resolved
// against rank.
Status readAxis(const Node& n, const Tensor& t, int rank, int64_t* axis) {
  // Accepts a scalar or a one-element vector, so [1] passes but a [1,1] matrix is refused;
  // negative values count from the end, e.g. v = -1 with rank 4 resolves to axis 3.
  if (t.count() != 1 || t.rank() > 1) {
    return InvalidArgument(nodeWhere(n) + "axis must be a scalar: " + shapeText(t.dims()));
  }
  int64_t v = t.intAt(0);
  if (v < -rank || v >= rank) {
    return InvalidArgument(nodeWhere(n) + "axis " + std::to_string(v) + " out of range for rank " +
                           std::to_string(rank));
  }
  *axis = v < 0 ? v + rank : v;
  return Status::Ok();
}

// Product of dims[from, to).
int64_t span(const std::vector<int64_t>& dims, size_t from, size_t to) {
  // An empty range gives 1, which is how an axis of 0 yields an outer count of 1 and a last axis
  // an inner count of 1.
  int64_t p = 1;
  for (size_t i = from; i < to; ++i) p *= dims[i];
  return p;
}

}  // namespace

// in[0] holds the data and in[1] the target shape; the bytes are copied unchanged, since only the
// dims differ and dtype and element count stay equal.
Status runReshape(const Node& n, const Tensor* const* in, Tensor* out) {
  const Tensor& x = *in[0];
  const Tensor& shape = *in[1];
  if (shape.rank() != 1) {
    return InvalidArgument(nodeWhere(n) + "shape must be a vector: " + shapeText(shape.dims()));
  }
  // Bounds the target rank before the dims vector is sized from the shape tensor.
  if (shape.count() > kMaxRank) return InvalidArgument(nodeWhere(n) + "target rank too large");
  std::vector<int64_t> dims(static_cast<size_t>(shape.count()));
  int free = -1;
  int64_t known = 1;
  for (size_t i = 0; i < dims.size(); ++i) {
    dims[i] = shape.intAt(static_cast<int64_t>(i));
    // Only the first -1 becomes the free dimension; a second -1 falls to the negative check below
    // and is refused.
    if (dims[i] == -1 && free < 0) {
      free = static_cast<int>(i);
    } else if (dims[i] < 0 || (dims[i] != 0 && known > kMaxElements / dims[i])) {
      return InvalidArgument(nodeWhere(n) + "bad target shape");
    } else {
      known *= dims[i];
    }
  }
  if (free >= 0) {
    // Example: 12 values with shape [-1, 3] give known = 3 and a free dim of 4; with shape [0,
    // -1], known is 0 and nothing can be inferred, so it is refused.
    if (known == 0 || x.count() % known != 0) {
      return InvalidArgument(nodeWhere(n) + "cannot infer the free dimension of " +
                             shapeText(dims) + " for " + std::to_string(x.count()) + " values");
    }
    dims[free] = x.count() / known;
    known = x.count();
  }
  if (known != x.count()) {
    return InvalidArgument(nodeWhere(n) + "Input to reshape is a tensor with " +
                           std::to_string(x.count()) + " values, but the requested shape has " +
                           std::to_string(known));
  }
  Status s = out->reset(x.dtype(), dims);
  if (s.ok() && x.count() > 0) memcpy(out->data(), x.data(), out->byteSize());
  return s;
}

// With no squeezeDims every size-1 dimension is dropped; otherwise only the listed ones, each of
// which must be 1. Duplicates just mark the same axis twice. Example: [1,3,1] gives [3], or [1,3]
// with squeezeDims {-1}.
Status runSqueeze(const Node& n, const Tensor* const* in, Tensor* out) {
  const Tensor& x = *in[0];
  int rank = x.rank();
  std::vector<bool> drop(rank, false);
  for (int64_t d : n.squeezeDims) {
    if (d < -rank || d >= rank) {
      return InvalidArgument(nodeWhere(n) + "squeeze dimension " + std::to_string(d) +
                             " out of range for rank " + std::to_string(rank));
    }
    int64_t i = d < 0 ? d + rank : d;
    if (x.dim(static_cast<int>(i)) != 1) {
      return InvalidArgument(nodeWhere(n) + "Can not squeeze dim[" + std::to_string(i) +
                             "], expected a dimension of 1, got " +
                             std::to_string(x.dim(static_cast<int>(i))));
    }
    drop[i] = true;
  }
  std::vector<int64_t> dims;
  for (int i = 0; i < rank; ++i) {
    bool gone = n.squeezeDims.empty() ? x.dim(i) == 1 : drop[i];
    if (!gone) dims.push_back(x.dim(i));
  }
  Status s = out->reset(x.dtype(), dims);
  if (s.ok() && x.count() > 0) memcpy(out->data(), x.data(), out->byteSize());
  return s;
}

// Inputs are the parts followed by the axis tensor. Shapes must agree on every axis except the
// concatenation axis, whose output length is the sum of the parts' lengths.
Status runConcat(const Node& n, const Tensor* const* in, Tensor* out) {
  size_t parts = n.inputs.size() - 1;
  const Tensor& first = *in[0];
  int rank = first.rank();
  if (rank < 1) return InvalidArgument(nodeWhere(n) + "cannot concatenate scalars");
  int64_t axis = 0;
  Status s = readAxis(n, *in[parts], rank, &axis);
  if (!s.ok()) return s;
  std::vector<int64_t> dims = first.dims();
  // Zeroed so that the loop adds the first part's length along with the others.
  dims[axis] = 0;
  for (size_t p = 0; p < parts; ++p) {
    const Tensor& t = *in[p];
    bool fits = t.rank() == rank;
    for (int i = 0; fits && i < rank; ++i) fits = i == axis || t.dim(i) == first.dim(i);
    if (!fits) {
      return InvalidArgument(nodeWhere(n) + "ConcatOp : Dimensions of inputs should match: " +
                             shapeText(first.dims()) + " vs. " + shapeText(t.dims()));
    }
    dims[axis] += t.dim(static_cast<int>(axis));
    if (dims[axis] > kMaxElements) return InvalidArgument(nodeWhere(n) + "result too large");
  }
  if (!(s = out->reset(first.dtype(), dims)).ok()) return s;
  size_t elem = dtypeSize(first.dtype());
  int64_t outer = span(dims, 0, static_cast<size_t>(axis));
  int64_t inner = span(dims, static_cast<size_t>(axis) + 1, dims.size());
  char* o = static_cast<char*>(out->data());
  // For each outer row, each part contributes one contiguous slab of its axis length times inner.
  // Example: [2,3] and [2,5] on axis 1 give outer 2, inner 1, slabs of 3 then 5, and an output of
  // [2,8].
  for (int64_t r = 0; r < outer; ++r) {
    for (size_t p = 0; p < parts; ++p) {
      size_t chunk = static_cast<size_t>(in[p]->dim(static_cast<int>(axis)) * inner) * elem;
      memcpy(o, static_cast<const char*>(in[p]->data()) + r * chunk, chunk);
      o += chunk;
    }
  }
  return Status::Ok();
}

// Unlike concat, the axis comes first (in[0]) and the value second. The number of parts is the
// node's output count, and each part gets an equal slice of the axis.
Status runSplit(const Node& n, const Tensor* const* in, Tensor* out) {
  const Tensor& x = *in[1];
  int64_t axis = 0;
  Status s = readAxis(n, *in[0], x.rank(), &axis);
  if (!s.ok()) return s;
  int64_t parts = static_cast<int64_t>(n.outputTypes.size());
  int64_t length = x.dim(static_cast<int>(axis));
  if (length % parts != 0) {
    return InvalidArgument(nodeWhere(n) + "Number of ways to split should evenly divide the split "
                           "dimension, but got split_dim " + std::to_string(axis) + " (size = " +
                           std::to_string(length) + ") and num_split " + std::to_string(parts));
  }
  std::vector<int64_t> dims = x.dims();
  dims[axis] = length / parts;
  size_t elem = dtypeSize(x.dtype());
  int64_t outer = span(dims, 0, static_cast<size_t>(axis));
  // chunk is the bytes of one part's slice within one outer row: its axis share times everything
  // after the axis.
  size_t chunk = static_cast<size_t>(span(dims, static_cast<size_t>(axis), dims.size())) * elem;
  for (int64_t p = 0; p < parts; ++p) {
    if (!(s = out[p].reset(x.dtype(), dims)).ok()) return s;
    char* o = static_cast<char*>(out[p].data());
    const char* src = static_cast<const char*>(x.data()) + p * chunk;
    // Row r of part p starts at p * chunk + r * parts * chunk in x. Example: x [2,6], three parts,
    // axis 1: chunk is 2 elements, so part 1 reads offsets 2 and 8.
    for (int64_t r = 0; r < outer; ++r) memcpy(o + r * chunk, src + r * parts * chunk, chunk);
  }
  return Status::Ok();
}

// Reads the input as floats and always writes TF_FLOAT. Axes may be a scalar or a vector, and
// repeats are harmless; with no axes the output keeps every dimension and the values are copied.
Status runMean(const Node& n, const Tensor* const* in, Tensor* out) {
  const Tensor& x = *in[0];
  const Tensor& axes = *in[1];
  int rank = x.rank();
  if (axes.rank() > 1) return InvalidArgument(nodeWhere(n) + "axes must be a vector");
  std::vector<bool> reduced(rank, false);
  for (int64_t i = 0; i < axes.count(); ++i) {
    int64_t a = axes.intAt(i);
    if (a < -rank || a >= rank) {
      return InvalidArgument(nodeWhere(n) + "Invalid reduction dimension " + std::to_string(a) +
                             " for input with " + std::to_string(rank) + " dimensions");
    }
    reduced[a < 0 ? a + rank : a] = true;
  }
  // Each input element goes to the output element whose index drops the reduced axes; the
  // stride of a reduced axis in the output is 0.
  std::vector<int64_t> dims;
  std::vector<int64_t> outStride(rank, 0);
  int64_t group = 1;
  for (int i = 0; i < rank; ++i) {
    if (reduced[i]) {
      group *= x.dim(i);
      if (n.keepDims) dims.push_back(1);
    } else {
      dims.push_back(x.dim(i));
    }
  }
  // Row-major strides over the kept axes only; reduced axes keep stride 0, so all their positions
  // map to one output slot.
  int64_t stride = 1;
  for (int i = rank - 1; i >= 0; --i) {
    if (!reduced[i]) {
      outStride[i] = stride;
      stride *= x.dim(i);
    }
  }
  Status s = out->reset(TF_FLOAT, dims);
  if (!s.ok()) return s;
  // Sums are accumulated in double before the single division by group.
  std::vector<double> sums(static_cast<size_t>(out->count()), 0.0);
  std::vector<int64_t> index(rank, 0);
  int64_t at = 0;
  const float* px = x.f();
  for (int64_t e = 0; e < x.count(); ++e) {
    sums[at] += px[e];
    // Advances the input index like an odometer and moves at in step. On a wrap, index[i] equals
    // the dim, so subtracting outStride[i] * index[i] rewinds that axis. Example: [2,3] reduced on
    // axis 1 has outStride [1,0]; elements 0 to 2 sum into slot 0 and elements 3 to 5 into slot 1.
    for (int i = rank - 1; i >= 0; --i) {
      at += outStride[i];
      if (++index[i] < x.dim(i)) break;
      at -= outStride[i] * index[i];
      index[i] = 0;
    }
  }
  for (int64_t i = 0; i < out->count(); ++i) {
    // group is 0 only when a reduced axis has length 0; each such mean is NaN rather than a
    // division by zero.
    out->f()[i] = group ? static_cast<float>(sums[i] / group) : NAN;
  }
  return Status::Ok();
}

// Removes the reduction axis from the shape. Element (r, i, c) sits at r*length*inner + i*inner +
// c; the strict > keeps the first of equal maxima.
Status runArgMax(const Node& n, const Tensor* const* in, Tensor* out) {
  const Tensor& x = *in[0];
  if (x.rank() < 1) return InvalidArgument(nodeWhere(n) + "input must have a dimension");
  int64_t axis = 0;
  Status s = readAxis(n, *in[1], x.rank(), &axis);
  if (!s.ok()) return s;
  int64_t length = x.dim(static_cast<int>(axis));
  if (length == 0) return InvalidArgument(nodeWhere(n) + "Reduction axis is empty");
  std::vector<int64_t> dims = x.dims();
  dims.erase(dims.begin() + axis);
  if (!(s = out->reset(n.outputTypes[0], dims)).ok()) return s;
  int64_t outer = span(x.dims(), 0, static_cast<size_t>(axis));
  int64_t inner = span(x.dims(), static_cast<size_t>(axis) + 1, x.dims().size());
  for (int64_t r = 0; r < outer; ++r) {
    for (int64_t c = 0; c < inner; ++c) {
      const float* p = x.f() + r * length * inner + c;
      int64_t best = 0;
      for (int64_t i = 1; i < length; ++i) {
        if (p[i * inner] > p[best * inner]) best = i;
      }
      int64_t at = r * inner + c;
      // The index is stored as int64 when that is the output type, and as int32 for any other
      // type.
      if (out->dtype() == TF_INT64) {
        out->i64()[at] = best;
      } else {
        out->i32()[at] = static_cast<int32_t>(best);
      }
    }
  }
  return Status::Ok();
}

namespace {

// Float to integer by truncation, saturating at the type's limits; NaN becomes 0.
template <typename I>
I toInteger(float v) {
  // The bounds are compared as floats: the int32 maximum rounds up to 2^31, so every float at or
  // above it saturates, and only values strictly inside the range reach the cast. Example: 3.9
  // gives 3, -3.9 gives -3, and 1e10 gives the int32 maximum.
  if (isnan(v)) return 0;
  if (v <= static_cast<float>(std::numeric_limits<I>::min())) {
    return std::numeric_limits<I>::min();
  }
  if (v >= static_cast<float>(std::numeric_limits<I>::max())) {
    return std::numeric_limits<I>::max();
  }
  return static_cast<I>(v);
}

}  // namespace

// Float input goes to float, int32 or any other type as int64. Integer input is first widened
// through intAt, then narrowed with a plain static_cast, which does not saturate as the float path
// does.
Status runCast(const Node& n, const Tensor* const* in, Tensor* out) {
  const Tensor& x = *in[0];
  int to = n.outputTypes[0];
  Status s = out->reset(to, x.dims());
  if (!s.ok()) return s;
  int64_t c = x.count();
  if (x.dtype() == TF_FLOAT) {
    if (to == TF_FLOAT) {
      memcpy(out->data(), x.data(), out->byteSize());
    } else if (to == TF_INT32) {
      for (int64_t i = 0; i < c; ++i) out->i32()[i] = toInteger<int32_t>(x.f()[i]);
    } else {
      for (int64_t i = 0; i < c; ++i) out->i64()[i] = toInteger<int64_t>(x.f()[i]);
    }
    return Status::Ok();
  }
  for (int64_t i = 0; i < c; ++i) {
    int64_t v = x.intAt(i);
    if (to == TF_FLOAT) {
      out->f()[i] = static_cast<float>(v);
    } else if (to == TF_INT32) {
      out->i32()[i] = static_cast<int32_t>(v);
    } else {
      out->i64()[i] = v;
    }
  }
  return Status::Ok();
}

}  // namespace graph
