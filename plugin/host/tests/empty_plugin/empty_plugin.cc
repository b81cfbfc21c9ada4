// A plugin library that loads cleanly and registers nothing: the host must then answer -1 to
// every operation.
extern "C" __attribute__((visibility("default"))) int emptyPluginLoaded() { return 1; }
