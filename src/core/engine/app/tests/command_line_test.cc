// The command-line parse: options, commands, required options and refused arguments.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "core/engine/app/command_line.h"

namespace {

// Only the fields that match the result are compared: command and options with OK, badArgument
// with UNKNOWN_OPTION.
struct ParseCase {
  const char* name;
  std::vector<const char*> args;  // without the program name
  CommandLine::Result result;
  Flag command;                          // with OK
  std::map<int, std::string> options;    // with OK: exactly these
  const char* badArgument;               // with UNKNOWN_OPTION
};

// "quillmar" is prepended as argv[0] because parseCommandLine receives a full argv, program name
// included.
CommandLine parse(const std::vector<const char*>& args) {
  std::vector<const char*> argv = {"quillmar"};
  argv.insert(argv.end(), args.begin(), args.end());
  return parseCommandLine(static_cast<int>(argv.size()), argv.data());
}

// Long names need two dashes and exact case, and a single-dash form takes no value, so "-ini=x" is
// refused. A lone "-" or "--" is unknown. "-s -r" and "-r -s" both select start and keep the other
// flag as an option. A repeated option keeps its last value, and a bare repeat empties it.
// Positional words are joined by tabs, e.g. "a\tb=1\tc". Help wins beside a command, but an
// unknown argument placed before it is reported instead. --save-hisdata-new without --end-date
// falls back to USAGE.
const ParseCase kCases[] = {
    {"no arguments", {}, CommandLine::USAGE, FLAG_POSITIONAL, {}, ""},
    {"lone dash", {"-"}, CommandLine::UNKNOWN_OPTION, FLAG_POSITIONAL, {}, "-"},
    {"two dashes", {"--"}, CommandLine::UNKNOWN_OPTION, FLAG_POSITIONAL, {}, "--"},
    {"two dashes and =", {"--="}, CommandLine::UNKNOWN_OPTION, FLAG_POSITIONAL, {}, "--="},
    {"long name with one dash", {"-start"}, CommandLine::UNKNOWN_OPTION, FLAG_POSITIONAL, {},
     "-start"},
    {"case matters", {"--Start"}, CommandLine::UNKNOWN_OPTION, FLAG_POSITIONAL, {}, "--Start"},
    {"short form of an option", {"-s", "-ini=x"}, CommandLine::UNKNOWN_OPTION, FLAG_POSITIONAL,
     {}, "-ini=x"},
    {"start with a value", {"--start=yes"}, CommandLine::OK, FLAG_START, {{FLAG_START, "yes"}},
     ""},
    {"-s -r runs start", {"-s", "-r"}, CommandLine::OK, FLAG_START,
     {{FLAG_START, ""}, {FLAG_SAVE_HISDATA_ADD, ""}}, ""},
    {"-r -s runs start", {"-r", "-s"}, CommandLine::OK, FLAG_START,
     {{FLAG_START, ""}, {FLAG_SAVE_HISDATA_ADD, ""}}, ""},
    {"missing end date", {"--save-hisdata-new", "--start-date=2021/01/01"},
     CommandLine::USAGE, FLAG_POSITIONAL, {}, ""},
    {"both dates", {"-R", "--start-date=2021/01/01", "--end-date=2021/02/01 10:00"},
     CommandLine::OK, FLAG_SAVE_HISDATA_NEW,
     {{FLAG_SAVE_HISDATA_NEW, ""}, {FLAG_START_DATE, "2021/01/01"},
      {FLAG_END_DATE, "2021/02/01 10:00"}},
     ""},
    {"empty ini", {"--start", "--ini="}, CommandLine::OK, FLAG_START,
     {{FLAG_START, ""}, {FLAG_INI, ""}}, ""},
    {"positional a b c", {"--run-js", "a", "b=1", "c"}, CommandLine::OK, FLAG_RUN_JS,
     {{FLAG_RUN_JS, ""}, {FLAG_POSITIONAL, "a\tb=1\tc"}}, ""},
    {"repeated option, last wins", {"-m", "--symbol=EUR/USD", "--symbol=USD/JPY"},
     CommandLine::OK, FLAG_PRINT_MKTDATA, {{FLAG_PRINT_MKTDATA, ""}, {FLAG_SYMBOL, "USD/JPY"}},
     ""},
    {"repeated option without =, empties", {"-m", "--symbol=EUR/USD", "--symbol"},
     CommandLine::OK, FLAG_PRINT_MKTDATA, {{FLAG_PRINT_MKTDATA, ""}, {FLAG_SYMBOL, ""}}, ""},
    {"no command", {"--ini=a.ini", "--symbol=EUR/USD"}, CommandLine::USAGE, FLAG_POSITIONAL,
     {}, ""},
    {"unused options accepted", {"-a", "--period=m1"}, CommandLine::OK, FLAG_PRINT_ACCOUNT,
     {{FLAG_PRINT_ACCOUNT, ""}, {FLAG_PERIOD, "m1"}}, ""},
    {"print-hisdata needs four", {"-h", "--symbol=EUR/USD", "--period=m1", "--start-date=1"},
     CommandLine::USAGE, FLAG_POSITIONAL, {}, ""},
    {"pass values are kept as given", {"--start", "--pass=-", "--syspass"}, CommandLine::OK,
     FLAG_START, {{FLAG_START, ""}, {FLAG_PASS, "-"}, {FLAG_SYSPASS, ""}}, ""},
    {"test-v8", {"-v", "--tfserving-host=h:1"}, CommandLine::OK, FLAG_TEST_V8,
     {{FLAG_TEST_V8, ""}, {FLAG_TFSERVING_HOST, "h:1"}}, ""},
    {"unknown after a command", {"--start", "--bogus"}, CommandLine::UNKNOWN_OPTION,
     FLAG_POSITIONAL, {}, "--bogus"},
    {"--help", {"--help"}, CommandLine::HELP, FLAG_POSITIONAL, {}, ""},
    {"-? beside a command", {"--start", "-?"}, CommandLine::HELP, FLAG_POSITIONAL, {}, ""},
    {"--help with a value is unknown", {"--help=1"}, CommandLine::UNKNOWN_OPTION,
     FLAG_POSITIONAL, {}, "--help=1"},
    {"unknown before --help", {"--bogus", "--help"}, CommandLine::UNKNOWN_OPTION,
     FLAG_POSITIONAL, {}, "--bogus"},
};

// USAGE and HELP rows check the result alone. Other fields of those rows are placeholders.
TEST(CommandLine, ParseTable) {
  for (const ParseCase& c : kCases) {
    SCOPED_TRACE(c.name);
    CommandLine line = parse(c.args);
    EXPECT_EQ(c.result, line.result);
    if (c.result == CommandLine::OK) {
      EXPECT_EQ(c.command, line.command);
      // The maps must be equal, so a flag that is missing or extra fails the row. The chosen
      // command therefore appears in options too, with its value, e.g. "yes" for --start=yes.
      EXPECT_EQ(c.options, line.options);
    }
    if (c.result == CommandLine::UNKNOWN_OPTION) {
      EXPECT_EQ(c.badArgument, line.badArgument);
    }
  }
}

TEST(CommandLine, TablesAgree) {
  // Every option flag that a command requires has a row in the option table.
  for (const CmdLineDef& row : cmdLineDefs) {
    // Any required flag missing from optDefs could never be given on the command line, so the
    // command would always end in USAGE.
    for (Flag required : row.required) {
      bool found = false;
      for (const OptDef& def : optDefs) found = found || def.flag == required;
      EXPECT_TRUE(found) << "command " << row.flag << " requires " << required;
    }
  }
  // Only the eight listed commands can be selected from the command line.
  int selectable = 0;
  // This counts on every command flag being numbered below FLAG_INI in Flag, with each option flag
  // at FLAG_INI or above. Each true comparison adds 1, so exactly 8 flags may lie below FLAG_INI.
  for (const OptDef& def : optDefs) selectable += def.flag < FLAG_INI;
  EXPECT_EQ(8, selectable);
}

}  // namespace
