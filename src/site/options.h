// How a build runs and where it reports: one value that the command line,
// the window, the preview and the tests fill in, field by field.
#pragma once

#include <cstddef>
#include <functional>
#include <iosfwd>
#include <string_view>

#include "base/diagnostic.h"
#include "site/settings.h"

namespace zb {

// Receives each diagnostic of a build as it is found.
using diagnostic_sink = std::function<void(const diagnostic&)>;

struct build_options {
    // The progress lines and each page's link echo, as `zbsite build` prints
    // them; none when null.
    std::ostream* console = nullptr;
    // Every diagnostic, in order: the walk's (name collisions among them,
    // before anything is touched), each page's with those of its links and
    // media as it goes into place, and what the build says about itself (a
    // site rebuilt in place). Without it, links and media are not checked and
    // name collisions are listed in the error's message.
    diagnostic_sink diagnostics;
    // Pages made on this many threads at once; 0: one per core. The site, the
    // console and the diagnostics are the same on any number.
    unsigned jobs = 0;
    // Called as each page goes into place: the pages in place so far, and all
    // the pages of the plan.
    std::function<void(std::size_t done, std::size_t total)> progress;
    // Called at the named points of a build ("starter-copied", "written",
    // "kept-moved", "swapped"): tests fail or kill a build there.
    std::function<void(std::string_view point)> fault_point;
    // The command line's overrides of the source folder's settings file.
    settings_overrides overrides;

    // Options with `console` (and `jobs`) set, the others left as they are.
    static build_options with_console(std::ostream& console, unsigned jobs = 0)
    {
        build_options options;
        options.console = &console;
        options.jobs = jobs;
        return options;
    }

    // Calls fault_point, if set, with `point`.
    void at(std::string_view point) const
    {
        if (fault_point) fault_point(point);
    }
    // Gives `d` to the diagnostics, if set.
    void report(const diagnostic& d) const
    {
        if (diagnostics) diagnostics(d);
    }
};

} // namespace zb
