// Outcome of an executor step: a status code in the graph runtime's numbering and a message.
#ifndef QUILLMAR_MODEL_GRAPH_STATUS_H_
#define QUILLMAR_MODEL_GRAPH_STATUS_H_

#include <string>

#include "model/graph/tf_c_api.h"

namespace graph {

struct Status {
  TF_Code code = TF_OK;
  std::string message;

  // True when the step succeeded.
  bool ok() const { return code == TF_OK; }

  static Status Ok() { return Status(); }
  static Status Error(TF_Code code, std::string message) {
    Status s;
    s.code = code;
    s.message = std::move(message);
    return s;
  }
};

// Shorthands for the codes the executor reports.
inline Status InvalidArgument(std::string message) {
  return Status::Error(TF_INVALID_ARGUMENT, std::move(message));
}
inline Status Unimplemented(std::string message) {
  return Status::Error(TF_UNIMPLEMENTED, std::move(message));
}

}  // namespace graph

#endif  // QUILLMAR_MODEL_GRAPH_STATUS_H_
