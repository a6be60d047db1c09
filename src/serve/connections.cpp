/*
 * Multiplexes HTTP connections: one front thread watches idle sockets and event streams with
 * epoll, while a pool of workers serves the requests. A socket enters through `add`, waits for a
 * complete head, and then either becomes a stream that stays on the front thread or goes as a job
 * to a worker, which closes it or hands it back through `returned`. The connection table, the
 * waiting order and the stream list belong to the front thread and need no lock. The mutex guards
 * what crosses threads: `incoming_`, `jobs_`, `stopping_` and `stream_count_`. Other threads queue
 * their work first and then call `wake`, which ends the front thread's sleep.
 */
#include "serve/connections.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <memory>

#include <fcntl.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include "base/error.h"
#include "serve/server.h"

namespace zb {

namespace {

using clock = std::chrono::steady_clock;

// A head longer than this is refused; the HTTP library takes no longer one.
constexpr std::size_t longest_head = 8192;

// It names no Content-Length because a stream has no known end; closing the connection is what
// ends the body.
constexpr std::string_view stream_head = "HTTP/1.1 200 OK\r\n"
                                         "Content-Type: text/event-stream\r\n"
                                         "Cache-Control: no-cache\r\n"
                                         "Connection: close\r\n\r\n";

// Calls `each(line, start)` for every field line of `head` (after the
// request line, before the empty line), without its line end.
template <typename Each> void for_each_field(std::string_view head, Each&& each)
{
    // `at` rests on the LF that ends the previous line, so starting at the first LF skips the
    // request line. A CR before the LF stays in `line`, and callers trim it or copy it along.
    std::size_t at = head.find('\n');
    while (at != std::string_view::npos && at + 1 < head.size()) {
        const std::size_t start = at + 1;
        const std::size_t end = head.find('\n', start);
        const std::string_view line =
            head.substr(start, (end == std::string_view::npos ? head.size() : end) - start);
        if (trimmed_blanks(line).empty()) break;
        each(line, start);
        at = end;
    }
}

// `read_head` calls recv without MSG_DONTWAIT until it reports EAGAIN; on a blocking socket that
// loop would stall the front thread and every connection with it.
void set_nonblocking(int fd)
{
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

// Lets the process hold as many connections as its hard limit allows: a
// thousand open pages need a thousand descriptors.
void raise_descriptor_limit()
{
    rlimit limit{};
    // Raising the soft limit up to the hard one needs no privilege. A failure is ignored, and the
    // process then keeps the limit it had.
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
}

} // namespace

// Folds only A to Z, whatever the locale: "HOST" equals "host", while bytes above 0x7F must match
// exactly.
bool same_ascii_letters(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// A CR is stripped only at the end, where `for_each_field` leaves it on lines that end in CR LF.
std::string_view trimmed_blanks(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

// Returns the length including the empty line, or 0 while that line has not arrived. For "GET /
// HTTP/1.1\r\n\r\n" the first LF is at 15, a CR follows at 16 and an LF at 17, so the result is
// 18.
std::size_t request_head_length(std::string_view bytes)
{
    // Lines end at CR LF, or at a bare LF as the HTTP library also accepts.
    for (std::size_t at = bytes.find('\n'); at != std::string_view::npos;
         at = bytes.find('\n', at + 1)) {
        std::size_t next = at + 1;
        if (next < bytes.size() && bytes[next] == '\r') ++next;
        if (next < bytes.size() && bytes[next] == '\n') return next + 1;
    }
    return 0;
}

// Gives the value of the first field of that name, while `count` tells how many there were.
// Callers need the count to tell a missing field from an empty one and to notice repeats.
std::string request_field(std::string_view head, std::string_view name, std::size_t& count)
{
    count = 0;
    std::string value;
    for_each_field(head, [&](std::string_view line, std::size_t) {
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos || !same_ascii_letters(line.substr(0, colon), name))
            return;
        if (count++ == 0) value = trimmed_blanks(line.substr(colon + 1));
    });
    return value;
}

// Owned by `by_fd_` at the index of its descriptor. Destroying it does not close the socket, which
// lets `dispatch` drop the record and pass the open descriptor on; `close_connection` does both.
struct connection_front::connection {
    int fd = -1;
    // False while a head is awaited and the connection counts in `waiting_`; once true it is
    // listed in `stream_fds_` instead, and it never turns back.
    bool stream = false;
    bool wants_out = false; // registered for writability
    std::string in;         // a head being read
    std::string out;        // a stream's bytes not sent yet
    clock::time_point deadline;
    std::uint64_t serial = 0; // tells a waiting entry from a later one on the same fd
    std::uint64_t seen = 0;   // a stream's messages taken from the hub
};

// The order matters: the eventfd must exist before the hub is given a callback that writes to it,
// and the threads start last because they use all of the members set up before.
connection_front::connection_front(event_hub& events, std::function<bool(request_job&)> serve,
                                   std::function<bool(std::string_view)> host_ok,
                                   connection_limits limits)
    : events_(events), serve_(std::move(serve)), host_ok_(std::move(host_ok)), limits_(limits)
{
    raise_descriptor_limit();
    epoll_ = ::epoll_create1(EPOLL_CLOEXEC);
    wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (epoll_ < 0 || wake_ < 0) fail_errno("epoll", "cannot start the preview server");
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.fd = wake_;
    ::epoll_ctl(epoll_, EPOLL_CTL_ADD, wake_, &ev);
    events_.on_change([this] { wake(); });
    front_ = std::thread([this] { run(); });
    for (std::size_t i = 0; i < std::max<std::size_t>(1, limits_.workers); ++i)
        workers_.emplace_back([this] { work(); });
}

connection_front::~connection_front()
{
    stop();
}

// A second call, such as the destructor's after an explicit stop, returns early. Otherwise the
// hub's callback is removed first, then both kinds of thread are woken and joined, and only then
// are the descriptors still queued closed, together with the epoll and wake descriptors that the
// threads were using.
void connection_front::stop()
{
    {
        std::lock_guard lock(mutex_);
        if (stopping_ && !front_.joinable()) return;
        stopping_ = true;
    }
    events_.on_change({});
    wake();
    jobs_ready_.notify_all();
    if (front_.joinable()) front_.join();
    for (std::thread& t : workers_)
        if (t.joinable()) t.join();
    workers_.clear();
    std::lock_guard lock(mutex_);
    for (auto& [fd, bytes] : incoming_) ::close(fd);
    incoming_.clear();
    for (request_job& job : jobs_) ::close(job.fd);
    jobs_.clear();
    if (epoll_ >= 0) ::close(epoll_);
    if (wake_ >= 0) ::close(wake_);
    epoll_ = wake_ = -1;
}

// Reads a copy of the stream count kept under the mutex, since `stream_fds_` itself may be
// changing on the front thread.
std::size_t connection_front::streams() const
{
    std::lock_guard lock(mutex_);
    return stream_count_;
}

void connection_front::add(int fd)
{
    returned(fd, {});
}

void connection_front::returned(int fd, std::string bytes)
{
    {
        std::lock_guard lock(mutex_);
        // Checked under the same lock that `stop` takes to set the flag: a descriptor is either
        // queued before that, and closed by the front thread or `stop`, or closed right here.
        if (stopping_) {
            ::close(fd);
            return;
        }
        incoming_.emplace_back(fd, std::move(bytes));
    }
    wake();
}

void connection_front::wake()
{
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(wake_, &one, sizeof one);
}

void connection_front::take_new()
{
    std::vector<std::pair<int, std::string>> taken;
    {
        std::lock_guard lock(mutex_);
        // Swapping the queue out keeps the lock short, so workers handing back connections do not
        // wait for the epoll calls below.
        taken.swap(incoming_);
    }
    for (auto& [fd, bytes] : taken) {
        set_nonblocking(fd);
        // The table is indexed by descriptor number and only grows. Growing moves the pointers,
        // not the connections, so references to them stay valid.
        if (static_cast<std::size_t>(fd) >= by_fd_.size()) by_fd_.resize(fd + 1);
        auto c = std::make_unique<connection>();
        c->fd = fd;
        c->in = std::move(bytes);
        c->serial = ++serial_;
        epoll_event ev{};
        ev.events = EPOLLIN | EPOLLRDHUP;
        ev.data.fd = fd;
        if (::epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &ev) != 0) {
            ::close(fd);
            continue;
        }
        by_fd_[fd] = std::move(c);
        wait_for_head(*by_fd_[fd]);
        // A request that came with the one before it is complete already.
        connection& added = *by_fd_[fd];
        // Bytes already held in memory raise no epoll event, so without this check a complete
        // pipelined request would sit until its deadline.
        if (const std::size_t length = request_head_length(added.in); length != 0)
            dispatch(added, length);
    }
}

// Entries in `waiting_order_` are not removed when a connection leaves the waiting state, so they
// are checked here instead. If descriptor 7 had serial 3 and was closed and reused with serial 4,
// the entry (7, 3) no longer matches and cannot hit the newcomer.
connection_front::connection*
connection_front::still_waiting(std::pair<int, std::uint64_t> entry) const
{
    connection* c = by_fd_[static_cast<std::size_t>(entry.first)].get();
    return c != nullptr && !c->stream && c->serial == entry.second ? c : nullptr;
}

// Every deadline is the present time plus the same `head_time`, so appending keeps
// `waiting_order_` sorted by deadline and `run` need only look at its front.
void connection_front::wait_for_head(connection& c)
{
    c.deadline = clock::now() + limits_.head_time;
    waiting_order_.emplace_back(c.fd, c.serial);
    ++waiting_;
    // Too many waiting: the one that waited longest goes, so that a flood
    // of idle connections cannot shut out a new one.
    while (waiting_ > limits_.waiting && !waiting_order_.empty()) {
        const auto oldest = waiting_order_.front();
        waiting_order_.pop_front();
        if (still_waiting(oldest) != nullptr) close_connection(oldest.first);
    }
}

void connection_front::read_head(connection& c)
{
    char buffer[16384];
    bool ended = false; // the client sends no more (it may still read the reply)
    for (;;) {
        const ssize_t n = ::recv(c.fd, buffer, sizeof buffer, 0);
        if (n > 0) {
            c.in.append(buffer, static_cast<std::size_t>(n));
            // Bounds what one client can make the server hold. Bytes past the head may belong to a
            // following request, so the limit here is twice that of a head: 9000 bytes with a
            // 500-byte head are accepted, 9000 bytes without an empty line get the 431 below.
            if (c.in.size() > 2 * longest_head) break;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        if (n < 0) return close_connection(c.fd);
        ended = true;
        break;
    }
    const std::size_t length = request_head_length(c.in);
    if (length == 0) {
        // A client that closed its sending side after a complete head still gets its reply; only
        // an unfinished head makes the end final.
        if (ended) return close_connection(c.fd);
        if (c.in.size() > longest_head) refuse(c, "431 Request Header Fields Too Large");
        return;
    }
    if (length > longest_head) return refuse(c, "431 Request Header Fields Too Large");
    dispatch(c, length);
}

// Either refuses the request, turns the connection into a stream or queues a job. In each case `c`
// may be gone on return, so callers must not use it afterwards.
void connection_front::dispatch(connection& c, std::size_t head_length)
{
    const std::string_view head = std::string_view(c.in).substr(0, head_length);
    const std::string_view request_line = head.substr(0, head.find('\n'));
    const std::size_t space = request_line.find(' ');
    const std::string_view method = request_line.substr(0, space);
    std::string_view target =
        space == std::string_view::npos ? std::string_view() : request_line.substr(space + 1);
    // For "GET /a?b HTTP/1.1" the target becomes "/a?b" and the path "/a"; without a second space
    // or a '?' the whole rest is taken.
    target = target.substr(0, target.find(' '));
    const std::string_view path = target.substr(0, target.find('?'));

    // Only requests without a body are served: a worker never waits for one.
    std::size_t count = 0;
    const std::string length = request_field(head, "Content-Length", count);
    std::size_t encodings = 0;
    request_field(head, "Transfer-Encoding", encodings);
    if (encodings != 0 || count > 1 || (count == 1 && length != "0"))
        return refuse(c, "413 Content Too Large");

    if (method == "GET" && path == "/__zbsite/events") {
        const std::string host = request_field(head, "Host", count);
        if (count != 1 || !host_ok_(host)) return refuse(c, "421 Misdirected Request");
        if (stream_fds_.size() >= limits_.streams) return refuse(c, "503 Service Unavailable");
        return open_stream(c);
    }

    // The Range field is answered by the server itself (see request_job).
    request_job job;
    job.fd = c.fd;
    const std::string range = request_field(head, "Range", count);
    // A repeated Range leaves `job.range` unset, yet all Range lines are left out of the copied
    // head below.
    if (count == 1) job.range = range;
    job.bytes.reserve(c.in.size());
    job.bytes.append(head.substr(0, head.find('\n') + 1));
    for_each_field(head, [&](std::string_view line, std::size_t) {
        const std::size_t colon = line.find(':');
        if (colon != std::string_view::npos && same_ascii_letters(line.substr(0, colon), "Range"))
            return;
        job.bytes.append(line).append("\n");
    });
    // Appends the empty line and whatever follows the head. The search starts before the head's
    // final LF and so finds the one ending the last field: in a 27-byte head whose last field ends
    // at 24, copying resumes at 25.
    job.bytes.append(std::string_view(c.in).substr(head.rfind('\n', head.size() - 2) + 1));

    ::epoll_ctl(epoll_, EPOLL_CTL_DEL, c.fd, nullptr);
    --waiting_;
    // This frees `c.in`, which `head` and the other views point into, so the job must have its own
    // copies by now. The descriptor stays open and belongs to the job.
    by_fd_[c.fd].reset(); // its entry in waiting_order_ is now stale
    {
        std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(job));
    }
    jobs_ready_.notify_one();
}

void connection_front::open_stream(connection& c)
{
    c.stream = true;
    c.in.clear();
    --waiting_;
    c.out = stream_head;
    c.out += events_.greeting(c.seen);
    stream_fds_.push_back(c.fd);
    {
        std::lock_guard lock(mutex_);
        stream_count_ = stream_fds_.size();
    }
    // Must come last, since `flush` may close the connection and destroy `c`.
    flush(c);
}

// Sends what the socket takes now and keeps the rest for later. It may destroy `c`, so callers
// that go on must look the stream up again.
void connection_front::flush(connection& c)
{
    while (!c.out.empty()) {
        // MSG_NOSIGNAL turns a write to a closed peer into an error; otherwise SIGPIPE would by
        // default end the process.
        const ssize_t n = ::send(c.fd, c.out.data(), c.out.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            c.out.erase(0, static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        return close_connection(c.fd);
    }
    // A page that reads nothing is dropped before its backlog grows large.
    if (c.out.size() > limits_.stream_backlog) return close_connection(c.fd);
    const bool wants_out = !c.out.empty();
    // EPOLLOUT is asked for only while bytes are left over. Epoll is level-triggered here, so an
    // idle writable stream would otherwise wake the loop without pause.
    if (wants_out != c.wants_out) {
        epoll_event ev{};
        ev.events = EPOLLIN | EPOLLRDHUP | (wants_out ? EPOLLOUT : 0u);
        ev.data.fd = c.fd;
        ::epoll_ctl(epoll_, EPOLL_CTL_MOD, c.fd, &ev);
        c.wants_out = wants_out;
    }
}

void connection_front::refuse(connection& c, std::string_view status)
{
    // The length counts the newline after the status: "503 Service Unavailable" has 23 characters
    // and is sent as 24.
    const std::string reply = "HTTP/1.1 " + std::string(status) +
                              "\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: " +
                              std::to_string(status.size() + 1) + "\r\nConnection: close\r\n\r\n" +
                              std::string(status) + "\n";
    [[maybe_unused]] const ssize_t n =
        ::send(c.fd, reply.data(), reply.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    ::shutdown(c.fd, SHUT_WR);
    close_connection(c.fd);
}

// Taking the record out of the table first makes a second call for the same descriptor do nothing.
// The last stream moves into the freed slot, so loops over `stream_fds_` must look at the same
// index again.
void connection_front::close_connection(int fd)
{
    std::unique_ptr<connection> c = std::move(by_fd_[fd]);
    if (!c) return;
    ::epoll_ctl(epoll_, EPOLL_CTL_DEL, fd, nullptr);
    ::close(fd);
    if (c->stream) {
        const auto it = std::find(stream_fds_.begin(), stream_fds_.end(), fd);
        if (it != stream_fds_.end()) {
            *it = stream_fds_.back();
            stream_fds_.pop_back();
        }
        std::lock_guard lock(mutex_);
        stream_count_ = stream_fds_.size();
    } else {
        --waiting_;
    }
}

void connection_front::run()
{
    std::vector<epoll_event> ready(256);
    clock::time_point next_ping = clock::now() + limits_.stream_ping;
    for (;;) {
        // Sleep until the next head is due or the next ping.
        clock::time_point until = next_ping;
        while (!waiting_order_.empty()) {
            const connection* c = still_waiting(waiting_order_.front());
            if (c == nullptr) {
                waiting_order_.pop_front();
                continue;
            }
            until = std::min(until, c->deadline);
            break;
        }
        // The cast cuts off fractions, so with 0.4 ms left the wait would be 0 and the loop would
        // spin; the added millisecond prevents that. A time already past is raised to 0, as a
        // negative timeout would sleep without limit.
        const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(
            until - clock::now() + std::chrono::milliseconds(1));
        const int n = ::epoll_wait(epoll_, ready.data(), static_cast<int>(ready.size()),
                                   static_cast<int>(std::max<long long>(0, wait.count())));
        bool hub_changed = false;
        // An interrupted wait gives n = -1 and skips this loop. New connections enter `by_fd_`
        // only afterwards, in `take_new`, so an event in this batch cannot reach a newcomer that
        // reuses its number.
        for (int i = 0; i < n; ++i) {
            const int fd = ready[i].data.fd;
            const std::uint32_t what = ready[i].events;
            if (fd == wake_) {
                std::uint64_t count;
                // Reading resets the counter, so many wakes collapse into one round. It happens
                // before the queues are looked at, so anything added later wakes the loop again.
                [[maybe_unused]] const ssize_t r = ::read(wake_, &count, sizeof count);
                hub_changed = true;
                continue;
            }
            connection* c =
                static_cast<std::size_t>(fd) < by_fd_.size() ? by_fd_[fd].get() : nullptr;
            if (c == nullptr) continue;
            if (!c->stream) {
                read_head(*c);
                continue;
            }
            if (what & (EPOLLIN | EPOLLRDHUP | EPOLLHUP | EPOLLERR)) {
                // A page sends nothing on its stream: what comes is read and
                // dropped, and its end closes the stream.
                char sink[4096];
                ssize_t r;
                while ((r = ::recv(fd, sink, sizeof sink, MSG_DONTWAIT)) > 0) {
                }
                if (r == 0 ||
                    (r < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) ||
                    (what & (EPOLLHUP | EPOLLERR))) {
                    close_connection(fd);
                    continue;
                }
            }
            if (what & EPOLLOUT) flush(*c);
        }
        {
            std::lock_guard lock(mutex_);
            if (stopping_) break;
        }
        if (hub_changed) {
            take_new();
            // New messages for every stream; a closed hub ends them all.
            for (std::size_t i = 0; i < stream_fds_.size();) {
                const int fd = stream_fds_[i];
                connection& c = *by_fd_[fd];
                if (!events_.wait(c.seen, c.out, 0)) {
                    close_connection(fd);
                    continue;
                }
                flush(c);
                // With streams 5, 7, 9, closing 5 leaves 9, 7; the index then stays at 0 so that 9
                // is not skipped.
                if (i < stream_fds_.size() && stream_fds_[i] == fd) ++i;
            }
        }
        const clock::time_point now = clock::now();
        while (!waiting_order_.empty()) {
            const connection* c = still_waiting(waiting_order_.front());
            if (c == nullptr) {
                waiting_order_.pop_front();
                continue;
            }
            if (c->deadline > now) break;
            const int fd = c->fd;
            waiting_order_.pop_front();
            close_connection(fd); // too slow with its head
        }
        if (now >= next_ping) {
            for (std::size_t i = 0; i < stream_fds_.size();) {
                const int fd = stream_fds_[i];
                connection& c = *by_fd_[fd];
                // A line starting with a colon is a comment in the event stream format, which
                // pages ignore. It is added only when nothing is pending, as it could otherwise
                // cut into or replace a half-sent message.
                if (c.out.empty()) c.out = ": still here\n\n";
                flush(c);
                if (i < stream_fds_.size() && stream_fds_[i] == fd) ++i;
            }
            next_ping = now + limits_.stream_ping;
        }
    }
    // Closing happens on this thread, before `stop` finishes joining it, so the table is still
    // used by one thread only.
    for (std::size_t fd = 0; fd < by_fd_.size(); ++fd)
        if (by_fd_[fd]) close_connection(static_cast<int>(fd));
}

void connection_front::work()
{
    for (;;) {
        request_job job;
        {
            std::unique_lock lock(mutex_);
            // The predicate is tested before sleeping, so a job queued while all workers were busy
            // is not missed, and spurious wakeups do no harm.
            jobs_ready_.wait(lock, [&] { return stopping_ || !jobs_.empty(); });
            // Jobs still queued are left alone here; `stop` closes their descriptors after joining
            // the workers.
            if (stopping_) return;
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        // True keeps the connection: it goes back to the front thread with `job.bytes` as the
        // start of its next head. Otherwise the worker, which owns the descriptor, ends it.
        if (serve_(job))
            returned(job.fd, std::move(job.bytes));
        else {
            ::shutdown(job.fd, SHUT_WR);
            ::close(job.fd);
        }
    }
}

} // namespace zb
