// An imported graph: its operations in an order where every operation follows its inputs.
#ifndef QUILLMAR_MODEL_GRAPH_GRAPH_H_
#define QUILLMAR_MODEL_GRAPH_GRAPH_H_

#include <map>
#include <string>
#include <vector>

#include "model/graph/node.h"

namespace graph {

class Graph {
 public:
  Graph() = default;
  Graph(const Graph&) = delete;
  Graph& operator=(const Graph&) = delete;

  // Takes the checked operations of an import; order lists them inputs first.
  void assign(std::vector<Node> nodes, std::vector<int> order);
  // The number of the operation of that name, or -1.
  int find(const std::string& name) const;
  bool empty() const { return m_nodes.empty(); }
  int size() const { return static_cast<int>(m_nodes.size()); }
  const Node& node(int i) const { return m_nodes[i]; }
  // Operation numbers, each after all of its inputs and control inputs.
  const std::vector<int>& order() const { return m_order; }

 private:
  // The operations, by number, and how to reach them by name; fixed after assign.
  std::vector<Node> m_nodes;
  std::vector<int> m_order;
  std::map<std::string, int> m_byName;
};

}  // namespace graph

#endif  // QUILLMAR_MODEL_GRAPH_GRAPH_H_
