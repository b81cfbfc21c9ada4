// Strategy contexts and the run and share attributes: what a strategy records about why it
// opened an order, kept in the store under the order id.
#include "core/engine/trade_impl.h"
#include "core/records/tbl_ts_context.h"
#include "core/store/fx_data.h"
#include "core/tse/tse.h"

namespace {

std::string lookUp(const std::map<std::string, std::string>& map, const std::string& key) {
  auto it = map.find(key);
  return it == map.end() ? std::string() : it->second;
}

// A new context that the run owns until its end.
CTblTsContext* runOwned(CTseMeta* meta, CTblTsContext* context) {
  // The context is registered with the meta under PTR_TSCONTEXT and also listed in the run's
  // contexts, so the later context built-ins of this run see it.
  meta->dump(context, PTR_TSCONTEXT);
  CTse::m_TseContext.contexts.push_back(context);
  return context;
}

}  // namespace

std::string CTse::getTsContextAttr(const std::string& key) { return lookUp(m_TseContext.attrs, key); }

std::string CTse::getTsShareAttr(const std::string& key) { return lookUp(m_TseContext.shareAttrs, key); }

void CTse::setTsContextAttr(const std::string& key, const std::string& value) {
  // Both kinds of attribute are the run's memory as much as its temporaries are.
  CTseMeta::charge(key.size() + value.size() + 64);
  m_TseContext.attrs[key] = value;
}

void CTse::setTsShareAttr(const std::string& key, const std::string& value) {
  CTseMeta::charge(key.size() + value.size() + 64);
  m_TseContext.shareAttrs[key] = value;
}

void CTse::fun_GetTsContextAttr(std::string& name, std::vector<_dat>& args, CTseMeta* meta) {
  param_check(args.size() != 1, name);
  // A missing key and a key set to an empty text both push an empty text, so a script cannot tell
  // them apart.
  pushText(meta, getTsContextAttr(dat2str(args[0])));
}

void CTse::fun_GetTsShareAttr(std::string& name, std::vector<_dat>& args, CTseMeta* meta) {
  param_check(args.size() != 1, name);
  pushText(meta, getTsShareAttr(dat2str(args[0])));
}

void CTse::fun_SetTsContextAttr(std::string& name, std::vector<_dat>& args, CTseMeta*) {
  param_check(args.size() != 2, name);
  setTsContextAttr(dat2str(args[0]), dat2str(args[1]));
}

void CTse::fun_SetTsShareAttr(std::string& name, std::vector<_dat>& args, CTseMeta*) {
  param_check(args.size() != 2, name);
  setTsShareAttr(dat2str(args[0]), dat2str(args[1]));
}

void CTse::fun_ClearAllTsShareAttr(std::string& name, std::vector<_dat>& args, CTseMeta*) {
  param_check(!args.empty(), name);
  // Only the share attributes are emptied; the run attributes stay as they are.
  m_TseContext.shareAttrs.clear();
}

void CTse::fun_LoadTsContext(std::string& name, std::vector<_dat>& args, CTseMeta* meta) {
  param_check(args.size() != 2, name);
  // With no store, or when the store returns no context, nothing is loaded and no error is raised;
  // this built-in pushes no result in any case.
  if (m_pFxData == nullptr) return;
  CTblTsContext* context = m_pFxData->getTsContextEx(dat2str(args[0]), dat2str(args[1]), true);
  if (context == nullptr) return;
  runOwned(meta, context);
  // The loaded context's values are written into the run attributes, where GetTsContextAttr reads
  // them.
  context->signal2map(m_TseContext.attrs);
}

void CTse::fun_SetTsContext(std::string& name, std::vector<_dat>& args, CTseMeta* meta) {
  // The arguments are the order id, class, note and title, then at least one value; values beyond
  // kValueColumns are dropped without error.
  param_check(args.size() < 5, name);
  const std::string orderId = dat2str(args[0]);
  _indicator block;
  block.Class = dat2str(args[1]);
  block.Note = dat2str(args[2]);
  block.Title = dat2str(args[3]);
  for (size_t i = 4; i < args.size() && i < 4 + CTblTsContext::kValueColumns; ++i) {
    block.values.push_back(dat2dbl(args[i]));
  }
  // The run attributes are updated from the new block even when it is merged into an existing
  // context below.
  block.signal2map(m_TseContext.attrs);

  std::vector<CTblTsContext*>& list = m_TseContext.contexts;
  int index = 0;
  // The run's list is searched by class; on a hit, index is set to the found entry so the stored
  // copy can replace it later.
  CTblTsContext* context = CTblTsContext::getTsContextFromList(&list, block.Class.c_str(), index);
  if (context == nullptr) {
    context = new CTblTsContext();
    meta->dump(context, PTR_TSCONTEXT);
    context->setOrderID(orderId.c_str());
    context->setIndicator(block);
    list.push_back(context);
    index = static_cast<int>(list.size()) - 1;
  } else {
    _indicator& held = context->getIndicator();
    // The note is appended with no separator, while titles are joined with a comma: a held title
    // "A" and a new title "B" give "A,B".
    held.Note += block.Note;
    held.Title = held.Title.empty() ? block.Title : held.Title + "," + block.Title;
    // Room is zero when the held values already fill or exceed kValueColumns, so the subtraction
    // never wraps; for example, with one slot left and three new values, only the first is added.
    size_t room = held.values.size() < CTblTsContext::kValueColumns
                      ? CTblTsContext::kValueColumns - held.values.size() : 0;
    for (size_t i = 0; i < block.values.size() && i < room; ++i) held.values.push_back(block.values[i]);
  }
  // Without an order id or a store, the context stays only in the run's list.
  if (orderId.empty() || m_pFxData == nullptr) return;

  // The store keeps it only for an order it already knows; later changes in this run then go
  // to a copy, not to the stored context.
  context->addRef();
  if (m_pFxData->setTsContext(orderId, context, true) == nullptr) {
    context->release();
    return;
  }
  // After the store accepts the context, the run's list entry is replaced by a copy, so later
  // merges in this run change the copy and not the stored context.
  CTblTsContext* copy = new CTblTsContext(*context);
  meta->dump(copy, PTR_TSCONTEXT);
  list[index] = copy;
}

void CTse::fun_SaveTsContext(std::string& name, std::vector<_dat>& args, CTseMeta*) {
  param_check(args.size() != 1, name);
  const std::string orderId = dat2str(args[0]);
  // The store ignores an empty id; a reference added for it would never be dropped.
  if (orderId.empty() || m_pFxData == nullptr) return;
  // Every run context gets the order id, whatever its class, and one reference for the store to
  // hold.
  for (CTblTsContext* context : m_TseContext.contexts) {
    context->setOrderID(orderId.c_str());
    context->addRef();
  }
  m_pFxData->addTsContextList(orderId, m_TseContext.contexts, true);
}

void CTse::fun_SetTsContextTrail(std::string& name, std::vector<_dat>& args, CTseMeta*) {
  param_check(args.size() != 7, name);
  // The seven texts are the order id, the class, the trade method's period and name, the trailing
  // stop's period and name, and the trail-move name.
  std::string texts[7];
  for (int i = 0; i < 7; ++i) texts[i] = dat2str(args[i]);
  const std::string& orderId = texts[0];
  if (orderId.empty()) return;
  // Every context gets the order id, but only contexts of the given class get the trail fields.
  for (CTblTsContext* context : m_TseContext.contexts) {
    context->setOrderID(orderId.c_str());
    if (context->getIndicator().Class == texts[1]) {
      context->setTradeMethodPeriod(texts[2].c_str());
      context->setTradeMethodName(texts[3].c_str());
      context->setTrailStopPeriod(texts[4].c_str());
      context->setTrailStopName(texts[5].c_str());
      context->setTrailMoveTsName(texts[6].c_str());
    }
    // A reference is added only when the store exists, matching the addTsContextList call at the
    // end.
    if (m_pFxData != nullptr) context->addRef();
  }
  if (m_pTradeImpl != nullptr) {
    // The order info is saved through the trading engine even when there is no store.
    m_pTradeImpl->saveOrderInfo(texts[0], texts[1], texts[2], texts[3], texts[4], texts[5], texts[6]);
  }
  if (m_pFxData != nullptr) m_pFxData->addTsContextList(orderId, m_TseContext.contexts, true);
}
