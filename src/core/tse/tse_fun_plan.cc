// Run, configuration and implementation-plan built-ins: the run's arguments, method elements of
// the implementation parameters, the run context object and the account's stored plan.
#include "common/logger.h"
#include "common/tag.h"
#include "core/connectors/base_trade.h"
#include "core/engine/trade_impl.h"
#include "core/records/tbl_impl_plan.h"
#include "core/records/text_escape.h"
#include "core/store/fx_data.h"
#include "core/store/mysql.h"
#include "core/tse/tse.h"

void CTse::fun_GetArgv(std::string& name, std::vector<_dat>& args, CTseMeta* meta) {
  param_check(args.size() != 1, name);
  int index = dat2int(args[0]);
  const std::vector<std::string>& argv = m_TseContext.argv;
  bool inside = index >= 0 && static_cast<size_t>(index) < argv.size();
  pushText(meta, inside ? argv[index] : std::string());
}

void CTse::fun_GetMethodObj(std::string& name, std::vector<_dat>& args, CTseMeta* meta) {
  param_check(args.size() != 1, name);
  std::string method = dat2str(args[0]);
  CTag* entry = m_TseContext.implParamTag;
  meta->push(entry ? entry->getTagByAtti("method", "name", method) : nullptr, "OrderMethod");
}

void CTse::fun_GetTsContextObj(std::string& name, std::vector<_dat>& args, CTseMeta* meta) {
  param_check(!args.empty(), name);
  meta->push(&m_TseContext, "TseContext");
}

void CTse::fun_LoadImplPlan(std::string& name, std::vector<_dat>& args, CTseMeta*) {
  param_check(args.empty(), name);
  std::vector<std::string> names;
  for (const _dat& a : args) names.push_back(dat2str(a));
  CMysql* mysql = m_pFxData ? m_pFxData->getMysql() : nullptr;
  // The account id comes from the connector, which exists only after login.
  if (mysql == nullptr || connector() == nullptr) {
    if (m_pLogger != nullptr) m_pLogger->error("%s: no database or no connector.", name.c_str());
    return;
  }
  std::string sql = "SELECT * FROM ImplPlan WHERE AccountID = " +
                    CTextEscape::sqlQuoted(m_pTradeImpl->getAccountId());
  std::vector<CTblImplPlan*> plans;
  mysql->lockConn();
  // Logs the statement at debug level, and the error when the query fails.
  int count = mysql->select(sql.c_str(), plans, true, false);
  mysql->unlockConn();
  if (count >= 0) {
    for (CTblImplPlan* plan : plans) {
      // A row always carries every column; the plan's values end at its last non-empty one.
      size_t held = plan->IP.size();
      while (held > 0 && plan->IP[held - 1].empty()) --held;
      for (size_t i = 0; i < held && i < names.size(); ++i) {
        setTsShareAttr(plan->getInstrument() + names[i], plan->IP[i]);
      }
    }
  }
  for (CTblImplPlan* plan : plans) plan->release();
}
