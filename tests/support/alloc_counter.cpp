/*
 * Replaces the C allocation functions and operator new and delete with wrappers that update
 * per-thread totals and then forward to the real allocator. An AllocScope raises a per-thread
 * depth and remembers the totals at that moment; its counts are the difference between the totals
 * now and that snapshot. The totals are not reset, so scopes can nest, and a scope must be
 * destroyed on the thread that created it.
 */
#include "tests/support/alloc_counter.h"

#include <cerrno>
#include <cstdlib>
#include <new>

// The real allocator behind the interposer. Under a sanitizer its runtime
// owns the heap and exposes its entry points as __interceptor_*; otherwise
// glibc exposes its own as __libc_*.
extern "C" {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
void* __interceptor_malloc(std::size_t);
void* __interceptor_calloc(std::size_t, std::size_t);
void* __interceptor_realloc(void*, std::size_t);
void __interceptor_free(void*);
void* __interceptor_memalign(std::size_t, std::size_t);
// Calling plain malloc from the wrapper would re-enter it without end, hence these direct names.
#define REAL_MALLOC __interceptor_malloc
#define REAL_CALLOC __interceptor_calloc
#define REAL_REALLOC __interceptor_realloc
#define REAL_FREE __interceptor_free
#define REAL_MEMALIGN __interceptor_memalign
#else
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void __libc_free(void*);
void* __libc_memalign(std::size_t, std::size_t);
#define REAL_MALLOC __libc_malloc
#define REAL_CALLOC __libc_calloc
#define REAL_REALLOC __libc_realloc
#define REAL_FREE __libc_free
#define REAL_MEMALIGN __libc_memalign
#endif
}

namespace {
// initial-exec TLS: reading it never allocates, which matters inside malloc.
__attribute__((tls_model("initial-exec"))) thread_local int tScopes = 0;
__attribute__((tls_model("initial-exec"))) thread_local std::size_t tAllocs = 0;
__attribute__((tls_model("initial-exec"))) thread_local std::size_t tFrees = 0;

inline void countAlloc() {
    if (tScopes > 0) ++tAllocs;
}
inline void countFree(void* p) {
    // free(nullptr) releases nothing, so it leaves the total alone.
    if (p && tScopes > 0) ++tFrees;
}

// Goes straight to the real memalign instead of the wrapper below, so one aligned request adds one
// to the total. Counting comes before the call, so a failed request counts too.
void* alignedAlloc(std::size_t alignment, std::size_t size) {
    countAlloc();
    return REAL_MEMALIGN(alignment, size);
}
}  // namespace

namespace testsupport {
AllocScope::AllocScope() : start_{tAllocs, tFrees} { ++tScopes; }
AllocScope::~AllocScope() { --tScopes; }
// If an outer scope opens at 10 allocations and an inner one at 12, then at 15 the outer reports 5
// and the inner 3.
AllocCounts AllocScope::counts() const { return {tAllocs - start_.allocations, tFrees - start_.frees}; }
}  // namespace testsupport

extern "C" {
__attribute__((visibility("default"))) void* malloc(std::size_t size) {
    countAlloc();
    return REAL_MALLOC(size);
}
__attribute__((visibility("default"))) void* calloc(std::size_t n, std::size_t size) {
    countAlloc();
    return REAL_CALLOC(n, size);
}
__attribute__((visibility("default"))) void* realloc(void* p, std::size_t size) {
    // A null block makes realloc act as malloc. A zero size with a live block is counted as a
    // release, which is how glibc treats it.
    if (p == nullptr) countAlloc();
    else if (size == 0) countFree(p);
    else countAlloc();  // a resize may move the block: treat it as an allocation
    return REAL_REALLOC(p, size);
}
__attribute__((visibility("default"))) void free(void* p) {
    countFree(p);
    REAL_FREE(p);
}
__attribute__((visibility("default"))) void* memalign(std::size_t alignment, std::size_t size) {
    return alignedAlloc(alignment, size);
}
__attribute__((visibility("default"))) void* aligned_alloc(std::size_t alignment, std::size_t size) {
    return alignedAlloc(alignment, size);
}
__attribute__((visibility("default"))) int posix_memalign(void** out, std::size_t alignment, std::size_t size) {
    // The alignment must be a power of two no smaller than a pointer: 64 & 63 is 0 and passes, 48
    // & 47 is 32 and is rejected, uncounted.
    if (alignment < sizeof(void*) || (alignment & (alignment - 1)) != 0) return EINVAL;
    void* p = alignedAlloc(alignment, size);
    // The error is the return value, and *out keeps its old content.
    if (!p) return ENOMEM;
    *out = p;
    return 0;
}
}

// operator new and delete go through the interposed malloc and free, so they
// are counted once.
void* operator new(std::size_t size) {
    // operator new must return a non-null pointer even for zero bytes, while malloc(0) may return
    // null, so zero is raised to one.
    if (void* p = malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return malloc(size ? size : 1); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return malloc(size ? size : 1); }
void* operator new(std::size_t size, std::align_val_t al) {
    if (void* p = alignedAlloc(static_cast<std::size_t>(al), size ? size : 1)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size, std::align_val_t al) { return operator new(size, al); }
void* operator new(std::size_t size, std::align_val_t al, const std::nothrow_t&) noexcept {
    return alignedAlloc(static_cast<std::size_t>(al), size ? size : 1);
}
void* operator new[](std::size_t size, std::align_val_t al, const std::nothrow_t&) noexcept {
    return alignedAlloc(static_cast<std::size_t>(al), size ? size : 1);
}
// The deletes below drop size and alignment because free needs just the pointer, also for blocks
// from memalign.
void operator delete(void* p) noexcept { free(p); }
void operator delete[](void* p) noexcept { free(p); }
void operator delete(void* p, std::size_t) noexcept { free(p); }
void operator delete[](void* p, std::size_t) noexcept { free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { free(p); }
void operator delete(void* p, std::align_val_t) noexcept { free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { free(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { free(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { free(p); }
