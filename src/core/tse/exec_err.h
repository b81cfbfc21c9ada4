// The exception that ends a trade-script run; caught only by CTse::ts_exec.
#ifndef QUILLMAR_CORE_TSE_EXEC_ERR_H_
#define QUILLMAR_CORE_TSE_EXEC_ERR_H_

#include <string>

struct ExecErr {
  int code;             // 0 for every error the engine raises
  std::string message;  // logged after "Tse execute error in [name]. "
};

#endif  // QUILLMAR_CORE_TSE_EXEC_ERR_H_
