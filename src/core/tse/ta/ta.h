// Base of the indicator calculators: the run parameters with their defaults, the name services
// of kinds, patterns and moving-average types, and the steps every calculation shares (library
// set-up, checks, output sizing, unstable period, shut-down). A subclass names its series, its
// outputs and its library call. No library header is included here: MA types are int32_t
// holding the library's TA_MAType values.
#ifndef QUILLMAR_CORE_TSE_TA_TA_H_
#define QUILLMAR_CORE_TSE_TA_TA_H_

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "core/records/ta_kinds.h"

class CLogger;

class CTa : public CTaKinds {
 public:
  static constexpr int kTaMATypeCount = 9;
  // Names of the library's moving-average types in its order, ended by a null entry.
  static constexpr const char* TaMATypeText[kTaMATypeCount + 1] = {
      "TA_MAType_SMA",  "TA_MAType_EMA",  "TA_MAType_WMA", "TA_MAType_DEMA", "TA_MAType_TEMA",
      "TA_MAType_TRIMA", "TA_MAType_KAMA", "TA_MAType_MAMA", "TA_MAType_T3",  nullptr,
  };

  // Name maps filled by loadTaKbnInfo; empty before it.
  static std::map<std::string, TaKbn> m_mapTaKbn;
  static std::map<std::string, TaCSKbn> m_mapTaCSKbn;

  // Defaults, no kind, no pattern, no logger.
  CTa();
  // Defaults with the kind; the logger is not owned.
  CTa(TaKbn kind, CLogger* logger);
  // Defaults with kind and pattern.
  CTa(TaKbn kind, TaCSKbn pattern, CLogger* logger);
  virtual ~CTa();

  CTa(const CTa&) = delete;
  CTa& operator=(const CTa&) = delete;

  // Enters every kind and pattern name into the maps; names already there keep their value.
  static void loadTaKbnInfo();
  // Kind of the exact name; -1 when it is not in the map.
  static TaKbn getTaKbn(const std::string& name);
  // Name of the kind; empty outside 0-38.
  static std::string getTaKbnText(TaKbn kind);
  // Pattern of the exact name; -1 when it is not in the map.
  static TaCSKbn getTaCSKbn(const std::string& name);
  // Name of the pattern; empty outside 0-60.
  static std::string getTaCSKbnText(TaCSKbn pattern);
  // Index of the first MA type text equal to the text; 1 (EMA) when none is.
  static int32_t getMAType(const std::string& text);
  // Text of the MA type; empty outside 0-8.
  static std::string getMATypeText(int32_t type);

  // Kind and pattern this calculator was built for.
  TaKbn getTaKbn() const { return m_nTaKbn; }
  TaCSKbn getTaCSKbn() const { return m_nTaCSKbn; }

  // Run parameters.
  int32_t getUnstablePeriod() const { return m_nUnstablePeriod; }
  void setUnstablePeriod(int32_t value) { m_nUnstablePeriod = value; }
  int32_t getInTimePeriod() const { return m_nInTimePeriod; }
  void setInTimePeriod(int32_t value) { m_nInTimePeriod = value; }
  int32_t getInFastPeriod() const { return m_nInFastPeriod; }
  void setInFastPeriod(int32_t value) { m_nInFastPeriod = value; }
  int32_t getInSlowPeriod() const { return m_nInSlowPeriod; }
  void setInSlowPeriod(int32_t value) { m_nInSlowPeriod = value; }
  int32_t getInSignalPeriod() const { return m_nInSignalPeriod; }
  void setInSignalPeriod(int32_t value) { m_nInSignalPeriod = value; }
  int32_t getInFastKPeriod() const { return m_nInFastKPeriod; }
  void setInFastKPeriod(int32_t value) { m_nInFastKPeriod = value; }
  int32_t getInFastDPeriod() const { return m_nInFastDPeriod; }
  void setInFastDPeriod(int32_t value) { m_nInFastDPeriod = value; }
  int32_t getInSlowKPeriod() const { return m_nInSlowKPeriod; }
  void setInSlowKPeriod(int32_t value) { m_nInSlowKPeriod = value; }
  int32_t getInSlowDPeriod() const { return m_nInSlowDPeriod; }
  void setInSlowDPeriod(int32_t value) { m_nInSlowDPeriod = value; }
  double getInAcceleration() const { return m_dInAcceleration; }
  void setInAcceleration(double value) { m_dInAcceleration = value; }
  double getInMaximum() const { return m_dInMaximum; }
  void setInMaximum(double value) { m_dInMaximum = value; }
  double getInNbDevUp() const { return m_dInNbDevUp; }
  void setInNbDevUp(double value) { m_dInNbDevUp = value; }
  double getInNbDevDn() const { return m_dInNbDevDn; }
  void setInNbDevDn(double value) { m_dInNbDevDn = value; }
  void setInFastMAType(int32_t type) { m_nInFastMAType = type; }
  void setInSlowMAType(int32_t type) { m_nInSlowMAType = type; }
  void setInSignalMAType(int32_t type) { m_nInSignalMAType = type; }
  void setInFastDMAType(int32_t type) { m_nInFastDMAType = type; }
  void setInSlowKMAType(int32_t type) { m_nInSlowKMAType = type; }
  void setInSlowDMAType(int32_t type) { m_nInSlowDMAType = type; }
  void setInMAType(int32_t type) { m_nInMAType = type; }

  // The last failure line ("TA_RSI failed: timeperiod 0 is outside 2 to 100000."), logged or
  // not; empty before one and after a calculation that succeeded.
  const std::string& getFailure() const { return m_sFailure; }

  // Begin index and element count of the last run; 0 before one.
  int32_t getOutBegIdx() const { return m_nOutBegIdx; }
  int32_t getOutNbElement() const { return m_nOutNbElement; }
  // Outputs of the last run: value k belongs to input position begin index + k.
  const std::vector<double>& getOutReal1() const { return m_vecOutReal1; }
  const std::vector<double>& getOutReal2() const { return m_vecOutReal2; }
  const std::vector<double>& getOutReal3() const { return m_vecOutReal3; }
  const std::vector<int32_t>& getOutInteger() const { return m_vecOutInteger; }
  // Exchanges the outputs of the last run with the given vectors (no copy).
  void swapOutputs(std::vector<double>& real1, std::vector<double>& real2,
                   std::vector<double>& real3, std::vector<int32_t>& integer);

  // The kind's name and the parameters that identify the run, each after "-".
  std::string getParamText() const;
  // Puts the unstable period, periods, reals and MA types back to their defaults.
  void resetInParam();

  // Library set-up alone (initialise, default compatibility, no unstable periods); 0 or -1.
  int init();
  // Library shut-down alone (unstable periods cleared, shut down); 0 or -1.
  int end();
  // Does nothing.
  void shift();

  // Runs the calculator over the series by position (a single series is close); 0 or -1.
  // The base does nothing and returns 0.
  virtual int doTa(std::vector<double>* open, std::vector<double>* high,
                   std::vector<double>* low, std::vector<double>* close);

 protected:
  // Output bits of a Plan.
  enum : unsigned { kReal1 = 1, kReal2 = 2, kReal3 = 4, kInteger = 8 };
  // What a plain calculation needs from its calculator.
  struct Plan {
    // Series that must be non-empty and of one length; the first gives the length n.
    std::vector<const std::vector<double>*> series;
    // Outputs sized to n zeros.
    unsigned outputs = 0;
    // False when the kind is not one of the calculator's.
    bool known = true;
    // Log the failure line when the kind is not one of the calculator's.
    bool logUnknown = false;
    // Parameters the library accepts but computes wrongly: fail as its refusal would, with
    // refusal saying which.
    bool refused = false;
    std::string refusal;
    // The library's unstable-period identifier, -1 for none.
    int unstableId = -1;
    // The library call over positions 0..n-1 writing begin index and count; null for no call.
    std::function<int(int n, int* begIdx, int* nbElement)> call;
  };

  // A plain calculation under the library lock: compatibility and unstable periods set to
  // their defaults, checks, sizing, unstable period, the call; no unstable period is left set.
  int calculate(const Plan& plan);
  // The set-up and shut-down around body, which runs the middle steps and gives 0 or -1;
  // the library lock is held throughout.
  int runLocked(const std::function<int()>& body);
  // Logs the error line of a failed library call: "TA_", the kind's name, " failed", then why
  // (the given text, or the parameter outside the library's range as the calculator holds it)
  // after ": " when it is known, and ".".
  void logFailure(const std::string& why = std::string()) const;
  // Logs an error line when there is a logger, and keeps it as the failure.
  void logError(const std::string& text) const;
  // The value of the parameter of that master name as the calculator holds it; false for a
  // name it has none of.
  bool paramValue(const std::string& name, double& value) const;
  // True when every series is non-empty and all have the first one's length.
  static bool seriesUsable(const std::vector<const std::vector<double>*>& series);

  // Outputs of the last run.
  std::vector<double> m_vecOutReal1;
  std::vector<double> m_vecOutReal2;
  std::vector<double> m_vecOutReal3;
  std::vector<int32_t> m_vecOutInteger;

  // What is computed and where failures are logged (not owned).
  TaKbn m_nTaKbn = TA_KBN_NONE;
  TaCSKbn m_nTaCSKbn = TA_CS_KBN_NONE;
  CLogger* m_pLogger = nullptr;

  // Run parameters.
  int32_t m_nUnstablePeriod;
  int32_t m_nInTimePeriod;
  int32_t m_nInFastPeriod;
  int32_t m_nInSlowPeriod;
  int32_t m_nInSignalPeriod;
  int32_t m_nInFastKPeriod;
  int32_t m_nInFastDPeriod;
  int32_t m_nInSlowKPeriod;
  int32_t m_nInSlowDPeriod;
  double m_dInAcceleration;
  double m_dInMaximum;
  double m_dInNbDevUp;
  double m_dInNbDevDn;
  int32_t m_nInFastMAType;
  int32_t m_nInSlowMAType;
  int32_t m_nInSignalMAType;
  int32_t m_nInFastDMAType;
  int32_t m_nInSlowKMAType;
  int32_t m_nInSlowDMAType;
  int32_t m_nInMAType;

  // The last failure line.
  mutable std::string m_sFailure;

  // Where the last run's values start and how many there are.
  int32_t m_nOutBegIdx = 0;
  int32_t m_nOutNbElement = 0;

 private:
  // Set-up steps of a calculation; the caller holds the library lock.
  int setUp();
  // Shut-down steps; the caller holds the library lock.
  int shutDown();
  // Begin index and count 0, outputs emptied (their capacity stays).
  void clearOutputs();

  // The library's state is process-wide: held from its set-up until a calculation returns.
  static std::mutex s_libraryLock;
};

#endif  // QUILLMAR_CORE_TSE_TA_TA_H_
