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
    // Blocks below this come from the heaps, where freed ones are reused (a
    // window's backing store among them). Larger ones (a long piece's whole
    // text, its file read or encoded for a save) get a mapping of their own,
    // unmapped when freed: kept in the writer thread's heap, a save's would
    // stay resident. Set, the threshold no longer rises to the largest block
    // freed, as glibc's own does.
    constexpr int kOwnMapping = 4 << 20;
    ::mallopt(M_MMAP_THRESHOLD, kOwnMapping);
#endif
}

} // namespace foundation
