// Runs an imported graph: computes only what the requested outputs and targets need, taking fed
// tensors in place of any operation's outputs. A plan is made once per set of feeds, fetches
// and targets and kept; every operation's outputs keep their storage between runs.
#ifndef QUILLMAR_MODEL_GRAPH_SESSION_H_
#define QUILLMAR_MODEL_GRAPH_SESSION_H_

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "model/graph/graph.h"
#include "model/graph/status.h"
#include "model/graph/tensor.h"

namespace graph {

class Session {
 public:
  explicit Session(const Graph* graph);
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Feeds feeds[i] as output feedEdges[i], computes the fetches and targets and copies each
  // fetched tensor into results (resized to the fetches). Fed tensors are read during the call
  // only. Refuses unfed placeholders, feeds of the wrong type, size or declared shape, and
  // edges that name no output.
  Status run(const std::vector<Edge>& feedEdges, const std::vector<const Tensor*>& feeds,
             const std::vector<Edge>& fetches, const std::vector<int>& targets,
             std::vector<Tensor>* results);

 private:
  // Where a value is read from: a feed (by position), a constant, or a computed output.
  struct Source {
    int feed = -1;
    const Tensor* fixed = nullptr;
  };
  struct Step {
    int node;
    std::vector<Source> inputs;
  };
  struct Plan {
    std::vector<Step> steps;
    std::vector<Source> fetches;
  };

  Status makePlan(const std::vector<Edge>& feedEdges, const std::vector<Edge>& fetches,
                  const std::vector<int>& targets, Plan* plan);
  // Follows e through pass-through operations to the feed, constant or computed output that
  // holds its value; a computed output's operation is queued in *work.
  Status resolve(Edge e, const std::map<std::pair<int, int>, int>& fed, std::vector<int>* work,
                 Source* source);
  Status checkFeed(const Edge& e, const Tensor& t) const;
  static std::string planKey(const std::vector<Edge>& feedEdges,
                             const std::vector<Edge>& fetches, const std::vector<int>& targets);

  // The graph, owned by the caller and unchanged while the session lives.
  const Graph* m_graph;
  // Outputs of every operation, by operation number, reused from run to run.
  std::vector<std::vector<Tensor>> m_outputs;
  // Plans made so far, by their feeds, fetches and targets.
  std::map<std::string, std::unique_ptr<Plan>> m_plans;
  // Scratch list of a step's inputs.
  std::vector<const Tensor*> m_args;
};

}  // namespace graph

#endif  // QUILLMAR_MODEL_GRAPH_SESSION_H_
