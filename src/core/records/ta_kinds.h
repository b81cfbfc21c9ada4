// Indicator kinds and candlestick patterns with their name tables. Header only and held by the
// records, so that an indicator row can name its kind without reaching the calculators; the
// calculator base CTa derives from it, which keeps the names CTa::TaKbn, CTa::RSI and so on.
#ifndef QUILLMAR_CORE_RECORDS_TA_KINDS_H_
#define QUILLMAR_CORE_RECORDS_TA_KINDS_H_

#include <cstdint>

struct CTaKinds {
  // Indicator kind; the value is the index into TaKbnText, -1 for none.
  enum TaKbn : int32_t {
    TA_KBN_NONE = -1,
    MINUS_DM = 0,
    MINUS_DI,
    PLUS_DM,
    PLUS_DI,
    DX,
    ADX,
    ADXR,
    CS,  // candlestick family; the pattern is a TaCSKbn
    EMA,
    SMA,
    WMA,
    MACD,
    MACD_FIX,
    MACD_EXT,
    RSI,
    CMO,
    SAR,
    STOCH,
    STOCHF,
    STOCHRSI,
    HT_DCPERIOD,
    HT_DCPHASE,
    HT_PHASOR,
    HT_QUADRA,
    HT_SINE,
    HT_TRENDLINE,
    HT_TRENDMODE,
    BBAND,
    MIN,
    MAX,
    MOM,
    ROC,
    ROCP,
    ROCR,
    APO,
    PPO,
    STDDEV,
    ATR,
    TRANGE,
  };

  // Candlestick pattern of kind CS; the value is the index into TaCSKbnText, -1 for none.
  enum TaCSKbn : int32_t {
    TA_CS_KBN_NONE = -1,
    CDL2CROWS = 0,
    CDL3BLACKCROWS,
    CDL3INSIDE,
    CDL3LINESTRIKE,
    CDL3OUTSIDE,
    CDL3STARSINSOUTH,
    CDL3WHITESOLDIERS,
    CDLABANDONEDBABY,
    CDLADVANCEBLOCK,
    CDLBELTHOLD,
    CDLBREAKAWAY,
    CDLCLOSINGMARUBOZU,
    CDLCONCEALBABYSWALL,
    CDLCOUNTERATTACK,
    CDLDARKCLOUDCOVER,
    CDLDOJI,
    CDLDOJISTAR,
    CDLDRAGONFLYDOJI,
    CDLENGULFING,
    CDLEVENINGDOJISTAR,
    CDLEVENINGSTAR,
    CDLGAPSIDESIDEWHITE,
    CDLGRAVESTONEDOJI,
    CDLHAMMER,
    CDLHANGINGMAN,
    CDLHARAMI,
    CDLHARAMICROSS,
    CDLHIKKAKE,
    CDLHIKKAKEMOD,  // stands before CDLHIGHWAVE, out of alphabetical order
    CDLHIGHWAVE,
    CDLHOMINGPIGEON,
    CDLIDENTICAL3CROWS,
    CDLINNECK,
    CDLINVERTEDHAMMER,
    CDLKICKING,
    CDLKICKINGBYLENGTH,
    CDLLADDERBOTTOM,
    CDLLONGLEGGEDDOJI,
    CDLLONGLINE,
    CDLMARUBOZU,
    CDLMATCHINGLOW,
    CDLMATHOLD,
    CDLMORNINGDOJISTAR,
    CDLMORNINGSTAR,
    CDLONNECK,
    CDLPIERCING,
    CDLRICKSHAWMAN,
    CDLRISEFALL3METHODS,
    CDLSEPARATINGLINES,
    CDLSHOOTINGSTAR,
    CDLSHORTLINE,
    CDLSPINNINGTOP,
    CDLSTALLEDPATTERN,
    CDLSTICKSANDWICH,
    CDLTAKURI,
    CDLTASUKIGAP,
    CDLTHRUSTING,
    CDLTRISTAR,
    CDLUNIQUE3RIVER,
    CDLUPSIDEGAP2CROWS,
    CDLXSIDEGAP3METHODS,
  };

  static constexpr int kTaKbnCount = 39;
  static constexpr int kTaCSKbnCount = 61;

  // Names of the indicator kinds in value order, ended by a null entry.
  static constexpr const char* TaKbnText[kTaKbnCount + 1] = {
      "MINUS_DM",    "MINUS_DI",     "PLUS_DM",  "PLUS_DI",     "DX",         "ADX",
      "ADXR",        "CS",           "EMA",      "SMA",         "WMA",        "MACD",
      "MACD_FIX",    "MACD_EXT",     "RSI",      "CMO",         "SAR",        "STOCH",
      "STOCHF",      "STOCHRSI",     "HT_DCPERIOD", "HT_DCPHASE", "HT_PHASOR", "HT_QUADRA",
      "HT_SINE",     "HT_TRENDLINE", "HT_TRENDMODE", "BBAND",    "MIN",        "MAX",
      "MOM",         "ROC",          "ROCP",     "ROCR",        "APO",        "PPO",
      "STDDEV",      "ATR",          "TRANGE",   nullptr,
  };

  // Names of the candlestick patterns in value order, ended by a null entry.
  static constexpr const char* TaCSKbnText[kTaCSKbnCount + 1] = {
      "CDL2CROWS",          "CDL3BLACKCROWS",      "CDL3INSIDE",         "CDL3LINESTRIKE",
      "CDL3OUTSIDE",        "CDL3STARSINSOUTH",    "CDL3WHITESOLDIERS",  "CDLABANDONEDBABY",
      "CDLADVANCEBLOCK",    "CDLBELTHOLD",         "CDLBREAKAWAY",       "CDLCLOSINGMARUBOZU",
      "CDLCONCEALBABYSWALL", "CDLCOUNTERATTACK",   "CDLDARKCLOUDCOVER",  "CDLDOJI",
      "CDLDOJISTAR",        "CDLDRAGONFLYDOJI",    "CDLENGULFING",       "CDLEVENINGDOJISTAR",
      "CDLEVENINGSTAR",     "CDLGAPSIDESIDEWHITE", "CDLGRAVESTONEDOJI",  "CDLHAMMER",
      "CDLHANGINGMAN",      "CDLHARAMI",           "CDLHARAMICROSS",     "CDLHIKKAKE",
      "CDLHIKKAKEMOD",      "CDLHIGHWAVE",         "CDLHOMINGPIGEON",    "CDLIDENTICAL3CROWS",
      "CDLINNECK",          "CDLINVERTEDHAMMER",   "CDLKICKING",         "CDLKICKINGBYLENGTH",
      "CDLLADDERBOTTOM",    "CDLLONGLEGGEDDOJI",   "CDLLONGLINE",        "CDLMARUBOZU",
      "CDLMATCHINGLOW",     "CDLMATHOLD",          "CDLMORNINGDOJISTAR", "CDLMORNINGSTAR",
      "CDLONNECK",          "CDLPIERCING",         "CDLRICKSHAWMAN",     "CDLRISEFALL3METHODS",
      "CDLSEPARATINGLINES", "CDLSHOOTINGSTAR",     "CDLSHORTLINE",       "CDLSPINNINGTOP",
      "CDLSTALLEDPATTERN",  "CDLSTICKSANDWICH",    "CDLTAKURI",          "CDLTASUKIGAP",
      "CDLTHRUSTING",       "CDLTRISTAR",          "CDLUNIQUE3RIVER",    "CDLUPSIDEGAP2CROWS",
      "CDLXSIDEGAP3METHODS", nullptr,
  };
};

static_assert(sizeof(CTaKinds::TaKbn) == 4 && sizeof(CTaKinds::TaCSKbn) == 4, "kinds are 32-bit");
static_assert(CTaKinds::TRANGE + 1 == CTaKinds::kTaKbnCount, "kind enumeration and table disagree");
static_assert(CTaKinds::CDLXSIDEGAP3METHODS + 1 == CTaKinds::kTaCSKbnCount,
              "pattern enumeration and table disagree");

#endif  // QUILLMAR_CORE_RECORDS_TA_KINDS_H_
