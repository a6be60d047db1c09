// The number of threads a build takes by default: never more than the cores
// that are free for it, and one where the pages are too few to share.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include <sched.h>

#include "site/threads.h"

namespace zb {
namespace {

struct threads_case {
    const char* what;
    cpu_availability cpus; // usable, online, others runnable now
    std::size_t pages;
    unsigned threads;
};

const threads_case threads_cases[] = {
    {"two idle cores, a thousand pages", {2, 2, 0.0}, 1000, 2},
    {"two idle cores, a hundred pages: too few to share", {2, 2, 0.0}, 100, 1},
    {"just enough pages for two threads", {2, 2, 0.0}, 2 * pages_per_thread, 2},
    {"one page short of two threads' worth", {2, 2, 0.0}, 2 * pages_per_thread - 1, 1},
    {"no pages at all", {8, 8, 0.0}, 0, 1},
    {"one core", {1, 1, 0.0}, 100000, 1},
    {"two cores, another program running", {2, 2, 1.0}, 1000, 1},
    {"two cores, a task runnable half the time rounds to the free core", {2, 2, 0.5}, 1000, 2},
    {"two cores, busier than that", {2, 2, 0.75}, 1000, 1},
    {"two cores, a heavily loaded machine", {2, 2, 11.0}, 1000, 1},
    {"eight idle cores: the pages decide", {8, 8, 0.0}, 1000, 5},
    {"eight idle cores, many pages", {8, 8, 0.0}, 100000, 8},
    {"eight cores, three of them busy", {8, 8, 3.0}, 100000, 5},
    {"half a core's load rounds to the nearer whole core", {8, 8, 2.5}, 100000, 6},
    {"more runnable tasks than cores", {8, 8, 30.0}, 100000, 1},
    {"four cores of sixty-four, the others spread over all", {4, 64, 32.0}, 100000, 2},
    {"four cores of sixty-four, an idle machine", {4, 64, 0.0}, 100000, 4},
};

TEST(page_threads, follow_the_free_cores_and_the_pages)
{
    for (const threads_case& c : threads_cases)
        EXPECT_EQ(page_threads(c.cpus, c.pages), c.threads) << c.what;
}

// The others' runnable tasks from samples of the count, the caller among
// them: a task seen in one sample only is a moment's work, not a busy core.
TEST(page_threads, counts_the_tasks_runnable_in_most_samples)
{
    const struct {
        const char* what;
        std::vector<unsigned> samples;
        double others;
    } cases[] = {
        {"only the caller", {1, 1, 1, 1, 1, 1, 1}, 0},
        {"a moment's task in one sample", {1, 4, 1, 1, 1, 1, 1}, 0},
        {"another program all along", {2, 2, 3, 2, 2, 1, 2}, 1},
        {"a heavy load", {13, 12, 14, 12, 12, 15, 11}, 11},
        {"an even number: between the middle two", {1, 2, 2, 1}, 0.5},
        {"one sample", {3}, 2},
        {"no sample: nothing known, all free", {}, 0},
        {"a count without the caller", {0, 0, 0}, 0},
    };
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(others_runnable(c.samples), c.others) << c.what;
}

TEST(page_threads, reads_a_cpu_quota)
{
    const struct {
        const char* text;
        double cores;
    } cases[] = {
        {"max 100000\n", 0},
        {"150000 100000\n", 1.5},
        {"200000 100000", 2},
        {"50000 100000\n", 0.5},
        {"", 0},
        {"100000", 0},
        {"100000 0\n", 0},
        {"garbage\n", 0},
    };
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(cpu_quota_cores(c.text), c.cores) << c.text;
}

TEST(page_threads, a_thread_bound_to_one_core_gets_one_thread)
{
    // The affinity mask is what this process may use, whatever the machine
    // has: a thread bound to one core builds on one thread.
    cpu_availability seen;
    std::thread bound([&] {
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(static_cast<int>(sched_getcpu()), &one);
        ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
        seen = cpu_availability_now();
    });
    bound.join();
    EXPECT_EQ(seen.usable, 1u);
    EXPECT_GE(seen.online, 1u);
    EXPECT_GE(seen.others, 0.0);
    EXPECT_EQ(page_threads(seen, 100000), 1u);

    const cpu_availability here = cpu_availability_now();
    EXPECT_GE(here.usable, 1u);
    EXPECT_LE(here.usable, here.online);
}

} // namespace
} // namespace zb
