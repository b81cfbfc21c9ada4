// Reading a serialized frozen graph into a Graph. Everything in the bytes is outside input: the
// import refuses what the kernels could not run safely, so a run never reads or writes out of
// bounds whatever the file holds.
#ifndef QUILLMAR_MODEL_GRAPH_GRAPH_IMPORT_H_
#define QUILLMAR_MODEL_GRAPH_GRAPH_IMPORT_H_

#include <stddef.h>

#include "model/graph/graph.h"
#include "model/graph/status.h"

namespace graph {

// Parses and checks the bytes and, on success only, fills the empty graph. Codes: NOT_FOUND for
// an operation type the executor lacks, UNIMPLEMENTED for an attribute value or element type it
// does not support, INVALID_ARGUMENT for anything malformed.
Status importGraph(const void* data, size_t length, Graph* graph);

}  // namespace graph

#endif  // QUILLMAR_MODEL_GRAPH_GRAPH_IMPORT_H_
