/*
 * Runs the preview from the calling thread, which does nothing after the start but wait for a stop
 * signal. The signals are blocked first, then the command becomes preview_options, and the server
 * builds, serves and watches on its own threads until sigwait returns. Log lines from those
 * threads and the address line share one mutex, so they don't mix on standard error.
 */
#include "serve/serve.h"

#include <csignal>
#include <exception>
#include <iostream>
#include <mutex>

#include <spawn.h>
#include <sys/wait.h>

#include "base/messages.h"
#include "base/text.h"
#include "serve/preview.h"

extern char** environ;

namespace zb {

namespace {

bool is_loopback(const std::string& host)
{
    return host == "localhost" || host == "::1" || host.starts_with("127.");
}

// Starts the default browser on `url` without waiting for it.
void open_browser(const std::string& url)
{
    // No shell is involved, so the URL arrives as one argument whatever characters it holds.
    char* argv[] = {const_cast<char*>("xdg-open"), const_cast<char*>(url.c_str()), nullptr};
    pid_t pid = 0;
    if (::posix_spawnp(&pid, "xdg-open", nullptr, nullptr, argv, environ) != 0)
        std::cerr << "zbsite: warning: "
                  << filled(tr("cannot run xdg-open; open {1} yourself"), {printable_text(url)})
                  << '\n';
}

} // namespace

int run_serve(const serve_command& command)
{
    // The stop signals are taken by sigwait below, never by a handler: every
    // thread started from here on inherits the blocked set.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    sigaddset(&stop_signals, SIGHUP);
    sigset_t previous;
    pthread_sigmask(SIG_BLOCK, &stop_signals, &previous);

    // Declared before the server because the log callback holds a reference to it and may run
    // until the watching thread ends.
    std::mutex log_mutex;
    preview_options options;
    options.source = command.source;
    options.site = command.site;
    options.host = command.bind;
    options.port = command.port.value_or(8000);
    // Without a port, 8000 to 8099 are tried in turn; with port 9000, the 0 here leaves 9000 as
    // the only try.
    options.last_port = command.port ? 0 : 8099;
    options.build_console = &std::cout;
    options.overrides = command.overrides;
    options.log = [&log_mutex](const std::string& line) {
        std::lock_guard lock(log_mutex);
        std::cerr << line << std::endl;
    };

    int status = 0;
    {
        preview_server server(options);
        try {
            server.start();
        } catch (const std::exception& e) {
            std::cout.flush();
            std::cerr << "zbsite: error: " << printable_text(e.what()) << '\n';
            pthread_sigmask(SIG_SETMASK, &previous, nullptr);
            return 1;
        }
        {
            std::lock_guard lock(log_mutex);
            if (!is_loopback(command.bind))
                std::cerr << "zbsite: warning: "
                          << filled(tr("listening on {1}: other machines that reach this "
                                       "address can read the site"),
                                    {printable_text(command.bind)})
                          << '\n';
            std::cerr << "zbsite: serving " << printable_text(server.url()) << std::endl;
        }
        if (command.open) open_browser(server.url());
        int signal = 0;
        while (sigwait(&stop_signals, &signal) != 0) {
        }
        server.stop();
        // Reaps a browser launcher that has ended; WNOHANG keeps one still running from delaying
        // the exit.
        while (::waitpid(-1, nullptr, WNOHANG) > 0) {
        }
    }
    // A second Ctrl+C during the stop stays pending until here, so it cannot cut the shutdown
    // short.
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return status;
}

} // namespace zb
