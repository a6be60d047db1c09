#include "serve/preview.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <ostream>
#include <shared_mutex>
#include <sstream>
#include <thread>
#include <utility>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include "base/error.h"
#include "base/messages.h"
#include "base/paths.h"
#include "base/text.h"
#include "serve/server.h"
#include "serve/site_memory.h"
#include "serve/watcher.h"
#include "site/build.h"
#include "site/lock.h"

namespace zb {

namespace {

using steady = std::chrono::steady_clock;

// Saves less than this apart make one rebuild, this long after the last.
constexpr auto debounce = std::chrono::milliseconds(30);

// The overlay's JSON: {"error": "...", "warnings": ["..."], "failed": "..."}
// ("failed" heads the error in the reader's language); empty when there is
// nothing to show.
std::string overlay_json(const std::string* error, const std::vector<diagnostic>& warnings)
{
    if (!error && warnings.empty()) return {};
    std::string out = "{\"error\":";
    if (error)
        append_json_string(out, printable_text(*error));
    else
        out += "null";
    out += ",\"warnings\":[";
    for (std::size_t i = 0; i < warnings.size(); ++i) {
        if (i != 0) out += ",";
        // As `zbsite build` prints it, the hint on a line of its own.
        std::string text = diagnostic_text(warnings[i]);
        if (text.ends_with('\n')) text.pop_back();
        append_json_string(out, text);
    }
    out += "],\"failed\":";
    append_json_string(out, tr("Build failed"));
    out += "}";
    return out;
}

} // namespace

struct preview_server::state {
    preview_options options;
    std::shared_mutex site_lock;
    event_hub events;
    site_memory memory;
    std::unique_ptr<static_site_server> server;
    std::unique_ptr<folder_watcher> watcher;
    std::thread serving, watching;
    int wake = -1; // eventfd: a rebuild asked for, or stop
    std::atomic<bool> stopping{false};
    std::atomic<bool> rebuild_asked{false};
    std::atomic<unsigned> builds{0};
    zb::site_lock build_lock; // held while the server runs
    std::string instance;
    std::string base_path = "/";
    unsigned generation = 0;
    int port = 0;
    bool started = false;

    explicit state(preview_options o)
        : options(std::move(o)), memory(options.source, options.site, memory_options())
    {
    }

    // What the preview's builds say of themselves goes to the log.
    build_options memory_options()
    {
        build_options told;
        told.diagnostics = [this](const diagnostic& d) { log_diagnostic(d); };
        told.overrides = options.overrides;
        return told;
    }

    // Every line of the server's log passes here: its control characters
    // escaped, so a name cannot forge a line or reach the terminal.
    void log(const std::string& line) const
    {
        if (options.log) options.log(printable_text(line));
    }

    // A diagnostic to the log as `zbsite build` prints it, a line at a time.
    void log_diagnostic(const diagnostic& d) const
    {
        const std::string text = diagnostic_text(d);
        for (std::size_t at = 0; at < text.size();) {
            const std::size_t end = text.find('\n', at);
            if (options.log) options.log(text.substr(at, end - at));
            at = end == std::string::npos ? text.size() : end + 1;
        }
    }

    // A build that succeeded: its warnings to the log, then to every page
    // with the reload.
    void announce_good(const std::vector<diagnostic>& warnings)
    {
        for (const diagnostic& d : warnings) log_diagnostic(d);
        ++generation;
        events.announce(instance + "-" + std::to_string(generation),
                        overlay_json(nullptr, warnings));
        builds.fetch_add(1);
    }

    void announce_failure(const std::string& error)
    {
        events.show(overlay_json(&error, {}));
        builds.fetch_add(1);
    }

    // One rebuild after `changes`: in memory first, then the writes while
    // requests wait.
    void rebuild(const change_report& changes)
    {
        const auto began = steady::now();
        try {
            prepared_site site = memory.prepare(changes);
            // A new plan may reach folders not watched yet (a link that
            // leads elsewhere now, a theme folder put back).
            if (!site.partial) watcher->rewatch();
            const std::size_t converted = site.converted;
            const std::size_t pages = site.pages;
            write_counts counts;
            std::vector<diagnostic> warnings = site.warnings;
            {
                std::unique_lock lock(site_lock);
                counts = memory.write(std::move(site));
            }
            const auto ms =
                std::chrono::duration<double, std::milli>(steady::now() - began).count();
            std::ostringstream line;
            line.precision(1);
            line << std::fixed << "zbsite: rebuilt in " << ms << " ms (" << converted
                 << " converted, " << counts.written << " written, " << counts.deleted
                 << " deleted)";
            log(line.str());
            announce_good(warnings);
            if (options.rebuilt) options.rebuilt({true, {}, pages, ms / 1000, std::move(warnings)});
        } catch (const std::exception& e) {
            log(std::string("zbsite: error: ") + e.what());
            if (options.rebuilt) options.rebuilt({false, e.what(), 0, 0, {}});
            announce_failure(e.what());
            // What the failed build could not reach (a link's target not
            // there yet) is watched, so that its coming builds again.
            try {
                watcher->rewatch();
            } catch (const std::exception&) {
                // The next rebuild tries again.
            }
        }
    }

    void watch_loop()
    {
        bool pending = false;
        steady::time_point due{};
        change_report changes;
        while (!stopping.load()) {
            int timeout = -1;
            if (pending) {
                const auto left = std::chrono::ceil<std::chrono::milliseconds>(due - steady::now());
                timeout = static_cast<int>(std::max<long long>(0, left.count()));
            }
            pollfd fds[2] = {{wake, POLLIN, 0}, {watcher->fd(), POLLIN, 0}};
            const int n = ::poll(fds, 2, timeout);
            if (stopping.load()) break;
            if (n > 0) {
                if (fds[0].revents & POLLIN) {
                    std::uint64_t count = 0;
                    [[maybe_unused]] const auto got = ::read(wake, &count, sizeof count);
                }
                bool changed = false;
                if (rebuild_asked.exchange(false)) {
                    changed = true;
                    changes.everything = true;
                }
                if (fds[1].revents & POLLIN) {
                    try {
                        changed = watcher->take_changes(changes) || changed;
                    } catch (const std::exception& e) {
                        // A folder that could not be watched: read everything.
                        changed = true;
                        changes.everything = true;
                        log(std::string("zbsite: error: ") + e.what());
                    }
                }
                if (changed) {
                    pending = true;
                    due = steady::now() + debounce;
                }
                continue;
            }
            if (pending && steady::now() >= due) {
                pending = false;
                rebuild(changes);
                changes = change_report{};
            }
        }
    }
};

preview_server::preview_server(preview_options options)
    : state_(std::make_unique<state>(std::move(options)))
{
}

preview_server::~preview_server()
{
    stop();
}

void preview_server::start()
{
    state& s = *state_;
    if (s.started) return;
    const preview_options& o = s.options;
    std::ostringstream quiet;
    std::ostream& console = o.build_console ? *o.build_console : quiet;

    // One zbsite process at a time writes a site: a build or another preview
    // of it is refused while this one runs.
    site_lock lock = open_site(o.source, o.site, console, s.memory_options(), lock_holder::preview);
    const std::string theme = theme_path(o.site);

    s.instance = std::to_string(static_cast<unsigned long>(
                     steady::now().time_since_epoch().count() % 1000000007)) +
                 "." + std::to_string(::getpid());
    // The theme and the source folder are watched with what they hold, and
    // so is their coming and going (replaced from a backup, say).
    s.watcher = std::make_unique<folder_watcher>(std::vector<std::string>{o.source, theme},
                                                 std::vector<std::string>{theme, o.source});
    s.wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (s.wake < 0) fail_errno("eventfd", tr("cannot start the preview"));

    // The first build: what `zbsite build` does, but a document that fails
    // leaves the site folder as it was and the server shows the error.
    try {
        prepared_site site = s.memory.prepare();
        const std::string echo = std::move(site.link_echo);
        std::vector<diagnostic> warnings = site.warnings;
        s.memory.write(std::move(site), &console);
        console << echo << "end| Site " << printable_text(o.site) << " is completed. [main]\n";
        console.flush();
        s.announce_good(warnings);
        if (o.first_build_warnings)
            for (const diagnostic& d : warnings) o.first_build_warnings(d);
    } catch (const std::exception& e) {
        console.flush();
        s.log(std::string("zbsite: error: ") + e.what());
        s.announce_failure(e.what());
    }
    // The swap of the first build moved the theme and replaced the site
    // folder: what that says is no change of the author's, and the new site
    // folder is watched from now on. A file saved meanwhile is read again.
    change_report own;
    s.watcher->take_changes(own);
    s.watcher->rewatch();

    // The site is served where it will be published: under the base path.
    try {
        s.base_path = build_settings(o.source, o.overrides, {}).base.path;
    } catch (const error&) {
        // A broken settings file: its error is on every page already.
    }
    s.server = std::make_unique<static_site_server>(canonical_path(o.site), s.site_lock, s.events,
                                                    s.base_path);
    s.port = s.server->bind(o.host, o.port, o.last_port);
    s.serving = std::thread([&s] { s.server->serve(); });
    s.server->wait_until_serving();
    s.watching = std::thread([&s] { s.watch_loop(); });
    s.build_lock = std::move(lock);
    s.started = true;
    if (!own.paths.empty()) request_rebuild();
}

std::string preview_server::url() const
{
    const std::string& host = state_->options.host;
    const bool v6 = host.find(':') != std::string::npos;
    return "http://" + (v6 ? "[" + host + "]" : host) + ":" + std::to_string(state_->port) +
           state_->base_path;
}

int preview_server::port() const
{
    return state_->port;
}

void preview_server::request_rebuild()
{
    state& s = *state_;
    if (s.wake < 0) return;
    s.rebuild_asked.store(true);
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto put = ::write(s.wake, &one, sizeof one);
}

void preview_server::stop()
{
    state& s = *state_;
    if (s.wake >= 0) {
        s.stopping.store(true);
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto put = ::write(s.wake, &one, sizeof one);
    }
    if (s.watching.joinable()) s.watching.join();
    if (s.server) s.server->stop();
    if (s.serving.joinable()) s.serving.join();
    if (s.wake >= 0) ::close(s.wake);
    s.wake = -1;
    s.build_lock.release();
    s.started = false;
}

unsigned preview_server::builds_done() const
{
    return state_->builds.load();
}

} // namespace zb
