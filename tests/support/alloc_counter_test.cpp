#include "tests/support/alloc_counter.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

// Where each block is shown to the outside: an optimizer may drop a heap call pair
// whose block nobody can see (new and delete, malloc and free), and then there would
// be nothing to count.
void* volatile gEscaped = nullptr;

TEST(AllocCounter, CountsEveryKindOfHeapCallInsideTheScope) {
    testsupport::AllocScope scope;
    void* p = std::malloc(16);
    gEscaped = p;
    p = std::realloc(p, 4096);
    gEscaped = p;
    std::free(p);
    auto owned = std::make_unique<int>(3);
    gEscaped = owned.get();
    owned.reset();
    std::vector<double> v(100);
    gEscaped = v.data();
    v.clear();
    v.shrink_to_fit();
    void* a = nullptr;
    ASSERT_EQ(posix_memalign(&a, 64, 128), 0);
    gEscaped = a;
    std::free(a);
    const testsupport::AllocCounts counts = scope.counts();  // before a failure report allocates
    EXPECT_EQ(counts.allocations, 5u);
    EXPECT_EQ(counts.frees, 4u);
}

TEST(AllocCounter, PlainArithmeticAndStackWorkCountZero) {
    std::string prepared(64, 'x');  // allocated before the scope
    testsupport::AllocScope scope;
    double sum = 0;
    for (char c : prepared) sum += c;
    prepared[0] = 'y';
    EXPECT_GT(sum, 0);
    EXPECT_EQ(scope.allocations(), 0u);
    EXPECT_EQ(scope.frees(), 0u);
}

TEST(AllocCounter, OtherThreadsAreNotCounted) {
    testsupport::AllocScope scope;
    std::size_t before = scope.allocations();
    std::thread t([] {
        std::vector<int> v(1000);
        (void)v;
    });
    t.join();
    // Creating the thread allocates on this thread; the worker's vector must not show.
    std::size_t inside = scope.allocations() - before;
    testsupport::AllocScope quiet;
    EXPECT_LT(inside, 8u);
    EXPECT_EQ(quiet.allocations(), 0u);
}

TEST(DeathTest, AnAbortInAChildProcessIsObserved) {
    // This style re-runs the test binary for the child instead of continuing from a bare fork,
    // which matters once threads have been started.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(std::abort(), "");
}

}  // namespace
