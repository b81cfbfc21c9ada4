// Result records the model library hands back to the program that loads it. Both sides are
// built with the same compiler and standard library, so these pass by reference as they are.
#ifndef QUILLMAR_MODEL_PELMORA_TYPES_H_
#define QUILLMAR_MODEL_PELMORA_TYPES_H_

#include <stdint.h>

#include <vector>

// One classification result: a position in the model's output and the value found there.
struct TopK {
  int32_t index;
  float score;
};

// One actor-critic step: the chosen action and the two new recurrent states.
struct A3COut {
  int32_t action;
  std::vector<float> s1;
  std::vector<float> s2;
};

#endif  // QUILLMAR_MODEL_PELMORA_TYPES_H_
