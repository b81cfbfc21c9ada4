// Entries of the model library and its registry of loaded models.
#include "model/pelmora.h"

#include <exception>
#include <map>

#include "model/model_predict2c.h"

namespace {

// Loaded models by name; filled at the program's start-up and emptied at its shutdown, both on
// one thread, so it takes no lock.
std::map<std::string, CModelPredict2C*> _modelPredicts;

void releaseModel(CModelPredict2C* model) {
  try {
    model->closeSession();
  } catch (...) {
    // The model goes all the same; its destructor releases what closing left.
  }
  delete model;
}

// Text for an exception stopped at an entry.
std::string failure(const char* entry) {
  try {
    throw;
  } catch (const std::exception& e) {
    return std::string(entry) + " failed: " + e.what();
  } catch (...) {
    return std::string(entry) + " failed.";
  }
}

// Looks the model up and runs op on it; the frame the four evaluation entries share.
template <typename Op>
int evaluate(const char* entry, const std::string& name, std::string& err, Op op) {
  try {
    auto it = _modelPredicts.find(name);
    if (it == _modelPredicts.end()) {
      err = "Model [ " + name + "] is not defined.";
      return -1;
    }
    int rc = op(it->second);
    if (rc == -1) err = it->second->getMessage();
    return rc;
  } catch (...) {
    err = failure(entry);
    return -1;
  }
}

}  // namespace

extern "C" {

int tfInitMain(const char*, int, char**) { return 0; }

void loadTfModelPredict(const std::string& name, const std::string& inLayers,
                        const std::string& outLayers, const std::string& graphPath,
                        std::string& err) {
  CModelPredict2C* model = nullptr;
  try {
    model = CModelPredict2C::newInstance(graphPath, inLayers, outLayers);
    if (!model->getMessage().empty() || !model->sessIsValid()) {
      err += model->getMessage();
      delete model;
      return;
    }
    if (!_modelPredicts.emplace(name, model).second) releaseModel(model);
  } catch (...) {
    delete model;
    err += failure("loadTfModelPredict");
  }
}

void destoryTfModelPredict() {
  for (auto& entry : _modelPredicts) releaseModel(entry.second);
  _modelPredicts.clear();
}

int tfClassify(const std::string& model, const float* data, int height, int width, int channels,
               int count, std::vector<TopK>& result, std::string& err) {
  return evaluate("tfClassify", model, err, [&](CModelPredict2C* m) {
    return m->classify(data, height, width, channels, count, result);
  });
}

int tfClassify2(const std::string& model, const std::string& imagePath, int height, int width,
                int channels, int count, std::vector<TopK>& result, std::string& err) {
  return evaluate("tfClassify2", model, err, [&](CModelPredict2C* m) {
    return m->classify(imagePath, height, width, channels, count, result);
  });
}

int tfLstmA3C(const std::string& model, const float* data, int height, int width, int channels,
              int units, const float* state1, const float* state2, A3COut& out,
              std::string& err) {
  return evaluate("tfLstmA3C", model, err, [&](CModelPredict2C* m) {
    return m->lstm_a3c(data, height, width, channels, units, state1, state2, out);
  });
}

int tfLstmA3C2(const std::string& model, const std::string& imagePath, int height, int width,
               int channels, int units, const float* state1, const float* state2, A3COut& out,
               std::string& err) {
  return evaluate("tfLstmA3C2", model, err, [&](CModelPredict2C* m) {
    return m->lstm_a3c(imagePath, height, width, channels, units, state1, state2, out);
  });
}

void shutdownProtobufLibrary() {}

void createTfServingClient(std::string) {}

void destoryTfServingClient() {}

int tfSrvClassify(const std::string&, std::vector<float>&, int, int, int, std::vector<TopK>&,
                  std::string&) {
  return 0;
}

int tfSrvClassify2(const std::string&, const std::string&, int, int, int, std::vector<TopK>&,
                   std::string&) {
  return 0;
}

}  // extern "C"
