// Imported graphs.
#include "model/graph/graph.h"

namespace graph {

// Replaces everything and rebuilds the name index from scratch; if two nodes shared a name, the
// later number would win.
void Graph::assign(std::vector<Node> nodes, std::vector<int> order) {
  m_nodes = std::move(nodes);
  m_order = std::move(order);
  m_byName.clear();
  for (int i = 0; i < size(); ++i) m_byName[m_nodes[i].name] = i;
}

int Graph::find(const std::string& name) const {
  auto it = m_byName.find(name);
  return it == m_byName.end() ? -1 : it->second;
}

}  // namespace graph
