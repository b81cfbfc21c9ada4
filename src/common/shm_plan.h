// The shared-memory blocks a configuration opens, named as their segments are: what the
// publisher opens at start and what the configuration's load checks the names of.
#ifndef QUILLMAR_COMMON_SHM_PLAN_H_
#define QUILLMAR_COMMON_SHM_PLAN_H_

#include <string>
#include <vector>

class CConfigFile;
class CTag;

// One block a configuration opens.
struct ShmBlockPlan {
  std::string kind;      // offer, account, trade or pricebar
  std::string name;      // the segment's name without "shm."
  bool readOnly;
  std::string barKey;    // instrument + period, price-bar blocks alone
  const CTag* element;   // the shm child that opens it
};

// The blocks the configuration's shm children open, in their order, a price-bar block once per
// dealt instrument and period; account and trade blocks are named after accountId.
std::vector<ShmBlockPlan> shmBlockPlan(const CConfigFile& config, const std::string& accountId);

#endif  // QUILLMAR_COMMON_SHM_PLAN_H_
