#include "foundation/allocator.h"

#include <cstdlib> // defines __GLIBC__ on glibc
#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace foundation {

void keepFreedMemoryForReuse()
{
#if defined(__GLIBC__)
    // Up to this much free memory at the top of a heap (each thread's arena
    // too) stays with the process; a larger surplus still goes back.
    constexpr int kKeptFree = 32 << 20;
    ::mallopt(M_TRIM_THRESHOLD, kKeptFree);
    // Blocks below this come from the heaps, where freed ones are reused;
    // larger ones still get a mapping of their own, unmapped when freed.
    ::mallopt(M_MMAP_THRESHOLD, kKeptFree);
#endif
}

} // namespace foundation
