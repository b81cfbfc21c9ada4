// The graph-runtime calls over the executor. Nothing here throws past the C boundary: every
// call that can fail reports through its status, and allocation failures become null results
// or RESOURCE_EXHAUSTED.
#include <string.h>

#include <new>
#include <string>
#include <vector>

#include "model/graph/graph.h"
#include "model/graph/graph_import.h"
#include "model/graph/session.h"
#include "model/graph/tf_c_api.h"

struct TF_Status {
  graph::Status s;
};

struct TF_Tensor {
  graph::Tensor t;
};

// An operation is its graph and number; the graph hands out one per node and keeps them.
struct TF_Operation {
  // Compared against the session's graph in TF_SessionRun, so an operation taken from another
  // graph is refused.
  TF_Graph* graph;
  // Index into the graph's nodes, equal to this operation's position in TF_Graph::ops.
  int node;
};

struct TF_Graph {
  graph::Graph g;
  // Filled after a successful import with ops[i].node == i; TF_GraphOperationByName hands out
  // pointers into it, and import refuses a graph that already has nodes, so once such pointers
  // exist it is not resized again.
  std::vector<TF_Operation> ops;
};

// Both option types carry nothing, and the calls that take them ignore them.
struct TF_ImportGraphDefOptions {};
struct TF_SessionOptions {};

struct TF_Session {
  explicit TF_Session(TF_Graph* g) : graph(g), session(&g->g) {}

  TF_Graph* graph;
  graph::Session session;
  // Set by TF_CloseSession; TF_SessionRun then refuses the session, while TF_DeleteSession still
  // frees it.
  bool closed = false;
  // Scratch lists of a run, kept to spare allocations.
  std::vector<graph::Edge> feedEdges;
  // Pointers to the callers' input tensors, meaningful only during the run that set them.
  std::vector<const graph::Tensor*> feeds;
  std::vector<graph::Edge> fetches;
  std::vector<int> targets;
  std::vector<graph::Tensor> results;
};

namespace {

// A null status is allowed everywhere, and the result is then dropped.
void setStatus(TF_Status* status, TF_Code code, const std::string& message) {
  if (status) status->s = graph::Status::Error(code, message);
}

void setStatus(TF_Status* status, const graph::Status& s) {
  if (status) status->s = s;
}

}  // namespace

extern "C" {

TF_Buffer* TF_NewBuffer(void) { return new (std::nothrow) TF_Buffer{nullptr, 0, nullptr}; }

// The data is released only through the buffer's own deallocator, given the data and length; with
// none set, only the buffer itself is freed.
void TF_DeleteBuffer(TF_Buffer* buffer) {
  if (!buffer) return;
  if (buffer->data_deallocator) buffer->data_deallocator(const_cast<void*>(buffer->data), buffer->length);
  delete buffer;
}

TF_Status* TF_NewStatus(void) { return new (std::nothrow) TF_Status; }
void TF_DeleteStatus(TF_Status* status) { delete status; }
TF_Code TF_GetCode(const TF_Status* status) { return status->s.code; }
// The pointer comes from the status's string and lasts until that status is written again or
// deleted.
const char* TF_Message(const TF_Status* status) { return status->s.message.c_str(); }

TF_Tensor* TF_AllocateTensor(TF_DataType dtype, const int64_t* dims, int num_dims, size_t len) {
  // Refuses a negative rank, one above graph::kMaxRank, or dims missing for a positive rank; with
  // num_dims 0, dims may be null and the shape is empty.
  if (num_dims < 0 || num_dims > graph::kMaxRank || (num_dims > 0 && !dims)) return nullptr;
  try {
    auto* tensor = new TF_Tensor;
    std::vector<int64_t> shape(dims, dims + num_dims);
    // resetBytes is given len along with the type and shape; when it fails, or anything throws,
    // the result is null.
    if (!tensor->t.resetBytes(dtype, shape, len).ok()) {
      delete tensor;
      return nullptr;
    }
    return tensor;
  } catch (...) {
    return nullptr;
  }
}

void TF_DeleteTensor(TF_Tensor* tensor) { delete tensor; }
void* TF_TensorData(const TF_Tensor* tensor) { return tensor->t.data(); }
size_t TF_TensorByteSize(const TF_Tensor* tensor) { return tensor->t.byteSize(); }

TF_Graph* TF_NewGraph(void) { return new (std::nothrow) TF_Graph; }
void TF_DeleteGraph(TF_Graph* graph) { delete graph; }
TF_ImportGraphDefOptions* TF_NewImportGraphDefOptions(void) {
  return new (std::nothrow) TF_ImportGraphDefOptions;
}
void TF_DeleteImportGraphDefOptions(TF_ImportGraphDefOptions* options) { delete options; }

void TF_GraphImportGraphDef(TF_Graph* graph, const TF_Buffer* graph_def,
                            const TF_ImportGraphDefOptions*, TF_Status* status) {
  // A null data pointer is accepted only with length 0.
  if (!graph || !graph_def || (!graph_def->data && graph_def->length > 0)) {
    setStatus(status, TF_INVALID_ARGUMENT, "No graph or no GraphDef");
    return;
  }
  try {
    graph::Status s = graph::importGraph(graph_def->data, graph_def->length, &graph->g);
    if (s.ok()) {
      // Only a successful import builds one operation per node; on failure ops is left as it was.
      graph->ops.resize(graph->g.size());
      for (int i = 0; i < graph->g.size(); ++i) graph->ops[i] = TF_Operation{graph, i};
    }
    setStatus(status, s);
  } catch (const std::bad_alloc&) {
    setStatus(status, TF_RESOURCE_EXHAUSTED, "Out of memory importing the graph");
  } catch (const std::exception& e) {
    setStatus(status, TF_INTERNAL, e.what());
  }
}

TF_Operation* TF_GraphOperationByName(TF_Graph* graph, const char* oper_name) {
  if (!graph || !oper_name) return nullptr;
  int i = graph->g.find(oper_name);
  // Before an import every name gives null, since find answers -1.
  return i < 0 ? nullptr : &graph->ops[i];
}

TF_SessionOptions* TF_NewSessionOptions(void) { return new (std::nothrow) TF_SessionOptions; }
void TF_DeleteSessionOptions(TF_SessionOptions* options) { delete options; }

TF_Session* TF_NewSession(TF_Graph* graph, const TF_SessionOptions*, TF_Status* status) {
  if (!graph) {
    setStatus(status, TF_INVALID_ARGUMENT, "No graph");
    return nullptr;
  }
  try {
    auto* session = new TF_Session(graph);
    setStatus(status, graph::Status::Ok());
    return session;
  } catch (...) {
    setStatus(status, TF_RESOURCE_EXHAUSTED, "Out of memory creating the session");
    return nullptr;
  }
}

void TF_CloseSession(TF_Session* session, TF_Status* status) {
  // Reports Ok in every case, a null session included.
  if (session) session->closed = true;
  setStatus(status, graph::Status::Ok());
}

void TF_DeleteSession(TF_Session* session, TF_Status* status) {
  delete session;
  setStatus(status, graph::Status::Ok());
}

void TF_SessionRun(TF_Session* session, const TF_Buffer*, const TF_Output* inputs,
                   TF_Tensor* const* input_values, int ninputs, const TF_Output* outputs,
                   TF_Tensor** output_values, int noutputs,
                   const TF_Operation* const* target_opers, int ntargets, TF_Buffer*,
                   TF_Status* status) {
  // Outputs are nulled before any check, so every failing return leaves them null and the
  // bad_alloc handler can delete all of them.
  for (int i = 0; i < noutputs && output_values; ++i) output_values[i] = nullptr;
  if (!session) return setStatus(status, TF_INVALID_ARGUMENT, "No session");
  if (session->closed) {
    return setStatus(status, TF_INVALID_ARGUMENT, "Session has been closed.");
  }
  // Negative counts, or a positive count whose array is null, are refused before anything is read.
  if (ninputs < 0 || noutputs < 0 || ntargets < 0 || (ninputs > 0 && (!inputs || !input_values)) ||
      (noutputs > 0 && (!outputs || !output_values)) || (ntargets > 0 && !target_opers)) {
    return setStatus(status, TF_INVALID_ARGUMENT, "Malformed run arguments");
  }
  try {
    // Operations must come from this session's graph; a null one or a foreign one is refused
    // rather than followed.
    auto edge = [session](const TF_Output& o, graph::Edge* e) {
      if (!o.oper || o.oper->graph != session->graph) return false;
      *e = graph::Edge{o.oper->node, o.index};
      return true;
    };
    session->feedEdges.resize(ninputs);
    session->feeds.resize(ninputs);
    for (int i = 0; i < ninputs; ++i) {
      if (!edge(inputs[i], &session->feedEdges[i])) {
        return setStatus(status, TF_INVALID_ARGUMENT, "Input " + std::to_string(i) +
                                                          " names no operation of this graph");
      }
      if (!input_values[i]) {
        return setStatus(status, TF_INVALID_ARGUMENT,
                         "Input " + std::to_string(i) + " has no tensor");
      }
      // Feeds point at the caller's tensors, which must stay alive through the run.
      session->feeds[i] = &input_values[i]->t;
    }
    session->fetches.resize(noutputs);
    for (int i = 0; i < noutputs; ++i) {
      if (!edge(outputs[i], &session->fetches[i])) {
        return setStatus(status, TF_INVALID_ARGUMENT, "Output " + std::to_string(i) +
                                                          " names no operation of this graph");
      }
    }
    session->targets.resize(ntargets);
    for (int i = 0; i < ntargets; ++i) {
      const TF_Operation* op = target_opers[i];
      if (!op || op->graph != session->graph) {
        return setStatus(status, TF_INVALID_ARGUMENT, "Target " + std::to_string(i) +
                                                          " names no operation of this graph");
      }
      session->targets[i] = op->node;
    }
    graph::Status s = session->session.run(session->feedEdges, session->feeds,
                                           session->fetches, session->targets,
                                           &session->results);
    // A failed run returns its own status and leaves every output null.
    if (!s.ok()) return setStatus(status, s);
    for (int i = 0; i < noutputs; ++i) {
      // Each result is moved into a new tensor that the caller owns and frees with
      // TF_DeleteTensor.
      output_values[i] = new TF_Tensor{std::move(session->results[i])};
    }
    setStatus(status, graph::Status::Ok());
  } catch (const std::bad_alloc&) {
    // Deleting every slot is sound because the unset ones are still null from the start of the
    // run.
    for (int i = 0; i < noutputs; ++i) {
      delete output_values[i];
      output_values[i] = nullptr;
    }
    setStatus(status, TF_RESOURCE_EXHAUSTED, "Out of memory during the run");
  }
}

}  // extern "C"
