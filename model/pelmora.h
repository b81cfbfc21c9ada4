// Entries of the model library (libPelmora.so, also installed as libPelmora-gpu.so). The program
// loads the library at run time and binds these by name; they are the only symbols it exports.
// No exception leaves an entry: a failure returns -1 with a text in err.
#ifndef QUILLMAR_MODEL_PELMORA_H_
#define QUILLMAR_MODEL_PELMORA_H_

#include <string>
#include <vector>

#include "model/pelmora_types.h"

#define PELMORA_EXPORT __attribute__((visibility("default")))

extern "C" {

// Does nothing; 0.
PELMORA_EXPORT int tfInitMain(const char* name, int argc, char** argv);
// Loads the frozen graph at graphPath and registers it as name with its layer names ("a;b;c"
// for the actor-critic step). A failure appends its text to err and registers nothing; a name
// already registered keeps its first model.
PELMORA_EXPORT void loadTfModelPredict(const std::string& name, const std::string& inLayers,
                                       const std::string& outLayers,
                                       const std::string& graphPath, std::string& err);
// Releases every registered model.
PELMORA_EXPORT void destoryTfModelPredict();
// Classifies height x width x channels floats; appends the first count outputs to result and
// sorts all of result by score, highest first. 0, or -1 with err replaced.
PELMORA_EXPORT int tfClassify(const std::string& model, const float* data, int height, int width,
                              int channels, int count, std::vector<TopK>& result,
                              std::string& err);
// As tfClassify on an image file; the image's own size and channels give the input shape.
PELMORA_EXPORT int tfClassify2(const std::string& model, const std::string& imagePath,
                               int height, int width, int channels, int count,
                               std::vector<TopK>& result, std::string& err);
// One recurrent actor-critic step: the input and two states of units floats each; appends the
// new states to out.s1 and out.s2 and sets out.action. 0, or -1 with err replaced.
PELMORA_EXPORT int tfLstmA3C(const std::string& model, const float* data, int height, int width,
                             int channels, int units, const float* state1, const float* state2,
                             A3COut& out, std::string& err);
// As tfLstmA3C on an image file.
PELMORA_EXPORT int tfLstmA3C2(const std::string& model, const std::string& imagePath, int height,
                              int width, int channels, int units, const float* state1,
                              const float* state2, A3COut& out, std::string& err);
// Does nothing: the program calls it before every unload, and the library may be loaded again.
PELMORA_EXPORT void shutdownProtobufLibrary();
// The remote serving client is not offered: these do nothing and report success.
PELMORA_EXPORT void createTfServingClient(std::string hostPort);
PELMORA_EXPORT void destoryTfServingClient();
PELMORA_EXPORT int tfSrvClassify(const std::string& model, std::vector<float>& data, int height,
                                 int width, int channels, std::vector<TopK>& result,
                                 std::string& err);
PELMORA_EXPORT int tfSrvClassify2(const std::string& model, const std::string& imagePath,
                                  int height, int width, int channels, std::vector<TopK>& result,
                                  std::string& err);

}  // extern "C"

#endif  // QUILLMAR_MODEL_PELMORA_H_
