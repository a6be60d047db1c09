// How many threads make a build's pages when the command line does not say:
// the cores this process may use and that others leave free, no more than
// the pages can keep busy.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

namespace zb {

// What the machine offers this process's threads at one moment.
struct cpu_availability {
    // Cores this process may run on: its affinity mask, cut to a CPU quota of
    // its control group (whole cores, at least one).
    unsigned usable = 1;
    // Cores the system has online; the others' tasks are spread over them all.
    unsigned online = 1;
    // Tasks of others (other programs, the kernel's own threads) that are
    // runnable right now, system-wide: running or waiting for a core.
    double others = 0;
};

// Runnable samples in a row, each the count of runnable tasks on the system
// as the kernel gives it (the caller's own thread included), as the others'
// tasks runnable now: the middle of the samples (the mean of the two middle
// ones for an even number), less one for the caller; 0 for none.
double others_runnable(std::span<const unsigned> samples);

// The machine as it is now: sched_getaffinity, the control group's cpu.max,
// and the runnable tasks of /proc/loadavg sampled a few times over about a
// millisecond (see others_runnable). The load average is not read: it is
// the mean of the last minute, and counts work that has ended, this
// program's own of a moment ago too. What cannot be read counts as free:
// the affinity mask alone decides then.
cpu_availability cpu_availability_now();

// The cores of a CPU quota as the control group file cpu.max gives it
// ("QUOTA PERIOD" in microseconds, or "max PERIOD" for none): QUOTA / PERIOD,
// or 0 when there is no quota or the text is not of that form.
double cpu_quota_cores(std::string_view cpu_max);

// Pages a thread must have before another thread pays for itself: below this
// many per thread, starting threads and handing pages between them costs
// more than converting on one thread saves.
inline constexpr std::size_t pages_per_thread = 200;

// The threads that make `pages` pages when the command line does not say, the
// thread that writes them into the site included: the usable cores that the
// others' runnable tasks leave free (those tasks spread evenly over the
// online cores), rounded to the nearest whole core, and no more than one per
// pages_per_thread pages; at least one.
unsigned page_threads(const cpu_availability& cpus, std::size_t pages);

// page_threads for the machine as it is now; where the pages are too few for
// a second thread, one without looking.
unsigned page_threads(std::size_t pages);

} // namespace zb
