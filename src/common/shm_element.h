// What one child of the configuration's shared-memory element (tradetool/option/shm) may say,
// and what it asks for: which block, whether it is opened, and whether it is read or written.
// The configuration's load refuses a child outside these forms, so that a misspelt element
// fails the start instead of leaving its block unopened.
#ifndef QUILLMAR_COMMON_SHM_ELEMENT_H_
#define QUILLMAR_COMMON_SHM_ELEMENT_H_

#include <string>
#include <vector>

class CTag;

// The accepted forms, as a user's message ends with them.
extern const char kShmElementForms[];

// The children of the shm element (null: none), comments left out.
std::vector<CTag*> shmElements(const CTag* shm);
// Empty when the child names a block kind and carries only attributes and values listed in
// kShmElementForms; else what is wrong with it, naming the child.
std::string shmElementFault(const CTag& element);
// The child asks for its block to be opened: open="on", or shared="read" or "write".
bool shmElementOpens(const CTag& element);
// An opened block is read, not written: readonly="true" or shared="read".
bool shmElementIsRead(const CTag& element);

#endif  // QUILLMAR_COMMON_SHM_ELEMENT_H_
