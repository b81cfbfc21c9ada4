// The exception that ends a trade-script run; caught only by CTse::ts_exec.
#ifndef QUILLMAR_CORE_TSE_EXEC_ERR_H_
#define QUILLMAR_CORE_TSE_EXEC_ERR_H_

#include <string>
#include <utility>

struct ExecErr {
  ExecErr(int c, std::string text) : code(c), message(std::move(text)) {}

  int code;             // 0 for every error the engine raises
  std::string message;  // logged after "Tse execute error in [name]. "
  // Where it happened, set by the innermost execution it leaves: the script and its source line
  // (0 when the script's code carries no lines).
  std::string script;
  int line = 0;
};

#endif  // QUILLMAR_CORE_TSE_EXEC_ERR_H_
