// The one way into picojson for the whole tree: 64-bit integers stay exact, so broker ids
// above 2^53 keep every digit. Include this header, never picojson.h directly.
#ifndef QUILLMAR_CORE_RECORDS_JSON_VALUE_H_
#define QUILLMAR_CORE_RECORDS_JSON_VALUE_H_

#ifndef PICOJSON_USE_INT64
#define PICOJSON_USE_INT64
#endif
#include <picojson.h>

#endif  // QUILLMAR_CORE_RECORDS_JSON_VALUE_H_
