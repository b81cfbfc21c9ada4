// One imported model: its frozen graph, the session that evaluates it and the names of its input
// and output layers, with the last error it met.
#ifndef QUILLMAR_MODEL_MODEL_PREDICT2C_H_
#define QUILLMAR_MODEL_MODEL_PREDICT2C_H_

#include <string>
#include <vector>

#include "model/graph/tf_c_api.h"
#include "model/pelmora_types.h"

class CModelPredict2C {
 public:
  // Reads and imports the graph file and opens a session on it; a failure leaves the message
  // set and the graph or session null.
  CModelPredict2C(const std::string& graphPath, const std::string& inLayers,
                  const std::string& outLayers);
  // Releases the session (when closeSession left one) and the graph.
  ~CModelPredict2C();

  CModelPredict2C(const CModelPredict2C&) = delete;
  CModelPredict2C& operator=(const CModelPredict2C&) = delete;

  // A new model, as the constructor builds it.
  static CModelPredict2C* newInstance(const std::string& graphPath, const std::string& inLayers,
                                      const std::string& outLayers);

  // Whether the session exists.
  bool sessIsValid() const { return m_pSession != nullptr; }
  // The last error text; success never clears it.
  const std::string& getMessage() const { return m_sMessage; }
  // Closes and deletes the session: 1 when both succeed, 0 without a session or when either
  // fails (the message then holds the status).
  int closeSession();

  // Classification of caller floats or of an image file: appends the first count outputs to
  // result and sorts it by score, highest first, NaN last, equal scores in their order. 0 or -1.
  int classify(const float* data, int height, int width, int channels, int count,
               std::vector<TopK>& result);
  int classify(const std::string& imagePath, int height, int width, int channels, int count,
               std::vector<TopK>& result);
  // Actor-critic step on caller floats or an image file, with two states of units floats. 0 or -1.
  int lstm_a3c(const float* data, int height, int width, int channels, int units,
               const float* state1, const float* state2, A3COut& out);
  int lstm_a3c(const std::string& imagePath, int height, int width, int channels, int units,
               const float* state1, const float* state2, A3COut& out);

 private:
  // Input tensors; null with the message set when one cannot be built.
  TF_Tensor* dataTensor(const float* data, int height, int width, int channels);
  TF_Tensor* imageTensor(const std::string& imagePath);
  TF_Tensor* stateTensor(const float* state, int units);
  // A float tensor of shape dims filled from data; what names the tensor in messages.
  TF_Tensor* floatTensor(const std::vector<int64_t>& dims, const float* data, const char* what);

  int runClassify(TF_Tensor* input, int count, std::vector<TopK>& result);
  int runLstmA3C(TF_Tensor* input, int units, TF_Tensor* state1, TF_Tensor* state2, A3COut& out);
  // Output 0 of the operations named in names, or false with the message naming the first
  // that the graph lacks.
  bool findOperations(const std::vector<std::string>& names, std::vector<TF_Operation*>* ops);
  // The message in the status form "code:<n>\n message:<text>\n".
  void setMessage(TF_Code code, const std::string& text);
  void setMessage(const TF_Status* status);

  // What the model was made from.
  std::string m_sGraphPath;
  std::string m_sInLayers;
  std::string m_sOutLayers;
  // The session over the imported graph; each null when it could not be made.
  TF_Session* m_pSession;
  TF_Graph* m_pGraph;
  // The last failure's text.
  std::string m_sMessage;
};

#endif  // QUILLMAR_MODEL_MODEL_PREDICT2C_H_
