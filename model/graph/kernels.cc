// Dispatch from an operation to its kernel.
#include "model/graph/kernels.h"

namespace graph {

// Returns false only for the six source and pass-through kinds listed; every other kind reports
// true, so it is expected to have a case in runKernel below.
bool hasKernel(OpKind kind) {
  switch (kind) {
    case OpKind::kPlaceholder:
    case OpKind::kConst:
    case OpKind::kNoOp:
    case OpKind::kIdentity:
    case OpKind::kIdentityN:
    case OpKind::kStopGradient:
      return false;
    default:
      return true;
  }
}

std::string nodeWhere(const Node& n) { return "Node '" + n.name + "' (" + n.opName + "): "; }

// Routes on n.kind alone; in and out are handed to the family kernel unchanged, so their counts
// and order are whatever that kernel expects for this node.
Status runKernel(const Node& n, const Tensor* const* in, Tensor* out) {
  switch (n.kind) {
    case OpKind::kMatMul:
      return runMatMul(n, in, out);
    case OpKind::kSoftmax:
      return runSoftmax(n, in, out);
    case OpKind::kConv2D:
    case OpKind::kMaxPool:
    case OpKind::kAvgPool:
      return runWindowed(n, in, out);
    case OpKind::kReshape:
      return runReshape(n, in, out);
    case OpKind::kSqueeze:
      return runSqueeze(n, in, out);
    case OpKind::kConcatV2:
      return runConcat(n, in, out);
    case OpKind::kSplit:
      return runSplit(n, in, out);
    case OpKind::kMean:
      return runMean(n, in, out);
    case OpKind::kArgMax:
      return runArgMax(n, in, out);
    case OpKind::kCast:
      return runCast(n, in, out);
    // Every kind without its own case, including any kind for which hasKernel is false, lands in
    // runElementwise.
    default:
      return runElementwise(n, in, out);
  }
}

}  // namespace graph
