// Global functions over price bars (the store's lists and the local data files), indicators,
// implementation parameters, strategy contexts and the implementation plan.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "common/config_file.h"
#include "common/date.h"
#include "common/ext_fun.h"
#include "common/tag.h"
#include "core/engine/trade_impl.h"
#include "core/js/v8_conversions.h"
#include "core/js/v8_funs_support.h"
#include "core/js/v8_native_section.h"
#include "core/js/v8_price_bar.h"
#include "core/js/v8_runner.h"
#include "core/js/v8_throw.h"
#include "core/js/v8_ta_impl.h"
#include "core/js/v8_tag.h"
#include "core/records/tbl_impl_plan.h"
#include "core/records/tbl_price_bar.h"
#include "core/records/tbl_ts_context.h"
#include "core/records/text_escape.h"
#include "core/store/fx_data.h"
#include "core/store/fx_file.h"
#include "core/store/mysql.h"
#include "core/tse/ta/ta_impl.h"

namespace {

typedef const v8::FunctionCallbackInfo<v8::Value>& Info;
typedef std::vector<CTblPriceBar*> Bars;

std::string text(Info info, int i) { return sym2str(info.GetIsolate(), info[i]); }

// The store's list of the pair; null without a store or list.
Bars* storeBars(const std::string& symbol, const std::string& period) {
  // Returns the store's own list, not a copy, so callers copy a bar (returnBarCopy) before handing
  // it to a script. The `true` argument is passed as it stands.
  return CV8Runner::m_pFxData == nullptr ? nullptr : CV8Runner::m_pFxData->getPriceBar(symbol, period, true);
}

// Returns a price-bar object over a copy of the bar.
void returnBarCopy(Info info, const CTblPriceBar* bar) {
  // The bar is copied so that the script object owns a bar of its own and the store's list keeps
  // its bar. When create yields an empty handle, nothing is returned and the script sees
  // undefined.
  v8::Local<v8::Object> object = CV8PriceBar::create(info.GetIsolate(), new CTblPriceBar(*bar));
  if (!object.IsEmpty()) info.GetReturnValue().Set(object);
}

// Returns an array of price-bar objects that take the bars over.
void returnOwnedBars(Info info, Bars& bars) {
  v8::Isolate* iso = info.GetIsolate();
  // The array is sized to the whole list up front. If the loop stops early, the slots after the
  // last stored element stay unset.
  v8::Local<v8::Array> array = v8::Array::New(iso, static_cast<int>(bars.size()));
  size_t i = 0;
  for (; i < bars.size(); ++i) {
    // A scope per element keeps handles from piling up over a long list. The stored object
    // survives the scope because the array, created outside it, holds it.
    v8::HandleScope scope(iso);
    v8::Local<v8::Object> object = CV8PriceBar::create(iso, bars[i]);
    // After a break, the loop below frees the bars from i + 1 on. The array is still returned,
    // holding only the elements stored so far.
    if (object.IsEmpty()) break;
    try {
      // storeElement throws CV8Pending or CV8Throw when the store fails. The catch then frees the
      // bars not yet wrapped before passing the exception on.
      storeElement(iso, array, static_cast<uint32_t>(i), object);
    } catch (...) {
      // The object owns bar i now; the rest are still ours.
      for (size_t j = i + 1; j < bars.size(); ++j) delete bars[j];
      throw;
    }
  }
  // Runs only after a break. When every bar was wrapped, i equals the size and nothing is deleted.
  for (size_t j = i + 1; j < bars.size(); ++j) delete bars[j];
  info.GetReturnValue().Set(array);
}

// Frees every bar and empties the vector, so no dangling pointers are left in it.
void deleteBars(Bars& bars) {
  for (CTblPriceBar* bar : bars) delete bar;
  bars.clear();
}

// The bars of an array of price-bar objects; false when an element is anything else. name is
// the global's, for the refusal of an overlong array.
bool arrayBars(v8::Isolate* iso, v8::Local<v8::Value> value, Bars& bars, const char* name) {
  // As() does no check, so callers must have tested IsArray first, as both callers do.
  v8::Local<v8::Array> array = value.As<v8::Array>();
  bool all = true;
  // cappedLength throws for an array of more than kMaxScriptElements (1,000,000). Inside the
  // lambda, `return all = false` records the failure and ends the walk at the first element that
  // is not a price bar.
  forEachElement(iso, array, cappedLength(array, kMaxScriptElements, name),
                 [&](uint32_t, v8::Local<v8::Value> element) {
                   // The bar still belongs to its script object; callers only borrow the pointers
                   // and never delete them.
                   CTblPriceBar* bar = CV8PriceBar::barOf(iso, element);
                   if (bar == nullptr) return all = false;
                   bars.push_back(bar);
                   return true;
                 });
  return all;
}

// A reader of the instrument's local data files, as both file globals prepare it.
std::unique_ptr<CFxFile> localReader(std::string& symbol) {
  // Changes the caller's symbol too, so the later read uses the same form as the folder, for
  // example "AB/CD" becomes "AB-CD".
  CExtFun::replace(symbol, "/", "-");
  CLogger* logger = CV8Runner::m_pFxData != nullptr ? CV8Runner::m_pFxData->getLogger() : nullptr;
  std::unique_ptr<CFxFile> file(new CFxFile(CFxFile::FX_FILE_PRICEBAR, logger, false));
  // Dereferences m_pConfigInfo unchecked; both callers return early when it is null. The folder is
  // the data path with the symbol appended.
  std::string dir = CV8Runner::m_pConfigInfo->getDatPath() + symbol;
  file->setFileInfo(dir.c_str(), "", CV8Runner::m_pConfigInfo->getDatExt().c_str());
  return file;
}

// The instrument's implemented entry of the implementation parameters; null when missing.
CTag* implParamEntry(const std::string& symbol) {
  if (CV8Runner::m_pConfigInfo == nullptr) return nullptr;
  auto found = CV8Runner::m_pConfigInfo->m_mapImplParam.find(symbol);
  // Returns the stored pointer, which may itself be null.
  return found == CV8Runner::m_pConfigInfo->m_mapImplParam.end() ? nullptr : found->second;
}

// The "placeorder" element of the instrument's implemented entry; null when missing.
CTag* placeOrderTag(const std::string& symbol) {
  CTag* entry = implParamEntry(symbol);
  // Looks up the "placeorder" child of the entry; the empty second argument is passed as it
  // stands.
  return entry == nullptr ? nullptr : entry->getTagByNames("placeorder", "");
}

}  // namespace

// ===== Bars from the store =====

void CV8Runner::fun_GetBarCount(Info info) {
  if (param_check(info.GetIsolate(), info.Length() != 2, "_GetBarCount(symbol, period)")) return;
  Bars* bars = storeBars(text(info, 0), text(info, 1));
  // Answers 0 when there is no store or no list for the symbol and period.
  info.GetReturnValue().Set(bars == nullptr ? 0 : static_cast<int>(bars->size()));
}

void CV8Runner::fun_GetPriceBarByPos(Info info) {
  v8::Isolate* iso = info.GetIsolate();
  if (param_check(iso, info.Length() != 3, "_GetPriceBarByPos(symbol, period, pos)")) return;
  Bars* bars = storeBars(text(info, 0), text(info, 1));
  int pos = toInt32(iso, info[2]);
  // With no list or an empty one, nothing is set and the script sees undefined.
  if (bars == nullptr || bars->empty()) return;
  // -1 picks the last element of the list. Any other negative position, or one at or past the
  // size, returns undefined.
  if (pos == -1) {
    returnBarCopy(info, bars->back());
  } else if (pos >= 0 && static_cast<size_t>(pos) < bars->size()) {
    returnBarCopy(info, (*bars)[pos]);
  }
}

void CV8Runner::fun_GetPriceBarByTime(Info info) {
  v8::Isolate* iso = info.GetIsolate();
  if (param_check(iso, info.Length() != 3, "_GetPriceBarByTime(symbol, period, startdate)")) return;
  Bars* bars = storeBars(text(info, 0), text(info, 1));
  time_t start = toUint32(iso, info[2]);
  if (bars == nullptr) return;
  // Scans from the back, so the last bar whose start date equals the given time exactly is copied.
  // With no exact match the result is undefined.
  for (auto it = bars->rbegin(); it != bars->rend(); ++it) {
    if ((*it)->getStartDate() == start) {
      returnBarCopy(info, *it);
      return;
    }
  }
}

void CV8Runner::fun_GetPosOnPriceBarByTime(Info info) {
  v8::Isolate* iso = info.GetIsolate();
  if (param_check(iso, info.Length() != 3, "_GetPosOnPriceBarByTime(symbol, period, startdate)")) return;
  Bars* bars = storeBars(text(info, 0), text(info, 1));
  time_t start = toUint32(iso, info[2]);
  // Stays -1 when there is no list or no bar starts at or after the time.
  int pos = -1;
  if (bars != nullptr) {
    for (size_t i = 0; i < bars->size(); ++i) {
      if ((*bars)[i]->getStartDate() >= start) {
        // The first bar from the front that starts at or after the time is reported as an offset
        // from the back. For example, with 10 bars and a match at i = 7, the result is 2.
        pos = static_cast<int>(bars->size() - 1 - i);
        break;
      }
    }
  }
  info.GetReturnValue().Set(pos);
}

void CV8Runner::fun_GetOpenPriceOnDay(Info info) {
  if (param_check(info.GetIsolate(), info.Length() != 1, "_GetOpenPriceOnDay(symbol)")) return;
  Bars* bars = storeBars(text(info, 0), "D1");
  // Answers the ask close of the last D1 bar, or 0.0 when there is no store, no list or no bar.
  info.GetReturnValue().Set(bars == nullptr || bars->empty() ? 0.0 : bars->back()->getAskClose());
}

void CV8Runner::fun_GetPriceArray(Info info) {
  v8::Isolate* iso = info.GetIsolate();
  if (param_check(iso, info.Length() != 2 && info.Length() != 3,
                  "_GetPriceArray(pricebarList, pricetype) | _GetPriceArray(symbol, period, pricetype)")) {
    return;
  }
  std::vector<double> prices;
  // Three arguments with a string symbol read the store's list, with the price type third. An
  // array first argument takes the price type second and ignores any third argument. A string with
  // only two arguments matches neither branch and yields an empty array.
  if (info[0]->IsString() && info.Length() == 3) {
    Bars* bars = storeBars(text(info, 0), text(info, 1));
    if (bars != nullptr) CTblPriceBar::getPriceList(*bars, text(info, 2), prices);
  } else if (info[0]->IsArray()) {
    Bars bars;
    // If any element is not a price bar, no prices are collected and the result is an empty array.
    if (arrayBars(iso, info[0], bars, "_GetPriceArray")) CTblPriceBar::getPriceList(bars, text(info, 1), prices);
  }
  // The result is always an array, possibly empty.
  info.GetReturnValue().Set(numberArray(iso, prices));
}

void CV8Runner::fun_GetTimeByPeriod(Info info) {
  if (param_check(info.GetIsolate(), info.Length() != 1, "_GetTimeByPeriod(period)")) return;
  std::string period = text(info, 0);
  // The period's length as a time_t, passed to the script through time2sym.
  time_t length = CTblPriceBar::getTimetByPeriod(period.c_str());
  info.GetReturnValue().Set(time2sym(info.GetIsolate(), length));
}

void CV8Runner::fun_OutPriceBar(Info info) {
  // Without a store this does nothing and returns nothing.
  if (param_check(info.GetIsolate(), info.Length() != 2, "_OutPriceBar(symbol, period)") || m_pFxData == nullptr) {
    return;
  }
  m_pFxData->outPriceBar(text(info, 0), text(info, 1), true);
}

// ===== Bars from the local data files =====

void CV8Runner::fun_GetPriceBarFromLocal(Info info) {
  v8::Isolate* iso = info.GetIsolate();
  if (param_check(iso, info.Length() != 4,
                  "_GetPriceBarFromLocal(symbol, period, fromDate, toDate) | "
                  "_GetPriceBarFromLocal(symbol, period, toDate, count)")) {
    return;
  }
  // Without configuration the reader cannot be built, because localReader dereferences it, so the
  // call returns undefined.
  if (m_pConfigInfo == nullptr) return;
  funDebug("_GetPriceBarFromLocal begin");
  std::string symbol = text(info, 0), period = text(info, 1);
  std::unique_ptr<CFxFile> file = localReader(symbol);
  Bars bars;
  // A string fourth argument selects the range form: the two dates are parsed as local time and
  // every bar read is returned. Otherwise the fourth argument is a count, read backwards from the
  // date in the third argument.
  if (info[3]->IsString()) {
    file->read(symbol, period, CDate(text(info, 2), CDate::LOCAL), CDate(text(info, 3), CDate::LOCAL), bars);
    returnOwnedBars(info, bars);
  } else {
    uint32_t count = toUint32(iso, info[3]);
    CDate to(text(info, 2), CDate::LOCAL);
    // readBwd takes an int, so counts above INT32_MAX are clamped to it.
    int limit = count > static_cast<uint32_t>(INT32_MAX) ? INT32_MAX : static_cast<int>(count);
    file->readBwd(symbol, period, to, limit, bars);
    // The count form is all or nothing: fewer bars than asked are all freed and the script gets
    // undefined.
    if (bars.size() < count) {
      deleteBars(bars);
    } else {
      // Keeps only the last count bars. For example, if 12 are read for a count of 10, bars 0 and
      // 1 are freed and erased.
      size_t drop = bars.size() - count;
      for (size_t i = 0; i < drop; ++i) delete bars[i];
      bars.erase(bars.begin(), bars.begin() + drop);
      returnOwnedBars(info, bars);
    }
  }
  // Reached only when nothing above threw.
  funDebug("_GetPriceBarFromLocal end");
}

void CV8Runner::fun_GetLaterPriceBarFromLocal(Info info) {
  v8::Isolate* iso = info.GetIsolate();
  if (param_check(iso, info.Length() != 4, "_GetLaterPriceBarFromLocal(symbol, period, fromDate, count)")) return;
  if (m_pConfigInfo == nullptr) return;
  std::string symbol = text(info, 0), period = text(info, 1);
  CDate from(text(info, 2), CDate::LOCAL);
  uint32_t count = toUint32(iso, info[3]);
  int limit = count > static_cast<uint32_t>(INT32_MAX) ? INT32_MAX : static_cast<int>(count);
  std::unique_ptr<CFxFile> file = localReader(symbol);
  Bars bars;
  // Reads forward from the date, at most limit bars.
  file->readFwd(symbol, period, from, limit, bars);
  // As in the backward form, fewer bars than the count yields undefined and all read bars are
  // freed. Unlike that form, no bars are trimmed here.
  if (bars.size() < count) {
    deleteBars(bars);
    return;
  }
  returnOwnedBars(info, bars);
}

// ===== Indicators =====

void CV8Runner::fun_TA(Info info) {
  v8::Isolate* iso = info.GetIsolate();
  if (param_check(iso, info.Length() < 4, "_TA(taname, symbol, period, pricetype, ta_param)")) return;
  std::string name = text(info, 0);
  auto found = CTaImpl::m_mapTaFunTag.find(name);
  // A name that is mapped to a null definition counts as missing.
  if (found == CTaImpl::m_mapTaFunTag.end() || found->second == nullptr) {
    // param_check with a true condition is the way an error is reported unconditionally.
    param_check(iso, true, (name + " is not exist.").c_str());
    return;
  }
  Bars* bars = nullptr;
  Bars arrayList;
  std::string priceKind;
  int firstParam;
  CLogger* logger = m_pFxData != nullptr ? m_pFxData->getLogger() : nullptr;
  // A string second argument means symbol, period and price type, with parameters from argument 4.
  // An array second argument means bars and price type, with parameters from argument 3. Anything
  // else returns undefined.
  if (info[1]->IsString()) {
    bars = storeBars(text(info, 1), text(info, 2));
    if (bars == nullptr && m_pFxData != nullptr) {
      CTaImpl::warnNoBars(logger, name, text(info, 1), text(info, 2));
    }
    priceKind = text(info, 3);
    firstParam = 4;
  } else if (info[1]->IsArray()) {
    if (!arrayBars(iso, info[1], arrayList, "_TA")) return;
    bars = &arrayList;
    priceKind = text(info, 2);
    firstParam = 3;
  } else {
    return;
  }
  if (bars == nullptr) return;
  // Parameter texts stand for the definition's children, one each, in order; the definition
  // itself stays as it is.
  const size_t childCount = CTaImpl::childCount(*found->second);
  std::vector<std::string> texts;
  // Arguments beyond the definition's child count are ignored, and fewer arguments leave the list
  // shorter. For example, with 2 children and arguments 4 to 6, only info[4] and info[5] are
  // taken.
  for (int i = firstParam; i < info.Length() && texts.size() < childCount; ++i) {
    texts.push_back(text(info, i));
  }
  // No logger: the thrown failure is the call's one error line.
  std::unique_ptr<CTaImpl> ta(new CTaImpl(nullptr, found->second, std::move(texts)));
  // A nonzero result is a failure; its text is appended to the thrown message, and the unique_ptr
  // frees the indicator on return.
  if (ta->calTaData(*bars, priceKind) != 0) {
    param_check(iso, true, (name + " execute error. " + ta->failure()).c_str());
    return;
  }
  // release() hands the indicator to the script object, so the unique_ptr no longer frees it.
  v8::Local<v8::Object> object = CV8TaImpl::create(iso, ta.release(), nullptr);
  if (!object.IsEmpty()) info.GetReturnValue().Set(object);
}

// ===== Implementation parameters =====

void CV8Runner::fun_GetImplParam(Info info) {
  if (param_check(info.GetIsolate(), info.Length() != 1, "_GetImplParam(symbol)")) return;
  CTag* place = placeOrderTag(text(info, 0));
  // Returns undefined when there is no configuration, no entry, or no "placeorder" element.
  if (place == nullptr) return;
  v8::Local<v8::Object> object = CV8Tag::create(info.GetIsolate(), place, false);
  if (!object.IsEmpty()) info.GetReturnValue().Set(object);
}

void CV8Runner::fun_GetMethod(Info info) {
  if (param_check(info.GetIsolate(), info.Length() != 2, "_GetMethod(symbol, MethodName)")) return;
  // A method is found anywhere in the entry, beside "placeorder" or inside it, as the
  // trade-script call finds it.
  CTag* entry = implParamEntry(text(info, 0));
  if (entry == nullptr) return;
  // Finds a "method" element whose "name" attribute equals the second argument.
  CTag* method = entry->getTagByAtti("method", "name", text(info, 1));
  if (method == nullptr) return;
  v8::Local<v8::Object> object = CV8Tag::create(info.GetIsolate(), method, false);
  if (!object.IsEmpty()) info.GetReturnValue().Set(object);
}

void CV8Runner::fun_GetMethods(Info info) {
  v8::Isolate* iso = info.GetIsolate();
  if (param_check(iso, info.Length() != 1, "_GetMethods(symbol)")) return;
  CTag* entry = implParamEntry(text(info, 0));
  if (entry == nullptr) return;
  std::vector<CTag*> methods;
  // Collects every "method" element of the entry, in the order toList gives them.
  entry->toList(methods, "method");
  v8::Local<v8::Array> array = v8::Array::New(iso, static_cast<int>(methods.size()));
  for (size_t i = 0; i < methods.size(); ++i) {
    v8::HandleScope scope(iso);
    v8::Local<v8::Object> object = CV8Tag::create(iso, methods[i], false);
    // An empty object abandons the partly filled array, and the script sees undefined.
    if (object.IsEmpty()) return;
    storeElement(iso, array, static_cast<uint32_t>(i), object);
  }
  info.GetReturnValue().Set(array);
}

// ===== Strategy contexts =====

void CV8Runner::fun_SetTsContext(Info info) {
  v8::Isolate* iso = info.GetIsolate();
  if (param_check(iso, info.Length() < 5, "_SetTsContext(orderId, class, note, title, C1-CN)")) return;
  if (m_pFxData == nullptr) return;
  std::string orderId = text(info, 0);
  funDebug("V8Runner::_SetTsContext(%s, class, note, title, C1-CN)", orderId.c_str());
  _indicator indicator;
  indicator.Class = text(info, 1);
  indicator.Note = text(info, 2);
  indicator.Title = text(info, 3);
  // Up to 40 values are taken, either from an array fifth argument or from the loose arguments
  // after the title.
  const uint32_t kMaxValues = 40;
  if (info[4]->IsArray()) {
    v8::Local<v8::Array> array = info[4].As<v8::Array>();
    // A longer array is cut to 40 elements rather than refused, so cappedLength is not used here.
    forEachElement(iso, array, std::min(array->Length(), kMaxValues), [&](uint32_t, v8::Local<v8::Value> element) {
      indicator.values.push_back(toNumber(iso, element));
      return true;
    });
  } else {
    for (int i = 4; i < info.Length() && indicator.values.size() < kMaxValues; ++i) {
      indicator.values.push_back(toNumber(iso, info[i]));
    }
  }
  // The store keeps nothing under an empty order id, so the context would be lost there.
  if (orderId.empty()) return;
  CTblTsContext* context = new CTblTsContext();
  context->setOrderID(orderId.c_str());
  context->setIndicator(indicator);
  m_pFxData->addTsContex(orderId, context, true);
}

void CV8Runner::fun_SetTsContextTrail(Info info) {
  if (param_check(info.GetIsolate(), info.Length() != 7,
                  "_SetTsContextTrail(OrderId, Class, TradeMethodPeriod, TradeMethodName, TrailStopPeriod, "
                  "TrailStopName, TrailMoveTsName)")) {
    return;
  }
  // Both the store and the trade implementation are needed; without either, nothing is logged or
  // saved.
  if (m_pFxData == nullptr || m_pTradeImpl == nullptr) return;
  std::string a[7];
  for (int i = 0; i < 7; ++i) a[i] = text(info, i);
  funDebug("V8Runner::_SetTsContextTrail(%s, %s, %s, %s, %s, %s, %s)", a[0].c_str(), a[1].c_str(), a[2].c_str(),
           a[3].c_str(), a[4].c_str(), a[5].c_str(), a[6].c_str());
  // Only an existing context is updated. saveOrderInfo below runs whether or not one was found.
  CTblTsContext* context = m_pFxData->getTsContext(a[0], a[1], true);
  if (context != nullptr) {
    context->setTradeMethodPeriod(a[2].c_str());
    context->setTradeMethodName(a[3].c_str());
    context->setTrailStopPeriod(a[4].c_str());
    context->setTrailStopName(a[5].c_str());
    context->setTrailMoveTsName(a[6].c_str());
  }
  m_pTradeImpl->saveOrderInfo(a[0], a[1], a[2], a[3], a[4], a[5], a[6]);
}

// ===== Implementation plan =====

void CV8Runner::fun_LoadImplPlan(Info info) {
  if (param_check(info.GetIsolate(), info.Length() < 1, "_LoadImplPlan(ImplPlan1, [ImplPlan2, ImplPlan3, ....])")) {
    return;
  }
  CV8Runner* runner = current();
  // The plan rows come from MySQL through the store, and the parameters go to the runner that is
  // currently executing.
  if (m_pFxData == nullptr || m_pFxData->getMysql() == nullptr || m_pTradeImpl == nullptr || runner == nullptr) return;
  std::vector<std::string> names;
  for (int i = 0; i < info.Length(); ++i) names.push_back(text(info, i));
  // The account id is quoted with sqlQuoted before it is joined into the SQL text.
  std::string sql = "SELECT * FROM ImplPlan WHERE AccountID = " + CTextEscape::sqlQuoted(m_pTradeImpl->getAccountId());
  std::vector<CTblImplPlan*> plans;
  {
    // The blocking select runs within this section's scope, which ends at the closing brace before
    // the rows are used.
    CV8NativeSection wait;
    m_pFxData->getMysql()->select(sql.c_str(), plans, true, true);
  }
  for (CTblImplPlan* plan : plans) {
    // Pairs plan value i with name i, and extras on either side are ignored. For example,
    // instrument "X", names "A" and "B", and three values set only "XA" and "XB".
    for (size_t i = 0; i < plan->IP.size() && i < names.size(); ++i) {
      runner->setParams(plan->getInstrument() + names[i], plan->IP[i].c_str());
    }
    // Each row is freed once its values are stored.
    delete plan;
  }
}
