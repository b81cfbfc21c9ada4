// The two small enumerations of the broker plugin boundary. Both have the fixed underlying type
// int: a plugin may pass any int, and every receiver must treat values it does not know.
#ifndef QUILLMAR_PLUGIN_HOST_PLUGIN_TYPES_H_
#define QUILLMAR_PLUGIN_HOST_PLUGIN_TYPES_H_

// Kind of a record event: new, changed or removed; any other value is unknown.
enum TableStatus : int {
  TABLE_STATUS_UNKNOWN = -1,
  TABLE_STATUS_NEW = 0,
  TABLE_STATUS_CHANGED = 1,
  TABLE_STATUS_REMOVED = 2
};

// Level of a plugin message; the values equal the program's logger levels.
enum MsgLevel : int {
  MSG_LEVEL_ERROR = 0,
  MSG_LEVEL_WARN = 1,
  MSG_LEVEL_INFO = 2,
  MSG_LEVEL_DEBUG = 3
};

#endif  // QUILLMAR_PLUGIN_HOST_PLUGIN_TYPES_H_
