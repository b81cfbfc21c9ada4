// The model library as the program uses it: both libraries are opened with dlopen and every entry
// is bound by name; the graphs and expected values come from make_graphs.py.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <math.h>
#include <stb/stb_image_write.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "model/pelmora.h"

namespace {

// MODEL_FIXTURES_DIR and MODEL_LIBRARY_DIR are string macros defined by the build; fixture joins
// this directory and a file name with "/".
const std::string kFixtures = MODEL_FIXTURES_DIR;

std::string fixture(const std::string& name) { return kFixtures + "/" + name; }

// A missing file leaves nothing to copy from the stream buffer, so the result is an empty string
// rather than an error; callers that depend on the contents check the size, as writeImage does.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The temporary stream truncates any existing file; a write failure is not checked, and it shows
// up later as a load or image error.
void writeFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// The "key value..." lines of model.txt.
const std::map<std::string, std::vector<std::string>>& values() {
  // Parsed once, on the first call, and reused by every later test. A key that appears on several
  // lines collects all their words in order; a line with a key but no words adds no entry, so
  // floats reports that key as absent.
  static std::map<std::string, std::vector<std::string>> table = [] {
    std::map<std::string, std::vector<std::string>> t;
    std::istringstream in(readFile(fixture("model.txt")));
    std::string line;
    while (std::getline(in, line)) {
      std::istringstream words(line);
      std::string key, word;
      words >> key;
      while (words >> word) t[key].push_back(word);
    }
    return t;
  }();
  return table;
}

// A missing key records a non-fatal failure and returns an empty vector, so the test goes on and
// fails later on sizes. A word that is not a number makes std::stof throw, which gtest reports as
// a failure of the calling test.
std::vector<float> floats(const std::string& key) {
  std::vector<float> out;
  auto it = values().find(key);
  if (it == values().end()) ADD_FAILURE() << "no " << key << " in model.txt";
  if (it != values().end()) {
    for (const std::string& w : it->second) out.push_back(std::stof(w));
  }
  return out;
}

// The tolerance is an absolute 1e-5 plus 1e-5 relative to the expected value; for want 100 that
// allows 1e-5 + 1e-3 = 0.00101. ASSERT_EQ returns from this function on a size mismatch, so no
// element is indexed out of range.
void expectNear(const std::vector<float>& got, const std::vector<float>& want, const char* what) {
  ASSERT_EQ(got.size(), want.size()) << what;
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_NEAR(got[i], want[i], 1e-5 + 1e-5 * fabs(want[i])) << what << " value " << i;
  }
}

// One opened library and its entries, bound by name as the program binds them.
struct Library {
  void* handle = nullptr;
  // decltype of the header's declarations gives each pointer the exact exported signature, so a
  // change to pelmora.h changes these types with it.
  decltype(&::tfInitMain) tfInitMain = nullptr;
  decltype(&::loadTfModelPredict) loadTfModelPredict = nullptr;
  decltype(&::destoryTfModelPredict) destoryTfModelPredict = nullptr;
  decltype(&::tfClassify) tfClassify = nullptr;
  decltype(&::tfClassify2) tfClassify2 = nullptr;
  decltype(&::tfLstmA3C) tfLstmA3C = nullptr;
  decltype(&::tfLstmA3C2) tfLstmA3C2 = nullptr;
  decltype(&::shutdownProtobufLibrary) shutdownProtobufLibrary = nullptr;
  decltype(&::createTfServingClient) createTfServingClient = nullptr;
  decltype(&::destoryTfServingClient) destoryTfServingClient = nullptr;
  decltype(&::tfSrvClassify) tfSrvClassify = nullptr;
  decltype(&::tfSrvClassify2) tfSrvClassify2 = nullptr;

  // dlsym returns void*, hence the reinterpret_cast. A missing symbol is a non-fatal failure that
  // leaves the entry null; close checks for null before calling.
  template <typename F>
  void bind(F& entry, const char* name) {
    entry = reinterpret_cast<F>(dlsym(handle, name));
    EXPECT_NE(entry, nullptr) << name << ": " << dlerror();
  }

  // Opens the library and binds all twelve entries; false when the library does not open.
  bool open(const std::string& file) {
    // RTLD_NOW resolves every undefined symbol at open, so an unresolved dependency fails here
    // rather than at the first call. RTLD_LOCAL keeps this library's symbols out of the global
    // scope used for libraries loaded later.
    handle = dlopen((std::string(MODEL_LIBRARY_DIR) + "/" + file).c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) return false;
    bind(tfInitMain, "tfInitMain");
    bind(loadTfModelPredict, "loadTfModelPredict");
    bind(destoryTfModelPredict, "destoryTfModelPredict");
    bind(tfClassify, "tfClassify");
    bind(tfClassify2, "tfClassify2");
    bind(tfLstmA3C, "tfLstmA3C");
    bind(tfLstmA3C2, "tfLstmA3C2");
    bind(shutdownProtobufLibrary, "shutdownProtobufLibrary");
    bind(createTfServingClient, "createTfServingClient");
    bind(destoryTfServingClient, "destoryTfServingClient");
    bind(tfSrvClassify, "tfSrvClassify");
    bind(tfSrvClassify2, "tfSrvClassify2");
    return true;
  }

  // Frees the models and unloads, as the program's binding does.
  void close() {
    if (!handle) return;
    // The models live in the library, so they are destroyed before dlclose;
    // shutdownProtobufLibrary comes between them, in the same order as the program's binding.
    if (destoryTfModelPredict) destoryTfModelPredict();
    if (shutdownProtobufLibrary) shutdownProtobufLibrary();
    dlclose(handle);
    // Resetting the handle makes a second close a no-op; LoadsAgainAfterUnloadInOneProcess closes
    // and reopens before TearDown closes again.
    handle = nullptr;
  }
};

class PelmoraTest : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    // A failed ASSERT in SetUp stops the test before its body runs.
    ASSERT_TRUE(lib.open(GetParam())) << dlerror();
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    // Parameterised test names have the form "Test/Cpu"; replacing '/' keeps the name to a single
    // path component.
    std::replace(name.begin(), name.end(), '/', '_');
    // The process id and test name make the directory unique per run and per test, and remove_all
    // clears anything an earlier run left behind.
    dir = std::filesystem::temp_directory_path() /
          ("pelmora_test_" + std::to_string(getpid()) + "_" + name);
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
  }
  void TearDown() override {
    lib.close();
    std::filesystem::remove_all(dir);
  }

  // Loads a fixture graph under name; the err text the load leaves.
  std::string load(const std::string& name, const std::string& graph, const std::string& in,
                   const std::string& out) {
    std::string err;
    // An empty graph name is passed through as an empty path instead of becoming fixture(".pb").
    lib.loadTfModelPredict(name, in, out, graph.empty() ? graph : fixture(graph + ".pb"), err);
    return err;
  }

  // A PNG of the fixture's 32x64x3 pixels.
  std::string writeImage() {
    std::string pixels = readFile(fixture("pixels.u8"));
    EXPECT_EQ(pixels.size(), 32u * 64u * 3u);
    std::string path = dir + "/image.png";
    // The arguments are width 64, height 32, 3 components and a row stride of 64 * 3 bytes,
    // reading pixels.u8 as rows of RGB bytes; stbi_write_png returns 0 on failure.
    EXPECT_NE(stbi_write_png(path.c_str(), 64, 32, 3, pixels.data(), 64 * 3), 0);
    return path;
  }

  Library lib;
  std::string dir;
};

std::string notDefined(const std::string& name) { return "Model [ " + name + "] is not defined."; }

TEST_P(PelmoraTest, ExportsOnlyItsEntries) {
  EXPECT_EQ(lib.tfInitMain("x", 0, nullptr), 0);
  // dlsym on this handle must find neither runtime functions nor the registry variable.
  for (const char* hidden : {"TF_SessionRun", "TF_NewGraph", "_modelPredicts"}) {
    EXPECT_EQ(dlsym(lib.handle, hidden), nullptr) << hidden;
  }
}

TEST_P(PelmoraTest, LoadingFailuresAppendTheirTextAndRegisterNothing) {
  std::string dense = readFile(fixture("dense.pb"));
  writeFile(dir + "/empty.pb", "");
  writeFile(dir + "/garbage.pb", readFile(fixture("garbage.pb")));
  writeFile(dir + "/truncated.pb", dense.substr(0, dense.size() / 2));
  struct Case {
    const char* name;
    std::string path;
    std::string text;  // the whole text, or its start when prefix is set
    bool prefix;
  };
  const std::vector<Case> cases = {
      {"missing", dir + "/none.pb", "Failed to load graph at " + dir + "/none.pb\n", false},
      {"empty", dir + "/empty.pb", "Failed to load graph at " + dir + "/empty.pb\n", false},
      {"directory", dir, "Failed to load graph at " + dir + "\n", false},
      {"garbage", dir + "/garbage.pb", "code:3\n message:Invalid GraphDef\n", false},
      {"truncated", dir + "/truncated.pb", "code:3\n message:", true},
      {"unknown op", fixture("unknown_op.pb"),
       "code:5\n message:Op type not registered 'FancyOp'\n", false},
      {"unsupported attribute", fixture("nchw.pb"), "code:12\n message:", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // err is seeded so that each case shows the loader appends its text and never replaces what
    // was already there.
    std::string err = "before;";
    lib.loadTfModelPredict("m", "input", "output", c.path, err);
    if (c.prefix) {
      // 7 is the length of "before;". Only the start is compared because the rest of the runtime's
      // message varies, and the message must still end with a newline.
      EXPECT_EQ(err.compare(0, 7 + c.text.size(), "before;" + c.text), 0) << err;
      EXPECT_EQ(err.back(), '\n');
    } else {
      EXPECT_EQ(err, "before;" + c.text);
    }
    std::vector<TopK> result;
    std::string classifyErr = "old text";
    float data[12] = {};
    // With a 2x3x2 shape and 12 zeros the call would be valid for the dense model, so the "not
    // defined" text can only mean that nothing was registered under "m". It also replaces "old
    // text".
    EXPECT_EQ(lib.tfClassify("m", data, 2, 3, 2, 1, result, classifyErr), -1);
    EXPECT_EQ(classifyErr, notDefined("m"));
  }
}

TEST_P(PelmoraTest, ASecondModelUnderOneNameKeepsTheFirst) {
  EXPECT_EQ(load("m", "dense", "input", "output"), "");
  std::string err = "kept";
  // The refused second model is released without appending anything to err.
  lib.loadTfModelPredict("m", "image", "probs", fixture("conv.pb"), err);
  EXPECT_EQ(err, "kept");
  // The dense input fits only the first model's placeholder.
  std::vector<float> x = floats("dense_input");
  std::vector<TopK> result;
  // 2 * 3 * 2 = 12 floats fit the dense placeholder; 5 results means the dense graph answered, not
  // the conv graph.
  ASSERT_EQ(lib.tfClassify("m", x.data(), 2, 3, 2, 5, result, err), 0) << err;
  EXPECT_EQ(result.size(), 5u);
}

TEST_P(PelmoraTest, DestroyForgetsEveryModel) {
  EXPECT_EQ(load("a", "dense", "input", "output"), "");
  EXPECT_EQ(load("b", "lstm", "in;in;in", "out;out;out"), "");
  lib.destoryTfModelPredict();
  std::vector<TopK> result;
  std::string err = "something";
  // The name is inserted as it is after "[ ", so " x" gives two spaces. The lookup fails before
  // any null or zero argument is used.
  EXPECT_EQ(lib.tfClassify(" x", nullptr, 0, 0, 0, 1, result, err), -1);
  EXPECT_EQ(err, "Model [  x] is not defined.");
  A3COut out;
  EXPECT_EQ(lib.tfLstmA3C("b", nullptr, 0, 0, 0, 0, nullptr, nullptr, out, err), -1);
  EXPECT_EQ(err, notDefined("b"));
  EXPECT_EQ(lib.tfClassify2("a", "x.png", 0, 0, 0, 1, result, err), -1);
  EXPECT_EQ(err, notDefined("a"));
}

// Expects result to hold exactly the given (index, score) pairs in this order.
void expectResult(const std::vector<TopK>& result, const std::vector<std::pair<int, float>>& want) {
  ASSERT_EQ(result.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(result[i].index, want[i].first) << "entry " << i;
    // NaN compares unequal to everything, including itself, so EXPECT_NEAR cannot match it; isnan
    // checks it instead.
    if (isnan(want[i].second)) {
      EXPECT_TRUE(isnan(result[i].score)) << "entry " << i;
    } else {
      EXPECT_NEAR(result[i].score, want[i].second, 1e-5 + 1e-5 * fabs(want[i].second))
          << "entry " << i;
    }
  }
}

// The numpy output as (index, score) pairs sorted by score, highest first.
std::vector<std::pair<int, float>> ranked(const std::vector<float>& scores) {
  std::vector<std::pair<int, float>> r;
  for (size_t i = 0; i < scores.size(); ++i) r.emplace_back(static_cast<int>(i), scores[i]);
  // A stable sort with > keeps equal scores in index order, which is the order the library must
  // keep for ties.
  std::stable_sort(r.begin(), r.end(), [](auto& a, auto& b) { return a.second > b.second; });
  return r;
}

TEST_P(PelmoraTest, ClassifiersMatchNumpy) {
  ASSERT_EQ(load("dense", "dense", "input", "output"), "");
  ASSERT_EQ(load("conv", "conv", "image", "probs"), "");
  struct Case {
    const char* model;
    const char* key;
    int h, w, c;
  };
  for (const Case& c : {Case{"dense", "dense", 2, 3, 2}, Case{"conv", "conv", 8, 8, 3}}) {
    SCOPED_TRACE(c.model);
    std::vector<float> x = floats(std::string(c.key) + "_input");
    std::vector<float> want = floats(std::string(c.key) + "_output");
    std::vector<TopK> result;
    std::string err;
    // Twice: the session is reused.
    for (int round = 0; round < 2; ++round) {
      result.clear();
      // A count of 100 exceeds the output size, so every score is appended. The second round
      // reuses the same session and must give the same result after clear.
      ASSERT_EQ(lib.tfClassify(c.model, x.data(), c.h, c.w, c.c, 100, result, err), 0) << err;
      expectResult(result, ranked(want));
    }
  }
}

TEST_P(PelmoraTest, ClassifyAppendsCountEntriesAndSortsTheWhole) {
  ASSERT_EQ(load("dense", "dense", "input", "output"), "");
  std::vector<float> x = floats("dense_input");
  std::vector<float> want = floats("dense_output");
  struct Case {
    int count;
    size_t appended;
  };
  // A negative count appends nothing, and a count above the 5 outputs appends all 5. For count 3,
  // indices 0, 1 and 2 are appended after {77, 0.2}, and then all 4 entries are sorted together.
  for (Case c : {Case{3, 3}, Case{0, 0}, Case{-2, 0}, Case{5, 5}, Case{99, 5}}) {
    SCOPED_TRACE(c.count);
    std::vector<TopK> result = {TopK{77, 0.2f}};
    std::string err = "untouched";
    ASSERT_EQ(lib.tfClassify("dense", x.data(), 2, 3, 2, c.count, result, err), 0);
    // On success err is left untouched, not cleared.
    EXPECT_EQ(err, "untouched");
    // The first count outputs in model order, then everything sorted.
    std::vector<std::pair<int, float>> expected = {{77, 0.2f}};
    for (size_t i = 0; i < c.appended; ++i) expected.emplace_back(static_cast<int>(i), want[i]);
    std::stable_sort(expected.begin(), expected.end(),
                     [](auto& a, auto& b) { return a.second > b.second; });
    expectResult(result, expected);
  }
}

TEST_P(PelmoraTest, SortingPutsNaNLastAndKeepsEqualScoresInOrder) {
  // The echo graph hands its input back: "in" output 0 fed, "out" output 0 fetched.
  ASSERT_EQ(load("echo", "echo", "in", "out"), "");
  float data[5] = {3.0f, NAN, 5.0f, 3.0f, 1.0f};
  std::vector<TopK> result = {TopK{9, 3.0f}, TopK{8, NAN}};
  std::string err;
  ASSERT_EQ(lib.tfClassify("echo", data, 1, 1, 5, 5, result, err), 0) << err;
  // The data are appended as indices 0 to 4 after the two existing entries. The 5 comes first,
  // then the three 3s in vector order (9, 0, 3), then the 1, and the NaNs last in their order (8,
  // then 1).
  expectResult(result, {{2, 5.0f}, {9, 3.0f}, {0, 3.0f}, {3, 3.0f}, {4, 1.0f}, {8, NAN}, {1, NAN}});
}

TEST_P(PelmoraTest, ImageClassificationUsesTheImagesOwnShape) {
  ASSERT_EQ(load("flat", "image_flat", "image", "flat"), "");
  std::string png = writeImage();
  std::vector<std::pair<int, float>> top;
  // Each word has the form "index:score"; the part before the colon is the index and the part
  // after it is the score.
  for (const std::string& w : values().at("image_top")) {
    size_t colon = w.find(':');
    top.emplace_back(std::stoi(w.substr(0, colon)), std::stof(w.substr(colon + 1)));
  }
  std::vector<TopK> result;
  std::string err;
  // The dimension arguments are not used; the placeholder declares {1,32,64,3}. A count above
  // the output reads all it holds.
  ASSERT_EQ(lib.tfClassify2("flat", png, 7, 7, 7, 1 << 20, result, err), 0) << err;
  // 1 << 20 is larger than the 32 * 64 * 3 = 6144 outputs, so all 6144 come back before the list
  // is cut to the expected top entries.
  ASSERT_EQ(result.size(), 32u * 64u * 3u);
  result.resize(top.size());
  expectResult(result, top);

  err = "old";
  std::string missing = dir + "/none.png";
  EXPECT_EQ(lib.tfClassify2("flat", missing, 32, 64, 3, 1, result, err), -1);
  EXPECT_EQ(err, "Failed to load image at " + missing + "\n");
  writeFile(dir + "/bad.png", "not an image");
  A3COut out;
  // "flat" has single-name layer lists, but the image error is reported, so the image is read
  // before the layer lists are checked.
  EXPECT_EQ(lib.tfLstmA3C2("flat", dir + "/bad.png", 0, 0, 0, 0, nullptr, nullptr, out, err), -1);
  EXPECT_EQ(err, "Failed to load image at " + dir + "/bad.png\n");
}

TEST_P(PelmoraTest, LstmStepsMatchNumpy) {
  ASSERT_EQ(load("lstm", "lstm", "in;in;in", "out;out;out"), "");
  std::vector<float> x1 = floats("lstm_x1"), x2 = floats("lstm_x2");
  std::vector<float> h = floats("lstm_h"), c = floats("lstm_c");
  const int units = static_cast<int>(h.size());
  auto expectStep = [&](const A3COut& out, const std::vector<float>& want) {
    // Each expected row is the action, then units values for s1, then the rest for s2.
    EXPECT_EQ(out.action, static_cast<int32_t>(want[0]));
    expectNear(out.s1, std::vector<float>(want.begin() + 1, want.begin() + 1 + units), "s1");
    expectNear(out.s2, std::vector<float>(want.begin() + 1 + units, want.end()), "s2");
  };
  std::string err;
  A3COut step1;
  ASSERT_EQ(lib.tfLstmA3C("lstm", x1.data(), 2, 2, 3, units, h.data(), c.data(), step1, err), 0)
      << err;
  expectStep(step1, floats("lstm_step1"));
  A3COut step2;
  // The states returned by step 1 are fed back, which checks that the step is recurrent.
  ASSERT_EQ(lib.tfLstmA3C("lstm", x2.data(), 2, 2, 3, units, step1.s1.data(), step1.s2.data(),
                          step2, err),
            0)
      << err;
  expectStep(step2, floats("lstm_step2"));
  std::vector<float> zeros(units, 0.0f);
  A3COut fresh;
  ASSERT_EQ(lib.tfLstmA3C("lstm", x1.data(), 2, 2, 3, units, zeros.data(), zeros.data(), fresh,
                          err),
            0);
  expectStep(fresh, floats("lstm_zero"));
}

TEST_P(PelmoraTest, LayerListsAreCheckedBeforeTheRun) {
  struct Case {
    const char* in;
    const char* out;
    std::string text;
  };
  // ";" splits into two names and fails the count. "in;in;" splits into three, the last of them
  // empty, which passes the count and fails the graph lookup as ''.
  const std::vector<Case> cases = {
      {"in;in;in", "out", "Length of outputLayers definition is not equal 3.\n"},
      {"in;in;in", "", "Length of outputLayers definition is not equal 3.\n"},
      {"in;in", "out;out;out", "Length of inputLayers definition is not equal 3.\n"},
      {";", "out;out;out", "Length of inputLayers definition is not equal 3.\n"},
      {"in;in;in;in", "out;out;out", "Length of inputLayers definition is not equal 3.\n"},
      {"in;in;", "out;out;out", "code:5\n message:Operation '' is not in the graph\n"},
      {"in;in;in", "out;nope;out", "code:5\n message:Operation 'nope' is not in the graph\n"},
      // Output 2 of "h_new", which has one output: refused by the run.
      {"in;in;in", "out;out;h_new", "code:3\n message:Output 2 of operation 'h_new' does not "
                                    "exist\n"},
  };
  std::vector<float> x = floats("lstm_x1"), h = floats("lstm_h");
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.in) + " / " + c.out);
    ASSERT_EQ(load("m", "lstm", c.in, c.out), "");
    A3COut out;
    std::string err;
    EXPECT_EQ(lib.tfLstmA3C("m", x.data(), 2, 2, 3, 5, h.data(), h.data(), out, err), -1);
    EXPECT_EQ(err, c.text);
    // Whatever fails, no state is appended.
    EXPECT_TRUE(out.s1.empty() && out.s2.empty());
    // A second load under "m" would keep the first model, so the registry is emptied before the
    // next case loads its own lists.
    lib.destoryTfModelPredict();
  }
  // A classifier whose layer is missing.
  ASSERT_EQ(load("m", "dense", "input", "softmax"), "");
  std::vector<TopK> result;
  std::string err;
  // x holds 2 * 2 * 3 = 12 floats, as many as the dense shape 2 * 3 * 2 needs, so only the missing
  // "softmax" can fail.
  EXPECT_EQ(lib.tfClassify("m", x.data(), 2, 3, 2, 1, result, err), -1);
  EXPECT_EQ(err, "code:5\n message:Operation 'softmax' is not in the graph\n");
}

TEST_P(PelmoraTest, StepReadsOnlyWhatTheOutputsHold) {
  // echo: action = first input value, s1 = first half of state 1, s2 = state 2.
  ASSERT_EQ(load("echo", "echo", "in;in;in", "out;out;out"), "");
  const float s1[4] = {1, 2, 3, 4};
  const float s2[4] = {5, 6, 7, 8};
  struct Case {
    float action;
    int rc;
    int32_t want;
    const char* text;
  };
  // Actions truncate toward zero: 2.9 gives 2 and -2.7 gives -2. -2147483648 is exactly INT32_MIN
  // and is accepted; NaN, infinity and values beyond the int32 range are refused.
  const std::vector<Case> cases = {
      {2.9f, 0, 2, ""},
      {-2.7f, 0, -2, ""},
      {-2147483648.0f, 0, INT32_MIN, ""},
      {NAN, -1, 0, "is not a valid action.\n"},
      {3e9f, -1, 0, "is not a valid action.\n"},
      {-3e9f, -1, 0, "is not a valid action.\n"},
      {INFINITY, -1, 0, "is not a valid action.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.action);
    A3COut out;
    out.action = 0;
    // The {9} seed shows that states are appended to what is already there, and that a refused
    // action leaves s1 unchanged.
    out.s1 = {9};
    std::string err;
    EXPECT_EQ(lib.tfLstmA3C("echo", &c.action, 1, 1, 1, 4, s1, s2, out, err), c.rc);
    if (c.rc == 0) {
      EXPECT_EQ(out.action, c.want);
      // Units above what s1 holds: only its two values, after what was there.
      EXPECT_EQ(out.s1, (std::vector<float>{9, 1, 2}));
      EXPECT_EQ(out.s2, (std::vector<float>{5, 6, 7, 8}));
    } else {
      EXPECT_NE(err.find(c.text), std::string::npos) << err;
      EXPECT_EQ(out.s1, std::vector<float>{9});
    }
  }
  // An empty first output.
  A3COut out;
  std::string err;
  // A height of 0 makes a zero-element input, so the null data is accepted here, unlike the
  // one-element null case in ImpossibleTensorsAreRefusedBeforeAllocation.
  EXPECT_EQ(lib.tfLstmA3C("echo", nullptr, 0, 1, 1, 4, s1, s2, out, err), -1);
  EXPECT_EQ(err, "The action output holds no value.\n");
  // Units 0 builds empty states and reads none of the null ones.
  float one = 1.5f;
  EXPECT_EQ(lib.tfLstmA3C("echo", &one, 1, 1, 1, 0, nullptr, nullptr, out, err), 0) << err;
  EXPECT_EQ(out.action, 1);
  EXPECT_TRUE(out.s1.empty() && out.s2.empty());
}

TEST_P(PelmoraTest, ImpossibleTensorsAreRefusedBeforeAllocation) {
  ASSERT_EQ(load("echo", "echo", "in;in;in", "out;out;out"), "");
  ASSERT_EQ(load("flat", "echo", "in", "out"), "");
  const std::string image = "TF_AllocateTensor failed for image data.";
  const std::string state = "TF_AllocateTensor failed for state data.";
  float v[4] = {1, 2, 3, 4};
  struct Case {
    const char* name;
    const float* data;
    int h, w, c, units;
    const float* s1;
    // The texts are held by reference so that a case can be matched by identity against image or
    // state below. Unlike the other messages, these have no trailing newline.
    const std::string& text;
  };
  const std::vector<Case> cases = {
      {"negative height", v, -1, 1, 1, 1, v, image},
      {"negative channels", v, 1, 1, -4, 1, v, image},
      {"overflowing product", v, INT32_MAX, INT32_MAX, INT32_MAX, 1, v, image},
      {"null data", nullptr, 1, 1, 1, 1, v, image},
      {"negative units", v, 1, 1, 1, -1, v, state},
      {"null state", v, 1, 1, 1, 2, nullptr, state},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    A3COut out;
    std::string err;
    EXPECT_EQ(lib.tfLstmA3C("echo", c.data, c.h, c.w, c.c, c.units, c.s1, v, out, err), -1);
    EXPECT_EQ(err, c.text);
    // Only input-tensor failures are replayed through tfClassify on "flat", the echo graph loaded
    // with single-name lists.
    if (&c.text == &image) {
      std::vector<TopK> result;
      EXPECT_EQ(lib.tfClassify("flat", c.data, c.h, c.w, c.c, 1, result, err), -1);
      EXPECT_EQ(err, c.text);
    }
  }
}

TEST_P(PelmoraTest, ImageStep) {
  ASSERT_EQ(load("echo", "echo", "in;in;in", "out;out;out"), "");
  std::string png = writeImage();
  std::string pixels = readFile(fixture("pixels.u8"));
  const float s[2] = {0.5f, -0.5f};
  A3COut out;
  std::string err;
  ASSERT_EQ(lib.tfLstmA3C2("echo", png, 1, 1, 1, 2, s, s, out, err), 0) << err;
  // The echo action is the first fed value truncated, so this holds only if a first pixel of 255
  // is fed as a value that truncates to 1 and any other pixel as one that truncates to 0.
  EXPECT_EQ(out.action, static_cast<unsigned char>(pixels[0]) == 255 ? 1 : 0);
  // With units 2, s1 gets the first half of state 1, a single value. The dimension arguments 1, 1,
  // 1 are ignored for an image.
  EXPECT_EQ(out.s1, std::vector<float>{0.5f});
  EXPECT_EQ(out.s2, (std::vector<float>{0.5f, -0.5f}));
}

TEST_P(PelmoraTest, ServingEntriesDoNothing) {
  lib.createTfServingClient("localhost:8500");
  std::vector<float> data = {1, 2};
  std::vector<TopK> result = {TopK{1, 0.5f}};
  std::string err = "kept";
  // Both calls report 0 while leaving result, err and data exactly as they were.
  EXPECT_EQ(lib.tfSrvClassify("any", data, 1, 1, 2, result, err), 0);
  EXPECT_EQ(lib.tfSrvClassify2("any", "x.png", 1, 1, 2, result, err), 0);
  EXPECT_EQ(result.size(), 1u);
  EXPECT_EQ(err, "kept");
  EXPECT_EQ(data, (std::vector<float>{1, 2}));
  lib.destoryTfServingClient();
}

TEST_P(PelmoraTest, LoadsAgainAfterUnloadInOneProcess) {
  std::vector<float> x = floats("dense_input");
  // Each round loads, classifies, destroys, shuts down and unloads, then reopens, so the library
  // must work again after a full unload in the same process.
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    ASSERT_EQ(load("dense", "dense", "input", "output"), "");
    std::vector<TopK> result;
    std::string err;
    ASSERT_EQ(lib.tfClassify("dense", x.data(), 2, 3, 2, 5, result, err), 0) << err;
    expectResult(result, ranked(floats("dense_output")));
    lib.close();
    ASSERT_TRUE(lib.open(GetParam())) << dlerror();
  }
}

INSTANTIATE_TEST_SUITE_P(BothLibraries, PelmoraTest,
                         ::testing::Values("libPelmora.so", "libPelmora-gpu.so"),
                         [](const auto& info) {
                           // Parameters become the Cpu or Gpu suffix of each test name, depending
                           // on whether the file name contains "gpu".
                           return std::string(info.param).find("gpu") == std::string::npos
                                      ? std::string("Cpu")
                                      : std::string("Gpu");
                         });

}  // namespace
