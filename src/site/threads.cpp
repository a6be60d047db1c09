#include "site/threads.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sched.h>
#include <time.h>
#include <unistd.h>

namespace zb {

namespace {

// The start of a small file of the kernel's (a few hundred bytes are all we
// look at); empty when it cannot be read.
std::string small_file(const char* path)
{
    std::string text;
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return text;
    char buffer[512];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    ::close(fd);
    if (n > 0) text.assign(buffer, static_cast<std::size_t>(n));
    return text;
}

// The number at the start of `text` (after spaces), advancing past it.
template <typename T> bool take_number(std::string_view& text, T& value)
{
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc()) return false;
    text.remove_prefix(static_cast<std::size_t>(end - text.data()));
    return true;
}

// The CPU quota of this process's control group in cores, 0 for none. Only
// the unified hierarchy ("0::/PATH" in /proc/self/cgroup) is read.
double own_cgroup_quota()
{
    const std::string cgroup = small_file("/proc/self/cgroup");
    const std::size_t at = cgroup.find("0::/");
    if (at == std::string::npos) return 0;
    const std::size_t end = cgroup.find('\n', at);
    const std::string path = "/sys/fs/cgroup" + cgroup.substr(at + 3, end - at - 3) + "/cpu.max";
    return cpu_quota_cores(small_file(path.c_str()));
}

} // namespace

double cpu_quota_cores(std::string_view cpu_max)
{
    double quota = 0, period = 0;
    if (!take_number(cpu_max, quota) || !take_number(cpu_max, period) || period <= 0 || quota <= 0)
        return 0;
    return quota / period;
}

double others_runnable(std::span<const unsigned> samples)
{
    if (samples.empty()) return 0;
    std::vector<unsigned> sorted(samples.begin(), samples.end());
    std::sort(sorted.begin(), sorted.end());
    const std::size_t half = sorted.size() / 2;
    const double middle = sorted.size() % 2 != 0
                              ? sorted[half]
                              : (static_cast<double>(sorted[half - 1]) + sorted[half]) / 2;
    return std::max(middle - 1.0, 0.0);
}

cpu_availability cpu_availability_now()
{
    cpu_availability cpus;
    const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
    cpus.online = online > 0 ? static_cast<unsigned>(online) : 1;
    cpu_set_t mask;
    CPU_ZERO(&mask);
    cpus.usable = ::sched_getaffinity(0, sizeof mask, &mask) == 0
                      ? static_cast<unsigned>(CPU_COUNT(&mask))
                      : cpus.online;
    const double quota = own_cgroup_quota();
    if (quota > 0) cpus.usable = std::min(cpus.usable, static_cast<unsigned>(quota));
    cpus.usable = std::max(cpus.usable, 1u);
    cpus.online = std::max(cpus.online, cpus.usable);
    // "LOAD1 LOAD5 LOAD15 RUNNABLE/TASKS LAST_PID": the runnable count now,
    // a few times, so that a task that runs for a moment (a kernel thread
    // writing back the files of a moment ago) does not count as a busy core.
    constexpr int samples = 7;
    std::array<unsigned, samples> seen{};
    std::size_t taken = 0;
    for (int i = 0; i < samples; ++i) {
        if (i > 0) {
            const timespec pause{0, 150'000};
            ::nanosleep(&pause, nullptr);
        }
        const std::string loadavg_file = small_file("/proc/loadavg");
        const std::string_view loadavg = loadavg_file;
        const std::size_t slash = loadavg.find('/');
        const std::size_t space = loadavg.rfind(' ', slash);
        if (slash == std::string_view::npos || space == std::string_view::npos) break;
        std::string_view runnable = loadavg.substr(space, slash - space);
        unsigned now = 0;
        if (!take_number(runnable, now)) break;
        seen[taken++] = now;
    }
    cpus.others = others_runnable(std::span<const unsigned>(seen.data(), taken));
    return cpus;
}

unsigned page_threads(const cpu_availability& cpus, std::size_t pages)
{
    const unsigned usable = std::max(cpus.usable, 1u);
    // The others' tasks on our share of the cores.
    const double ours = std::max(cpus.others, 0.0) * usable / std::max(cpus.online, usable);
    const double free = std::floor(static_cast<double>(usable) - ours + 0.5);
    const std::size_t by_pages = pages / pages_per_thread;
    const double threads =
        std::min({free, static_cast<double>(usable), static_cast<double>(by_pages)});
    return threads < 1 ? 1 : static_cast<unsigned>(threads);
}

unsigned page_threads(std::size_t pages)
{
    if (pages < 2 * pages_per_thread) return 1;
    return page_threads(cpu_availability_now(), pages);
}

} // namespace zb
