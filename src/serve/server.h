// The preview's HTTP side: the site folder served as static files, with the
// live-reload script added to HTML responses as they are served (never to the
// files), and the event stream that tells open pages to reload or to show a
// build's errors.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

namespace httplib {
class Server;
}

namespace zb {

// The content type of a file by its name's extension; "application/octet-stream"
// for unknown ones.
std::string_view content_type_for(std::string_view path);

// `html` with the live-reload script tag added before its last "</body>" (or
// at its end), the tag carrying `generation`.
std::string with_live_script(std::string_view html, std::string_view generation);

// True when `host`, the Host header of a request, names the preview that
// listens on `bind`:`port`: 127.0.0.1, localhost, [::1] or `bind` itself (any
// letter case), with `port` or none. A server bound to every address
// (0.0.0.0 or ::) also answers at any IP address literal. A name that only
// resolves to this machine (DNS rebinding) is not ours, nor is an empty Host.
bool host_is_ours(std::string_view host, std::string_view bind, int port);

// What a Range header asks of a file of `size` bytes. Multiple ranges that
// overlap or touch are merged; several that remain, more than a handful of
// ranges, an unknown unit or a malformed header give the whole file.
struct byte_range_request {
    enum class kind { whole, part, unsatisfiable };
    kind what = kind::whole;
    std::uint64_t first = 0; // of `part`: the first byte and the length
    std::uint64_t length = 0;
};
byte_range_request requested_range(std::string_view header, std::uint64_t size);

// The events sent to open pages. Every page's script learns the current build
// generation on connecting ("hello") and after each build ("reload"), and
// reloads when it differs from the one it was served with; "overlay" carries
// a build's error and warnings as JSON, "clear" removes them.
class event_hub {
  public:
    // A new stream's first messages: the generation and the overlay state;
    // sets `seen` so that the stream's next messages are those after them.
    std::string greeting(std::uint64_t& seen) const;
    // Calls `changed` (or nothing, when empty) after each new message and
    // when the hub closes, with the hub's lock held: it must only wake
    // someone up.
    void on_change(std::function<void()> changed);
    // Announces a finished build: its generation, and the overlay JSON (empty:
    // nothing to show).
    void announce(std::string generation, std::string overlay_json);
    // The overlay changes without a new build (a failed one).
    void show(std::string overlay_json);
    // Waits up to `ms` for messages past `seen`; appends them to `out` and
    // moves `seen`. False once the hub is closed.
    bool wait(std::uint64_t& seen, std::string& out, int ms);
    // Ends every stream.
    void close();
    std::string generation() const;

  private:
    void push(std::string message);
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> messages_; // message n has sequence number n + 1
    std::string generation_ = "0";
    std::string overlay_;
    bool closed_ = false;
    std::function<void()> changed_hook_;
};

// Serves the folder `site_path` (its canonical form) over HTTP. Requests read
// files under a shared lock of `site_lock`, so that a writer holding it
// exclusively makes them wait for a complete site. With a `base_path` other
// than "/" ("/notes/"), the site is served under it as it will be published:
// the root redirects there, and other addresses outside it are not found.
class static_site_server {
  public:
    static_site_server(std::string site_path, std::shared_mutex& site_lock, event_hub& events,
                       std::string base_path = "/");
    ~static_site_server();

    // Binds `host`:`port` (0: any free port); with `last_port` above `port`,
    // tries the following ports up to it. Returns the bound port; an error
    // says that the port is taken.
    int bind(const std::string& host, int port, int last_port);
    // Serves until stop(); call on the serving thread after bind().
    void serve();
    // Returns once serve() accepts connections.
    void wait_until_serving();
    void stop();

  private:
    std::string site_path_;
    std::string base_path_;
    std::string host_; // as bound
    int port_ = 0;
    std::shared_mutex& site_lock_;
    event_hub& events_;
    class http_server;
    std::unique_ptr<http_server> server_;
};

} // namespace zb
