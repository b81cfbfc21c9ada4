// One recurrent actor-critic step (16x16x3 input, 128 units, 4 actions) through the dlopen'ed
// model library, against the same arithmetic written as plain loops. The graph is written
// through our schema with fixed random weights before the runs.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <math.h>
#include <stdio.h>
#include <unistd.h>

#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "model/graph/graph.pb.h"
#include "model/pelmora.h"

namespace {

using quillmar::graph::AttrValue;
using quillmar::graph::GraphDef;
using quillmar::graph::NodeDef;

// The input is one 16x16 image of 3 channels, so kInput is 16*16*3 = 768 floats, fed beside the
// 128 recurrent units.
const int kH = 16, kW = 16, kC = 3, kUnits = 128, kActions = 4;
const int kInput = kH * kW * kC;

// w is row-major with 768+128 = 896 rows of 4*128 = 512 columns; each row's columns hold four
// 128-wide gate blocks, read by PlainStep in the order i, f, g, o.
struct Weights {
  std::vector<float> w, b, wa, ba;  // [input+units, 4*units], [4*units], [units, 4], [4]
};

// The fixed seed and the fill order (w, b, wa, ba) give every run the same weights, so the graph
// and the loops see identical numbers.
Weights makeWeights() {
  std::mt19937 gen(7);
  std::uniform_real_distribution<float> u(-0.1f, 0.1f);
  auto fill = [&](size_t n) {
    std::vector<float> v(n);
    for (float& x : v) x = u(gen);
    return v;
  };
  Weights w;
  w.w = fill(size_t(kInput + kUnits) * 4 * kUnits);
  w.b = fill(4 * kUnits);
  w.wa = fill(kUnits * kActions);
  w.ba = fill(kActions);
  return w;
}

// Graph writing through the schema.
class Builder {
 public:
  // With floatT the node gets attribute T of type 1, the same dtype floats() passes for its 4-byte
  // float data.
  NodeDef* node(const std::string& name, const std::string& op,
                std::initializer_list<const char*> inputs, bool floatT = true) {
    NodeDef* n = m_graph.add_node();
    n->set_name(name);
    n->set_op(op);
    for (const char* in : inputs) n->add_input(in);
    if (floatT) (*n->mutable_attr())["T"].set_type(1);
    return n;
  }
  void placeholder(const std::string& name, std::vector<int64_t> dims) {
    NodeDef* n = node(name, "Placeholder", {}, false);
    (*n->mutable_attr())["dtype"].set_type(1);
    auto* shape = (*n->mutable_attr())["shape"].mutable_shape();
    for (int64_t d : dims) shape->add_dim()->set_size(d);
  }
  // The raw bytes become tensor_content as given, so bytes must equal the product of dims times
  // the element size.
  void constant(const std::string& name, std::vector<int64_t> dims, const void* data,
                size_t bytes, int dtype) {
    NodeDef* n = node(name, "Const", {}, false);
    (*n->mutable_attr())["dtype"].set_type(dtype);
    auto* t = (*n->mutable_attr())["value"].mutable_tensor();
    t->set_dtype(dtype);
    for (int64_t d : dims) t->mutable_tensor_shape()->add_dim()->set_size(d);
    t->set_tensor_content(std::string(static_cast<const char*>(data), bytes));
  }
  void floats(const std::string& name, std::vector<int64_t> dims, const std::vector<float>& v) {
    constant(name, dims, v.data(), v.size() * 4, 1);
  }
  // IdentityN carries a type list, one entry per tensor it passes through.
  void types(NodeDef* n, int count) {
    for (int i = 0; i < count; ++i) (*n->mutable_attr())["T"].mutable_list()->add_type(1);
  }
  std::string bytes() const { return m_graph.SerializeAsString(); }

 private:
  GraphDef m_graph;
};

// Builds one LSTM cell: x is reshaped by row = {1, -1} to 1x768, joined with h along axis 1 into
// 1x896, multiplied by W into 1x512 and split into four 128-wide gates.
std::string writeGraph(const Weights& w) {
  Builder g;
  g.placeholder("x", {1, kH, kW, kC});
  g.placeholder("h", {1, kUnits});
  g.placeholder("c", {1, kUnits});
  NodeDef* in = g.node("in", "IdentityN", {"x", "h", "c"}, false);
  g.types(in, 3);
  int32_t row[2] = {1, -1};
  g.constant("row", {2}, row, sizeof row, 3);
  int32_t one = 1;
  g.constant("one", {}, &one, sizeof one, 3);
  g.node("xf", "Reshape", {"in:0", "row"});
  (*g.node("xc", "ConcatV2", {"xf", "in:1", "one"})->mutable_attr())["N"].set_i(2);
  g.floats("W", {kInput + kUnits, 4 * kUnits}, w.w);
  g.floats("b", {4 * kUnits}, w.b);
  g.node("z", "MatMul", {"xc", "W"});
  g.node("zb", "BiasAdd", {"z", "b"});
  (*g.node("gates", "Split", {"one", "zb"})->mutable_attr())["num_split"].set_i(4);
  g.node("si", "Sigmoid", {"gates:0"});
  g.node("sf", "Sigmoid", {"gates:1"});
  g.node("tg", "Tanh", {"gates:2"});
  g.node("so", "Sigmoid", {"gates:3"});
  g.node("keep", "Mul", {"sf", "in:2"});
  g.node("write", "Mul", {"si", "tg"});
  g.node("c_new", "AddV2", {"keep", "write"});
  g.node("tc", "Tanh", {"c_new"});
  g.node("h_new", "Mul", {"so", "tc"});
  g.floats("Wa", {kUnits, kActions}, w.wa);
  g.floats("ba", {kActions}, w.ba);
  g.node("la", "MatMul", {"h_new", "Wa"});
  g.node("lab", "BiasAdd", {"la", "ba"});
  g.node("policy", "Softmax", {"lab"});
  g.node("act", "ArgMax", {"policy", "one"});
  NodeDef* cast = g.node("actf", "Cast", {"act"}, false);
  (*cast->mutable_attr())["SrcT"].set_type(9);
  (*cast->mutable_attr())["DstT"].set_type(1);
  NodeDef* out = g.node("out", "IdentityN", {"actf", "h_new", "c_new"}, false);
  g.types(out, 3);
  // The process id in the name keeps runs that overlap from writing the same file.
  std::string path = "/tmp/model_bench_" + std::to_string(getpid()) + ".pb";
  std::ofstream(path, std::ios::binary) << g.bytes();
  return path;
}

// The same step as plain loops, with the same loop order as the executor's kernels.
struct PlainStep {
  explicit PlainStep(const Weights* weights) : w(weights) {}

  const Weights* w;
  std::vector<float> xc = std::vector<float>(kInput + kUnits);
  // Aligned as the executor's tensors are, so neither side gains by where z happens to fall.
  alignas(64) float z[4 * kUnits];

  // Fills h2 and c2 with the new state and returns the chosen action, as the graph's out node
  // does.
  int run(const float* x, const float* h, const float* c, std::vector<float>& h2,
          std::vector<float>& c2) {
    std::copy(x, x + kInput, xc.begin());
    std::copy(h, h + kUnits, xc.begin() + kInput);
    std::fill(z, z + 4 * kUnits, 0.0f);
    const int cols = 4 * kUnits;
    float* zp = z;
    // p outer, j inner walks W row by row, matching its row-major layout.
    for (int p = 0; p < kInput + kUnits; ++p) {
      float v = xc[p];
      const float* row = w->w.data() + size_t(p) * cols;
      for (int j = 0; j < cols; ++j) zp[j] += v * row[j];
    }
    for (int j = 0; j < cols; ++j) zp[j] += w->b[j];
    auto sig = [](float v) { return 1.0f / (1.0f + expf(-v)); };
    h2.resize(kUnits);
    c2.resize(kUnits);
    for (int u = 0; u < kUnits; ++u) {
      float i = sig(z[u]), f = sig(z[kUnits + u]), g = tanhf(z[2 * kUnits + u]);
      float o = sig(z[3 * kUnits + u]);
      c2[u] = f * c[u] + i * g;
      h2[u] = o * tanhf(c2[u]);
    }
    float logits[kActions] = {};
    for (int u = 0; u < kUnits; ++u) {
      for (int a = 0; a < kActions; ++a) logits[a] += h2[u] * w->wa[u * kActions + a];
    }
    int best = 0;
    float top = -INFINITY, sum = 0.0f, p[kActions];
    // Subtracting the largest logit keeps expf from overflowing; the order of the values, and so
    // the argmax, is unchanged.
    for (int a = 0; a < kActions; ++a) top = std::max(top, logits[a] + w->ba[a]);
    for (int a = 0; a < kActions; ++a) sum += p[a] = expf(logits[a] + w->ba[a] - top);
    for (int a = 0; a < kActions; ++a) {
      // Strict > keeps the first of equal probabilities, so ties choose the lowest index.
      if (p[a] / sum > p[best] / sum) best = a;
    }
    return best;
  }
};

struct Setup {
  // Members initialize in declaration order, so weights must stay above path, since writeGraph
  // reads them.
  Weights weights = makeWeights();
  std::string path = writeGraph(weights);
  void* lib = nullptr;
  decltype(&::tfLstmA3C) step = nullptr;
  std::vector<float> x = std::vector<float>(kInput, 0.25f);
  std::vector<float> h = std::vector<float>(kUnits, 0.1f);
  std::vector<float> c = std::vector<float>(kUnits, -0.1f);

  Setup() {
    lib = dlopen(MODEL_LIBRARY_DIR "/libPelmora.so", RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
      fprintf(stderr, "%s\n", dlerror());
      return;
    }
    auto load = reinterpret_cast<decltype(&::loadTfModelPredict)>(dlsym(lib, "loadTfModelPredict"));
    step = reinterpret_cast<decltype(&::tfLstmA3C)>(dlsym(lib, "tfLstmA3C"));
    std::string err;
    // The node names in and out appear three times each, once per tensor those IdentityN nodes
    // carry.
    load("a3c", "in;in;in", "out;out;out", path, err);
    if (!err.empty()) fprintf(stderr, "%s", err.c_str());
    // The file is removed right after the load, so later steps rely only on what the load kept.
    unlink(path.c_str());
  }
};

// The static is built on first use and shared by both benchmarks; that first call pays for the
// weights, the graph file and the library load.
Setup& setup() {
  static Setup s;
  return s;
}

// Each iteration starts from the same x, h and c; the returned state is never fed back, so every
// step does identical work.
void BM_LibraryStep(benchmark::State& state) {
  Setup& s = setup();
  if (!s.step) return state.SkipWithError("library not loaded");
  std::string err;
  A3COut out;
  for (auto _ : state) {
    out.s1.clear();
    out.s2.clear();
    if (s.step("a3c", s.x.data(), kH, kW, kC, kUnits, s.h.data(), s.c.data(), out, err) != 0) {
      return state.SkipWithError(err.c_str());
    }
    benchmark::DoNotOptimize(out.action);
  }
  // Both ways must agree, or the comparison means nothing.
  PlainStep plain(&s.weights);
  std::vector<float> h2, c2;
  int action = plain.run(s.x.data(), s.h.data(), s.c.data(), h2, c2);
  float diff = 0.0f;
  for (int u = 0; u < kUnits; ++u) diff = std::max(diff, fabsf(h2[u] - out.s1[u]));
  if (action != out.action || diff > 1e-4f) state.SkipWithError("library and loops disagree");
}
BENCHMARK(BM_LibraryStep);

// h2 and c2 live outside the loop, so their resize allocates only on the first call.
void BM_PlainLoops(benchmark::State& state) {
  Setup& s = setup();
  PlainStep plain(&s.weights);
  std::vector<float> h2, c2;
  for (auto _ : state) {
    benchmark::DoNotOptimize(plain.run(s.x.data(), s.h.data(), s.c.data(), h2, c2));
  }
}
BENCHMARK(BM_PlainLoops);

}  // namespace

BENCHMARK_MAIN();
