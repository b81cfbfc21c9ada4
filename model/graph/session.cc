// Planning and running of graph evaluations.
#include "model/graph/session.h"

#include "model/graph/kernels.h"

namespace graph {

namespace {

std::string edgeText(const Graph& g, const Edge& e) {
  // "name:index" of an edge, for messages.
  return g.node(e.node).name + ":" + std::to_string(e.index);
}

}  // namespace

// One slot per declared output of each operation. Kernels write into these slots, and plans keep
// pointers to them across runs.
Session::Session(const Graph* graph) : m_graph(graph), m_outputs(graph->size()) {
  for (int i = 0; i < graph->size(); ++i) m_outputs[i].resize(graph->node(i).outputTypes.size());
}

// Order matters: the same edges listed differently get a separate plan, which matches feed
// positions being stored by index. Example: feed {3,0}, fetch {5,1} and target 7 give
// "3:0,|5:1,|7,".
std::string Session::planKey(const std::vector<Edge>& feedEdges, const std::vector<Edge>& fetches,
                             const std::vector<int>& targets) {
  std::string key;
  for (const Edge& e : feedEdges) key += std::to_string(e.node) + ":" + std::to_string(e.index) + ",";
  key += "|";
  for (const Edge& e : fetches) key += std::to_string(e.node) + ":" + std::to_string(e.index) + ",";
  key += "|";
  for (int t : targets) key += std::to_string(t) + ",";
  return key;
}

Status Session::resolve(Edge e, const std::map<std::pair<int, int>, int>& fed,
                        std::vector<int>* work, Source* source) {
  // The graph has no cycles, so this ends within as many steps as it has operations.
  for (;;) {
    // A feed replaces whatever produces the edge, constants and pass-through operations included.
    auto it = fed.find({e.node, e.index});
    if (it != fed.end()) {
      source->feed = it->second;
      return Status::Ok();
    }
    const Node& n = m_graph->node(e.node);
    switch (n.kind) {
      case OpKind::kConst:
        source->fixed = &n.value;
        return Status::Ok();
      case OpKind::kPlaceholder:
        return InvalidArgument("You must feed a value for placeholder tensor '" + n.name +
                               "' with dtype " + dtypeName(n.outputTypes[0]));
      // A pass-through adds no step, but its control inputs are still queued. IdentityN forwards
      // output i from input i; the others forward input 0.
      case OpKind::kIdentity:
      case OpKind::kStopGradient:
      case OpKind::kIdentityN:
        work->insert(work->end(), n.controls.begin(), n.controls.end());
        e = n.inputs[n.kind == OpKind::kIdentityN ? e.index : 0];
        break;
      default:
        // A computed output is read from the operation's persistent slot, which its step fills
        // before any later reader runs.
        work->push_back(e.node);
        source->fixed = &m_outputs[e.node][e.index];
        return Status::Ok();
    }
  }
}

// Works in three passes. Feeds are indexed by endpoint, refusing duplicates, and fetches are
// resolved while collecting operations to run. A worklist then marks everything reachable. Finally
// one step per marked operation with a kernel is laid out, each input resolved to its source.
Status Session::makePlan(const std::vector<Edge>& feedEdges, const std::vector<Edge>& fetches,
                         const std::vector<int>& targets, Plan* plan) {
  std::map<std::pair<int, int>, int> fed;
  for (size_t i = 0; i < feedEdges.size(); ++i) {
    const Edge& e = feedEdges[i];
    if (!fed.emplace(std::make_pair(e.node, e.index), static_cast<int>(i)).second) {
      return InvalidArgument("Endpoint '" + edgeText(*m_graph, e) + "' fed more than once.");
    }
  }
  // Targets seed the worklist: they run, but return nothing.
  std::vector<int> work(targets);
  plan->fetches.resize(fetches.size());
  for (size_t i = 0; i < fetches.size(); ++i) {
    Status s = resolve(fetches[i], fed, &work, &plan->fetches[i]);
    if (!s.ok()) return s;
  }

  // Every operation the fetches and targets reach, through data and control inputs.
  std::vector<char> needed(m_graph->size(), 0);
  std::vector<int> ignored;
  while (!work.empty()) {
    int i = work.back();
    work.pop_back();
    // Each operation is expanded once, however many paths reach it.
    if (needed[i]) continue;
    needed[i] = 1;
    const Node& n = m_graph->node(i);
    // Catches an unfed placeholder reached as a target or control input; data edges to one fail
    // inside resolve.
    if (n.kind == OpKind::kPlaceholder && !fed.count({i, 0})) {
      return InvalidArgument("You must feed a value for placeholder tensor '" + n.name +
                             "' with dtype " + dtypeName(n.outputTypes[0]));
    }
    work.insert(work.end(), n.controls.begin(), n.controls.end());
    for (const Edge& e : n.inputs) {
      Source unused;
      // Called only to queue the producers of this input; the source is rebuilt when the step is
      // laid out.
      Status s = resolve(e, fed, &work, &unused);
      if (!s.ok()) return s;
    }
  }

  // run executes steps in this sequence, so an output can only be read by a step that comes after
  // its producer here.
  for (int i : m_graph->order()) {
    const Node& n = m_graph->node(i);
    // Operations for which hasKernel is false get no step; readers reach their values through
    // resolve.
    if (!needed[i] || !hasKernel(n.kind)) continue;
    Step step;
    step.node = i;
    step.inputs.resize(n.inputs.size());
    for (size_t k = 0; k < n.inputs.size(); ++k) {
      // The work queue is discarded here, since the needed set is already complete.
      Status s = resolve(n.inputs[k], fed, &ignored, &step.inputs[k]);
      if (!s.ok()) return s;
    }
    plan->steps.push_back(std::move(step));
  }
  return Status::Ok();
}

// Example: a placeholder declaring [-1,3] accepts a feed of [8,3] but refuses [8,4] or [8,3,1].
Status Session::checkFeed(const Edge& e, const Tensor& t) const {
  const Node& n = m_graph->node(e.node);
  int want = n.outputTypes[e.index];
  if (t.dtype() != want) {
    return InvalidArgument("Feed '" + edgeText(*m_graph, e) + "' expects " + dtypeName(want) +
                           " but got " + dtypeName(t.dtype()));
  }
  // A fed tensor may come from resetBytes with any byte count, so the bytes are checked against
  // the shape before a kernel reads them.
  if (t.byteSize() != static_cast<size_t>(t.count()) * dtypeSize(want)) {
    return InvalidArgument("Feed '" + edgeText(*m_graph, e) + "' holds " +
                           std::to_string(t.byteSize()) + " bytes for shape " +
                           shapeText(t.dims()));
  }
  if (n.kind == OpKind::kPlaceholder && n.shapeKnown) {
    bool fits = t.dims().size() == n.shape.size();
    for (size_t i = 0; fits && i < n.shape.size(); ++i) {
      fits = n.shape[i] == -1 || n.shape[i] == t.dims()[i];
    }
    if (!fits) {
      return InvalidArgument("Feed '" + edgeText(*m_graph, e) + "' has shape " +
                             shapeText(t.dims()) + " but the placeholder declares " +
                             shapeText(n.shape));
    }
  }
  return Status::Ok();
}

Status Session::run(const std::vector<Edge>& feedEdges, const std::vector<const Tensor*>& feeds,
                    const std::vector<Edge>& fetches, const std::vector<int>& targets,
                    std::vector<Tensor>* results) {
  // An edge is valid when it names an existing operation and one of its declared outputs.
  auto valid = [this](const Edge& e) {
    return e.node >= 0 && e.node < m_graph->size() && e.index >= 0 &&
           e.index < static_cast<int>(m_graph->node(e.node).outputTypes.size());
  };
  for (const std::vector<Edge>* list : {&feedEdges, &fetches}) {
    for (const Edge& e : *list) {
      if (!valid(e)) {
        std::string name = e.node >= 0 && e.node < m_graph->size() ? m_graph->node(e.node).name
                                                                     : std::string("?");
        return InvalidArgument("Output " + std::to_string(e.index) + " of operation '" + name +
                               "' does not exist");
      }
    }
  }
  for (int t : targets) {
    if (t < 0 || t >= m_graph->size()) return InvalidArgument("Unknown target operation");
  }
  // Feeds are checked on each run, because a cached plan says nothing about this call's tensors.
  for (size_t i = 0; i < feeds.size(); ++i) {
    Status s = checkFeed(feedEdges[i], *feeds[i]);
    if (!s.ok()) return s;
  }

  std::string key = planKey(feedEdges, fetches, targets);
  auto it = m_plans.find(key);
  if (it == m_plans.end()) {
    auto plan = std::make_unique<Plan>();
    Status s = makePlan(feedEdges, fetches, targets, plan.get());
    if (!s.ok()) return s;
    // The unique_ptr keeps the Plan at a fixed address while the map grows.
    it = m_plans.emplace(key, std::move(plan)).first;
  }
  const Plan& plan = *it->second;

  for (const Step& step : plan.steps) {
    m_args.resize(step.inputs.size());
    for (size_t k = 0; k < step.inputs.size(); ++k) {
      const Source& src = step.inputs[k];
      // A feed source holds a position into this call's feeds; every other source holds a tensor
      // pointer fixed when the plan was made.
      m_args[k] = src.feed >= 0 ? feeds[src.feed] : src.fixed;
    }
    // Each kernel writes into the operation's persistent output slots, which later steps and
    // fetches read.
    Status s = runKernel(m_graph->node(step.node), m_args.data(), m_outputs[step.node].data());
    if (!s.ok()) return s;
  }

  results->resize(fetches.size());
  for (size_t i = 0; i < fetches.size(); ++i) {
    const Source& src = plan.fetches[i];
    // Results are copied so they outlive the fed tensors and the next run, which overwrites the
    // output slots.
    Status s = (*results)[i].copyFrom(src.feed >= 0 ? *feeds[src.feed] : *src.fixed);
    if (!s.ok()) return s;
  }
  return Status::Ok();
}

}  // namespace graph
