// Counts every heap allocation made by code linked into a test program (the
// library's components are), per thread, through a linker wrap of the
// allocator's entry points: a test built with trv_count_allocations (see
// tests/support/CMakeLists.txt) reads its thread's count before and after
// the code it watches.
#pragma once

namespace trv_test {

unsigned long thread_allocations();

}  // namespace trv_test
