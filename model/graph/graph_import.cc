// Import of frozen graphs: parse, check every operation against what its kernel supports, wire
// the inputs and order the operations.
#include "model/graph/graph_import.h"

#include <limits.h>
#include <string.h>

#include "model/graph/graph.pb.h"

namespace graph {

namespace {

using quillmar::graph::AttrValue;
using quillmar::graph::GraphDef;
using quillmar::graph::NodeDef;
using quillmar::graph::TensorProto;
using quillmar::graph::TensorShapeProto;

// What an operation type takes: its inputs (-1 when counted by an attribute), the attributes
// it accepts besides those starting with "_", and whether its data must be float.
struct OpType {
  const char* name;
  OpKind kind;
  // The exact number of data inputs; control inputs are not counted, and -1 leaves the count to
  // readAttrs or to ConcatV2's own minimum.
  int inputs;
  // Whole words separated by single spaces, matched by listed.
  const char* attrs;
  bool floatOnly;
};

// Searched in order by findOp; an op type absent here makes importGraph fail with NOT_FOUND.
const OpType kOps[] = {
    {"Placeholder", OpKind::kPlaceholder, 0, "dtype shape", false},
    {"Const", OpKind::kConst, 0, "dtype value", false},
    {"Identity", OpKind::kIdentity, 1, "T", false},
    {"IdentityN", OpKind::kIdentityN, -1, "T", false},
    {"StopGradient", OpKind::kStopGradient, 1, "T", false},
    {"NoOp", OpKind::kNoOp, 0, "", false},
    {"Add", OpKind::kAdd, 2, "T", true},
    {"AddV2", OpKind::kAddV2, 2, "T", true},
    {"Sub", OpKind::kSub, 2, "T", true},
    {"Mul", OpKind::kMul, 2, "T", true},
    {"RealDiv", OpKind::kRealDiv, 2, "T", true},
    {"MatMul", OpKind::kMatMul, 2, "T transpose_a transpose_b grad_a grad_b", true},
    {"BiasAdd", OpKind::kBiasAdd, 2, "T data_format", true},
    {"Relu", OpKind::kRelu, 1, "T", true},
    {"Relu6", OpKind::kRelu6, 1, "T", true},
    {"Elu", OpKind::kElu, 1, "T", true},
    {"Sigmoid", OpKind::kSigmoid, 1, "T", true},
    {"Tanh", OpKind::kTanh, 1, "T", true},
    {"Softmax", OpKind::kSoftmax, 1, "T", true},
    {"Conv2D", OpKind::kConv2D, 2,
     "T strides padding data_format dilations use_cudnn_on_gpu explicit_paddings", true},
    {"MaxPool", OpKind::kMaxPool, 1, "T ksize strides padding data_format explicit_paddings",
     true},
    {"AvgPool", OpKind::kAvgPool, 1, "T ksize strides padding data_format", true},
    {"Reshape", OpKind::kReshape, 2, "T Tshape", false},
    {"Squeeze", OpKind::kSqueeze, 1, "T squeeze_dims", false},
    {"ConcatV2", OpKind::kConcatV2, -1, "T N Tidx", false},
    {"Split", OpKind::kSplit, 2, "T num_split", false},
    {"Mean", OpKind::kMean, 2, "T Tidx keep_dims", true},
    {"ArgMax", OpKind::kArgMax, 2, "T Tidx output_type", true},
    {"Cast", OpKind::kCast, 1, "SrcT DstT Truncate", false},
};

const OpType* findOp(const std::string& name) {
  for (const OpType& op : kOps) {
    if (name == op.name) return &op;
  }
  return nullptr;
}

// Compares whole words, so "T" does not match "Tidx": for "T Tidx keep_dims" and "Tidx", the first
// word's length 1 differs from 4 and the second matches. An empty list matches nothing, so a NoOp
// refuses every attribute not starting with "_".
bool listed(const char* words, const std::string& word) {
  size_t n = word.size();
  for (const char* p = words; *p;) {
    const char* end = strchr(p, ' ');
    size_t len = end ? static_cast<size_t>(end - p) : strlen(p);
    if (len == n && word.compare(0, n, p, len) == 0) return true;
    if (!end) break;
    p = end + 1;
  }
  return false;
}

// A type counts as supported when dtypeSize gives it a nonzero size.
bool supportedType(int dtype) { return dtypeSize(dtype) != 0; }

// Reads the attributes of one NodeDef, each refused in the node's name.
class Attrs {
 public:
  // Holds a reference to the NodeDef, so it must not outlive it; readAttrs and its helpers use it
  // only within one call.
  explicit Attrs(const NodeDef& def) : m_def(def) {}

  const AttrValue* get(const char* name) const {
    auto it = m_def.attr().find(name);
    return it == m_def.attr().end() ? nullptr : &it->second;
  }

  Status wrongKind(const char* name) const {
    return InvalidArgument(where() + "attribute '" + name + "' has the wrong kind of value");
  }
  Status missing(const char* name) const {
    return InvalidArgument(where() + "missing attribute '" + name + "'");
  }
  Status unsupported(const char* name, const std::string& what) const {
    return Unimplemented(where() + "attribute '" + name + "' " + what + " is not supported");
  }
  std::string where() const { return "Node '" + m_def.name() + "' (" + m_def.op() + "): "; }

  // A type attribute; *dtype keeps its default when the attribute is absent and not required.
  Status type(const char* name, bool required, int* dtype) const {
    const AttrValue* v = get(name);
    if (!v) return required ? missing(name) : Status::Ok();
    if (v->value_case() != AttrValue::kType) return wrongKind(name);
    // A present type must also have a nonzero size, otherwise Unimplemented names it.
    if (!supportedType(v->type())) return unsupported(name, "type " + dtypeName(v->type()));
    *dtype = v->type();
    return Status::Ok();
  }

  Status boolean(const char* name, bool* out) const {
    const AttrValue* v = get(name);
    // Never required: an absent attribute leaves *out unchanged, so the caller's initial value is
    // the default.
    if (!v) return Status::Ok();
    if (v->value_case() != AttrValue::kB) return wrongKind(name);
    *out = v->b();
    return Status::Ok();
  }

  Status integer(const char* name, bool required, int64_t* out) const {
    const AttrValue* v = get(name);
    if (!v) return required ? missing(name) : Status::Ok();
    if (v->value_case() != AttrValue::kI) return wrongKind(name);
    *out = v->i();
    return Status::Ok();
  }

  Status text(const char* name, bool required, std::string* out) const {
    const AttrValue* v = get(name);
    if (!v) return required ? missing(name) : Status::Ok();
    if (v->value_case() != AttrValue::kS) return wrongKind(name);
    *out = v->s();
    return Status::Ok();
  }

  // A list of integers; an absent or empty list leaves *out empty.
  Status ints(const char* name, bool required, std::vector<int64_t>* out) const {
    // Cleared first, so no values from an earlier call survive an error or an absent list.
    out->clear();
    const AttrValue* v = get(name);
    if (!v) return required ? missing(name) : Status::Ok();
    if (v->value_case() != AttrValue::kList) return wrongKind(name);
    out->assign(v->list().i().begin(), v->list().i().end());
    return Status::Ok();
  }

 private:
  const NodeDef& m_def;
};

Status readShape(const TensorShapeProto& proto, bool* known, std::vector<int64_t>* dims) {
  dims->clear();
  *known = !proto.unknown_rank();
  // An unknown rank is not an error: *known becomes false and dims stays empty.
  if (!*known) return Status::Ok();
  if (proto.dim_size() > 8) return Unimplemented("shapes of more than 8 dimensions");
  for (const auto& d : proto.dim()) {
    // -1 passes as an unknown dimension and anything lower is refused; for dims [-1, 3] the result
    // is {-1, 3}.
    if (d.size() < -1) return InvalidArgument("negative dimension " + std::to_string(d.size()));
    dims->push_back(d.size());
  }
  return Status::Ok();
}

// The value of a Const, which must match its declared type and shape exactly (one value may
// fill the whole shape).
template <typename T, typename Values>
Status fillValues(const Values& values, Tensor* t) {
  T* out = static_cast<T*>(t->data());
  int64_t n = values.size();
  // For shape [2, 3], six values are copied in order, one value is repeated six times, and four
  // are refused; a one-element shape with one value takes this first branch.
  if (n == t->count()) {
    for (int64_t i = 0; i < n; ++i) out[i] = static_cast<T>(values.Get(static_cast<int>(i)));
  } else if (n == 1) {
    for (int64_t i = 0; i < t->count(); ++i) out[i] = static_cast<T>(values.Get(0));
  } else {
    return InvalidArgument("holds " + std::to_string(n) + " values for shape " +
                           shapeText(t->dims()));
  }
  return Status::Ok();
}

Status readTensor(const TensorProto& proto, int dtype, Tensor* t) {
  if (proto.dtype() != dtype) {
    return InvalidArgument("value of type " + dtypeName(proto.dtype()) + " where the node says " +
                           dtypeName(dtype));
  }
  bool known = false;
  std::vector<int64_t> dims;
  Status s = readShape(proto.tensor_shape(), &known, &dims);
  if (!s.ok()) return s;
  for (int64_t d : dims) {
    // Every dimension must be known for a constant, so a -1 is refused here.
    if (!known || d < 0) return InvalidArgument("value without a full shape");
  }
  s = t->reset(dtype, dims);
  if (!s.ok()) return s;
  const std::string& content = proto.tensor_content();
  // Raw bytes win over the typed value lists whenever present, and must be exactly the tensor's
  // byte size.
  if (!content.empty()) {
    if (content.size() != t->byteSize()) {
      return InvalidArgument("holds " + std::to_string(content.size()) + " bytes for shape " +
                             shapeText(dims));
    }
    memcpy(t->data(), content.data(), content.size());
    return Status::Ok();
  }
  switch (dtype) {
    case TF_FLOAT:
      return fillValues<float>(proto.float_val(), t);
    case TF_INT32:
      return fillValues<int32_t>(proto.int_val(), t);
    // Every type other than float and int32 reads int64_val.
    default:
      return fillValues<int64_t>(proto.int64_val(), t);
  }
}

// Largest window or step; keeps the output-size arithmetic far from overflow.
const int64_t kMaxWindow = int64_t(1) << 24;

// Height and width of a 4-valued NHWC attribute; the batch and channel entries must be 1.
Status readWindow(const Attrs& a, const char* name, int64_t* h, int64_t* w) {
  std::vector<int64_t> v;
  Status s = a.ints(name, true, &v);
  if (!s.ok()) return s;
  // The list must have exactly four entries; any other length is reported as the wrong kind of
  // value.
  if (v.size() != 4) return a.wrongKind(name);
  // Strides [1, 2, 2, 1] pass and give h = w = 2, while [2, 1, 1, 1] is refused here.
  if (v[0] != 1 || v[3] != 1) return a.unsupported(name, "over batch or channels");
  // Both sizes must lie between 1 and 16777216.
  if (v[1] < 1 || v[2] < 1 || v[1] > kMaxWindow || v[2] > kMaxWindow) {
    return InvalidArgument(a.where() + "'" + name + "' out of range");
  }
  *h = v[1];
  *w = v[2];
  return Status::Ok();
}

Status readLayout(const Attrs& a, Node* n) {
  // NHWC is the default when data_format is absent, and the only layout accepted.
  std::string format = "NHWC";
  Status s = a.text("data_format", false, &format);
  if (!s.ok()) return s;
  if (format != "NHWC") return a.unsupported("data_format", format);
  // BiasAdd takes only the layout; the padding, strides and windows below belong to Conv2D and the
  // two pools.
  if (n->kind == OpKind::kBiasAdd) return Status::Ok();

  std::string padding;
  s = a.text("padding", true, &padding);
  if (!s.ok()) return s;
  if (padding != "SAME" && padding != "VALID") return a.unsupported("padding", padding);
  n->samePadding = padding == "SAME";
  std::vector<int64_t> v;
  s = a.ints("explicit_paddings", false, &v);
  if (!s.ok()) return s;
  // explicit_paddings may be absent or an empty list, since ints leaves v empty in both cases;
  // only a nonempty list is refused.
  if (!v.empty()) return a.unsupported("explicit_paddings", "");
  s = readWindow(a, "strides", &n->strideH, &n->strideW);
  if (!s.ok()) return s;
  // Conv2D reads no ksize; each dilation must be 1, and an absent or empty list passes.
  if (n->kind == OpKind::kConv2D) {
    s = a.ints("dilations", false, &v);
    if (!s.ok()) return s;
    for (int64_t d : v) {
      if (d != 1) return a.unsupported("dilations", "above 1");
    }
    return Status::Ok();
  }
  return readWindow(a, "ksize", &n->windowH, &n->windowW);
}

// Reads the attributes of one operation into n: its output types and what its kernel needs.
// *dataType is T (float when absent), the type of the data inputs.
Status readAttrs(const NodeDef& def, const OpType& type, Node* n, int* dataType,
                 std::vector<int>* inputTypes) {
  Attrs a(def);
  // First every attribute not starting with "_" must be listed for the op type; e.g. a MatMul
  // carrying data_format fails with Unimplemented before any value is read.
  for (const auto& kv : def.attr()) {
    if (!kv.first.empty() && kv.first[0] == '_') continue;
    if (!listed(type.attrs, kv.first)) {
      return Unimplemented(a.where() + "attribute '" + kv.first + "' is not supported");
    }
  }
  *dataType = TF_FLOAT;
  // IdentityN's T is a list of types, so reading it as one type would fail; it is read in its own
  // case instead.
  if (n->kind != OpKind::kIdentityN) {
    Status s = a.type("T", false, dataType);
    if (!s.ok()) return s;
  }
  // e.g. a MatMul with T int32 stops here, while a Reshape with T int32 goes on.
  if (type.floatOnly && *dataType != TF_FLOAT) {
    return a.unsupported("T", "type " + dtypeName(*dataType));
  }
  // The inputs were wired by importGraph before this is called, so their count is known here.
  int nData = static_cast<int>(n->inputs.size());
  Status s;
  // Cases that set outputTypes themselves return; those that break get a single output of type T
  // at the end.
  switch (n->kind) {
    case OpKind::kPlaceholder: {
      int dtype = 0;
      if (!(s = a.type("dtype", true, &dtype)).ok()) return s;
      n->outputTypes = {dtype};
      // shape is optional; any error in it, the more-than-8-dimension one included, comes back as
      // InvalidArgument with the node's prefix.
      if (const AttrValue* v = a.get("shape")) {
        if (v->value_case() != AttrValue::kShape) return a.wrongKind("shape");
        s = readShape(v->shape(), &n->shapeKnown, &n->shape);
        if (!s.ok()) return InvalidArgument(a.where() + s.message);
      }
      return Status::Ok();
    }
    case OpKind::kConst: {
      int dtype = 0;
      if (!(s = a.type("dtype", true, &dtype)).ok()) return s;
      const AttrValue* v = a.get("value");
      if (!v) return a.missing("value");
      if (v->value_case() != AttrValue::kTensor) return a.wrongKind("value");
      s = readTensor(v->tensor(), dtype, &n->value);
      // The constant's error keeps its code and gains the node's prefix.
      if (!s.ok()) return Status::Error(s.code, a.where() + "constant " + s.message);
      n->outputTypes = {dtype};
      return Status::Ok();
    }
    case OpKind::kIdentityN: {
      const AttrValue* v = a.get("T");
      if (!v) return a.missing("T");
      if (v->value_case() != AttrValue::kList) return a.wrongKind("T");
      // One supported type per data input and at least one input; e.g. two inputs with T [float,
      // int32] give outputs float and int32, and the inputs must have those types in that order.
      if (v->list().type_size() != nData || nData == 0) {
        return InvalidArgument(a.where() + "'T' does not list one type per input");
      }
      for (int t : v->list().type()) {
        if (!supportedType(t)) return a.unsupported("T", "type " + dtypeName(t));
      }
      n->outputTypes.assign(v->list().type().begin(), v->list().type().end());
      *inputTypes = n->outputTypes;
      return Status::Ok();
    }
    // NoOp returns before the final assignment, so it is given no output of type T.
    case OpKind::kNoOp:
      return Status::Ok();
    case OpKind::kMatMul: {
      bool grad = false;
      if (!(s = a.boolean("transpose_a", &n->transposeA)).ok()) return s;
      if (!(s = a.boolean("transpose_b", &n->transposeB)).ok()) return s;
      // grad_a and grad_b are only checked to be booleans; their values go unused.
      if (!(s = a.boolean("grad_a", &grad)).ok()) return s;
      if (!(s = a.boolean("grad_b", &grad)).ok()) return s;
      break;
    }
    case OpKind::kBiasAdd:
    case OpKind::kConv2D:
    case OpKind::kMaxPool:
    case OpKind::kAvgPool:
      if (!(s = readLayout(a, n)).ok()) return s;
      break;
    case OpKind::kReshape:
    case OpKind::kConcatV2:
    case OpKind::kMean:
    case OpKind::kArgMax: {
      // Index inputs may be int32 or int64 whatever Tshape or Tidx say; only their type is
      // checked here.
      int idx = TF_INT32;
      if (!(s = a.type(n->kind == OpKind::kReshape ? "Tshape" : "Tidx", false, &idx)).ok()) {
        return s;
      }
      // A float index type is refused; any other supported type passes, with int32 when absent.
      if (idx == TF_FLOAT) return a.unsupported("index type", "float");
      if (n->kind == OpKind::kMean && !(s = a.boolean("keep_dims", &n->keepDims)).ok()) return s;
      if (n->kind == OpKind::kArgMax) {
        int out = TF_INT64;
        // output_type defaults to int64 and is ArgMax's single output type; float is refused.
        if (!(s = a.type("output_type", false, &out)).ok()) return s;
        if (out == TF_FLOAT) return a.unsupported("output_type", "float");
        n->outputTypes = {out};
        return Status::Ok();
      }
      if (n->kind == OpKind::kConcatV2) {
        // N defaults to the value count and must equal it: three values and an axis make nData 4,
        // so N must be 3.
        int64_t count = nData - 1;
        if (!(s = a.integer("N", false, &count)).ok()) return s;
        if (count < 1 || count != nData - 1) {
          return InvalidArgument(a.where() + "'N' does not match the inputs");
        }
      }
      break;
    }
    case OpKind::kSqueeze:
      if (!(s = a.ints("squeeze_dims", false, &n->squeezeDims)).ok()) return s;
      break;
    case OpKind::kSplit: {
      int64_t parts = 0;
      if (!(s = a.integer("num_split", true, &parts)).ok()) return s;
      // num_split is required and must be 1 to 4096; e.g. 3 with T float gives three float
      // outputs.
      if (parts < 1 || parts > 4096) {
        return InvalidArgument(a.where() + "'num_split' " + std::to_string(parts));
      }
      n->outputTypes.assign(static_cast<size_t>(parts), *dataType);
      return Status::Ok();
    }
    case OpKind::kCast: {
      int src = 0;
      int dst = 0;
      bool truncate = false;
      if (!(s = a.type("SrcT", true, &src)).ok()) return s;
      if (!(s = a.type("DstT", true, &dst)).ok()) return s;
      // Truncate is only checked to be a boolean.
      if (!(s = a.boolean("Truncate", &truncate)).ok()) return s;
      // The one output is DstT and the one input must be SrcT; setting inputTypes here keeps
      // expectedInputTypes from overwriting it.
      n->outputTypes = {dst};
      *inputTypes = {src};
      return Status::Ok();
    }
    default:
      break;
  }
  n->outputTypes = {*dataType};
  return Status::Ok();
}

// The type each input must have: the data type, or an index type for the shape and axis
// inputs (0 stands for int32 or int64).
void expectedInputTypes(const Node& n, int dataType, std::vector<int>* types) {
  if (!types->empty()) return;  // IdentityN and Cast said already
  // e.g. ConcatV2 with two float values and an axis gets {float, float, 0}; Split's first input
  // and the second input of Reshape, Mean and ArgMax also become 0.
  types->assign(n.inputs.size(), dataType);
  switch (n.kind) {
    case OpKind::kReshape:
    case OpKind::kMean:
    case OpKind::kArgMax:
      (*types)[1] = 0;
      break;
    case OpKind::kSplit:
      (*types)[0] = 0;
      break;
    case OpKind::kConcatV2:
      types->back() = 0;
      break;
    default:
      break;
  }
}

// Splits "name", "name:k" or "^name" into its parts; false for a malformed index.
bool parseInput(const std::string& text, std::string* name, int* index, bool* control) {
  *control = !text.empty() && text[0] == '^';
  // A leading '^' marks a control input; the text after it is taken whole as the name, any colon
  // included.
  std::string rest = *control ? text.substr(1) : text;
  *index = 0;
  size_t colon = rest.rfind(':');
  if (colon != std::string::npos && !*control) {
    std::string digits = rest.substr(colon + 1);
    // At most 9 digits keeps std::stoi within int; "conv:1" gives conv and 1, while "x:" and
    // "x:1a" fail, and rfind takes the last colon, so "a:b:2" gives a:b and 2.
    if (digits.empty() || digits.size() > 9) return false;
    for (char c : digits) {
      if (c < '0' || c > '9') return false;
    }
    *index = std::stoi(digits);
    rest.resize(colon);
  }
  *name = rest;
  return !rest.empty();
}

// Orders the operations so every one follows its inputs and control inputs; false on a cycle.
bool orderNodes(const std::vector<Node>& nodes, std::vector<int>* order) {
  size_t count = nodes.size();
  // pending counts each node's unmet inputs and control inputs, and users lists who waits on each
  // node; a node named twice as an input is counted twice and listed twice, so the counts still
  // reach zero.
  std::vector<int> pending(count, 0);
  std::vector<std::vector<int>> users(count);
  for (size_t i = 0; i < count; ++i) {
    for (const Edge& e : nodes[i].inputs) users[e.node].push_back(static_cast<int>(i));
    for (int c : nodes[i].controls) users[c].push_back(static_cast<int>(i));
    pending[i] = static_cast<int>(nodes[i].inputs.size() + nodes[i].controls.size());
  }
  order->clear();
  // Nodes with nothing pending start the order in number order; order then doubles as the queue,
  // head walking it while users are appended.
  for (size_t i = 0; i < count; ++i) {
    if (pending[i] == 0) order->push_back(static_cast<int>(i));
  }
  // e.g. Const 0, Placeholder 1 and Add(0, 1) as 2: pending {0, 0, 2}, order {0, 1}, then 0 and 1
  // each lower 2 to zero, giving {0, 1, 2}.
  for (size_t head = 0; head < order->size(); ++head) {
    for (int u : users[(*order)[head]]) {
      if (--pending[u] == 0) order->push_back(u);
    }
  }
  // On a cycle some counts never reach zero and those nodes never join; two nodes feeding each
  // other both stay at 1 and the result is false.
  return order->size() == count;
}

}  // namespace

// Works in passes over the nodes: unique names, then kinds and wiring, then attributes, then input
// types, then the order; graph is written only at the end, so any failure leaves it empty.
Status importGraph(const void* data, size_t length, Graph* graph) {
  if (!graph->empty()) return Unimplemented("Importing into a graph that is not empty");
  // ParseFromArray takes an int length, so larger buffers are refused first.
  if (length > static_cast<size_t>(INT_MAX)) return InvalidArgument("Invalid GraphDef");
  GraphDef def;
  if (!def.ParseFromArray(data, static_cast<int>(length))) {
    return InvalidArgument("Invalid GraphDef");
  }

  // Sized and named before any wiring, so an input may name a node that comes later in the
  // GraphDef.
  std::vector<Node> nodes(def.node_size());
  std::map<std::string, int> byName;
  for (int i = 0; i < def.node_size(); ++i) {
    const NodeDef& nd = def.node(i);
    // Empty names and duplicates are refused, since inputs are found by name.
    if (nd.name().empty()) return InvalidArgument("Node " + std::to_string(i) + " has no name");
    if (!byName.emplace(nd.name(), i).second) {
      return InvalidArgument("Node '" + nd.name() + "' is not unique");
    }
  }

  // Kinds, attributes and wiring, operation by operation.
  for (int i = 0; i < def.node_size(); ++i) {
    const NodeDef& nd = def.node(i);
    Node& n = nodes[i];
    n.name = nd.name();
    n.opName = nd.op();
    const OpType* type = findOp(nd.op());
    if (!type) return Status::Error(TF_NOT_FOUND, "Op type not registered '" + nd.op() + "'");
    n.kind = type->kind;
    for (const std::string& in : nd.input()) {
      std::string name;
      int index = 0;
      bool control = false;
      if (!parseInput(in, &name, &index, &control)) {
        return InvalidArgument("Node '" + n.name + "': malformed input '" + in + "'");
      }
      auto it = byName.find(name);
      if (it == byName.end()) {
        return InvalidArgument("Node '" + n.name + "': Unknown input node '" + in + "'");
      }
      if (control) {
        // A control input keeps only the node's number; it counts for the order but not for the
        // input count or the type checks.
        n.controls.push_back(it->second);
      } else {
        n.inputs.push_back(Edge{it->second, index});
      }
    }
    // Only data inputs count here; op types listed with -1 skip this check.
    if (type->inputs >= 0 && static_cast<int>(n.inputs.size()) != type->inputs) {
      return InvalidArgument("Node '" + n.name + "' (" + n.opName + ") has " +
                             std::to_string(n.inputs.size()) + " inputs where it takes " +
                             std::to_string(type->inputs));
    }
    // A ConcatV2 needs at least one value besides its axis.
    if (n.kind == OpKind::kConcatV2 && n.inputs.size() < 2) {
      return InvalidArgument("Node '" + n.name + "' (ConcatV2) needs values and an axis");
    }
  }

  // Attributes give every output its type, so the input types can be checked afterwards.
  std::vector<int> dataTypes(nodes.size());
  std::vector<std::vector<int>> inputTypes(nodes.size());
  for (int i = 0; i < def.node_size(); ++i) {
    // findOp cannot give null here, since the pass before returned on any unknown op type.
    Status s = readAttrs(def.node(i), *findOp(def.node(i).op()), &nodes[i], &dataTypes[i],
                         &inputTypes[i]);
    if (!s.ok()) return s;
  }
  for (size_t i = 0; i < nodes.size(); ++i) {
    Node& n = nodes[i];
    // Every output now has its type, so each input can be checked against the output it names.
    expectedInputTypes(n, dataTypes[i], &inputTypes[i]);
    for (size_t k = 0; k < n.inputs.size(); ++k) {
      const Node& from = nodes[n.inputs[k].node];
      int index = n.inputs[k].index;
      // e.g. an input x:2 from a node with two outputs names an output that does not exist.
      if (index >= static_cast<int>(from.outputTypes.size())) {
        return InvalidArgument("Node '" + n.name + "': input '" + from.name + ":" +
                               std::to_string(index) + "' names an output that does not exist");
      }
      int got = from.outputTypes[index];
      int want = inputTypes[i][k];
      // An index slot (0) accepts int32 or int64; e.g. a Reshape whose shape input comes from a
      // float node fails here.
      bool fits = want == 0 ? (got == TF_INT32 || got == TF_INT64) : got == want;
      if (!fits) {
        return InvalidArgument("Input " + std::to_string(k) + " of node '" + n.name +
                               "' was passed " + dtypeName(got) + " from '" + from.name + ":" +
                               std::to_string(index) + "' incompatible with expected " +
                               (want == 0 ? std::string("int32 or int64") : dtypeName(want)));
      }
    }
  }

  std::vector<int> order;
  // A cycle fails before anything is written to graph.
  if (!orderNodes(nodes, &order)) return InvalidArgument("Graph has a cycle");
  graph->assign(std::move(nodes), std::move(order));
  return Status::Ok();
}

}  // namespace graph
