// The live preview of a site: the first build, a static server of the site
// folder on a port of its own, and a background thread that watches the
// source folder and the theme and rebuilds after every change. Used by
// `zbsite serve` and by the launcher window.
#pragma once

#include <cstddef>
#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "base/diagnostic.h"
#include "site/settings.h"

namespace zb {

// What a rebuild of a running preview came to.
struct rebuild_report {
    bool ok = false;
    std::string error;                // a failure's message
    std::size_t pages = 0;            // in the site, after a good one
    double seconds = 0;               // how long it took, the writes included
    std::vector<diagnostic> warnings; // of a good one, as the build prints them
};

struct preview_options {
    std::string source; // the source folder, as `zbsite build` takes it
    std::string site;   // the site folder
    std::string host = "127.0.0.1";
    int port = 0;      // 0: any free port
    int last_port = 0; // above `port`: the ports tried after it when it is taken
    // The command line's overrides of the site settings. The site is served
    // under the base URL's path (as it is read when the preview starts).
    settings_overrides overrides;
    // The first build's progress lines, as `zbsite build` prints them; none when null.
    std::ostream* build_console = nullptr;
    // Short lines about rebuilds and their errors ("zbsite: rebuilt in 4 ms").
    std::function<void(const std::string&)> log;
    // Each warning of the first build, in order, on the thread that calls
    // start(), after its log line; none when null.
    std::function<void(const diagnostic&)> first_build_warnings;
    // Each rebuild after the first build, on the watching thread, after its
    // log lines; none when null.
    std::function<void(const rebuild_report&)> rebuilt;
};

class preview_server {
  public:
    explicit preview_server(preview_options options);
    preview_server(const preview_server&) = delete;
    preview_server& operator=(const preview_server&) = delete;
    // Stops the server if it runs.
    ~preview_server();

    // Checks the two folders as a build does (a refusal throws zb::error and
    // nothing is created), takes the site's build lock (held by another
    // process: zb::error) and holds it until stop(), creates what is missing
    // from the starter files, builds the site, binds the port (a taken port
    // throws zb::error) and starts serving and watching on background threads. A first build that
    // fails on a document does not throw: the server starts and shows the
    // error in every page until a build succeeds.
    void start();
    // "http://HOST:PORT/", and the base path, once started.
    std::string url() const;
    int port() const;
    // Asks for a rebuild now, as a change of the source would (debounced).
    void request_rebuild();
    // Ends every event stream, stops serving and watching, waits for the
    // threads and releases the build lock. Safe to call more than once.
    void stop();

    // The number of builds that ended so far, good or failed (the first one
    // included); for tests and benchmarks.
    unsigned builds_done() const;

  private:
    struct state;
    std::unique_ptr<state> state_;
};

} // namespace zb
