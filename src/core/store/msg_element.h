// One element of a message queue: a kind and an untyped pointer to what the kind carries.
// The store's queue, the shared-memory publisher's queue and the plugin listener's queue all
// carry it, each with its own kind type.
#ifndef QUILLMAR_CORE_STORE_MSG_ELEMENT_H_
#define QUILLMAR_CORE_STORE_MSG_ELEMENT_H_

template <typename T>
struct MsgElement {
  T type;      // what the element means, and so who frees data and how
  void* data;  // owned by the element from posting until a receiver takes it
};

#endif  // QUILLMAR_CORE_STORE_MSG_ELEMENT_H_
