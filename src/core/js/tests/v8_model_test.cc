// The model binding over the built libPelmora.so and libPelmora-gpu.so with the model
// library's graph fixtures, and the inference globals that call it.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <link.h>

#include <memory>
#include <string>
#include <vector>

#include "common/tag.h"
#include "core/js/pelmora.h"
#include "core/js/tests/js_test_support.h"

namespace {

// The fixture folder comes from a build-time macro; graph() and the inference test append a slash
// so that bare file names such as dense.pb join onto it.
const std::string kFixtures = MODEL_FIXTURES_DIR;

// The file name the loader opened for the handle.
std::string loadedName(void* handle) {
  // An empty result covers a null handle, a failed dlinfo and a missing link map alike, so a
  // comparison against a library name fails instead of dereferencing null.
  link_map* map = nullptr;
  if (handle == nullptr || dlinfo(handle, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr) return "";
  std::string path = map->l_name;
  // When the path holds no slash, rfind gives npos, and npos + 1 wraps to 0, so the whole name is
  // returned.
  return path.substr(path.rfind('/') + 1);
}

// A graph element: children with the given load attributes, named m0, m1, ... over dense.pb.
std::unique_ptr<CTag> graph(const std::vector<const char*>& loads) {
  std::unique_ptr<CTag> tag(new CTag("graph"));
  tag->addTagAttr("path", kFixtures + "/");
  for (size_t i = 0; i < loads.size(); ++i) {
    CTag* child = new CTag("model");
    child->addTagAttr("name", "m" + std::to_string(i));
    child->addTagAttr("inlayer", "input");
    child->addTagAttr("outlayer", "output");
    // A null entry leaves the child with no load attribute at all; the loading test expects such a
    // child, like one with "0", to be unusable for classification.
    if (loads[i] != nullptr) child->addTagAttr("load", loads[i]);
    // The spaces around the file name mean the binding must trim the element text before joining
    // it to the path, or the load reported empty in err would fail.
    child->m_sValue = " dense.pb ";
    child->m_pParent = tag.get();
    tag->addChildTag(child);
  }
  return tag;
}

// Device names match case-sensitively: only lower-case "gpu" picks the GPU library, "GPU" falls
// back to the CPU one. A second initPelmora on the same binding returns 0 and keeps the first
// handle, even when it asks for the other device.
TEST(PelmoraBinding, PicksTheLibraryByDevice) {
  struct Case {
    const char* dev;
    const char* file;
  };
  for (const Case& c : {Case{"gpu", "libPelmora-gpu.so"}, Case{"GPU", "libPelmora.so"}, Case{"cpu", "libPelmora.so"}}) {
    CPelmora binding;
    ASSERT_EQ(0, binding.initPelmora(c.dev)) << c.dev;
    EXPECT_EQ(c.file, loadedName(binding.handle())) << c.dev;
    void* first = binding.handle();
    EXPECT_EQ(0, binding.initPelmora("gpu"));
    EXPECT_EQ(first, binding.handle());
  }
}

// Of the three children only m0 carries load="1", so only it classifies; m1 ("0") and m2 (no
// attribute) both give -1.
TEST(PelmoraBinding, LoadsOnlyTheChildrenMarkedForLoading) {
  CPelmora binding;
  ASSERT_EQ(0, binding.initPelmora("cpu"));
  std::unique_ptr<CTag> tag = graph({"1", "0", nullptr});
  std::string err;
  binding.loadTfModelPredict(tag.get(), "/", err);
  EXPECT_EQ("", err);
  // Twelve inputs match height 2 × width 3 × channels 2 = 12 in the calls below; the last
  // argument, 3, is the label count.
  std::vector<float> x(12, 0.5f);
  std::vector<TopK> result;
  EXPECT_EQ(0, binding.tfClassify("m0", x.data(), 2, 3, 2, 3, result));
  EXPECT_FALSE(result.empty());
  EXPECT_EQ(-1, binding.tfClassify("m1", x.data(), 2, 3, 2, 3, result));
  EXPECT_EQ(-1, binding.tfClassify("m2", x.data(), 2, 3, 2, 3, result));
  binding.destoryTfModelPredict();
}

class ModelGlobalsTest : public JsTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(configure("<script/>"));
    ASSERT_EQ(0, start());
  }
  // The inference test installs a binding that lives on its stack, so the runner's global pointer
  // is cleared here before the next test could reach a destroyed object.
  void TearDown() override { CV8Runner::setPelmora(nullptr); }
};

// A call with the right argument count returns undefined when no binding is set, while a wrong
// count throws the usage text first, so the count check runs before the binding is looked at.
TEST_F(ModelGlobalsTest, WithoutBindingUndefinedAfterTheCountCheck) {
  CV8Runner::setPelmora(nullptr);
  EXPECT_EQ("undefined", eval("return typeof _TfClassify('m', [1], 1, 1, 1, 1);"));
  EXPECT_EQ("undefined", eval("return typeof _TfSrvClassify('m', [1], 1, 1, 1);"));
  EXPECT_EQ("undefined", eval("return typeof _TfLstmA3C('m', [1], 1, 1, 1, 0, []);"));
  EXPECT_EQ("threw: Bad arguments.\nUsage: _TfClassify(modelName, img_data, img_height, img_width, channels, "
            "num_labels)",
            eval("return _TfClassify();"));
  EXPECT_EQ("threw: Bad arguments.\nUsage: _TfSrvClassify(modelName, input_data, img_height, img_width, channels)",
            eval("return _TfSrvClassify(1);"));
  EXPECT_EQ("threw: Bad arguments.\nUsage: _TfLstmA3C(modelName, img_data, img_height, img_width, channels, "
            "num_units, state_in)",
            eval("return _TfLstmA3C(1);"));
}

TEST_F(ModelGlobalsTest, InferenceThroughTheBinding) {
  // The binding gets the test's logger so that a lookup of an unknown model reaches the log the
  // "nope" check reads.
  CPelmora binding(&m_logger);
  ASSERT_EQ(0, binding.initPelmora("cpu"));
  std::string err;
  std::unique_ptr<CTag> tag(new CTag("graph"));
  tag->addTagAttr("path", kFixtures + "/");
  // The lstm model names three input and three output layers, separated by semicolons.
  const char* models[][4] = {{"dense", "input", "output", "dense.pb"}, {"lstm", "in;in;in", "out;out;out", "lstm.pb"}};
  for (const auto& m : models) {
    CTag* child = new CTag("model");
    child->addTagAttr("name", m[0]);
    child->addTagAttr("inlayer", m[1]);
    child->addTagAttr("outlayer", m[2]);
    child->addTagAttr("load", "1");
    child->m_sValue = m[3];
    child->m_pParent = tag.get();
    tag->addChildTag(child);
  }
  binding.loadTfModelPredict(tag.get(), "/", err);
  ASSERT_EQ("", err);
  CV8Runner::setPelmora(&binding);
  const std::string twelve = "[1,2,3,4,5,6,7,8,9,10,11,12]";
  const std::string ten = "[0,0,0,0,0,0,0,0,0,0]";
  EXPECT_EQ("6", eval("return _TfClassify('dense', " + twelve + ", 2, 3, 2, 3).length;"));
  // Inputs shorter than height × width × channels, a zero height or a non-array give undefined
  // rather than a throw.
  EXPECT_EQ("undefined", eval("return typeof _TfClassify('dense', [1, 2], 2, 3, 2, 3);"));
  EXPECT_EQ("undefined", eval("return typeof _TfClassify('dense', " + twelve + ", 0, 3, 2, 3);"));
  EXPECT_EQ("undefined", eval("return typeof _TfClassify('dense', 5, 2, 3, 2, 3);"));
  // The log is emptied so the search below sees only what the unknown model name produced.
  clearLog();
  EXPECT_EQ("undefined", eval("return typeof _TfClassify('nope', " + twelve + ", 2, 3, 2, 3);"));
  EXPECT_NE(std::string::npos, logText().find("nope")) << logText();
  EXPECT_EQ("", eval("return _TfSrvClassify('dense', [1, 2], 1, 1, 2).join();"));
  EXPECT_EQ("undefined", eval("return typeof _TfSrvClassify('dense', 'x', 1, 1, 2);"));
  // With num_units 5, state_in is either empty or exactly 2 × 5 = 10 numbers; the equality check
  // below shows an empty state acts like ten zeros.
  EXPECT_EQ("11", eval("return _TfLstmA3C('lstm', " + twelve + ", 2, 2, 3, 5, []).length;"));
  EXPECT_EQ("11", eval("return _TfLstmA3C('lstm', " + twelve + ", 2, 2, 3, 5, " + ten + ").length;"));
  EXPECT_EQ("true", eval("return _TfLstmA3C('lstm', " + twelve + ", 2, 2, 3, 5, []).join() === "
                         "_TfLstmA3C('lstm', " + twelve + ", 2, 2, 3, 5, " + ten + ").join();"));
  // Eleven numbers are neither 0 nor 10, so the call throws the state length usage.
  EXPECT_EQ("threw: Bad arguments.\nUsage: The length of state_in must be 2 times that of num_units.",
            eval("return _TfLstmA3C('lstm', " + twelve + ", 2, 2, 3, 5, [0,0,0,0,0,0,0,0,0,0,0]);"));
  const std::string usage =
      "threw: Bad arguments.\nUsage: _TfLstmA3C(modelName, img_data, img_height, img_width, channels, num_units, "
      "state_in)";
  // A negative num_units or a state_in that is not an array throws the general usage text, unlike
  // the short image data below, which gives undefined.
  EXPECT_EQ(usage, eval("return _TfLstmA3C('lstm', " + twelve + ", 2, 2, 3, -1, []);"));
  EXPECT_EQ(usage, eval("return _TfLstmA3C('lstm', " + twelve + ", 2, 2, 3, 5, 7);"));
  EXPECT_EQ("undefined", eval("return typeof _TfLstmA3C('lstm', [1], 2, 2, 3, 5, []);"));
  CV8Runner::clearDump();
  binding.destoryTfModelPredict();
}

}  // namespace
