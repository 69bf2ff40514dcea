#pragma once
// What the main of the benchmarks offers the programs built on it.

#include <functional>

namespace bench {

// Runs f once the benchmarks are done, while the application object still
// stands (the last registered first): objects whose teardown needs a working
// application (a web view) go here, not into a post routine, which runs while
// the application is being torn down.
void atBenchEnd(std::function<void()> f);

} // namespace bench
