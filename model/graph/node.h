// One operation of an imported graph: its kind, where its inputs come from, the types of its
// outputs and the attributes its kernel reads, all checked when the graph is imported.
#ifndef QUILLMAR_MODEL_GRAPH_NODE_H_
#define QUILLMAR_MODEL_GRAPH_NODE_H_

#include <stdint.h>

#include <string>
#include <vector>

#include "model/graph/tensor.h"

namespace graph {

enum class OpKind {
  kPlaceholder, kConst, kIdentity, kIdentityN, kStopGradient, kNoOp,
  kAdd, kAddV2, kSub, kMul, kRealDiv,
  kMatMul, kBiasAdd,
  kRelu, kRelu6, kElu, kSigmoid, kTanh, kSoftmax,
  kConv2D, kMaxPool, kAvgPool,
  kReshape, kSqueeze, kConcatV2, kSplit, kMean,
  kArgMax, kCast,
};

// Output `index` of node number `node`.
struct Edge {
  int node = -1;
  int index = 0;
};

struct Node {
  Node() = default;
  Node(const Node&) = delete;
  Node& operator=(const Node&) = delete;
  Node(Node&&) = default;
  Node& operator=(Node&&) = default;

  // Identity and wiring.
  std::string name;
  std::string opName;
  OpKind kind = OpKind::kNoOp;
  std::vector<Edge> inputs;
  std::vector<int> controls;
  std::vector<int> outputTypes;

  // Placeholder: the declared shape (-1 for a free dimension), unless the rank is unknown.
  bool shapeKnown = false;
  std::vector<int64_t> shape;
  // Const: the value.
  Tensor value;
  // MatMul.
  bool transposeA = false;
  bool transposeB = false;
  // Conv2D and the pools: window and steps over height and width, SAME or VALID padding.
  int64_t strideH = 1, strideW = 1;
  int64_t windowH = 1, windowW = 1;
  bool samePadding = false;
  // Squeeze: the dimensions to drop (all of size 1 when empty).
  std::vector<int64_t> squeezeDims;
  // Mean.
  bool keepDims = false;
};

}  // namespace graph

#endif  // QUILLMAR_MODEL_GRAPH_NODE_H_
