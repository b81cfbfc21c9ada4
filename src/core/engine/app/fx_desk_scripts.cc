// CFxDesk's one-shot script runs: trade scripts and JavaScript files run once outside the
// daemon, and the model-serving client.
#include <iostream>
#include <vector>

#include "common/config_file.h"
#include "common/ext_fun.h"
#include "common/logger.h"
#include "core/engine/app/fx_desk.h"
#include "core/js/pelmora.h"
#include "core/js/v8_runner.h"
#include "core/tse/tse.h"

// out is unused. The model client is set up first and torn down at the end, whether or not the
// script ran.
void CFxDesk::execTradeJsScripts(std::ostream& out, std::string host, std::string params) {
  (void)out;
  CPelmora pelmora;
  pelmora.initPelmora("cpu");
  if (!host.empty()) pelmora.createTfServingClient(host);

  // If no isolate is available, no script runs.
  CV8Runner::initialize(m_pConfigFile->getScriptHeap());
  v8::Isolate* iso = CV8Runner::getIsolate();
  if (iso != nullptr) {
    // The scopes are entered in this order, isolate, handles and then context, because the objects
    // and the module must be set up inside the context; all of them close at the end of the block.
    v8::Isolate::Scope isolateScope(iso);
    v8::HandleScope handleScope(iso);
    CV8Runner runner(m_pConfigFile, m_pFxData, m_pTradeImpl);
    v8::Local<v8::Context> context = runner.createRunnerContext(iso);
    v8::Context::Scope contextScope(context);
    runner.exposeObjects(iso);
    if (runner.loadModule() == 0) {
      std::vector<std::string> pieces;
      // The parameters are split on tabs: "a\tb" gives param1="a" and param2="b".
      CExtFun::splitStr(params, "\t", pieces, false);
      for (size_t i = 0; i < pieces.size(); ++i) {
        runner.setParams("param" + std::to_string(i + 1), pieces[i].c_str());
      }
      runner.setParams("curPath", m_pConfigFile->getModulePath().c_str());
      runner.runMain(iso);
      CV8Runner::clearDump();
    }
  }
  pelmora.destoryTfServingClient();
}

int CFxDesk::execTradeTsScripts(std::string files) {
  std::vector<std::string> names;
  CExtFun::splitStr(files, "\t", names, false);
  if (names.empty() || names[0].empty()) {
    m_pLogger->error("[CFxDesk::execTradeTsScripts] No trade-script file is named.");
    return -1;
  }
  CTse::initTse(m_pConfigFile, m_pFxData, m_pTradeImpl);
  int result = CTse::loadLibDornel();
  if (result != 0) return result;

  // Every file is parsed and each failure is logged, but result keeps only the code of the last
  // file parsed.
  for (const std::string& name : names) {
    result = CTse::ts_prase(name.c_str());
    if (result != 0) {
      m_pLogger->error("[CFxDesk::execTradeTsScripts] TradeScript parse error. [ts name:]%s",
                       name.c_str());
    }
  }
  if (result == 0) result = CTse::ts_setCusFun();
  if (result == 0) {
    // A script is known by its file's name without the folder and ".ts".
    std::string script = CExtFun::getFileName(names[0].c_str());
    // "trend.ts" has 8 characters and ends in ".ts", so it is cut to 5 characters: "trend".
    if (script.size() >= 3 && script.compare(script.size() - 3, 3, ".ts") == 0) {
      script.resize(script.size() - 3);
    }
    CTse::ts_exec(script.c_str());
    CTse::outResult(script.c_str());
  }
  // Once the library has loaded, it is closed and the script engine freed on every path.
  CTse::closeLibDornel();
  CTse::freeTse();
  return result;
}

// main calls this without a desk object and passes a size of 224 by 224 with 1 channel.
void CFxDesk::runTfServingClient(std::ostream& out, std::string host, std::string model,
                                 std::string image, int height, int width, int channels) {
  CPelmora pelmora;
  if (pelmora.initPelmora("cpu") != 0) return;
  pelmora.createTfServingClient(host);
  std::vector<TopK> result;
  // If classification fails, nothing is printed, but the client is still destroyed.
  if (pelmora.tfSrvClassify2(model, image, height, width, channels, result) == 0) {
    for (const TopK& top : result) {
      out << "index:" << top.index << " score:" << top.score << std::endl;
    }
    // The model library built here has no serving client: it answers with no result.
    if (result.empty()) std::cerr << "The model-serving client gave no result." << std::endl;
  }
  pelmora.destoryTfServingClient();
}
