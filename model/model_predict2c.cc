// Models of the inference library: graph loading, input tensors, classification and the
// recurrent actor-critic step.
#include "model/model_predict2c.h"

#include <limits.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <stb/stb_image.h>

namespace {

// Matches TF_Buffer's data_deallocator, so TF_DeleteBuffer releases the malloc'd file bytes along
// with the buffer.
void freeBuffer(void* data, size_t) { free(data); }

// Splits at ";": an empty text gives no names; a trailing ";" gives a last empty name.
void splitLayers(const std::string& text, std::vector<std::string>& names) {
  // Cleared first, so a reused vector holds only this split; "x;h;c" gives 3 names, and "x;h;"
  // also gives 3, the last one empty.
  names.clear();
  if (text.empty()) return;
  size_t start = 0;
  for (;;) {
    size_t semi = text.find(';', start);
    if (semi == std::string::npos) {
      names.push_back(text.substr(start));
      return;
    }
    names.push_back(text.substr(start, semi - start));
    start = semi + 1;
  }
}

// Bytes of a float tensor of dims, or -1 for a negative dimension or an overflowing product.
int64_t floatBytes(const std::vector<int64_t>& dims) {
  // Starts at 4, the size of a float: {1,2,3,2} gives 48 bytes, and no dims gives 4 for a scalar.
  int64_t n = 4;
  for (int64_t d : dims) {
    // __builtin_mul_overflow stores the product in n and returns true when it does not fit in
    // int64_t.
    if (d < 0 || __builtin_mul_overflow(n, d, &n)) return -1;
  }
  return n;
}

// Higher scores first, NaN after every number; stable sorting keeps equal scores in order.
bool scoreFirst(const TopK& a, const TopK& b) {
  // A NaN never comes first, and every number comes before a NaN, so scores 0.2, NaN, 0.9 sort to
  // 0.9, 0.2, NaN; two NaNs compare as equal.
  return !isnan(a.score) && (isnan(b.score) || a.score > b.score);
}

}  // namespace

// Reads the whole file into one malloc'd block, imports it and opens a session. Each failure sets
// m_sMessage and returns. m_pGraph is left null when the import fails, and m_pSession is left null
// when either step fails; the object is built either way.
CModelPredict2C::CModelPredict2C(const std::string& graphPath, const std::string& inLayers,
                                 const std::string& outLayers)
    : m_sGraphPath(graphPath),
      m_sInLayers(inLayers),
      m_sOutLayers(outLayers),
      m_pSession(nullptr),
      m_pGraph(nullptr) {
  const std::string failed = "Failed to load graph at " + graphPath + "\n";
  FILE* f = fopen(graphPath.c_str(), "rb");
  if (!f) {
    m_sMessage = failed;
    return;
  }
  // ftell gives -1 on failure, and a failed seek keeps size at -1; both of these, like an empty
  // file, lead to the failure message.
  long size = -1;
  if (fseek(f, 0, SEEK_END) == 0) size = ftell(f);
  // The graph format cannot exceed 2 GiB; a larger size is no graph (a directory may say so).
  void* bytes = size > 0 && size <= INT_MAX ? malloc(static_cast<size_t>(size)) : nullptr;
  // A file that reads short is refused whole rather than imported in part.
  bool read = bytes && fseek(f, 0, SEEK_SET) == 0 &&
              fread(bytes, 1, static_cast<size_t>(size), f) == static_cast<size_t>(size);
  fclose(f);
  if (!read) {
    free(bytes);
    m_sMessage = failed;
    return;
  }
  // From here the buffer owns the block and freeBuffer releases it in TF_DeleteBuffer, so no path
  // frees it again.
  TF_Buffer* buffer = TF_NewBuffer();
  buffer->data = bytes;
  buffer->length = static_cast<size_t>(size);
  buffer->data_deallocator = freeBuffer;

  TF_Status* status = TF_NewStatus();
  TF_ImportGraphDefOptions* options = TF_NewImportGraphDefOptions();
  m_pGraph = TF_NewGraph();
  TF_GraphImportGraphDef(m_pGraph, buffer, options, status);
  TF_DeleteImportGraphDefOptions(options);
  // The buffer, and the file bytes with it, is released as soon as the import returns, whether or
  // not the import succeeded.
  TF_DeleteBuffer(buffer);
  if (TF_GetCode(status) != TF_OK) {
    setMessage(status);
    // A refused import's graph is deleted and nulled, so findOperations later reports every name
    // as not found.
    TF_DeleteGraph(m_pGraph);
    m_pGraph = nullptr;
  } else {
    TF_SessionOptions* sessionOptions = TF_NewSessionOptions();
    m_pSession = TF_NewSession(m_pGraph, sessionOptions, status);
    TF_DeleteSessionOptions(sessionOptions);
    if (TF_GetCode(status) != TF_OK) {
      setMessage(status);
      if (m_pSession) TF_DeleteSession(m_pSession, status);
      m_pSession = nullptr;
    }
  }
  TF_DeleteStatus(status);
}

// The session is deleted before the graph, which it must not outlive.
CModelPredict2C::~CModelPredict2C() {
  if (m_pSession) {
    TF_Status* status = TF_NewStatus();
    TF_DeleteSession(m_pSession, status);
    TF_DeleteStatus(status);
  }
  if (m_pGraph) TF_DeleteGraph(m_pGraph);
}

CModelPredict2C* CModelPredict2C::newInstance(const std::string& graphPath,
                                              const std::string& inLayers,
                                              const std::string& outLayers) {
  return new CModelPredict2C(graphPath, inLayers, outLayers);
}

// Returns 1 only when both close and delete succeed, and 0 otherwise, including when there is no
// session. A failed close keeps the session; once a delete has been tried, the pointer is cleared.
int CModelPredict2C::closeSession() {
  if (!m_pSession) return 0;
  TF_Status* status = TF_NewStatus();
  int result = 0;
  TF_CloseSession(m_pSession, status);
  if (TF_GetCode(status) != TF_OK) {
    setMessage(status);
  } else {
    TF_DeleteSession(m_pSession, status);
    m_pSession = nullptr;
    if (TF_GetCode(status) != TF_OK) {
      setMessage(status);
    } else {
      result = 1;
    }
  }
  TF_DeleteStatus(status);
  return result;
}

void CModelPredict2C::setMessage(TF_Code code, const std::string& text) {
  // TF_NOT_FOUND with "x" gives "code:5\n message:x\n".
  m_sMessage = "code:" + std::to_string(static_cast<int>(code)) + "\n message:" + text + "\n";
}

void CModelPredict2C::setMessage(const TF_Status* status) {
  setMessage(TF_GetCode(status), TF_Message(status));
}

// On any failure the reason goes into m_sMessage, naming the tensor by what, and the result is
// null.
TF_Tensor* CModelPredict2C::floatTensor(const std::vector<int64_t>& dims, const float* data,
                                        const char* what) {
  int64_t bytes = floatBytes(dims);
  TF_Tensor* t = nullptr;
  // A null source is only sound for a tensor with nothing to copy.
  if (bytes >= 0 && (data || bytes == 0)) {
    t = TF_AllocateTensor(TF_FLOAT, dims.data(), static_cast<int>(dims.size()),
                          static_cast<size_t>(bytes));
  }
  if (!t) {
    m_sMessage = std::string("TF_AllocateTensor failed for ") + what + ".";
    return nullptr;
  }
  void* p = TF_TensorData(t);
  // The copy never exceeds the bytes the dims need or the bytes the tensor reports.
  size_t copy = std::min(static_cast<size_t>(bytes), TF_TensorByteSize(t));
  if (!p && copy > 0) {
    TF_DeleteTensor(t);
    m_sMessage = std::string("TF_TensorData failed for ") + what + ".";
    return nullptr;
  }
  if (copy > 0) memcpy(p, data, copy);
  return t;
}

// Shape {1, height, width, channels}: 224, 224 and 3 give 150528 floats, or 602112 bytes. The ints
// widen to int64_t, so the size check runs in 64 bits, and a negative size refuses the tensor.
TF_Tensor* CModelPredict2C::dataTensor(const float* data, int height, int width, int channels) {
  return floatTensor({1, height, width, channels}, data, "image data");
}

TF_Tensor* CModelPredict2C::imageTensor(const std::string& imagePath) {
  int width = 0, height = 0, channels = 0;
  // Passing 0 keeps the file's own channel count, which is written back into channels.
  float* pixels = stbi_loadf(imagePath.c_str(), &width, &height, &channels, 0);
  if (!pixels) {
    m_sMessage = "Failed to load image at " + imagePath + "\n";
    return nullptr;
  }
  TF_Tensor* t = floatTensor({1, height, width, channels}, pixels, "image data");
  stbi_image_free(pixels);
  return t;
}

TF_Tensor* CModelPredict2C::stateTensor(const float* state, int units) {
  return floatTensor({1, units}, state, "state data");
}

// Looks the names up in order and stops at the first missing one, putting its name in a
// TF_NOT_FOUND message; ops then holds only the operations found before it.
bool CModelPredict2C::findOperations(const std::vector<std::string>& names,
                                     std::vector<TF_Operation*>* ops) {
  ops->clear();
  for (const std::string& name : names) {
    TF_Operation* op = m_pGraph ? TF_GraphOperationByName(m_pGraph, name.c_str()) : nullptr;
    if (!op) {
      setMessage(TF_NOT_FOUND, "Operation '" + name + "' is not in the graph");
      return false;
    }
    ops->push_back(op);
  }
  return true;
}

// Feeds output 0 of the input layer and fetches output 0 of the output layer. The first count
// scores by index, capped at what the output holds and with a negative count taken as 0, are
// appended to result, and the whole vector, older entries included, is then sorted. With output
// {0.1, 0.7, 0.9} and count 2, 0.9 is never read.
int CModelPredict2C::runClassify(TF_Tensor* input, int count, std::vector<TopK>& result) {
  std::vector<TF_Operation*> ops;
  if (!findOperations({m_sInLayers, m_sOutLayers}, &ops)) return -1;
  TF_Output in = {ops[0], 0};
  TF_Output out = {ops[1], 0};
  TF_Tensor* output = nullptr;
  TF_Status* status = TF_NewStatus();
  TF_SessionRun(m_pSession, nullptr, &in, &input, 1, &out, &output, 1, nullptr, 0, nullptr,
                status);
  if (TF_GetCode(status) != TF_OK) {
    setMessage(status);
    TF_DeleteStatus(status);
    return -1;
  }
  TF_DeleteStatus(status);
  const float* values = static_cast<const float*>(TF_TensorData(output));
  int64_t held = static_cast<int64_t>(TF_TensorByteSize(output) / sizeof(float));
  int64_t take = std::min<int64_t>(std::max(count, 0), held);
  for (int64_t i = 0; i < take; ++i) result.push_back(TopK{static_cast<int32_t>(i), values[i]});
  std::stable_sort(result.begin(), result.end(), scoreFirst);
  // The fetched tensor belongs to the caller of TF_SessionRun, so it is deleted here.
  TF_DeleteTensor(output);
  return 0;
}

// Each layer string needs exactly three names separated by ';'. The inputs are the image and then
// the two states; the outputs are the action and then the two states. On success the action is
// stored and up to units values of each state are appended to out.s1 and out.s2; every fetched
// tensor is deleted on every path.
int CModelPredict2C::runLstmA3C(TF_Tensor* input, int units, TF_Tensor* state1,
                                TF_Tensor* state2, A3COut& out) {
  std::vector<std::string> inNames, outNames;
  splitLayers(m_sInLayers, inNames);
  if (inNames.size() != 3) {
    m_sMessage = "Length of inputLayers definition is not equal 3.\n";
    return -1;
  }
  splitLayers(m_sOutLayers, outNames);
  if (outNames.size() != 3) {
    m_sMessage = "Length of outputLayers definition is not equal 3.\n";
    return -1;
  }
  std::vector<TF_Operation*> inOps, outOps;
  if (!findOperations(inNames, &inOps) || !findOperations(outNames, &outOps)) return -1;
  // The k-th layer is output k of the k-th named operation.
  TF_Output inputs[3], outputs[3];
  for (int k = 0; k < 3; ++k) {
    inputs[k] = TF_Output{inOps[k], k};
    outputs[k] = TF_Output{outOps[k], k};
  }
  TF_Tensor* values[3] = {input, state1, state2};
  TF_Tensor* results[3] = {nullptr, nullptr, nullptr};
  TF_Status* status = TF_NewStatus();
  TF_SessionRun(m_pSession, nullptr, inputs, values, 3, outputs, results, 3, nullptr, 0, nullptr,
                status);
  int rc = 0;
  if (TF_GetCode(status) != TF_OK) {
    setMessage(status);
    rc = -1;
  } else {
    // Only what the outputs hold is read: the action needs one value that fits int32.
    size_t held[3];
    for (int k = 0; k < 3; ++k) held[k] = TF_TensorByteSize(results[k]) / sizeof(float);
    // NAN is never used, because the held[0] == 0 branch comes first.
    float action = held[0] ? static_cast<const float*>(TF_TensorData(results[0]))[0] : NAN;
    if (held[0] == 0) {
      m_sMessage = "The action output holds no value.\n";
      rc = -1;
    } else if (!(action >= -2147483648.0f && action < 2147483648.0f)) {
      m_sMessage = "The action output " + std::to_string(action) + " is not a valid action.\n";
      rc = -1;
    } else {
      out.action = static_cast<int32_t>(action);
      size_t n = static_cast<size_t>(std::max(units, 0));
      const float* p1 = static_cast<const float*>(TF_TensorData(results[1]));
      const float* p2 = static_cast<const float*>(TF_TensorData(results[2]));
      // Appended, so whatever out.s1 and out.s2 held before is kept; a negative units appends
      // nothing.
      out.s1.insert(out.s1.end(), p1, p1 + std::min(n, held[1]));
      out.s2.insert(out.s2.end(), p2, p2 + std::min(n, held[2]));
    }
  }
  for (TF_Tensor* t : results) {
    if (t) TF_DeleteTensor(t);
  }
  TF_DeleteStatus(status);
  return rc;
}

// The input tensor is built here and deleted after the run, whatever runClassify returns.
int CModelPredict2C::classify(const float* data, int height, int width, int channels, int count,
                              std::vector<TopK>& result) {
  TF_Tensor* input = dataTensor(data, height, width, channels);
  if (!input) return -1;
  int rc = runClassify(input, count, result);
  TF_DeleteTensor(input);
  return rc;
}

// The three size arguments are unused; the shape comes from the image file.
int CModelPredict2C::classify(const std::string& imagePath, int, int, int, int count,
                              std::vector<TopK>& result) {
  TF_Tensor* input = imageTensor(imagePath);
  if (!input) return -1;
  int rc = runClassify(input, count, result);
  TF_DeleteTensor(input);
  return rc;
}

namespace {

// Runs the step with the three tensors, deleting them whatever happens; -1 when one is null.
template <typename Step>
int withTensors(TF_Tensor* input, TF_Tensor* state1, TF_Tensor* state2, Step step) {
  // The step runs only when all three tensors were built.
  int rc = input && state1 && state2 ? step() : -1;
  for (TF_Tensor* t : {input, state1, state2}) {
    if (t) TF_DeleteTensor(t);
  }
  return rc;
}

}  // namespace

// Each tensor is built only if the one before it was, so the message of the first failure is the
// one kept, and withTensors then deletes whatever exists. units sets both the state shapes and how
// many state values are copied out.
int CModelPredict2C::lstm_a3c(const float* data, int height, int width, int channels, int units,
                              const float* state1, const float* state2, A3COut& out) {
  TF_Tensor* input = dataTensor(data, height, width, channels);
  TF_Tensor* s1 = input ? stateTensor(state1, units) : nullptr;
  TF_Tensor* s2 = s1 ? stateTensor(state2, units) : nullptr;
  return withTensors(input, s1, s2, [&] { return runLstmA3C(input, units, s1, s2, out); });
}

// As above, but the image comes from the file and the size arguments are ignored.
int CModelPredict2C::lstm_a3c(const std::string& imagePath, int, int, int, int units,
                              const float* state1, const float* state2, A3COut& out) {
  TF_Tensor* input = imageTensor(imagePath);
  TF_Tensor* s1 = input ? stateTensor(state1, units) : nullptr;
  TF_Tensor* s2 = s1 ? stateTensor(state2, units) : nullptr;
  return withTensors(input, s1, s2, [&] { return runLstmA3C(input, units, s1, s2, out); });
}
