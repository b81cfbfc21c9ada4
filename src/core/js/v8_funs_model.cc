// Global functions over the model binding: classification and one actor-critic step.
#include <cstdint>
#include <string>
#include <vector>

#include "core/js/pelmora.h"
#include "core/js/v8_conversions.h"
#include "core/js/v8_funs_support.h"
#include "core/js/v8_runner.h"
#include "core/js/v8_throw.h"

namespace {

typedef const v8::FunctionCallbackInfo<v8::Value>& Info;

// The array's elements as floats; name is the global's, for the refusal of an overlong array.
std::vector<float> floatsOf(v8::Isolate* iso, v8::Local<v8::Value> value, const char* name) {
  v8::Local<v8::Array> array = value.As<v8::Array>();
  // The cap here is kMaxScriptPixels, 16 << 20 = 16,777,216 numbers; a longer array throws.
  const uint32_t length = cappedLength(array, kMaxScriptPixels, name);
  std::vector<float> out;
  out.reserve(length);
  forEachElement(iso, array, length, [&](uint32_t, v8::Local<v8::Value> element) {
    // Each number is narrowed from double to float, so precision beyond float is lost.
    out.push_back(static_cast<float>(toNumber(iso, element)));
    return true;
  });
  return out;
}

// True when the shape is at least 1 in each dimension and the array holds that many values:
// the library reads height x width x channels floats.
bool shapeFits(size_t length, int height, int width, int channels) {
  // The product is taken in 64 bits, so 65536 x 65536 x 4 cannot wrap around as it would in int.
  // Data longer than the product is still accepted.
  if (height < 1 || width < 1 || channels < 1) return false;
  return static_cast<uint64_t>(height) * static_cast<uint64_t>(width) * static_cast<uint64_t>(channels) <= length;
}

// Index, score, index, score, ... of the list.
void returnTopK(Info info, const std::vector<TopK>& result) {
  std::vector<double> values;
  for (const TopK& k : result) {
    // Flattens the pairs, for example {3, 0.9} and {7, 0.05} become [3, 0.9, 7, 0.05].
    values.push_back(k.index);
    values.push_back(k.score);
  }
  info.GetReturnValue().Set(numberArray(info.GetIsolate(), values));
}

}  // namespace

void CV8Runner::fun_TfClassify(Info info) {
  v8::Isolate* iso = info.GetIsolate();
  if (param_check(iso, info.Length() != 6,
                  "_TfClassify(modelName, img_data, img_height, img_width, channels, num_labels)")) {
    return;
  }
  // Without the model binding, the call returns undefined.
  if (m_pPelmora == nullptr) return;
  std::string model = sym2str(iso, info[0]);
  int height = toInt32(iso, info[2]), width = toInt32(iso, info[3]), channels = toInt32(iso, info[4]);
  int count = toInt32(iso, info[5]);
  std::vector<TopK> result;
  int rc;
  if (info[1]->IsArray()) {
    std::vector<float> data = floatsOf(iso, info[1], "_TfClassify");
    // Data shorter than height x width x channels returns undefined before the library is called.
    if (!shapeFits(data.size(), height, width, channels)) return;
    rc = m_pPelmora->tfClassify(model, data.data(), height, width, channels, count, result);
  } else if (info[1]->IsString()) {
    // A string input goes to the second entry point as it is, with no shape check.
    rc = m_pPelmora->tfClassify2(model, sym2str(iso, info[1]), height, width, channels, count, result);
  } else {
    return;
  }
  if (rc == 0) returnTopK(info, result);
}

void CV8Runner::fun_TfSrvClassify(Info info) {
  v8::Isolate* iso = info.GetIsolate();
  if (param_check(iso, info.Length() != 5, "_TfSrvClassify(modelName, input_data, img_height, img_width, channels)")) {
    return;
  }
  // Only array input is accepted. The vector is passed whole, with no shapeFits check.
  if (m_pPelmora == nullptr || !info[1]->IsArray()) return;
  std::string model = sym2str(iso, info[0]);
  int height = toInt32(iso, info[2]), width = toInt32(iso, info[3]), channels = toInt32(iso, info[4]);
  std::vector<float> data = floatsOf(iso, info[1], "_TfSrvClassify");
  std::vector<TopK> result;
  if (m_pPelmora->tfSrvClassify(model, data, height, width, channels, result) == 0) returnTopK(info, result);
}

void CV8Runner::fun_TfLstmA3C(Info info) {
  v8::Isolate* iso = info.GetIsolate();
  const char* usage = "_TfLstmA3C(modelName, img_data, img_height, img_width, channels, num_units, state_in)";
  if (param_check(iso, info.Length() != 7, usage)) return;
  if (m_pPelmora == nullptr) return;
  std::string model = sym2str(iso, info[0]);
  int height = toInt32(iso, info[2]), width = toInt32(iso, info[3]), channels = toInt32(iso, info[4]);
  int units = toInt32(iso, info[5]);
  // A negative unit count or a state that is not an array is refused with the usage text.
  if (param_check(iso, units < 0 || !info[6]->IsArray(), usage)) return;
  std::vector<float> state = floatsOf(iso, info[6], "_TfLstmA3C");
  // An empty state is allowed and means zeros. Otherwise it must hold exactly 2 x units values:
  // with 3 units and 6 values, s1 takes values 0 to 2 and s2 takes values 3 to 5.
  if (param_check(iso, !state.empty() && state.size() != 2 * static_cast<size_t>(units),
                  "The length of state_in must be 2 times that of num_units.")) {
    return;
  }
  std::vector<float> s1(units, 0.0f), s2(units, 0.0f);
  if (!state.empty()) {
    for (int i = 0; i < units; ++i) {
      s1[i] = state[i];
      s2[i] = state[units + i];
    }
  }
  // With zero units, null pointers are passed instead of the data of empty vectors.
  const float* p1 = units == 0 ? nullptr : s1.data();
  const float* p2 = units == 0 ? nullptr : s2.data();
  A3COut out;
  int rc;
  if (info[1]->IsArray()) {
    std::vector<float> data = floatsOf(iso, info[1], "_TfLstmA3C");
    if (!shapeFits(data.size(), height, width, channels)) return;
    rc = m_pPelmora->tfLstmA3C(model, data.data(), height, width, channels, units, p1, p2, out);
  } else if (info[1]->IsString()) {
    rc = m_pPelmora->tfLstmA3C2(model, sym2str(iso, info[1]), height, width, channels, units, p1, p2, out);
  } else {
    return;
  }
  if (rc != 0) return;
  // The result is laid out as the action, then the s1 values, then the s2 values.
  std::vector<double> values;
  values.push_back(out.action);
  values.insert(values.end(), out.s1.begin(), out.s1.end());
  values.insert(values.end(), out.s2.begin(), out.s2.end());
  info.GetReturnValue().Set(numberArray(iso, values));
}
