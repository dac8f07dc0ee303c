#include "support/ThreadAllocations.h"

#include <cstddef>

namespace {
thread_local unsigned long t_allocs = 0;
}

namespace trv_test {
unsigned long thread_allocations() { return t_allocs; }
}  // namespace trv_test

extern "C" {
void* __real_malloc(size_t);
void* __real_calloc(size_t, size_t);
void* __real_realloc(void*, size_t);
int __real_posix_memalign(void**, size_t, size_t);
void* __real_aligned_alloc(size_t, size_t);
void* __wrap_malloc(size_t n) {
    ++t_allocs;
    return __real_malloc(n);
}
void* __wrap_calloc(size_t n, size_t m) {
    ++t_allocs;
    return __real_calloc(n, m);
}
void* __wrap_realloc(void* p, size_t n) {
    ++t_allocs;
    return __real_realloc(p, n);
}
int __wrap_posix_memalign(void** out, size_t align, size_t n) {
    ++t_allocs;
    return __real_posix_memalign(out, align, n);
}
void* __wrap_aligned_alloc(size_t align, size_t n) {
    ++t_allocs;
    return __real_aligned_alloc(align, n);
}
}
