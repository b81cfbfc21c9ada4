// Why the indicator library refuses a call: the parameter outside the range its own tables
// declare, named as the indicator master names it.
#ifndef QUILLMAR_CORE_TSE_TA_TA_PARAM_RANGE_H_
#define QUILLMAR_CORE_TSE_TA_TA_PARAM_RANGE_H_

#include <functional>
#include <string>

// Gives the value of the parameter of that master name ("timeperiod", "fastkperiod", ...);
// false when the calculator has no such parameter.
typedef std::function<bool(const std::string& name, double& value)> TaParamValue;

// "<name> <value> is outside <min> to <max>" for the first parameter of the library function
// named kindName (tried as it is, without underscores and with a trailing "S") whose value
// lies outside the library's declared range or list; empty when none does or the library has
// no such function.
std::string taParamOutOfRange(const std::string& kindName, const TaParamValue& value);

#endif  // QUILLMAR_CORE_TSE_TA_TA_PARAM_RANGE_H_
