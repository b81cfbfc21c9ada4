// The sections and keys of the REST plugin's INI file, in one place: the user's manual is
// checked against this list, and the list against the plugin's reading code.
#ifndef QUILLMAR_PLUGIN_REST_INI_KEYS_H_
#define QUILLMAR_PLUGIN_REST_INI_KEYS_H_

namespace rest_ini {

// One key of a section with a fixed name.
struct Key {
  const char* section;
  const char* key;
};

// Keys read under fixed section names, ended by a null section.
constexpr Key kFixedKeys[] = {
    {"Base", "Host"},          {"Base", "AccountID"},       {"Base", "Broker"},
    {"Base", "parallel"},      {"Base", "SslVerify"},       {"Base", "AdjustmentTimezone"},
    {"Base", "TimeFormat"},    {"Symbol", "Combination"},   {"Symbol", "Delimiter"},
    {"Market", "OpenWday"},    {"Market", "OpenHour"},      {"Market", "CloseWday"},
    {"Market", "CloseHour"},   {"Error", "Message"},
    {nullptr, nullptr},
};

// Sections that each describe one broker request; every one reads kRequestKeys.
constexpr const char* kRequestSections[] = {
    "GetPrice",        "GetAccount",      "GetOpenedTrades", "GetClosedTrades",
    "GetHistoricalData", "OpenMarketOrder", "StopLossOrder", "TakeProfitOrder",
    "ChangeStopLoss",  "ChangeTakeProfit", "CloseTrade",     nullptr,
};
constexpr const char* kRequestKeys[] = {"Path",     "Method", "Request",
                                        "Response", "Reason", nullptr};

// The request sections the polling thread repeats; each also reads kPolledKey.
constexpr const char* kPolledSections[] = {"GetPrice", "GetAccount", "GetOpenedTrades",
                                           "GetClosedTrades", nullptr};
constexpr const char kPolledKey[] = "Refresh";

// Sections whose keys are names rather than fixed words: every key of [Header] is a header
// line, [Side] is keyed by the program's sides B and S, [Period] by its period names.
constexpr const char* kNamedSections[] = {"Header", "Side", "Period", nullptr};

}  // namespace rest_ini

#endif  // QUILLMAR_PLUGIN_REST_INI_KEYS_H_
