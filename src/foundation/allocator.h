#pragma once
// How the process's heap treats memory handed back to it.

namespace foundation {

// Keeps freed memory in the heap for the next allocations instead of giving
// it back to the kernel at once. By default glibc returns the top of a heap
// past 128 KiB on each free, so every scan of a large Home faults its memory
// in again page by page, and a page fault is dear (about 12 us on the
// virtual machines we build on). Blocks of 4 MiB and more still get a
// mapping of their own. Called first thing in main, before any thread
// starts.
void keepFreedMemoryForReuse();

} // namespace foundation
