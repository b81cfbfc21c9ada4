// The program entry: reads the command line, obtains the configuration key, builds the
// application object and runs the chosen command's sequence.
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

#include "common/allocator_setting.h"
#include "common/config_file.h"
#include "common/ext_fun.h"
#include "common/logger.h"
#include "core/engine/app/command_line.h"
#include "core/engine/app/failure_line.h"
#include "core/engine/app/fx_desk.h"
#include "core/js/v8_test_command.h"

namespace {

// Room reserved for a key up front, so that reading it never leaves a copy in freed memory.
const size_t kKeyRoom = 1024;

void help() {
  std::cout << "Automated Trading System -- Quillmar 1.0" << std::endl;
  std::cout << "Trades, tests and keeps price histories from one configuration.\n" << std::endl;
  std::cout << "[Syntax]" << std::endl;
  std::cout << "\t-s, --start [--ini=FILE]" << std::endl;
  std::cout << "\t    Start automated trading system.\n" << std::endl;
  std::cout << "\t-r, --save-hisdata-add [--ini=FILE]" << std::endl;
  std::cout << "\t    Save historical data in append mode.\n" << std::endl;
  std::cout << "\t-R, --save-hisdata-new [--ini=FILE] --start-date=DATE --end-date=DATE"
            << std::endl;
  std::cout << "\t    Save historical data in new mode.\n" << std::endl;
  std::cout << "\t-h, --print-hisdata [--ini=FILE] --symbol=SYMBOL --period=PERIOD "
               "--start-date=DATE --end-date=DATE"
            << std::endl;
  std::cout << "\t    Print historical data to console.\n" << std::endl;
  std::cout << "\t-m, --print-mktdata [--ini=FILE] --symbol=SYMBOL" << std::endl;
  std::cout << "\t    Print market data to console.\n" << std::endl;
  std::cout << "\t-a, --print-account [--ini=FILE]" << std::endl;
  std::cout << "\t    Print account information to console.\n" << std::endl;
  std::cout << "\t-j, --run-js [--ini=FILE] [PARAM1, PARAM2, ...]" << std::endl;
  std::cout << "\t    Execute js files with parameters.\n" << std::endl;
  std::cout << "\t-v, --test-v8 FILE..." << std::endl;
  std::cout << "\t    Run JavaScript files in a bare runner (a developer check).\n" << std::endl;
  std::cout << "[Keys]" << std::endl;
  std::cout << "\t--pass, --pass=-" << std::endl;
  std::cout << "\t    The files are enciphered: type the key without echo (read from standard "
               "input when it is not a terminal); with =-, read it from standard input.\n"
            << std::endl;
  std::cout << "\t--syspass" << std::endl;
  std::cout << "\t    Derive the key from this machine's last IPv4 interface.\n" << std::endl;
}

// Overwrites the text's characters with zero bytes and empties it.
void wipe(std::string& text) {
  if (!text.empty()) std::memset(&text[0], 0, text.size());
  text.clear();
}

// Appends keys typed on the console (no echo) up to CR, LF or the end of input. Echo is off
// from before the prompt on, so keys typed ahead of the first read are not shown either.
void promptKey(std::string& key) {
  struct termios saved;
  const bool terminal = isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &saved) == 0;
  if (terminal) {
    struct termios quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
  }
  std::cout << "Please input key: " << std::flush;
  while (true) {
    int c = CExtFun::getch();
    if (c == -1 || c == '\r' || c == '\n') break;
    key.push_back(static_cast<char>(c));
  }
  if (terminal) tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
  std::cout << std::endl;
}

// Appends standard input up to CR, LF or its end.
void readKey(std::string& key) {
  char c;
  while (read(STDIN_FILENO, &c, 1) == 1 && c != '\r' && c != '\n') key.push_back(c);
  c = 0;
}

// The key of the host's last IPv4 interface: address, the given key's last character when
// there is one, then the prefix length. The key stays as it was without interfaces.
void systemKey(std::string& key) {
  std::vector<std::string> names;
  if (CExtFun::getIfList(names) < 1 || names.empty()) return;
  std::string address;
  std::string netmask;
  CExtFun::getIpAddr(names.back().c_str(), address, netmask);
  std::string built;
  built.reserve(kKeyRoom);
  built += address;
  if (!key.empty()) built.push_back(key.back());
  built += std::to_string(CExtFun::getMaskCidr(netmask.c_str()));
  wipe(key);
  key += built;
  wipe(built);
}

// Tells the terminal why a run that built the application object failed.
void reportFailure(const CFxDesk* desk) {
  std::cout << std::flush;
  std::cerr << failureLine(desk->getLogger(), desk->getStartFailure(), desk->isStarted())
            << std::endl;
}

// Ends the process; a run that built the application object and ends with 1 says why first.
[[noreturn]] void finish(CFxDesk* desk, std::string& key, int code) {
  wipe(key);
  if (desk != nullptr && code == 1) reportFailure(desk);
  delete desk;
  std::cout << std::flush;
  exit(code);
}

// Reads a count option as a decimal integer (0 when it is not one).
int count(const CommandLine& line, Flag flag) {
  return static_cast<int>(std::strtol(line.value(flag).c_str(), nullptr, 10));
}

// Runs the commands that need no broker login; false for every other command.
bool runWithoutBroker(CFxDesk* desk, const CommandLine& line) {
  switch (line.command) {
    case FLAG_TA_BY_LOCAL:
      desk->outTaDataByLocal(std::cout, line.value(FLAG_SYMBOL), line.value(FLAG_PERIOD),
                             line.value(FLAG_TA_NAME), line.value(FLAG_START_DATE),
                             line.value(FLAG_END_DATE));
      return true;
    case FLAG_TA_BY_COUNT:
      // No option carries the indicator's parameter list: the operation gets an empty one.
      desk->outTaDataByLocal(std::cout, line.value(FLAG_SYMBOL), line.value(FLAG_PERIOD),
                             line.value(FLAG_TA_NAME), line.value(FLAG_END_DATE),
                             count(line, FLAG_TA_COUNT), count(line, FLAG_OUT_COUNT), "");
      return true;
    case FLAG_SIGNAL_LABEL:
      desk->outSignalLabel(std::cout, line.value(FLAG_SYMBOL), line.value(FLAG_PERIOD),
                           line.value(FLAG_END_DATE), count(line, FLAG_OUT_COUNT));
      return true;
    case FLAG_RUN_JS:
      desk->execTradeJsScripts(std::cout, line.value(FLAG_TFSERVING_HOST),
                               line.value(FLAG_POSITIONAL));
      return true;
    case FLAG_RUN_TS:
      desk->execTradeTsScripts(line.value(FLAG_POSITIONAL));
      return true;
    default:
      return false;
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Before any thread starts; a sanitizer build keeps its own allocator as it is.
  CAllocatorSetting::apply();
  // A write past a file-size limit fails with EFBIG, which its writer handles (the journal's
  // callers wait for the database), instead of ending the process.
  signal(SIGXFSZ, SIG_IGN);
  std::string key;
  key.reserve(kKeyRoom);

  CommandLine line = parseCommandLine(argc, argv);
  if (line.result == CommandLine::HELP) {
    help();
    finish(nullptr, key, 0);
  }
  if (line.result == CommandLine::UNKNOWN_OPTION) {
    fprintf(stderr, "%s %s\n", "unknown option", line.badArgument.c_str());
    fprintf(stderr, "run quillmar without arguments for the usage\n");
    finish(nullptr, key, 1);
  }
  if (line.result != CommandLine::OK) {
    help();
    finish(nullptr, key, 1);
  }

  const std::string basePath = CExtFun::GetCurrentPath(true);
  if (line.command == FLAG_TEST_V8) {
    const int read = test_v8(basePath, line.value(FLAG_TFSERVING_HOST).c_str(),
                             line.value(FLAG_POSITIONAL).c_str());
    finish(nullptr, key, read == 0 ? 0 : 1);
  }
  if (line.command == FLAG_TFSERVING) {
    CFxDesk::runTfServingClient(std::cout, line.value(FLAG_TFSERVING_HOST),
                                line.value(FLAG_MODEL_NAME), line.value(FLAG_IMAGE_PATH), 224,
                                224, 1);
    finish(nullptr, key, 0);
  }

  std::string iniFile = line.value(FLAG_INI);
  if (iniFile.empty()) iniFile = "Brennic.ini";

  // A key is never taken from an argument: the process list shows arguments to every user.
  if (line.has(FLAG_PASS)) {
    const std::string pass = line.value(FLAG_PASS);
    if (pass == "-") {
      readKey(key);
    } else if (!pass.empty()) {
      std::cerr << "A key is never given as an argument: use --pass to type it, or --pass=- "
                   "to read it from standard input."
                << std::endl;
      finish(nullptr, key, 1);
    }
  }
  if (line.has(FLAG_SYSPASS)) systemKey(key);
  if (key.empty() && line.has(FLAG_PASS)) {
    // A key piped in is read as --pass=- reads it; only a terminal is prompted.
    if (line.value(FLAG_PASS).empty()) {
      if (isatty(STDIN_FILENO)) {
        promptKey(key);
      } else {
        readKey(key);
      }
    }
    if (key.empty()) {
      std::cout << "Key is empty." << std::endl;
      finish(nullptr, key, 1);
    }
  }

  CFxDesk* desk = new CFxDesk();
  if (desk->initDesk(basePath.c_str(), iniFile.c_str(), key.c_str(), false,
                     line.command == FLAG_START) != 0) {
    finish(desk, key, 1);
  }
  wipe(key);

  if (runWithoutBroker(desk, line)) {
    desk->closeDesk();
    finish(desk, key, 0);
  }

  if (desk->tradeLogin() != 0) {
    desk->closeDesk();
    finish(desk, key, 1);
  }

  int code = 0;
  switch (line.command) {
    case FLAG_START:
      if (desk->dbLogin() != 0) {
        desk->closeDesk();
        finish(desk, key, 1);
      }
      // What a killed run acknowledged reaches its tables before anything is loaded.
      if (desk->replayJournal() != 0 || desk->loadTradeData() != 0) {
        code = 1;
        break;
      }
      desk->loadDataFromDb();
      desk->accountSel2Ins();
      if (desk->startDesk(basePath.c_str()) != 0) {
        code = 1;
        break;
      }
      desk->getConfigInfo()->clearKey();
      desk->beginMainLoop();
      code = desk->stopDesk();
      if (code == -1 || desk->isWriterLeft()) {
        // A thread that would not end, or the database writer inside a call on a hung host,
        // may still use the parts: leave them. A failed save is the last error logged, so the
        // failure line tells its count; else the thread's name.
        if (code != 0) reportFailure(desk);
        if (desk->getLogger() != nullptr) desk->getLogger()->flush();
        std::cout << std::flush;
        _exit(code == -1 ? 1 : code);
      }
      // The stop logged out.
      desk->closeDesk();
      finish(desk, key, code);
    case FLAG_SAVE_HISDATA_ADD:
      code = desk->savePriceBar() == 0 ? 0 : 1;
      break;
    case FLAG_SAVE_HISDATA_NEW:
      code = desk->savePriceBar(line.value(FLAG_START_DATE), line.value(FLAG_END_DATE), 2) == 0
                 ? 0
                 : 1;
      break;
    case FLAG_PRINT_MKTDATA:
      desk->outOffer(std::cout, line.value(FLAG_SYMBOL));
      break;
    case FLAG_PRINT_HISDATA:
      desk->outPriceBar(std::cout, line.value(FLAG_SYMBOL), line.value(FLAG_PERIOD),
                        line.value(FLAG_START_DATE), line.value(FLAG_END_DATE));
      break;
    case FLAG_PRINT_ACCOUNT:
      desk->outAccountInfo(std::cout);
      break;
    case FLAG_TBL_INFO:
      desk->outTradeTblInfo(std::cout, line.value(FLAG_TABLE_NAME));
      break;
    case FLAG_TBL_INFO_ALL:
      desk->outTradeTblInfo(std::cout, "");
      break;
    case FLAG_TA_BY_HOST:
      desk->outTaDataByHost(std::cout, line.value(FLAG_SYMBOL), line.value(FLAG_PERIOD),
                            line.value(FLAG_TA_NAME), line.value(FLAG_START_DATE),
                            line.value(FLAG_END_DATE));
      break;
    default:
      break;
  }

  desk->tradeLogout();
  desk->closeDesk();
  finish(desk, key, code);
}
