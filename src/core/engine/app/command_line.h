// The program's command line: the option and command tables, and the parse that turns the
// arguments into an option map and one command, with nothing else touched.
#ifndef QUILLMAR_CORE_ENGINE_APP_COMMAND_LINE_H_
#define QUILLMAR_CORE_ENGINE_APP_COMMAND_LINE_H_

#include <map>
#include <string>
#include <vector>

// Commands (0 to 16) and options (24 to 37); -1 holds the positional arguments.
enum Flag : int {
  FLAG_POSITIONAL = -1,
  FLAG_START = 0,
  FLAG_SAVE_HISDATA_ADD = 1,
  FLAG_SAVE_HISDATA_NEW = 2,
  FLAG_PRINT_MKTDATA = 3,
  FLAG_PRINT_HISDATA = 4,
  FLAG_PRINT_ACCOUNT = 5,
  FLAG_TBL_INFO = 6,
  FLAG_TBL_INFO_ALL = 7,
  FLAG_TA_BY_HOST = 8,
  FLAG_TA_BY_LOCAL = 9,
  FLAG_TA_BY_COUNT = 10,
  FLAG_SIGNAL_LABEL = 11,
  FLAG_TEST_V8 = 13,
  FLAG_RUN_JS = 14,
  FLAG_RUN_TS = 15,
  FLAG_TFSERVING = 16,
  FLAG_INI = 24,
  FLAG_PASS = 25,
  FLAG_SYSPASS = 26,
  FLAG_START_DATE = 27,
  FLAG_END_DATE = 28,
  FLAG_SYMBOL = 29,
  FLAG_PERIOD = 30,
  FLAG_TABLE_NAME = 31,
  FLAG_TA_NAME = 32,
  FLAG_TA_COUNT = 33,
  FLAG_OUT_COUNT = 34,
  FLAG_TFSERVING_HOST = 35,
  FLAG_MODEL_NAME = 36,
  FLAG_IMAGE_PATH = 37,
};

// One row of the option table.
struct OptDef {
  const char* shortName;  // empty when the option has no short form
  const char* longName;
  Flag flag;
};

// One row of the command table: the command and the options it requires, in handing order.
struct CmdLineDef {
  Flag flag;
  std::vector<Flag> required;
};

// The option table, searched in order.
extern const std::vector<OptDef> optDefs;
// The command table, tried in order.
extern const std::vector<CmdLineDef> cmdLineDefs;

// What the arguments say.
struct CommandLine {
  enum Result { OK = 0, UNKNOWN_OPTION = 1, USAGE = 2, HELP = 3 };
  Result result = USAGE;
  // The chosen command (valid with OK).
  Flag command = FLAG_POSITIONAL;
  // Given options by flag; positional arguments joined by tabs under FLAG_POSITIONAL.
  std::map<int, std::string> options;
  // The refused argument (UNKNOWN_OPTION).
  std::string badArgument;

  // Whether the option was given.
  bool has(Flag flag) const { return options.count(flag) != 0; }
  // The option's value; empty when it was not given.
  std::string value(Flag flag) const;
};

// Parses argv[1..argc-1]; never prints. Without arguments the result is USAGE; --help or -?
// anywhere gives HELP (unless an unknown option comes first).
CommandLine parseCommandLine(int argc, const char* const* argv);

#endif  // QUILLMAR_CORE_ENGINE_APP_COMMAND_LINE_H_
