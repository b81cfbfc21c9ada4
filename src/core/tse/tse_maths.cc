// The maths functions scripts call by name, and their common handler.
#include <cmath>

#include "core/tse/tse.h"

namespace {

// Each wrapper gives one std function a plain double(double) signature, so the table can hold a
// pointer to it without picking among overloads.
double absolute(double x) { return std::fabs(x); }
double sine(double x) { return std::sin(x); }
double cosine(double x) { return std::cos(x); }
double tangent(double x) { return std::tan(x); }
double arcSine(double x) { return std::asin(x); }
double arcCosine(double x) { return std::acos(x); }
double arcTangent(double x) { return std::atan(x); }
double hypSine(double x) { return std::sinh(x); }
double hypCosine(double x) { return std::cosh(x); }
double hypTangent(double x) { return std::tanh(x); }
double exponential(double x) { return std::exp(x); }
double naturalLog(double x) { return std::log(x); }
double decimalLog(double x) { return std::log10(x); }
double squareRoot(double x) { return std::sqrt(x); }

}  // namespace

// Maps script names to wrappers; a null pair ends the table.
const _mathfun maths[] = {
    {"_Abs", absolute},   {"_Sin", sine},       {"_Cos", cosine},     {"_Tan", tangent},
    {"_ASin", arcSine},   {"_ACos", arcCosine}, {"_ATan", arcTangent}, {"_Sinh", hypSine},
    {"_Cosh", hypCosine}, {"_Tanh", hypTangent}, {"_Exp", exponential}, {"_Log", naturalLog},
    {"_Log10", decimalLog}, {"_Sqrt", squareRoot}, {nullptr, nullptr},
};

void CTse::fun_Math(std::string& name, TseMathFun fn, std::vector<_dat>& args, CTseMeta* meta) {
  param_check(args.size() != 1, name);
  // The result is pushed unchecked, so out-of-domain input such as _Sqrt(-1) pushes NaN and
  // _Log(0) pushes negative infinity.
  meta->push(fn(dat2dbl(args[0])));
}
