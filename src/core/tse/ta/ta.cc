// The calculator base: defaults, name services, parameter text and the shared calculation steps.
#include "core/tse/ta/ta.h"

#include <climits>
#include <cstdio>

#include "common/logger.h"
#include "core/tse/ta/ta_param_range.h"
#include "ta_libc.h"

// Implements the calculator base: name maps filled from the kind and pattern text tables, lookups
// that fall back to a none value or empty text, the parameter text that identifies a run, and the
// steps every calculation shares under one process-wide lock on the library's state. calculate
// serves a plain kind by resetting only compatibility and unstable periods, sizing outputs and
// running the subclass's call, while runLocked brackets a body with a full set-up and shut-down.
// Every failure line passes through logError, which keeps it as m_sFailure whether or not a logger
// is set.
std::map<std::string, CTa::TaKbn> CTa::m_mapTaKbn;
std::map<std::string, CTa::TaCSKbn> CTa::m_mapTaCSKbn;
std::mutex CTa::s_libraryLock;

// Every constructor resets the run parameters, since they have no in-class defaults.
CTa::CTa() { resetInParam(); }

CTa::CTa(TaKbn kind, CLogger* logger) : m_nTaKbn(kind), m_pLogger(logger) { resetInParam(); }

CTa::CTa(TaKbn kind, TaCSKbn pattern, CLogger* logger)
    : m_nTaKbn(kind), m_nTaCSKbn(pattern), m_pLogger(logger) {
  resetInParam();
}

CTa::~CTa() = default;

void CTa::loadTaKbnInfo() {
  // Each table ends at its null entry; emplace keeps a name already present, so a second call
  // changes nothing and a name repeated in a table keeps its first index.
  for (int i = 0; TaKbnText[i] != nullptr; ++i) {
    m_mapTaKbn.emplace(TaKbnText[i], static_cast<TaKbn>(i));
  }
  for (int i = 0; TaCSKbnText[i] != nullptr; ++i) {
    m_mapTaCSKbn.emplace(TaCSKbnText[i], static_cast<TaCSKbn>(i));
  }
}

// Value of an exact name in a name map; none when the map lacks it.
template <typename Value>
static Value valueOf(const std::map<std::string, Value>& map, const std::string& name,
                     Value none) {
  auto it = map.find(name);
  return it == map.end() ? none : it->second;
}

// Entry of a name table; empty outside its count, never a read past it.
static std::string entryOf(const char* const* table, int count, int value) {
  // The bounds check makes a none value such as TA_KBN_NONE (-1) give "" instead of reading before
  // the table.
  if (value < 0 || value >= count) return "";
  return table[value];
}

CTa::TaKbn CTa::getTaKbn(const std::string& name) {
  return valueOf(m_mapTaKbn, name, TA_KBN_NONE);
}

std::string CTa::getTaKbnText(TaKbn kind) { return entryOf(TaKbnText, kTaKbnCount, kind); }

CTa::TaCSKbn CTa::getTaCSKbn(const std::string& name) {
  return valueOf(m_mapTaCSKbn, name, TA_CS_KBN_NONE);
}

std::string CTa::getTaCSKbnText(TaCSKbn pattern) {
  return entryOf(TaCSKbnText, kTaCSKbnCount, pattern);
}

int32_t CTa::getMAType(const std::string& text) {
  // Exact match only: a text such as "SMA" without the "TA_MAType_" prefix falls through to EMA
  // (index 1) rather than failing.
  for (int i = 0; TaMATypeText[i] != nullptr; ++i) {
    if (text == TaMATypeText[i]) return i;
  }
  return TA_MAType_EMA;
}

std::string CTa::getMATypeText(int32_t type) {
  return entryOf(TaMATypeText, kTaMATypeCount, type);
}

void CTa::resetInParam() {
  m_nUnstablePeriod = 0;
  m_nInTimePeriod = 14;
  m_nInFastPeriod = 12;
  m_nInSlowPeriod = 26;
  m_nInSignalPeriod = 9;
  m_nInFastKPeriod = 5;
  m_nInFastDPeriod = 3;
  m_nInSlowKPeriod = 4;
  m_nInSlowDPeriod = 4;
  m_dInAcceleration = 0.02;
  m_dInMaximum = 0.2;
  m_dInNbDevUp = 2.0;
  m_dInNbDevDn = 2.0;
  m_nInFastMAType = TA_MAType_EMA;
  m_nInSlowMAType = TA_MAType_EMA;
  m_nInSignalMAType = TA_MAType_EMA;
  m_nInFastDMAType = TA_MAType_EMA;
  m_nInSlowKMAType = TA_MAType_EMA;
  m_nInSlowDMAType = TA_MAType_EMA;
  m_nInMAType = TA_MAType_EMA;
}

// "-" and the value as the parameter text writes it.
static std::string part(int32_t value) { return "-" + std::to_string(value); }

// %f always writes six decimals, so the SAR defaults append "-0.020000-0.200000".
static std::string part(double value) {
  char text[64];
  snprintf(text, sizeof text, "-%f", value);
  return text;
}

static std::string maPart(int32_t type) { return "-" + CTa::getMATypeText(type); }

std::string CTa::getParamText() const {
  std::string text = getTaKbnText(m_nTaKbn);
  // The kind decides which parameters identify a run; the MACD kinds name only the fast MA type,
  // and the STOCH kinds only the fast D type.
  switch (m_nTaKbn) {
    case CS:
      return text + "-" + getTaCSKbnText(m_nTaCSKbn);
    case MACD:
    case MACD_FIX:
    case MACD_EXT:
      return text + part(m_nInFastPeriod) + part(m_nInSlowPeriod) + part(m_nInSignalPeriod) +
             maPart(m_nInFastMAType);
    case SAR:
      return text + part(m_dInAcceleration) + part(m_dInMaximum);
    case STOCH:
    case STOCHF:
    case STOCHRSI:
      return text + part(m_nInFastKPeriod) + part(m_nInFastDPeriod) + part(m_nInSlowKPeriod) +
             part(m_nInSlowDPeriod) + maPart(m_nInFastDMAType);
    case BBAND:
      return text + part(m_nInTimePeriod) + part(m_dInNbDevUp) + part(m_dInNbDevDn) +
             maPart(m_nInMAType);
    case APO:
    case PPO:
      return text + part(m_nInFastPeriod) + part(m_nInSlowPeriod) + maPart(m_nInMAType);
    case HT_DCPERIOD:
    case HT_DCPHASE:
    case HT_PHASOR:
    case HT_QUADRA:
    case HT_SINE:
    case HT_TRENDLINE:
    case HT_TRENDMODE:
    case TA_KBN_NONE:
      return text;
    default:
      // A kind outside the table has an empty name and gets no period; any other kind gets the
      // time period, "-14" by default.
      if (m_nTaKbn < 0 || m_nTaKbn >= kTaKbnCount) return text;
      return text + part(m_nInTimePeriod);
  }
}

int CTa::init() {
  // Set-up and shut-down touch process-wide library state, so they take the same lock as a
  // calculation.
  std::lock_guard<std::mutex> lock(s_libraryLock);
  if (setUp() != 0) return -1;
  clearOutputs();
  return 0;
}

int CTa::end() {
  std::lock_guard<std::mutex> lock(s_libraryLock);
  return shutDown();
}

void CTa::shift() {}

int CTa::doTa(std::vector<double>*, std::vector<double>*, std::vector<double>*,
              std::vector<double>*) {
  return 0;
}

int CTa::setUp() {
  if (TA_Initialize() != TA_SUCCESS) {
    logError("TA_Initialize failed.");
    return -1;
  }
  TA_SetCompatibility(TA_COMPATIBILITY_DEFAULT);
  TA_SetUnstablePeriod(TA_FUNC_UNST_ALL, 0);
  return 0;
}

int CTa::shutDown() {
  TA_SetUnstablePeriod(TA_FUNC_UNST_ALL, 0);
  if (TA_Shutdown() != TA_SUCCESS) {
    logError("TA_Shutdown failed.");
    return -1;
  }
  return 0;
}

void CTa::clearOutputs() {
  m_nOutBegIdx = 0;
  m_nOutNbElement = 0;
  m_vecOutReal1.clear();
  m_vecOutReal2.clear();
  m_vecOutReal3.clear();
  m_vecOutInteger.clear();
}

void CTa::swapOutputs(std::vector<double>& real1, std::vector<double>& real2,
                      std::vector<double>& real3, std::vector<int32_t>& integer) {
  m_vecOutReal1.swap(real1);
  m_vecOutReal2.swap(real2);
  m_vecOutReal3.swap(real3);
  m_vecOutInteger.swap(integer);
}

int CTa::runLocked(const std::function<int()>& body) {
  // The lock spans set-up, body and shut-down, so no other calculation reaches the library between
  // them.
  std::lock_guard<std::mutex> lock(s_libraryLock);
  m_sFailure.clear();
  if (setUp() != 0) return -1;
  clearOutputs();
  if (body() != 0) return -1;
  return shutDown();
}

bool CTa::seriesUsable(const std::vector<const std::vector<double>*>& series) {
  if (series.empty()) return false;
  // A null first series gives length 0 and fails; a length over INT_MAX fails because the call
  // receives n as an int.
  const size_t n = series.front() == nullptr ? 0 : series.front()->size();
  if (n == 0 || n > static_cast<size_t>(INT_MAX)) return false;
  for (const std::vector<double>* one : series) {
    if (one == nullptr || one->size() != n) return false;
  }
  return true;
}

int CTa::calculate(const Plan& plan) {
  std::lock_guard<std::mutex> lock(s_libraryLock);
  // A plain kind reads the compatibility and the unstable periods alone of the library's
  // state, so these two are set rather than the whole state initialised and shut down; the
  // candle settings, which a shut-down wipes, concern candlestick patterns only.
  TA_SetCompatibility(TA_COMPATIBILITY_DEFAULT);
  TA_SetUnstablePeriod(TA_FUNC_UNST_ALL, 0);
  clearOutputs();
  m_sFailure.clear();
  // The steps run in a lambda so that the unstable-period reset below follows every return, early
  // failures included.
  const int rc = [&]() {
    if (!seriesUsable(plan.series)) return -1;
    const size_t n = plan.series.front()->size();
    // Outputs are sized before the kind and refusal checks, so a failed run still leaves n zeros
    // in each requested output, with begin index and count 0.
    if (plan.outputs & kReal1) m_vecOutReal1.assign(n, 0.0);
    if (plan.outputs & kReal2) m_vecOutReal2.assign(n, 0.0);
    if (plan.outputs & kReal3) m_vecOutReal3.assign(n, 0.0);
    if (plan.outputs & kInteger) m_vecOutInteger.assign(n, 0);
    if (!plan.known) {
      if (plan.logUnknown) logFailure();
      return -1;
    }
    if (plan.refused) {
      logFailure(plan.refusal);
      return -1;
    }
    // A refused unstable period fails without a failure line, leaving m_sFailure empty.
    if (plan.unstableId >= 0 &&
        TA_SetUnstablePeriod(static_cast<TA_FuncUnstId>(plan.unstableId), m_nUnstablePeriod) !=
            TA_SUCCESS) {
      return -1;
    }
    // With no call the sized zeros are the result and 0 is returned.
    if (!plan.call) return 0;
    if (plan.call(static_cast<int>(n), &m_nOutBegIdx, &m_nOutNbElement) != TA_SUCCESS) {
      logFailure();
      return -1;
    }
    return 0;
  }();
  // The next caller of the library finds no unstable period left over.
  if (plan.unstableId >= 0) TA_SetUnstablePeriod(TA_FUNC_UNST_ALL, 0);
  return rc;
}

void CTa::logFailure(const std::string& why) const {
  // A given reason wins; otherwise the range check reads the calculator's values through
  // paramValue, and an empty answer yields just "TA_<name> failed.".
  const std::string reason =
      !why.empty() ? why
                   : taParamOutOfRange(getTaKbnText(m_nTaKbn),
                                       [this](const std::string& name, double& value) {
                                         return paramValue(name, value);
                                       });
  logError("TA_" + getTaKbnText(m_nTaKbn) + " failed" + (reason.empty() ? "" : ": " + reason) +
           ".");
}

void CTa::logError(const std::string& text) const {
  // Kept even without a logger, so getFailure reports it; mutable because const members log.
  m_sFailure = text;
  if (m_pLogger != nullptr) m_pLogger->error(text);
}

bool CTa::paramValue(const std::string& name, double& value) const {
  const struct {
    const char* name;
    double value;
  } params[] = {
      {"timeperiod", static_cast<double>(m_nInTimePeriod)},
      {"fastperiod", static_cast<double>(m_nInFastPeriod)},
      {"slowperiod", static_cast<double>(m_nInSlowPeriod)},
      {"signalperiod", static_cast<double>(m_nInSignalPeriod)},
      {"fastkperiod", static_cast<double>(m_nInFastKPeriod)},
      {"fastdperiod", static_cast<double>(m_nInFastDPeriod)},
      {"slowkperiod", static_cast<double>(m_nInSlowKPeriod)},
      {"slowdperiod", static_cast<double>(m_nInSlowDPeriod)},
      {"acceleration", m_dInAcceleration},
      {"maximum", m_dInMaximum},
      {"nbdevup", m_dInNbDevUp},
      {"nbdevdn", m_dInNbDevDn},
      // The standard deviation's one multiplier is held as the upper one.
      {"nbdev", m_dInNbDevUp},
      {"matype", static_cast<double>(m_nInMAType)},
      {"fastmatype", static_cast<double>(m_nInFastMAType)},
      {"slowmatype", static_cast<double>(m_nInSlowMAType)},
      {"signalmatype", static_cast<double>(m_nInSignalMAType)},
      {"fastdmatype", static_cast<double>(m_nInFastDMAType)},
      {"slowkmatype", static_cast<double>(m_nInSlowKMAType)},
      {"slowdmatype", static_cast<double>(m_nInSlowDMAType)},
  };
  // First exact name wins; a name not in the table leaves value untouched and returns false.
  for (const auto& param : params) {
    if (name == param.name) {
      value = param.value;
      return true;
    }
  }
  return false;
}
