// The indicator service: one indicator definition of the indicator master file and a run of
// price bars in, one indicator row per bar out (null where the indicator has no value).
#ifndef QUILLMAR_CORE_TSE_TA_TA_IMPL_H_
#define QUILLMAR_CORE_TSE_TA_TA_IMPL_H_

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/tse/ta/ta.h"
#include "core/tse/ta/ta_rows.h"

class CConfigFile;
class CLogger;
class CTag;
class CTblPriceBar;

class CTaImpl {
 public:
  // Definitions by their "name" attribute (not owned: the configuration's tags).
  static std::map<std::string, CTag*> m_mapTaFunTag;

  // No logger, no definition, no rows.
  CTaImpl();
  // Binds logger and definition; neither is owned.
  CTaImpl(CLogger* logger, CTag* taTag);
  // Binds logger and definition with argument texts: text k stands for the text of the
  // definition's child k (null children not counted) wherever the definition is read, while
  // the definition itself stays as it is. Texts beyond the children are ignored.
  CTaImpl(CLogger* logger, CTag* taTag, std::vector<std::string> childTexts);
  // How many children of the definition argument texts can stand for (null children not
  // counted).
  static size_t childCount(const CTag& definition);
  // Deletes the rows made.
  ~CTaImpl();

  CTaImpl(const CTaImpl&) = delete;
  CTaImpl& operator=(const CTaImpl&) = delete;

  // Registers each top-level element of the indicator master under its "name" attribute; a name
  // already there keeps its first definition. Nothing without an indicator master.
  static void loadTaFunInfo(CConfigFile* config);

  // The definition as computed: the bound one, or, when an argument text differs from its
  // child's, a copy holding the argument texts, made on the first call and owned.
  CTag* getTaTag() const;
  // The first element of that name in the bound definition (itself included, in document
  // order) with its text as computed; null, the text untouched, when there is none. Only the
  // texts of an element found here and of getTaTag's differ, so a reader needs no copy.
  CTag* findElement(const std::string& name, std::string& text) const;
  // Values of the last successful calculation.
  int getIndicatorCount() const { return m_nIndicatorCount; }

  // Parameters of the definition: the first element of that name below it; 0, 0.0 or the
  // empty text when it is missing. Integers are read base 10 and clamped to +-INT_MAX.
  int getTimePeriod() const;
  int getFastPeriod() const;
  int getSlowPeriod() const;
  int getSignalPeriod() const;
  int getFastKPeriod() const;
  int getFastDPeriod() const;
  int getSlowKPeriod() const;
  int getSlowDPeriod() const;
  double getAcceleration() const;
  double getMaximum() const;
  double getInNbDevUp() const;
  double getInNbDevDn() const;
  double getInNbDev() const;
  std::string getFastMAType() const;
  std::string getSlowMAType() const;
  std::string getSignalMAType() const;
  std::string getFastDMAType() const;
  std::string getSlowKMAType() const;
  std::string getSlowDMAType() const;
  std::string getMAType() const;

  // Computes the definition's kind (or, for a definition not named after a kind, the pattern
  // its "name" element names) over the bars; 0, or -1 with the rows of the last success kept.
  int calTaData(std::vector<CTblPriceBar*>& bars, const std::string& priceKbn);
  // Computes the given kind (and pattern for CS) with the definition's parameters; 0 or -1.
  int calTaData(std::vector<CTblPriceBar*>& bars, CTa::TaKbn kind, CTa::TaCSKbn pattern,
                const std::string& priceKbn);
  // Computes the kind and pattern given by name; 0 or -1.
  int calTaData(std::vector<CTblPriceBar*>& bars, const std::string& kindName,
                const std::string& patternName, const std::string& priceKbn);

  // One value per row of the named output ("real1".."integer"), 0.0 where there is no row or
  // for another name; untouched when there are no rows.
  void getTaData(const std::string& name, std::vector<double>& out) const;
  // For "startdate": one start time per row, 0 where there is none; otherwise untouched.
  void getTaData(const std::string& name, std::vector<long>& out) const;
  // For "startdatetxt": one start-time text per row, empty where there is none; otherwise
  // untouched.
  void getTaData(const std::string& name, std::vector<std::string>& out) const;
  // The named output of the last row; 0.0 when there is none.
  double getTaData(const std::string& name) const;

  // Rows of the last successful calculation, one per bar (owned; null where no value), each
  // made when it is first read.
  CTaRows m_vecTaData;
  // Values of the last successful calculation.
  int m_nIndicatorCount = 0;
  // Parameter text of the last calculation attempted.
  std::string m_sTaParamText;

  // Why the last calculation failed, in one line (the parameter and value the library
  // refused, where it is one); empty after a success. Set whether or not a logger is bound.
  const std::string& failure() const { return m_sFailure; }
  // Warns once per symbol and period, for the whole process, that an indicator asked for bars
  // the store does not keep (a period the rate master does not deal): its values stay empty.
  static void warnNoBars(CLogger* logger, const std::string& name, const std::string& symbol,
                         const std::string& period);

 private:
  // Text of the first element of that name below the definition; empty when there is none.
  const std::string& paramText(const char* name) const;
  // The element's text as computed: the argument text in place of a child's own.
  const std::string& textOf(const CTag* element) const;
  // The element's text read base 10, clamped to +-INT_MAX; 0 when missing.
  int intParam(const char* name) const;
  // The element's text read as a decimal number; 0.0 when missing.
  double realParam(const char* name) const;

  std::string m_sFailure;
  // Where calculators log, and the definition computed (neither owned).
  CLogger* m_pLogger = nullptr;
  CTag* m_pTaTag = nullptr;
  // Argument texts by the child they stand for.
  struct ChildText {
    const CTag* child;
    std::string text;
  };
  std::vector<ChildText> m_vecChildTexts;
  // True when an argument text differs from its child's own.
  bool m_bTextsDiffer = false;
  // The copy getTaTag gives when the texts differ; made on its first read.
  mutable std::unique_ptr<CTag> m_pComputedTag;
};

#endif  // QUILLMAR_CORE_TSE_TA_TA_IMPL_H_
