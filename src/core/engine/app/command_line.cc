// Option and command tables and the argument parse.
#include "core/engine/app/command_line.h"

#include <cstring>

// Rows with an empty short name can only be given in their long form, because findOption skips an
// empty candidate; --ini, for instance, has no single-letter spelling.
const std::vector<OptDef> optDefs = {
    {"s", "start", FLAG_START},
    {"r", "save-hisdata-add", FLAG_SAVE_HISDATA_ADD},
    {"R", "save-hisdata-new", FLAG_SAVE_HISDATA_NEW},
    {"m", "print-mktdata", FLAG_PRINT_MKTDATA},
    {"h", "print-hisdata", FLAG_PRINT_HISDATA},
    {"a", "print-account", FLAG_PRINT_ACCOUNT},
    {"j", "run-js", FLAG_RUN_JS},
    {"v", "test-v8", FLAG_TEST_V8},
    {"", "ini", FLAG_INI},
    {"", "pass", FLAG_PASS},
    {"", "syspass", FLAG_SYSPASS},
    {"", "start-date", FLAG_START_DATE},
    {"", "end-date", FLAG_END_DATE},
    {"", "symbol", FLAG_SYMBOL},
    {"", "period", FLAG_PERIOD},
    {"", "table-name", FLAG_TABLE_NAME},
    {"", "ta-name", FLAG_TA_NAME},
    {"", "ta-count", FLAG_TA_COUNT},
    {"", "out-count", FLAG_OUT_COUNT},
    {"", "tfserving-host", FLAG_TFSERVING_HOST},
    {"", "model-name", FLAG_MODEL_NAME},
    {"", "image-path", FLAG_IMAGE_PATH},
};

// The first row whose command was given decides, so this order is the priority when several
// commands appear; if that row lacks a required option, the parse ends as USAGE and does not try a
// later row.
const std::vector<CmdLineDef> cmdLineDefs = {
    {FLAG_START, {}},
    {FLAG_SAVE_HISDATA_ADD, {}},
    {FLAG_SAVE_HISDATA_NEW, {FLAG_START_DATE, FLAG_END_DATE}},
    {FLAG_PRINT_MKTDATA, {FLAG_SYMBOL}},
    {FLAG_PRINT_HISDATA, {FLAG_SYMBOL, FLAG_PERIOD, FLAG_START_DATE, FLAG_END_DATE}},
    {FLAG_PRINT_ACCOUNT, {}},
    {FLAG_TBL_INFO, {FLAG_TABLE_NAME}},
    {FLAG_TBL_INFO_ALL, {}},
    {FLAG_TA_BY_HOST, {FLAG_SYMBOL, FLAG_PERIOD, FLAG_TA_NAME, FLAG_START_DATE, FLAG_END_DATE}},
    {FLAG_TA_BY_LOCAL, {FLAG_SYMBOL, FLAG_PERIOD, FLAG_TA_NAME, FLAG_START_DATE, FLAG_END_DATE}},
    {FLAG_TA_BY_COUNT,
     {FLAG_SYMBOL, FLAG_PERIOD, FLAG_TA_NAME, FLAG_END_DATE, FLAG_TA_COUNT, FLAG_OUT_COUNT}},
    {FLAG_SIGNAL_LABEL, {FLAG_SYMBOL, FLAG_PERIOD, FLAG_END_DATE, FLAG_OUT_COUNT}},
    {FLAG_TEST_V8, {}},
    {FLAG_RUN_JS, {}},
    {FLAG_RUN_TS, {}},
    {FLAG_TFSERVING, {FLAG_TFSERVING_HOST, FLAG_MODEL_NAME, FLAG_IMAGE_PATH}},
};

namespace {

// Longest option name looked at; a longer name cannot match any row.
const size_t kMaxNameLength = 255;

// The row whose long (or short) name is exactly name; null when none.
const OptDef* findOption(const std::string& name, bool longName) {
  // An empty name (from "-", "--" or "--=x") or an overlong one matches nothing, so the caller
  // reports the argument as an unknown option.
  if (name.empty() || name.size() > kMaxNameLength) return nullptr;
  for (const OptDef& def : optDefs) {
    const char* candidate = longName ? def.longName : def.shortName;
    // Only exact matches count: "--star" does not match "start", and single-dash arguments are
    // looked up only among short names.
    if (candidate[0] != '\0' && name == candidate) return &def;
  }
  return nullptr;
}

}  // namespace

std::string CommandLine::value(Flag flag) const {
  auto it = options.find(flag);
  // An option given without "=value" also yields empty, so only has() tells a given option from an
  // absent one.
  return it == options.end() ? std::string() : it->second;
}

CommandLine parseCommandLine(int argc, const char* const* argv) {
  CommandLine line;
  if (argc <= 1) return line;

  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.empty() || arg[0] != '-') {
      // first must be read before operator[] creates the entry; otherwise the first positional
      // argument would get a leading tab. For example, "a b" ends up as "a\tb".
      const bool first = !line.has(FLAG_POSITIONAL);
      std::string& positional = line.options[FLAG_POSITIONAL];
      if (!first) positional += '\t';
      positional += arg;
      continue;
    }
    // HELP does not stop the loop, so an unknown option after --help still turns the result into
    // UNKNOWN_OPTION.
    if (arg == "--help" || arg == "-?") {
      line.result = CommandLine::HELP;
      continue;
    }
    // "--symbol=EURUSD" gives nameStart 2, eq 8, name "symbol" and value "EURUSD". Because '=' is
    // searched from the start, "-s=x" also carries a value.
    const bool isLong = arg.size() >= 2 && arg[1] == '-';
    const size_t nameStart = isLong ? 2 : 1;
    const size_t eq = arg.find('=');
    const size_t nameEnd = eq == std::string::npos ? arg.size() : eq;
    const std::string name =
        nameEnd > nameStart ? arg.substr(nameStart, nameEnd - nameStart) : std::string();
    const OptDef* def = findOption(name, isLong);
    if (def == nullptr) {
      line.result = CommandLine::UNKNOWN_OPTION;
      line.badArgument = arg;
      // On UNKNOWN_OPTION only badArgument is filled; options gathered before it are dropped.
      line.options.clear();
      return line;
    }
    // A repeated option keeps its last value.
    line.options[def->flag] = eq == std::string::npos ? std::string() : arg.substr(eq + 1);
  }

  // HELP wins over any command given alongside it.
  if (line.result == CommandLine::HELP) return line;
  for (const CmdLineDef& row : cmdLineDefs) {
    if (!line.has(row.flag)) continue;
    for (Flag required : row.required) {
      if (!line.has(required)) return line;  // USAGE
    }
    // Only here does the result become OK; options given without any command leave USAGE.
    line.command = row.flag;
    line.result = CommandLine::OK;
    return line;
  }
  return line;  // no command: USAGE
}
