// The library's one plugin object: built when the library is loaded, it registers itself with
// the host under "Order2Rest"; destroyed when the library is unloaded.
#include "host/host_api.h"
#include "rest/order2rest.h"

namespace {

// Constructs the plugin and registers it; nothing escapes into the loader.
class Order2RestEntry {
 public:
  Order2RestEntry() {
    try {
      IVarnhold* registry = getVarnhold();
      if (registry == nullptr) return;
      m_plugin.reset(new COrder2Rest(registry));
      registry->registerPlugin("Order2Rest", m_plugin.get());
    } catch (...) {
      m_plugin.reset();
    }
  }

 private:
  std::unique_ptr<COrder2Rest> m_plugin;  // lives as long as the library
};

Order2RestEntry g_entry;

}  // namespace
