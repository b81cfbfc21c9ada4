// Member access, element access and the array constructor over the objects that built-ins
// return and the arrays that scripts build.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "common/date.h"
#include "common/ext_fun.h"
#include "common/tag.h"
#include "core/records/tbl_price_bar.h"
#include "core/records/tbl_trade.h"
#include "core/tse/ta/ta_impl.h"
#include "core/tse/tse.h"
#include "core/tse/tse_obj_type.h"

namespace {

// Pushes a run-owned copy of the text.
void pushCopy(CTseMeta* m, const std::string& text) { CTse::pushText(m, text); }

// A member the object's type does not have: both names, so a misspelt member is found at once.
[[noreturn]] void noMember(const std::string& object, const std::string& mb) {
  throw ExecErr{0, object + " has no member " + mb + "."};
}

// A record member read through a null pointer would crash; the script learns its name instead.
void needObject(const void* obj, const std::string& object) {
  if (obj == nullptr) throw ExecErr{0, object + " is null."};
}

void tradeMember(CTseMeta* m, const CTblTrade* t, const std::string& object, const std::string& mb) {
  needObject(t, object);
  if (mb == "isbuy") return m->push(t->getBS() == "B" ? 1.0 : 0.0);
  if (mb == "opentime") return m->push(static_cast<double>(t->getOpenTime()));
  if (mb == "closetime") return m->push(static_cast<double>(t->getCloseTime()));
  if (mb == "amount") return m->push(t->getAmount());
  if (mb == "id") return pushCopy(m, t->getTradeID());
  if (mb == "symbol") return pushCopy(m, t->getInstrument());
  if (mb == "open") return m->push(t->getOpen());
  if (mb == "close") return m->push(t->getClose());
  if (mb == "stop") return m->push(t->getStop());
  if (mb == "limit") return m->push(t->getLimit());
  if (mb == "pl") return m->push(t->getPL());
  if (mb == "trlmove") return m->push(t->getUntTrlMove());
  if (mb == "orderid") return pushCopy(m, t->getOpenOrderID());
  if (mb == "MaxPL") return m->push(t->getMaxPL());
  if (mb == "MaxSumPL") return m->push(t->getMaxSumPL());
  if (mb == "MaxSumPLCount") return m->push(static_cast<double>(t->getMaxSumPLCount()));
  if (mb == "MaxSumPLTime") return m->push(static_cast<double>(t->getMaxSumPLTime()));
  if (mb == "CurSumPL") return m->push(t->getCurSumPL());
  if (mb == "CurSumPLCount") return m->push(static_cast<double>(t->getCurSumPLCount()));
  noMember(object, mb);
}

void barMember(CTseMeta* m, const CTblPriceBar* b, const std::string& object, const std::string& mb) {
  needObject(b, object);
  if (mb == "askclose") return m->push(b->getAskClose());
  if (mb == "askhigh") return m->push(b->getAskHigh());
  if (mb == "asklow") return m->push(b->getAskLow());
  if (mb == "askopen") return m->push(b->getAskOpen());
  if (mb == "askmedian") return m->push(b->getAskMedian());
  if (mb == "asktypical") return m->push(b->getAskTypical());
  if (mb == "askweighted") return m->push(b->getAskWeighted());
  if (mb == "bidclose") return m->push(b->getBidClose());
  if (mb == "bidhigh") return m->push(b->getBidHigh());
  if (mb == "bidlow") return m->push(b->getBidLow());
  if (mb == "bidopen") return m->push(b->getBidOpen());
  if (mb == "bidmedian") return m->push(b->getBidMedian());
  if (mb == "bidtypical") return m->push(b->getBidTypical());
  if (mb == "bidweighted") return m->push(b->getBidWeighted());
  noMember(object, mb);
}

void dateMember(CTseMeta* m, const CDate* d, const std::string& object, const std::string& mb) {
  needObject(d, object);
  if (mb == "year") return m->push(d->getYear());
  if (mb == "month") return m->push(d->getMonth());
  if (mb == "week") return m->push(d->getWeek());
  if (mb == "day") return m->push(d->getDay());
  if (mb == "hour") return m->push(d->getHour());
  if (mb == "min") return m->push(d->getMin());
  if (mb == "sec") return m->push(d->getSec());
  if (mb == "time") return m->push(static_cast<double>(d->getTime(CDate::UTC)));
  if (mb == "text") return pushCopy(m, d->toString(CDate::LOCAL, "%Y/%m/%d %H:%M:%S"));
  noMember(object, mb);
}

void methodMember(CTseMeta* m, CTag* tag, const std::string& object, const std::string& mb) {
  needObject(tag, object);
  std::string value = tag->getTagAttr(mb, "");
  if (CExtFun::isNumber(value.c_str())) return m->push(strtod(value.c_str(), nullptr));
  pushCopy(m, value);
}

void taMember(CTseMeta* m, CTaImpl* ta, const std::string& object, const std::string& mb) {
  needObject(ta, object);
  // The bound definition's element and its text as computed: an output read needs no copy of
  // the definition; a parameter read hands out the copy's element, which holds that text.
  std::string text;
  CTag* element = ta->findElement(mb, text);
  if (element != nullptr) {
    const std::string io = element->getTagAttr("io", "");
    if (io == "in") return m->push(ta->getTaTag()->getTagByName(mb), "CTag");
    if (io == "out") {
      auto* values = new std::vector<double>();
      m->dump(values, PTR_DOUBLES);
      ta->getTaData(text, *values);
      // Always a list of numbers: another type name would have later reads take the doubles
      // for trades or dates.
      return m->push(values, "double[]");
    }
    return m->push(0.0);
  }
  if (mb == "startdatetxt") {
    auto* texts = new std::vector<std::string>();
    m->dump(texts, PTR_STRINGS);
    ta->getTaData("startdatetxt", *texts);
    return m->push(texts, "string[]");
  }
  if (mb == "startdate") {
    auto* times = new std::vector<long>();
    m->dump(times, PTR_TIMES);
    ta->getTaData("startdate", *times);
    return m->push(times, "time_t[]");
  }
  if (mb == "count") return m->push(ta->getIndicatorCount());
  noMember(object, mb);
}

// "count", "first" and "last" of an array; a null array reads as an empty one.
template <typename T, typename Push>
void arrayMember(CTseMeta* m, const std::vector<T>* list, const std::string& object,
                 const std::string& mb, Push push) {
  size_t n = list ? list->size() : 0;
  if (mb == "count") return m->push(static_cast<double>(n));
  if (mb != "first" && mb != "last") noMember(object, mb);
  if (n == 0) return m->push(0.0);
  push(mb == "first" ? list->front() : list->back());
}

}  // namespace

void CTse::_evalobj(void* p) {
  CTseMeta* m = static_cast<CTseMeta*>(p);
  _dat member = m->pop();
  _dat object = m->pop();
  static const std::string kNone;
  const std::string& mb = member.kind == 1 ? member.sym->name : kNone;
  const std::string& name = object.kind == 1 ? object.sym->name : kNone;
  // The object is looked up by name in this script; one of its own symbols is that symbol.
  _symbol* s = object.kind == 1 && m->owns(object.sym) ? object.sym : m->getSymbol(name);
  if (s == nullptr) throw ExecErr{0, name + " is not exist."};
  // Only an object symbol's value is a pointer; a number that kept an old type name is not.
  if (s->symType == SYM_OBJECT) {
    void* obj = s->value.obj;
    switch (tseObjType(s->typeName)) {
      case TseObjType::kTrade:
        return tradeMember(m, static_cast<CTblTrade*>(obj), name, mb);
      case TseObjType::kPriceBar:
        return barMember(m, static_cast<CTblPriceBar*>(obj), name, mb);
      case TseObjType::kDate:
        return dateMember(m, static_cast<CDate*>(obj), name, mb);
      case TseObjType::kOrderMethod:
        return methodMember(m, static_cast<CTag*>(obj), name, mb);
      case TseObjType::kTseContext: {
        std::string value = getTsContextAttr(mb);
        return m->push(strtod(value.c_str(), nullptr));
      }
      case TseObjType::kTaImpl:
        return taMember(m, static_cast<CTaImpl*>(obj), name, mb);
      case TseObjType::kDoubles:
        return arrayMember(m, static_cast<std::vector<double>*>(obj), name, mb,
                           [m](double v) { m->push(v); });
      case TseObjType::kDats:
        return arrayMember(m, static_cast<std::vector<_dat>*>(obj), name, mb,
                           [m](const _dat& v) { m->push(v); });
      case TseObjType::kStrings:
        return arrayMember(m, static_cast<std::vector<std::string>*>(obj), name, mb,
                           [m](const std::string& v) { pushText(m, v); });
      case TseObjType::kTrades:
        return arrayMember(m, static_cast<std::vector<CTblTrade*>*>(obj), name, mb,
                           [m](CTblTrade* v) { m->push(v, "CTblTrade"); });
      default:
        break;
    }
  }
  throw ExecErr{0, name + "." + mb + " is not defined."};
}

namespace {

// The element at index of a list, or the overflow error after the array's name.
template <typename T>
const T& element(const std::vector<T>* list, uint32_t index, const std::string& name) {
  if (list == nullptr || index >= list->size()) throw ExecErr{0, name + " array index overflow."};
  return (*list)[index];
}

}  // namespace

void CTse::_evalary(void* p) {
  CTseMeta* m = static_cast<CTseMeta*>(p);
  _dat array = m->pop();
  _dat index = m->pop();
  if (array.kind != 1) throw ExecErr{0, " array type error."};
  _symbol* s = array.sym;
  if (s->symType != SYM_OBJECT) return m->push(0.0);
  // Cut toward zero; a negative index, one beyond 32 bits or NaN has no element and fails the
  // bound check (a wrap would read element 0 for -2^32 or 2^32).
  double at = std::trunc(dat2dbl(index));
  uint32_t i = at >= 0 && at < 4294967296.0 ? static_cast<uint32_t>(at) : UINT32_MAX;
  void* obj = s->value.obj;
  switch (tseObjType(s->typeName)) {
    case TseObjType::kDoubles:
      return m->push(element(static_cast<std::vector<double>*>(obj), i, s->name));
    case TseObjType::kTimes:
      return m->push(static_cast<double>(element(static_cast<std::vector<long>*>(obj), i, s->name)));
    case TseObjType::kDats:
      return m->push(element(static_cast<std::vector<_dat>*>(obj), i, s->name));
    case TseObjType::kStrings:
      return pushText(m, element(static_cast<std::vector<std::string>*>(obj), i, s->name));
    case TseObjType::kTrades:
      return m->push(element(static_cast<std::vector<CTblTrade*>*>(obj), i, s->name), "CTblTrade");
    default:
      return m->push(0.0);
  }
}

void CTse::_newary(void* p) {
  CTseMeta* m = static_cast<CTseMeta*>(p);
  double count = m->operand(0)->value.dbl;
  // The parser's count never exceeds what it pushed; a broken one takes at most the stack.
  size_t n = count > 0 ? static_cast<size_t>(std::min(count, static_cast<double>(m->stackSize()))) : 0;
  auto* list = new std::vector<_dat>(n);
  m->dump(list, PTR_DATS);
  for (size_t i = n; i > 0; --i) (*list)[i - 1] = m->pop();
  m->push(list, "dat[]");
  m->inc(1);
}
