#pragma once

#include <cstddef>

// Gives back memory the process no longer uses, without changing what any
// page holds.
namespace ResidentPages {

// Freed heap pages go back to the system.
void trimHeap();

// Unmaps the resident pages of read-only, unmodified file mappings (program
// and library code, their constant data, font and cache files). The page
// cache keeps them: a page touched again is mapped again from it, with no
// reading. What start-up ran once stops counting in the resident set. Pages
// a mapping changed (relocations) are never touched. Returns the kilobytes
// that were resident in the mappings released.
std::size_t releaseCleanFilePages();

} // namespace ResidentPages
