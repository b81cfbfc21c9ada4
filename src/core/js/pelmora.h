// The program's binding of the model-inference library: loads it at run time, binds its
// entries by name and offers them as members that log failures.
#ifndef QUILLMAR_CORE_JS_PELMORA_H_
#define QUILLMAR_CORE_JS_PELMORA_H_

#include <string>
#include <vector>

#include "model/pelmora_types.h"

class CLogger;
class CTag;

class CPelmora {
 public:
  // No library loaded; failures are logged to logger, or printed without one.
  CPelmora();
  explicit CPelmora(CLogger* logger);
  // Shuts the library down and unloads it when loaded.
  ~CPelmora();

  CPelmora(const CPelmora&) = delete;
  CPelmora& operator=(const CPelmora&) = delete;

  // Loads "libPelmora-gpu.so" for dev "gpu", else "libPelmora.so" (from <base>/lib first,
  // then by name) and binds the six entries: 0, or -1 when it cannot be loaded. A loaded
  // binding keeps its library and returns 0.
  int initPelmora(const std::string& dev);
  // The named entry of the loaded library; null (the loader's text printed) when missing.
  void* getProcAddress(const char* name);
  // Unloads the library: 0, or -1.
  int closePelmora();

  // Loads every child of graphTag whose "load" is "1" from the graph folder (attribute "path"
  // resolved against modulePath); err gathers the library's texts, each logged as it grows.
  void loadTfModelPredict(CTag* graphTag, const char* modulePath, std::string& err);
  void destoryTfModelPredict();
  void createTfServingClient(std::string hostPort);
  void destoryTfServingClient();
  void shutdownProtobufLibrary();
  int tfInitMain(const char* name, int argc, char** argv);

  // The bound entries: their result, -1 logged with the library's text; -1 with "Entry [name]
  // is not bound." when the library lacks the entry.
  int tfSrvClassify(const std::string& model, std::vector<float>& data, int height, int width, int channels,
                    std::vector<TopK>& result);
  int tfSrvClassify2(const std::string& model, const std::string& imagePath, int height, int width, int channels,
                     std::vector<TopK>& result);
  int tfClassify(const std::string& model, const float* data, int height, int width, int channels, int count,
                 std::vector<TopK>& result);
  int tfClassify2(const std::string& model, const std::string& imagePath, int height, int width, int channels,
                  int count, std::vector<TopK>& result);
  int tfLstmA3C(const std::string& model, const float* data, int height, int width, int channels, int units,
                const float* state1, const float* state2, A3COut& out);
  int tfLstmA3C2(const std::string& model, const std::string& imagePath, int height, int width, int channels,
                 int units, const float* state1, const float* state2, A3COut& out);

  // The loaded library's handle; null when none.
  void* handle() const { return m_hLib; }

 private:
  typedef int (*SrvClassifyFn)(const std::string&, std::vector<float>&, int, int, int, std::vector<TopK>&,
                               std::string&);
  typedef int (*SrvClassify2Fn)(const std::string&, const std::string&, int, int, int, std::vector<TopK>&,
                                std::string&);
  typedef int (*ClassifyFn)(const std::string&, const float*, int, int, int, int, std::vector<TopK>&, std::string&);
  typedef int (*Classify2Fn)(const std::string&, const std::string&, int, int, int, int, std::vector<TopK>&,
                             std::string&);
  typedef int (*LstmFn)(const std::string&, const float*, int, int, int, int, const float*, const float*, A3COut&,
                        std::string&);
  typedef int (*Lstm2Fn)(const std::string&, const std::string&, int, int, int, int, const float*, const float*,
                         A3COut&, std::string&);

  // Logs an error text, or prints it with a newline without a logger.
  void logError(const std::string& text) const;
  // The result of a bound entry: the library's text logged on -1; -1 when the entry is null.
  template <typename Fn, typename... Args>
  int callBound(Fn fn, const char* name, Args&&... args);

  // Where failures go.
  CLogger* m_pLogger;
  // The loaded library; null while none.
  void* m_hLib;
  // Entries bound by initPelmora; null when the library lacks them.
  SrvClassifyFn m_fnSrvClassify;
  SrvClassify2Fn m_fnSrvClassify2;
  ClassifyFn m_fnClassify;
  Classify2Fn m_fnClassify2;
  LstmFn m_fnLstmA3C;
  Lstm2Fn m_fnLstmA3C2;
};

#endif  // QUILLMAR_CORE_JS_PELMORA_H_
