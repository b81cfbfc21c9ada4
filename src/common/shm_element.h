// What the configuration's shared-memory element (tradetool/option/shm) may hold, and what each
// of its children asks for: which block, whether it is opened, and whether it is read or
// written. The configuration's load refuses anything outside these forms, so that a misspelt
// or misread element fails the start instead of leaving its block unopened.
#ifndef QUILLMAR_COMMON_SHM_ELEMENT_H_
#define QUILLMAR_COMMON_SHM_ELEMENT_H_

#include <string>
#include <vector>

class CPage;
class CTag;

// The accepted forms, as a user's message ends with them.
extern const char kShmElementForms[];

// The children of the shm element (null: none), comments left out.
std::vector<CTag*> shmElements(const CTag* shm);
// Empty when the shm element (null: none) holds no text and, besides comments, only b children
// that each name a block, once per kind, with attributes and values listed in kShmElementForms,
// written as the program reads them (page: the tokens they were read from, when it kept
// them); else what is wrong, naming the child.
std::string shmFault(const CTag* shm, const CPage& page);
// The child as the program reads it (attributes in name order).
std::string shmElementText(const CTag& element);
// The child asks for its block to be opened: open="on", or shared="read" or "write".
bool shmElementOpens(const CTag& element);
// An opened block is read, not written: readonly="true" or shared="read".
bool shmElementIsRead(const CTag& element);

#endif  // QUILLMAR_COMMON_SHM_ELEMENT_H_
