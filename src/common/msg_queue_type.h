// Kinds of message carried by the store's message queue.
#ifndef QUILLMAR_COMMON_MSG_QUEUE_TYPE_H_
#define QUILLMAR_COMMON_MSG_QUEUE_TYPE_H_

#include <cstdint>

// A 32-bit signed integer, so that -1 ("no message") is a valid value of the type.
enum MsgQueueType : int32_t {
  MQ_TYPE_HALT = 0,
  MQ_TYPE_ACCOUNT_CHG = 1,
  MQ_TYPE_OFFER_CHG = 2,
  MQ_TYPE_TRADE_TICK = 3,
  MQ_TYPE_TRADE_NEW = 4,
  MQ_TYPE_TRADE_CHG = 5,
  MQ_TYPE_TRADE_DEL = 6,
  MQ_TYPE_PRICEBAR_NEW = 7,
  MQ_TYPE_PRICEBAR_CHG = 8,
  MQ_TYPE_POP_MSG = 9,
  MQ_TYPE_ADD_CONTEXT = 10,
};

#endif  // QUILLMAR_COMMON_MSG_QUEUE_TYPE_H_
