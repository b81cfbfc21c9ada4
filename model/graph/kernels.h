// The computations of the operations the executor runs. Every kernel checks the shapes of the
// tensors it is given at each run (a feed may bring any shape) and sizes its outputs itself,
// reusing their storage from the run before.
#ifndef QUILLMAR_MODEL_GRAPH_KERNELS_H_
#define QUILLMAR_MODEL_GRAPH_KERNELS_H_

#include "model/graph/node.h"
#include "model/graph/status.h"
#include "model/graph/tensor.h"

namespace graph {

// Whether the operation computes anything: Placeholder, Const, NoOp and the pass-through
// operations (Identity, IdentityN, StopGradient) have no kernel; the run reads through them.
bool hasKernel(OpKind kind);

// Runs n on its inputs (one per data input, types checked at import) into its outputs.
Status runKernel(const Node& n, const Tensor* const* in, Tensor* out);

// The kernels by family, for runKernel.
Status runElementwise(const Node& n, const Tensor* const* in, Tensor* out);
Status runMatMul(const Node& n, const Tensor* const* in, Tensor* out);
Status runSoftmax(const Node& n, const Tensor* const* in, Tensor* out);
Status runWindowed(const Node& n, const Tensor* const* in, Tensor* out);
Status runReshape(const Node& n, const Tensor* const* in, Tensor* out);
Status runSqueeze(const Node& n, const Tensor* const* in, Tensor* out);
Status runConcat(const Node& n, const Tensor* const* in, Tensor* out);
Status runSplit(const Node& n, const Tensor* const* in, Tensor* out);
Status runMean(const Node& n, const Tensor* const* in, Tensor* out);
Status runArgMax(const Node& n, const Tensor* const* in, Tensor* out);
Status runCast(const Node& n, const Tensor* const* in, Tensor* out);

// "Node 'x' (Op): " before a kernel's message.
std::string nodeWhere(const Node& n);

}  // namespace graph

#endif  // QUILLMAR_MODEL_GRAPH_KERNELS_H_
