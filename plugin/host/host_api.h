// The C exports of the plugin host library and the mark that keeps a symbol visible in it.
// The program and every plugin link libVarnhold.so by this name, so a process holds one host.
#ifndef QUILLMAR_PLUGIN_HOST_HOST_API_H_
#define QUILLMAR_PLUGIN_HOST_HOST_API_H_

// The library hides everything it does not mark with this.
#define VARNHOLD_API __attribute__((visibility("default")))

class IPluginApp;
class IVarnhold;

extern "C" {
// The process-wide host, as the program uses it.
VARNHOLD_API IPluginApp* getPluginApp();
// The host's registry, as plugins use it.
VARNHOLD_API IVarnhold* getVarnhold();
}

#endif  // QUILLMAR_PLUGIN_HOST_HOST_API_H_
