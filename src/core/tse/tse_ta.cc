// The indicator call: a name that is no script function, maths function or built-in names an
// indicator definition, computed over the run's bars.
#include "common/tag.h"
#include "core/store/fx_data.h"
#include "core/tse/ta/ta_impl.h"
#include "core/tse/tse.h"

void CTse::fun_TA(std::string& name, std::vector<_dat>& args, CTseMeta* meta) {
  auto definition = CTaImpl::m_mapTaFunTag.find(name);
  if (definition == CTaImpl::m_mapTaFunTag.end() || definition->second == nullptr) {
    throw ExecErr{0, name + " is not exist."};
  }

  // Period and price kind, then any number of parameter values.
  param_check(args.size() < 2, name);
  param_check(!symIsStr(args[0]) || !symIsStr(args[1]), name);
  std::vector<CTblPriceBar*>* bars = nullptr;
  const std::string period = dat2str(args[0]);
  if (m_pFxData != nullptr) {
    bars = m_pFxData->getPriceBar(m_TseContext.instrument, period, true);
    if (bars == nullptr) CTaImpl::warnNoBars(m_pLogger, name, m_TseContext.instrument, period);
  }
  std::string priceKind = dat2str(args[1]);

  // Argument 3 on stands for child 1 on; the last child always keeps its configured text. The
  // texts go with the result, so the configuration's definition stays as it is.
  const size_t childCount = CTaImpl::childCount(*definition->second);
  std::vector<std::string> texts;
  for (size_t k = 0; k + 2 < args.size() && k + 1 < childCount; ++k) {
    texts.push_back(dat2str(args[k + 2]));
  }

  // No logger: the failure is this run's one error line, so a call failing on every bar
  // repeats one line, which the log folds.
  CTaImpl* impl = new CTaImpl(nullptr, definition->second, std::move(texts));
  meta->dump(impl, PTR_TAIMPL);
  if (bars != nullptr && impl->calTaData(*bars, priceKind) != 0) {
    throw ExecErr{0, name + " execute error. " + impl->failure()};
  }
  meta->push(impl, "CTaImpl");
}
