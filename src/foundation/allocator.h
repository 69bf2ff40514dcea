#pragma once
// How the process's heap treats memory handed back to it.

namespace foundation {

// Keeps freed memory in the heap for the next allocations instead of giving
// it back to the kernel at once. By default glibc returns the top of a heap
// past 128 KiB on each free and maps larger blocks afresh, so every scan of
// a large Home or reload of a long piece faults its memory in again page by
// page, and a page fault is dear (about 12 us on the virtual machines we
// build on). Called first thing in main, before any thread starts.
void keepFreedMemoryForReuse();

} // namespace foundation
