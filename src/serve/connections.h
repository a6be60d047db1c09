// The connections of the preview server. One thread holds every connection
// while it waits: for the head of its next request (however slowly a client
// sends it), or as an open event stream. Only a request whose head is
// complete goes to one of a few workers, which answer it at once; so neither
// slow clients nor a thousand open pages take the threads that serve pages.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace zb {

class event_hub;

// A request whose head has come in whole, for a worker.
struct request_job {
    int fd = -1;
    std::string bytes; // the head, its Range field taken out, and what came after it
    std::string range; // the value of the Range field; empty when it had none (or several)
};

// How much the connections may hold.
struct connection_limits {
    std::size_t waiting = 1024; // connections waiting for a head; the oldest goes first
    std::size_t streams = 8192; // open event streams; more are refused
    std::size_t workers = 32;
    std::chrono::milliseconds head_time{10000};   // for a whole head, from when waiting began
    std::chrono::milliseconds stream_ping{15000}; // a comment on quiet streams this often
    std::size_t stream_backlog = 1 << 20;         // unsent bytes of a stream that is not read
};

// HTTP's own text: names compared in any ASCII letter case, and values
// trimmed of the blanks (spaces, tabs, a CR) around them.
bool same_ascii_letters(std::string_view a, std::string_view b);
std::string_view trimmed_blanks(std::string_view s);

// The request head at the start of `bytes`: its length up to and including
// the empty line that ends it, or 0 when it is not complete yet.
std::size_t request_head_length(std::string_view bytes);

// The value of the header field `name` (any letter case) in the request
// head `head`, blanks around it trimmed; empty when the field is missing.
// `count` is set to how many times it appears.
std::string request_field(std::string_view head, std::string_view name, std::size_t& count);

class connection_front {
  public:
    // `serve` runs on a worker: it answers the request at the start of
    // job.bytes on job.fd and returns true when the connection stays open,
    // having left in job.bytes what came after the request. `host_ok` says
    // whether an event stream's Host is this server's. Starts the threads.
    connection_front(event_hub& events, std::function<bool(request_job&)> serve,
                     std::function<bool(std::string_view host)> host_ok,
                     connection_limits limits = {});
    connection_front(const connection_front&) = delete;
    connection_front& operator=(const connection_front&) = delete;
    // Stops, closing every connection.
    ~connection_front();

    // A new connection (from any thread); the front owns and closes it.
    void add(int fd);
    // Closes every connection and ends the threads; safe to call twice.
    void stop();

    // The event streams open now; for tests.
    std::size_t streams() const;

  private:
    struct connection;
    void run();
    void work();
    void returned(int fd, std::string bytes);
    void wake();
    void take_new();
    void read_head(connection& c);
    void dispatch(connection& c, std::size_t head_length);
    void open_stream(connection& c);
    void flush(connection& c);
    void close_connection(int fd);
    void refuse(connection& c, std::string_view status);
    void wait_for_head(connection& c);
    connection* still_waiting(std::pair<int, std::uint64_t> entry) const;

    event_hub& events_;
    std::function<bool(request_job&)> serve_;
    std::function<bool(std::string_view)> host_ok_;
    connection_limits limits_;
    int epoll_ = -1;
    int wake_ = -1;

    mutable std::mutex mutex_; // guards what other threads hand in, and the job queue
    std::vector<std::pair<int, std::string>> incoming_;
    std::deque<request_job> jobs_;
    std::condition_variable jobs_ready_;
    bool stopping_ = false;
    std::size_t stream_count_ = 0; // read by streams()

    // Owned by the front thread.
    std::vector<std::unique_ptr<connection>> by_fd_;
    // Connections waiting for a head, oldest first, as (fd, serial); an entry
    // whose connection has moved on is stale and skipped.
    std::deque<std::pair<int, std::uint64_t>> waiting_order_;
    std::uint64_t serial_ = 0;
    std::size_t waiting_ = 0;
    std::vector<int> stream_fds_;

    std::thread front_;
    std::vector<std::thread> workers_;
};

} // namespace zb
