// Candlestick patterns through the library's abstract calls: the pattern's function is looked
// up by name, checked to read OHLC and give one integer series, and called over all bars.
#include "core/tse/ta/ta_candle_stick.h"

#include <string>

#include "ta_libc.h"

int CTaCandleStick::doTa(TaCSKbn pattern, std::vector<double>* open, std::vector<double>* high,
                         std::vector<double>* low, std::vector<double>* close) {
  // Every step runs inside runLocked. n comes from open alone, so high, low and close must be at
  // least as long as open.
  return runLocked([&]() {
    if (!seriesUsable({open, high, low, close})) return -1;
    const int n = static_cast<int>(open->size());
    // Empty for a pattern outside the table, which the library refuses by name.
    const std::string name = getTaCSKbnText(pattern);

    const TA_FuncHandle* handle = nullptr;
    if (TA_GetFuncHandle(name.c_str(), &handle) != TA_SUCCESS) {
      logError("Can't get the function handle. " + name);
      return -1;
    }
    TA_ParamHolder* params = nullptr;
    if (TA_ParamHolderAlloc(handle, &params) != TA_SUCCESS) {
      logError("Can't allocate the param holder.");
      return -1;
    }
    // Failures after the holder exists go through refuse, so the holder is freed. The two earlier
    // failures have no holder to free.
    auto refuse = [&](const char* text) {
      logError(text);
      TA_ParamHolderFree(params);
      return -1;
    };

    const TA_FuncInfo* info = nullptr;
    TA_GetFuncInfo(handle, &info);
    const TA_InputParameterInfo* input = nullptr;
    const TA_Integer ohlc = TA_IN_PRICE_OPEN | TA_IN_PRICE_HIGH | TA_IN_PRICE_LOW |
                            TA_IN_PRICE_CLOSE;
    // Only a function with exactly one price input whose flags are exactly OHLC passes, so a
    // pattern that also read volume would be refused.
    if (info->nbInput != 1 || TA_GetInputParameterInfo(handle, 0, &input) != TA_SUCCESS ||
        input->type != TA_Input_Price || input->flags != ohlc) {
      return refuse("Candlestick are expected to use only OHLC as input.");
    }
    if (info->nbOutput != 1) {
      return refuse("Candlestick are expected to have only one output array.");
    }
    const TA_OutputParameterInfo* output = nullptr;
    if (TA_GetOutputParameterInfo(handle, 0, &output) != TA_SUCCESS ||
        output->type != TA_Output_Integer) {
      return refuse("Candlestick are expected to have only one output array of type integer.");
    }

    // Volume and open interest are passed as null, which the OHLC-only check above allows.
    TA_SetInputParamPricePtr(params, 0, open->data(), high->data(), low->data(), close->data(),
                             nullptr, nullptr);
    // Zero-filled to n so that the library can write any index from 0 to n-1; begIdx and nbElement
    // go into the members for the caller.
    m_vecOutInteger.assign(n, 0);
    TA_SetOutputParamIntegerPtr(params, 0, m_vecOutInteger.data());
    if (TA_CallFunc(params, 0, n - 1, &m_nOutBegIdx, &m_nOutNbElement) != TA_SUCCESS) {
      // The temporary string lives until the end of this full expression, so its c_str stays valid
      // while refuse logs it.
      return refuse(("TA_CallFunc() failed. " + name).c_str());
    }
    if (TA_ParamHolderFree(params) != TA_SUCCESS) {
      logError("TA_ParamHolderFree failed.");
      return -1;
    }
    return 0;
  });
}

int CTaCandleStick::doTa(std::vector<double>* open, std::vector<double>* high,
                         std::vector<double>* low, std::vector<double>* close) {
  // Uses the pattern stored at construction, m_nTaCSKbn.
  return doTa(m_nTaCSKbn, open, high, low, close);
}
