// The executor through the graph-runtime calls: one table over the per-operation graphs that
// make_graphs.py writes with numpy's results, the graphs it must refuse, and the refusals of a
// run.
#include <gtest/gtest.h>

#include <math.h>
#include <stdlib.h>
#include <stdio.h>
#include <string.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "model/graph/tf_c_api.h"

namespace {

// Fixture directory fixed at build time; every path below is kFixtures, a "/", a name and a suffix
// such as .pb, .feeds or .expect.
const std::string kFixtures = MODEL_FIXTURES_DIR;

// Whole file as bytes; a file that cannot be opened reads as an empty string, which splitText
// turns into no lines and readTensors refuses as short.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Keeps empty fields: "a,,b" on ',' gives a, an empty part and b, and "a\n" on '\n' gives a and an
// empty last line that the table loops skip; an empty text gives no parts.
std::vector<std::string> splitText(const std::string& text, char sep) {
  std::vector<std::string> parts;
  if (text.empty()) return parts;
  size_t start = 0;
  for (;;) {
    size_t at = text.find(sep, start);
    // With no separator left, at is npos, at - start is huge and substr clamps it, so the last
    // part runs to the end of the text.
    parts.push_back(text.substr(start, at - start));
    if (at == std::string::npos) return parts;
    start = at + 1;
  }
}

// std::unique_ptr calls this only for non-null pointers, so a TensorPtr may hold the null that a
// refused allocation or run gives.
struct TensorDeleter {
  void operator()(TF_Tensor* t) const { TF_DeleteTensor(t); }
};
using TensorPtr = std::unique_ptr<TF_Tensor, TensorDeleter>;

// One tensor as the fixture files hold it.
struct Fixture {
  // TF_DataType number as read from the file; only TF_INT64 raises the element size here from 4 to
  // 8.
  int dtype;
  std::vector<int64_t> dims;
  // Raw element bytes in host order, copied as they are into feed tensors and compared against
  // fetched ones.
  std::string bytes;
};

// Layout: a uint32 count, then per tensor a uint32 dtype, a uint32 rank, rank int64 dims and the
// elements; count 1, dtype 1, dims {2,3} take 4+4+4+16+24 = 52 bytes. A read past the end throws,
// which gtest reports as a failure of the running test.
std::vector<Fixture> readTensors(const std::string& path) {
  std::string data = readFile(path);
  std::vector<Fixture> out;
  size_t at = 0;
  auto take = [&](void* dst, size_t n) {
    if (at + n > data.size()) throw std::runtime_error("short tensor file " + path);
    memcpy(dst, data.data() + at, n);
    at += n;
  };
  uint32_t count = 0;
  take(&count, 4);
  for (uint32_t i = 0; i < count; ++i) {
    Fixture f;
    uint32_t dtype = 0, rank = 0;
    take(&dtype, 4);
    take(&rank, 4);
    f.dtype = static_cast<int>(dtype);
    f.dims.resize(rank);
    // The element count is the product of the dims, 1 for rank 0; a zero dim gives an empty
    // tensor.
    int64_t n = 1;
    for (auto& d : f.dims) {
      take(&d, 8);
      n *= d;
    }
    f.bytes.resize(static_cast<size_t>(n) * (dtype == TF_INT64 ? 8 : 4));
    // With zero elements this takes zero bytes, and &f.bytes[0] is still a valid address in an
    // empty std::string.
    take(&f.bytes[0], f.bytes.size());
    out.push_back(std::move(f));
  }
  return out;
}

// Uses the fixture's own dtype, shape and byte count; an empty fixture skips the copy, so the data
// pointer of a zero-byte tensor is never written through.
TensorPtr makeTensor(const Fixture& f) {
  TF_Tensor* t = TF_AllocateTensor(static_cast<TF_DataType>(f.dtype), f.dims.data(),
                                   static_cast<int>(f.dims.size()), f.bytes.size());
  if (!f.bytes.empty()) memcpy(TF_TensorData(t), f.bytes.data(), f.bytes.size());
  return TensorPtr(t);
}

// A graph imported from bytes, with a session and a status, released together.
class Loaded {
 public:
  // The buffer borrows the caller's bytes with no deallocator, so TF_DeleteBuffer frees only the
  // struct, and the bytes need only live until the import returns. A session is made only after a
  // successful import; otherwise m_session stays null and run must not be called.
  explicit Loaded(const std::string& bytes) {
    m_status = TF_NewStatus();
    m_graph = TF_NewGraph();
    TF_Buffer* buffer = TF_NewBuffer();
    buffer->data = bytes.data();
    buffer->length = bytes.size();
    TF_ImportGraphDefOptions* options = TF_NewImportGraphDefOptions();
    TF_GraphImportGraphDef(m_graph, buffer, options, m_status);
    TF_DeleteImportGraphDefOptions(options);
    TF_DeleteBuffer(buffer);
    // Saved now because session creation and runs reuse the same status, and TF_Message stays
    // valid only until the status changes.
    m_importCode = TF_GetCode(m_status);
    m_importMessage = TF_Message(m_status);
    if (m_importCode == TF_OK) {
      TF_SessionOptions* so = TF_NewSessionOptions();
      m_session = TF_NewSession(m_graph, so, m_status);
      TF_DeleteSessionOptions(so);
    }
  }
  // Session first and graph after, since the graph must outlive its session; the status goes last
  // because the session calls still write to it.
  ~Loaded() {
    if (m_session) {
      TF_CloseSession(m_session, m_status);
      TF_DeleteSession(m_session, m_status);
    }
    TF_DeleteGraph(m_graph);
    TF_DeleteStatus(m_status);
  }
  Loaded(const Loaded&) = delete;
  Loaded& operator=(const Loaded&) = delete;

  // Splits an edge such as "input:0" at its last ':' into operation "input" and index 0; an
  // unknown name gives a null oper, and the edge must carry a ':' and a number.
  TF_Output out(const std::string& edge) {
    size_t colon = edge.rfind(':');
    return TF_Output{TF_GraphOperationByName(m_graph, edge.substr(0, colon).c_str()),
                     std::stoi(edge.substr(colon + 1))};
  }

  // Runs with the given feeds and fetches; the code, with the fetched tensors in *results.
  TF_Code run(const std::vector<TF_Output>& in, const std::vector<TF_Tensor*>& values,
              const std::vector<TF_Output>& fetch, std::vector<TensorPtr>* results,
              const std::vector<const TF_Operation*>& targets = {}) {
    // Preset to null so that an output the run leaves unwritten is wrapped as null rather than as
    // garbage.
    std::vector<TF_Tensor*> raw(fetch.size(), nullptr);
    TF_SessionRun(m_session, nullptr, in.data(), values.data(), static_cast<int>(in.size()),
                  fetch.data(), raw.data(), static_cast<int>(fetch.size()), targets.data(),
                  static_cast<int>(targets.size()), nullptr, m_status);
    results->clear();
    // Each fetched tensor, null or not, is owned from here and deleted when results is cleared or
    // destroyed.
    for (TF_Tensor* t : raw) results->emplace_back(t);
    return TF_GetCode(m_status);
  }

  TF_Graph* graph() { return m_graph; }
  const char* message() { return TF_Message(m_status); }
  TF_Code importCode() const { return m_importCode; }
  const std::string& importMessage() const { return m_importMessage; }

 private:
  TF_Status* m_status = nullptr;
  TF_Graph* m_graph = nullptr;
  TF_Session* m_session = nullptr;
  TF_Code m_importCode = TF_OK;
  std::string m_importMessage;
};

// For example "dense" reads dense.pb; a missing file gives empty bytes.
std::string loadGraph(const std::string& name) { return readFile(kFixtures + "/" + name + ".pb"); }

// The size is checked first, so the loop never reads past got. Floats match within 1e-5 plus 1e-5
// of the expected magnitude, so 100 allows 0.00101; other types must match byte for byte. An
// ASSERT here returns only from this helper, and the caller goes on.
void expectTensor(const Fixture& want, TF_Tensor* got, const std::string& what) {
  ASSERT_NE(got, nullptr) << what;
  size_t elem = want.dtype == TF_INT64 ? 8 : 4;
  ASSERT_EQ(TF_TensorByteSize(got), want.bytes.size()) << what;
  size_t n = want.bytes.size() / elem;
  const char* g = static_cast<const char*>(TF_TensorData(got));
  for (size_t i = 0; i < n; ++i) {
    if (want.dtype == TF_FLOAT) {
      float w, v;
      memcpy(&w, want.bytes.data() + i * 4, 4);
      memcpy(&v, g + i * 4, 4);
      ASSERT_NEAR(v, w, 1e-5 + 1e-5 * fabs(w)) << what << " value " << i;
    } else {
      ASSERT_EQ(memcmp(g + i * elem, want.bytes.data() + i * elem, elem), 0)
          << what << " value " << i;
    }
  }
}

// Each ops.txt line holds a graph name, its feed edges and its fetch edges, separated by tabs,
// with the edges separated by commas; feeds pair with the .feeds tensors and fetches with the
// .expect tensors by position.
TEST(ExecutorOps, EveryOperationMatchesNumpy) {
  std::vector<std::string> lines = splitText(readFile(kFixtures + "/ops.txt"), '\n');
  int cases = 0;
  for (const std::string& line : lines) {
    if (line.empty()) continue;
    std::vector<std::string> f = splitText(line, '\t');
    ASSERT_EQ(f.size(), 3u) << line;
    const std::string& name = f[0];
    SCOPED_TRACE(name);
    Loaded g(loadGraph(name));
    ASSERT_EQ(g.importCode(), TF_OK) << g.importMessage();
    std::vector<Fixture> feeds = readTensors(kFixtures + "/" + name + ".feeds");
    std::vector<Fixture> expect = readTensors(kFixtures + "/" + name + ".expect");
    // owned keeps the feed tensors alive across both rounds; values holds the raw pointers that
    // run takes.
    std::vector<TensorPtr> owned;
    std::vector<TF_Tensor*> values;
    std::vector<TF_Output> in, fetch;
    std::vector<std::string> feedNames = splitText(f[1], ',');
    ASSERT_EQ(feedNames.size(), feeds.size());
    for (size_t i = 0; i < feeds.size(); ++i) {
      in.push_back(g.out(feedNames[i]));
      owned.push_back(makeTensor(feeds[i]));
      values.push_back(owned.back().get());
    }
    for (const std::string& edge : splitText(f[2], ',')) fetch.push_back(g.out(edge));
    ASSERT_EQ(fetch.size(), expect.size());
    // Twice: the second run reuses the plan and the buffers of the first.
    for (int round = 0; round < 2; ++round) {
      // Declared inside the loop, so the first round's outputs are deleted before the second run.
      std::vector<TensorPtr> results;
      ASSERT_EQ(g.run(in, values, fetch, &results), TF_OK) << g.message();
      for (size_t i = 0; i < expect.size(); ++i) {
        expectTensor(expect[i], results[i].get(), name + " fetch " + std::to_string(i));
      }
    }
    ++cases;
  }
  // Keeps a missing or empty table from passing with no case run.
  EXPECT_GT(cases, 0) << "no cases in ops.txt";
}

// Each refusals.txt line holds a graph name, the expected code as a number (3 for
// TF_INVALID_ARGUMENT) and a text that the import message must contain.
TEST(ExecutorImport, RefusedGraphsGiveTheirCodes) {
  std::vector<std::string> lines = splitText(readFile(kFixtures + "/refusals.txt"), '\n');
  int cases = 0;
  for (const std::string& line : lines) {
    if (line.empty()) continue;
    std::vector<std::string> f = splitText(line, '\t');
    ASSERT_EQ(f.size(), 3u) << line;
    SCOPED_TRACE(f[0]);
    Loaded g(loadGraph(f[0]));
    EXPECT_EQ(static_cast<int>(g.importCode()), std::stoi(f[1])) << g.importMessage();
    EXPECT_NE(g.importMessage().find(f[2]), std::string::npos) << g.importMessage();
    // A refused import leaves the graph empty.
    EXPECT_EQ(TF_GraphOperationByName(g.graph(), "x"), nullptr);
    ++cases;
  }
  EXPECT_GT(cases, 0) << "no cases in refusals.txt";
}

// Pins the full wording of the unknown-operation refusal, not just a part of it.
TEST(ExecutorImport, UnknownOpMessageIsExact) {
  Loaded g(loadGraph("unknown_op"));
  EXPECT_EQ(g.importCode(), TF_NOT_FOUND);
  EXPECT_EQ(g.importMessage(), "Op type not registered 'FancyOp'");
}

TEST(ExecutorImport, EveryPrefixOfAGraphIsRefusedOrSafe) {
  // Cut the LSTM graph at many points: each must import cleanly or be refused, never crash.
  std::string bytes = loadGraph("lstm");
  // The step is 1 + size/97, so there are at most about 97 cuts whatever the size: 1000 bytes go
  // by 11 through 0, 11, ..., 990, which makes 91 cuts. Cut 0 imports no bytes at all, and TF_OK
  // is allowed because a cut can leave bytes that still parse.
  for (size_t cut = 0; cut < bytes.size(); cut += 1 + bytes.size() / 97) {
    Loaded g(bytes.substr(0, cut));
    EXPECT_TRUE(g.importCode() == TF_OK || g.importCode() == TF_INVALID_ARGUMENT ||
                g.importCode() == TF_NOT_FOUND || g.importCode() == TF_UNIMPLEMENTED)
        << cut;
  }
}

TEST(ExecutorImport, MutatedGraphsAreRefusedOrRunSafely) {
  // Bytes of every per-operation graph changed at pseudo-random places: each import must be
  // refused or give a graph that runs (or refuses to run) within bounds, which the sanitizers
  // of the test build check.
  const int rounds = getenv("MODEL_MUTATION_ROUNDS") ? atoi(getenv("MODEL_MUTATION_ROUNDS")) : 40;
  // Fixed seed, so every run of the test changes the same bytes.
  uint32_t seed = 12345;
  // A linear congruential step modulo 2^32; it returns the top 24 bits, since the low bits of such
  // a generator repeat with short periods.
  auto next = [&seed] { return seed = seed * 1103515245u + 12345u, seed >> 8; };
  // Lines without three fields, such as the empty last line, are skipped.
  for (const std::string& line : splitText(readFile(kFixtures + "/ops.txt"), '\n')) {
    std::vector<std::string> f = splitText(line, '\t');
    if (f.size() != 3) continue;
    const std::string original = loadGraph(f[0]);
    std::vector<Fixture> feeds = readTensors(kFixtures + "/" + f[0] + ".feeds");
    // An empty graph file gets no rounds, which also keeps the % bytes.size() below from dividing
    // by zero.
    for (int round = 0; round < rounds && !original.empty(); ++round) {
      std::string bytes = original;
      // Rounds 0, 1 and 2 change 1, 2 and 3 bytes, then the pattern repeats; a change can write
      // the byte that was already there, so some rounds import the unchanged graph.
      for (int k = 1 + round % 3; k > 0; --k) {
        bytes[next() % bytes.size()] = static_cast<char>(next());
      }
      Loaded g(bytes);
      // A refused import is an accepted outcome; only graphs that import go on to a run.
      if (g.importCode() != TF_OK) continue;
      std::vector<TensorPtr> owned;
      std::vector<TF_Tensor*> values;
      std::vector<TF_Output> in, fetch;
      std::vector<std::string> names = splitText(f[1], ',');
      // Edges whose operation no longer exists are dropped, and the feeds keep the shapes of the
      // unchanged fixture, so the run may meet a mismatch that it has to refuse.
      for (size_t i = 0; i < names.size() && i < feeds.size(); ++i) {
        TF_Output o = g.out(names[i]);
        if (!o.oper) continue;
        in.push_back(o);
        owned.push_back(makeTensor(feeds[i]));
        values.push_back(owned.back().get());
      }
      for (const std::string& edge : splitText(f[2], ',')) {
        TF_Output o = g.out(edge);
        if (o.oper) fetch.push_back(o);
      }
      std::vector<TensorPtr> results;
      TF_Code code = g.run(in, values, fetch, &results);
      // Any code other than TF_OK or TF_INVALID_ARGUMENT fails the test.
      EXPECT_TRUE(code == TF_OK || code == TF_INVALID_ARGUMENT) << f[0] << ": " << g.message();
    }
  }
}

// A float tensor of the given shape and values.
TensorPtr floats(std::vector<int64_t> dims, std::vector<float> values) {
  TF_Tensor* t = TF_AllocateTensor(TF_FLOAT, dims.data(), static_cast<int>(dims.size()),
                                   values.size() * sizeof(float));
  if (!values.empty()) memcpy(TF_TensorData(t), values.data(), values.size() * sizeof(float));
  return TensorPtr(t);
}

TEST(ExecutorRun, RefusalsOfARun) {
  // dense: Placeholder "input" [-1,2,3,2] -> ... -> "output"; echo: shapeless placeholders.
  Loaded dense(loadGraph("dense"));
  ASSERT_EQ(dense.importCode(), TF_OK);
  TF_Output input = dense.out("input:0");
  TF_Output output = dense.out("output:0");
  // good fits the declared [?,2,3,2] with 12 floats. Each of the others breaks one thing:
  // wrongShape reorders the dims, wrongRank flattens them to rank 1, wrongType is int32, and
  // wrongBytes holds 44 bytes where the shape needs 1*2*3*2*4 = 48.
  TensorPtr good = floats({1, 2, 3, 2}, std::vector<float>(12, 0.5f));
  TensorPtr wrongShape = floats({1, 3, 2, 2}, std::vector<float>(12, 0.5f));
  TensorPtr wrongRank = floats({12}, std::vector<float>(12, 0.5f));
  int64_t dims[] = {1, 2, 3, 2};
  TensorPtr wrongType(TF_AllocateTensor(TF_INT32, dims, 4, 12 * 4));
  TensorPtr wrongBytes(TF_AllocateTensor(TF_FLOAT, dims, 4, 11 * 4));
  TF_Output nullOp = {nullptr, 0};
  // Indices 1 and -1 on the output operation are edges that the cases expect not to exist.
  TF_Output badIndex = {output.oper, 1};
  TF_Output negative = {output.oper, -1};

  struct Case {
    const char* name;
    std::vector<TF_Output> in;
    std::vector<TF_Tensor*> values;
    std::vector<TF_Output> fetch;
    const char* text;
  };
  // Each case must be refused with TF_INVALID_ARGUMENT and a message that contains its text.
  std::vector<Case> cases = {
      {"missing feed", {}, {}, {output}, "must feed a value for placeholder tensor 'input'"},
      {"wrong type", {input}, {wrongType.get()}, {output}, "expects float but got int32"},
      {"wrong shape", {input}, {wrongShape.get()}, {output}, "declares [?,2,3,2]"},
      {"wrong rank", {input}, {wrongRank.get()}, {output}, "declares"},
      {"wrong bytes", {input}, {wrongBytes.get()}, {output}, "44 bytes"},
      {"null feed operation", {nullOp}, {good.get()}, {output}, "Input 0"},
      {"null fetch operation", {input}, {good.get()}, {nullOp}, "Output 0"},
      {"missing output index", {input}, {good.get()}, {badIndex}, "does not exist"},
      {"negative output index", {input}, {good.get()}, {negative}, "does not exist"},
      {"fed twice", {input, input}, {good.get(), good.get()}, {output}, "more than once"},
      {"null tensor", {input}, {nullptr}, {output}, "no tensor"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<TensorPtr> results;
    EXPECT_EQ(dense.run(c.in, c.values, c.fetch, &results), TF_INVALID_ARGUMENT);
    EXPECT_NE(std::string(dense.message()).find(c.text), std::string::npos) << dense.message();
    // After a refusal every fetched slot must be null.
    for (const auto& r : results) EXPECT_EQ(r.get(), nullptr);
  }
  // After the refusals the same session still runs.
  std::vector<TensorPtr> results;
  EXPECT_EQ(dense.run({input}, {good.get()}, {output}, &results), TF_OK) << dense.message();

  // An operation of another graph is refused, not followed.
  Loaded echo(loadGraph("echo"));
  std::vector<TensorPtr> unused;
  EXPECT_EQ(echo.run({input}, {good.get()}, {echo.out("out:0")}, &unused), TF_INVALID_ARGUMENT);

  // Kernels check the shapes a feed brings: a split of 3 values in two is refused.
  TensorPtr odd = floats({1, 3}, {1, 2, 3});
  EXPECT_EQ(echo.run({echo.out("in:1")}, {odd.get()}, {echo.out("out:1")}, &unused),
            TF_INVALID_ARGUMENT);
  EXPECT_NE(std::string(echo.message()).find("evenly divide"), std::string::npos);
}

TEST(ExecutorRun, TargetsRunWithoutFetches) {
  Loaded dense(loadGraph("dense"));
  // Targets are operations, not edges, so the pointer is taken straight from the graph.
  TF_Operation* output = TF_GraphOperationByName(dense.graph(), "output");
  std::vector<TensorPtr> results;
  // The target needs the placeholder, so an unfed run is refused; fed, it succeeds.
  EXPECT_EQ(dense.run({}, {}, {}, &results, {output}), TF_INVALID_ARGUMENT);
  TensorPtr good = floats({1, 2, 3, 2}, std::vector<float>(12, 0.5f));
  EXPECT_EQ(dense.run({dense.out("input:0")}, {good.get()}, {}, &results, {output}), TF_OK)
      << dense.message();
}

// Negative dims, a product of 2^80 elements and a negative rank are all refused. With rank 0 the
// test expects a tensor back even though the array holds -2, and its byte size is the len given,
// 0.
TEST(ExecutorRun, AllocateTensorRefusesBadShapes) {
  int64_t negative[] = {1, -2};
  int64_t huge[] = {int64_t(1) << 40, int64_t(1) << 40};
  EXPECT_EQ(TF_AllocateTensor(TF_FLOAT, negative, 2, 0), nullptr);
  EXPECT_EQ(TF_AllocateTensor(TF_FLOAT, huge, 2, 4), nullptr);
  EXPECT_EQ(TF_AllocateTensor(TF_FLOAT, nullptr, -1, 4), nullptr);
  TensorPtr empty(TF_AllocateTensor(TF_FLOAT, negative, 0, 0));
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(TF_TensorByteSize(empty.get()), 0u);
}

TEST(ExecutorRun, ClosedSessionRefusesRuns) {
  TF_Status* status = TF_NewStatus();
  TF_Graph* graph = TF_NewGraph();
  std::string bytes = loadGraph("relu");
  // A stack buffer with no deallocator, passed as const, so the imports leave it unchanged.
  TF_Buffer buffer = {bytes.data(), bytes.size(), nullptr};
  TF_GraphImportGraphDef(graph, &buffer, nullptr, status);
  ASSERT_EQ(TF_GetCode(status), TF_OK);
  // A second import into the same graph is refused and leaves it as it was.
  TF_GraphImportGraphDef(graph, &buffer, nullptr, status);
  EXPECT_NE(TF_GetCode(status), TF_OK);
  TF_Session* session = TF_NewSession(graph, nullptr, status);
  // Closing succeeds, but the session object lives on until TF_DeleteSession.
  TF_CloseSession(session, status);
  EXPECT_EQ(TF_GetCode(status), TF_OK);
  TF_Output out = {TF_GraphOperationByName(graph, "y"), 0};
  // Preset to a non-null pointer that is not a tensor, so the test can see whether the refused run
  // overwrites it with null.
  TF_Tensor* result = reinterpret_cast<TF_Tensor*>(&buffer);
  TF_SessionRun(session, nullptr, nullptr, nullptr, 0, &out, &result, 1, nullptr, 0, nullptr,
                status);
  EXPECT_EQ(TF_GetCode(status), TF_INVALID_ARGUMENT);
  EXPECT_EQ(result, nullptr);
  // A closed session must still be deleted, and before its graph.
  TF_DeleteSession(session, status);
  TF_DeleteGraph(graph);
  TF_DeleteStatus(status);
}

}  // namespace
