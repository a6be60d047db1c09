#include "serve/server.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <thread>
#include <utility>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <httplib.h>

#include "ZimbrelHTML_converter/escape.h"
#include "base/error.h"
#include "base/messages.h"
#include "base/paths.h"
#include "serve/connections.h"
#include "serve/live_script.h"

namespace zb {

std::string_view content_type_for(std::string_view path)
{
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 19> types{{
        {".html", "text/html; charset=utf-8"},
        {".htm", "text/html; charset=utf-8"},
        {".css", "text/css; charset=utf-8"},
        {".js", "text/javascript; charset=utf-8"},
        {".svg", "image/svg+xml"},
        {".png", "image/png"},
        {".jpg", "image/jpeg"},
        {".jpeg", "image/jpeg"},
        {".gif", "image/gif"},
        {".webp", "image/webp"},
        {".ico", "image/x-icon"},
        {".mp4", "video/mp4"},
        {".webm", "video/webm"},
        {".mp3", "audio/mpeg"},
        {".ogg", "audio/ogg"},
        {".pdf", "application/pdf"},
        {".woff2", "font/woff2"},
        {".json", "application/json"},
        {".txt", "text/plain; charset=utf-8"},
    }};
    const std::string_view name = last_component(path);
    const auto dot = name.rfind('.');
    if (dot != std::string_view::npos) {
        std::string ext(name.substr(dot));
        for (char& c : ext)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        for (const auto& [extension, type] : types)
            if (ext == extension) return type;
    }
    return "application/octet-stream";
}

std::string with_live_script(std::string_view html, std::string_view generation)
{
    const std::string tag = "<script src=\"/__zbsite/live.js\" data-generation=\"" +
                            std::string(generation) + "\"></script>";
    // The last "</body>", in any letter case.
    std::size_t at = std::string_view::npos;
    for (std::size_t i = html.size(); i >= 7; --i) {
        const std::string_view candidate = html.substr(i - 7, 7);
        bool match = true;
        for (std::size_t k = 0; k < 7 && match; ++k) {
            char c = candidate[k];
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
            match = c == "</body>"[k];
        }
        if (match) {
            at = i - 7;
            break;
        }
    }
    if (at == std::string_view::npos) at = html.size();
    std::string out;
    out.reserve(html.size() + tag.size());
    out.append(html.substr(0, at)).append(tag).append(html.substr(at));
    return out;
}

// ---- requests ----

namespace {

bool all_digits(std::string_view s)
{
    return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos;
}

bool is_ip_literal(const std::string& name)
{
    unsigned char address[16];
    if (name.size() > 2 && name.front() == '[' && name.back() == ']')
        return ::inet_pton(AF_INET6, name.substr(1, name.size() - 2).c_str(), address) == 1;
    return ::inet_pton(AF_INET, name.c_str(), address) == 1;
}

// The decimal number `s` (digits only), or the largest value when it has
// more digits than fit: a byte position past any file.
std::uint64_t saturated_number(std::string_view s)
{
    std::uint64_t n = 0;
    for (char c : s) {
        const auto digit = static_cast<std::uint64_t>(c - '0');
        if (n > (UINT64_MAX - digit) / 10) return UINT64_MAX;
        n = n * 10 + digit;
    }
    return n;
}

} // namespace

bool host_is_ours(std::string_view host, std::string_view bind, int port)
{
    // The name, and the port after it ("[::1]:8000", "localhost:8000").
    std::string_view name = host, port_text;
    if (host.starts_with('[')) {
        const std::size_t close = host.find(']');
        if (close == std::string_view::npos) return false;
        name = host.substr(0, close + 1);
        std::string_view rest = host.substr(close + 1);
        if (!rest.empty()) {
            if (!rest.starts_with(':')) return false;
            port_text = rest.substr(1);
            if (port_text.empty()) return false;
        }
    } else if (const std::size_t colon = host.rfind(':'); colon != std::string_view::npos) {
        name = host.substr(0, colon);
        port_text = host.substr(colon + 1);
        if (port_text.empty()) return false;
    }
    // No port: the name is what tells a page of another site (whose own
    // port a browser would name), so the default port is taken as ours.
    if (!port_text.empty() &&
        (!all_digits(port_text) || saturated_number(port_text) != static_cast<std::uint64_t>(port)))
        return false;
    if (name.empty()) return false;
    const std::string bound = bind.find(':') != std::string_view::npos
                                  ? "[" + std::string(bind) + "]"
                                  : std::string(bind);
    for (std::string_view ours : {std::string_view("127.0.0.1"), std::string_view("localhost"),
                                  std::string_view("[::1]"), std::string_view(bound)})
        if (same_ascii_letters(name, ours)) return true;
    return (bind == "0.0.0.0" || bind == "::") && is_ip_literal(std::string(name));
}

byte_range_request requested_range(std::string_view header, std::uint64_t size)
{
    // More ranges than a player asks for at once are not worth the work.
    constexpr std::size_t most_ranges = 16;
    const byte_range_request whole;
    header = trimmed_blanks(header);
    if (header.size() < 6 || !same_ascii_letters(header.substr(0, 6), "bytes=")) return whole;
    std::string_view list = header.substr(6);
    std::vector<std::pair<std::uint64_t, std::uint64_t>> wanted; // first, last, inclusive
    std::size_t ranges = 0;
    while (true) {
        const std::size_t comma = list.find(',');
        const std::string_view one_range = trimmed_blanks(list.substr(0, comma));
        if (!one_range.empty()) {
            if (++ranges > most_ranges) return whole;
            const std::size_t dash = one_range.find('-');
            if (dash == std::string_view::npos) return whole;
            const std::string_view first_text = one_range.substr(0, dash);
            const std::string_view last_text = one_range.substr(dash + 1);
            if (first_text.empty()) {
                // The last N bytes.
                if (!all_digits(last_text)) return whole;
                const std::uint64_t n = saturated_number(last_text);
                if (n > 0 && size > 0) wanted.emplace_back(size - std::min(n, size), size - 1);
            } else {
                if (!all_digits(first_text) || (!last_text.empty() && !all_digits(last_text)))
                    return whole;
                const std::uint64_t first = saturated_number(first_text);
                const std::uint64_t last =
                    last_text.empty() ? UINT64_MAX : saturated_number(last_text);
                if (last < first) return whole;
                if (first < size) wanted.emplace_back(first, std::min(last, size - 1));
            }
        }
        if (comma == std::string_view::npos) break;
        list.remove_prefix(comma + 1);
    }
    if (ranges == 0) return whole;
    if (wanted.empty()) return {byte_range_request::kind::unsatisfiable, 0, 0};
    // Ranges that overlap or touch are one.
    std::sort(wanted.begin(), wanted.end());
    std::size_t kept = 0;
    for (std::size_t i = 1; i < wanted.size(); ++i) {
        if (wanted[i].first <= wanted[kept].second + 1)
            wanted[kept].second = std::max(wanted[kept].second, wanted[i].second);
        else
            wanted[++kept] = wanted[i];
    }
    if (kept > 0) return whole;
    return {byte_range_request::kind::part, wanted[0].first,
            wanted[0].second - wanted[0].first + 1};
}

// ---- event_hub ----

namespace {

std::string sse(std::string_view event, std::string_view data)
{
    return "event: " + std::string(event) + "\ndata: " + std::string(data) + "\n\n";
}

} // namespace

std::string event_hub::greeting(std::uint64_t& seen) const
{
    std::lock_guard lock(mutex_);
    seen = messages_.size();
    return "retry: 500\n\n" + sse("hello", generation_) +
           (overlay_.empty() ? sse("clear", "{}") : sse("overlay", overlay_));
}

void event_hub::on_change(std::function<void()> changed)
{
    std::lock_guard lock(mutex_);
    changed_hook_ = std::move(changed);
}

void event_hub::push(std::string message)
{
    messages_.push_back(std::move(message));
    changed_.notify_all();
    if (changed_hook_) changed_hook_();
}

void event_hub::announce(std::string generation, std::string overlay_json)
{
    std::lock_guard lock(mutex_);
    generation_ = std::move(generation);
    overlay_ = std::move(overlay_json);
    push((overlay_.empty() ? sse("clear", "{}") : sse("overlay", overlay_)) +
         sse("reload", generation_));
}

void event_hub::show(std::string overlay_json)
{
    std::lock_guard lock(mutex_);
    overlay_ = std::move(overlay_json);
    push(overlay_.empty() ? sse("clear", "{}") : sse("overlay", overlay_));
}

bool event_hub::wait(std::uint64_t& seen, std::string& out, int ms)
{
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, std::chrono::milliseconds(ms),
                      [&] { return closed_ || messages_.size() > seen; });
    if (closed_) return false;
    for (; seen < messages_.size(); ++seen) out += messages_[seen];
    return true;
}

void event_hub::close()
{
    std::lock_guard lock(mutex_);
    closed_ = true;
    changed_.notify_all();
    if (changed_hook_) changed_hook_();
}

std::string event_hub::generation() const
{
    std::lock_guard lock(mutex_);
    return generation_;
}

// ---- static_site_server ----

namespace {

// The page of an address the site has none at: plain, small, in the
// reader's language, and HTML so that the overlay shows on it too.
std::string not_found_page()
{
    std::string page = "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>";
    append_escaped(page, tr("Not found"));
    page += "</title></head><body><h1>";
    append_escaped(page, tr("Not found"));
    page += "</h1><p>";
    append_escaped(page, tr("The site has no page at this address."));
    page += "</p></body></html>\n";
    return page;
}

std::string http_date(std::time_t t)
{
    std::tm tm{};
    ::gmtime_r(&t, &tm);
    char buf[64];
    std::strftime(buf, sizeof buf, "%a, %d %b %Y %H:%M:%S GMT", &tm);
    return buf;
}

void refuse(httplib::Response& res, int status, std::string_view text)
{
    res.status = status;
    res.set_content(std::string(text) + "\n", "text/plain; charset=utf-8");
}

// A path of the request, decoded, split at "/": refused when a part is ".."
// or holds a NUL byte.
bool safe_request_path(std::string_view path)
{
    if (path.empty() || path[0] != '/') return false;
    if (path.find('\0') != std::string_view::npos) return false;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        if (path.substr(start, end - start) == "..") return false;
        start = end + 1;
    }
    return true;
}

// True when a part of `path` begins with a dot: a hidden entry (a version
// control folder with its remote's address, the theme's template folder, the
// build lock, a build's temporary files), which the preview never serves.
bool names_hidden_entry(std::string_view path)
{
    return path.starts_with('.') || path.find("/.") != std::string_view::npos;
}

struct open_file {
    int fd = -1;
    ~open_file()
    {
        if (fd >= 0) ::close(fd);
    }
};

} // namespace

// The HTTP library's server with its connections handed to the front: the
// library accepts them and, for each request whose head has come in whole,
// reads that head from memory and writes the reply.
class static_site_server::http_server : public httplib::Server {
  public:
    http_server()
    {
        // Each accepted connection goes to the front at once, on the
        // listening thread.
        new_task_queue = [] { return new inline_queue; };
    }

    // Answers the request at the start of `job.bytes` on `job.fd` (see
    // connection_front). True when the connection stays open.
    bool answer(request_job& job)
    {
        request_stream stream(job.fd, job.bytes, read_timeout_sec_, write_timeout_sec_);
        range_field = &job.range;
        bool closed = false;
        const bool answered = process_request(stream, false, closed, nullptr);
        range_field = nullptr;
        job.bytes = stream.rest();
        return answered && !closed;
    }

    // The library listens with a short queue of unaccepted connections, in
    // which a burst of them (a page's many files, a thousand tabs) would
    // wait for resends: the queue is made as long as the system allows.
    void lengthen_listen_queue() { ::listen(svr_sock_, SOMAXCONN); }

    std::unique_ptr<connection_front> front;

    // The Range field of the request being answered on this thread.
    static thread_local const std::string* range_field;

  private:
    class inline_queue : public httplib::TaskQueue {
      public:
        void enqueue(std::function<void()> fn) override { fn(); }
        void shutdown() override {}
    };

    // A connection as the library reads and writes it: first the bytes that
    // the front read, then the socket, waiting at most the timeouts.
    class request_stream : public httplib::Stream {
      public:
        request_stream(int fd, const std::string& bytes, time_t read_seconds, time_t write_seconds)
            : fd_(fd), bytes_(bytes), read_ms_(static_cast<int>(read_seconds * 1000)),
              write_ms_(static_cast<int>(write_seconds * 1000))
        {
        }
        bool is_readable() const override { return at_ < bytes_.size() || ready(POLLIN, read_ms_); }
        bool is_writable() const override { return ready(POLLOUT, write_ms_); }
        ssize_t read(char* ptr, size_t size) override
        {
            if (at_ < bytes_.size()) {
                const std::size_t n = std::min(size, bytes_.size() - at_);
                std::memcpy(ptr, bytes_.data() + at_, n);
                at_ += n;
                return static_cast<ssize_t>(n);
            }
            for (;;) {
                if (!ready(POLLIN, read_ms_)) return -1;
                const ssize_t n = ::recv(fd_, ptr, size, 0);
                if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
                return n;
            }
        }
        ssize_t write(const char* ptr, size_t size) override
        {
            std::size_t done = 0;
            while (done < size) {
                if (!ready(POLLOUT, write_ms_)) return -1;
                const ssize_t n = ::send(fd_, ptr + done, size - done, MSG_NOSIGNAL);
                if (n < 0) {
                    if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
                    return -1;
                }
                done += static_cast<std::size_t>(n);
            }
            return static_cast<ssize_t>(done);
        }
        void get_remote_ip_and_port(std::string& ip, int& port) const override
        {
            address_of(::getpeername, ip, port);
        }
        void get_local_ip_and_port(std::string& ip, int& port) const override
        {
            address_of(::getsockname, ip, port);
        }
        socket_t socket() const override { return fd_; }
        // What the library left unread: the next request's first bytes.
        std::string rest() const { return bytes_.substr(at_); }

      private:
        bool ready(short what, int ms) const
        {
            pollfd p{fd_, what, 0};
            for (;;) {
                const int n = ::poll(&p, 1, ms);
                if (n < 0 && errno == EINTR) continue;
                return n > 0 && (p.revents & (what | POLLHUP | POLLERR)) != 0;
            }
        }
        template <typename Name> void address_of(Name name, std::string& ip, int& port) const
        {
            sockaddr_storage address{};
            socklen_t length = sizeof address;
            ip.clear();
            port = 0;
            if (name(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) return;
            char text[INET6_ADDRSTRLEN] = "";
            if (address.ss_family == AF_INET) {
                const auto* a = reinterpret_cast<const sockaddr_in*>(&address);
                ::inet_ntop(AF_INET, &a->sin_addr, text, sizeof text);
                port = ntohs(a->sin_port);
            } else if (address.ss_family == AF_INET6) {
                const auto* a = reinterpret_cast<const sockaddr_in6*>(&address);
                ::inet_ntop(AF_INET6, &a->sin6_addr, text, sizeof text);
                port = ntohs(a->sin6_port);
            }
            ip = text;
        }
        int fd_;
        const std::string& bytes_;
        std::size_t at_ = 0;
        int read_ms_, write_ms_;
    };

    bool process_and_close_socket(socket_t sock) override
    {
        front->add(sock);
        return true;
    }
};

thread_local const std::string* static_site_server::http_server::range_field = nullptr;

static_site_server::static_site_server(std::string site_path, std::shared_mutex& site_lock,
                                       event_hub& events, std::string base_path)
    : site_path_(std::move(site_path)), base_path_(std::move(base_path)), site_lock_(site_lock),
      events_(events), server_(std::make_unique<http_server>())
{
    httplib::Server& svr = *server_;
    // Only this server may listen on its port: a second one is told the port is taken.
    svr.set_socket_options([](int sock) {
        int yes = 1;
        ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });

    // Only requests for this server's own address are answered: a page of
    // another site whose name was made to lead here (DNS rebinding) gets
    // nothing of the site.
    svr.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
        if (host_is_ours(req.get_header_value("Host"), host_, port_))
            return httplib::Server::HandlerResponse::Unhandled;
        refuse(res, 421,
               filled(tr("Misdirected request: this preview answers only at its own address, "
                         "such as {1}"),
                      {"http://127.0.0.1:" + std::to_string(port_) + "/"}));
        return httplib::Server::HandlerResponse::Handled;
    });

    svr.Get("/__zbsite/live.js", [](const httplib::Request&, httplib::Response& res) {
        res.set_header("Cache-Control", "no-cache");
        res.set_content(live_page_script, "text/javascript; charset=utf-8");
    });
    svr.Get("/__zbsite/worker.js", [](const httplib::Request&, httplib::Response& res) {
        res.set_header("Cache-Control", "no-cache");
        res.set_content(live_worker_script, "text/javascript; charset=utf-8");
    });
    svr.Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
        if (!safe_request_path(req.path))
            return refuse(res, 403, tr("Forbidden: the address leaves the site."));
        const auto not_found = [&] {
            res.status = 404;
            res.set_header("Cache-Control", "no-cache");
            res.set_content(with_live_script(not_found_page(), events_.generation()),
                            "text/html; charset=utf-8");
        };
        // Under a base path, the site's root is the base path.
        std::string_view below = req.path;
        if (base_path_ != "/") {
            if (req.path == "/" || req.path + "/" == base_path_) {
                res.set_redirect(base_path_, 302);
                return;
            }
            if (!req.path.starts_with(base_path_)) return not_found();
            below.remove_prefix(base_path_.size() - 1);
        }
        std::shared_lock lock(site_lock_);
        if (names_hidden_entry(below)) return not_found();
        std::string path = site_path_ + std::string(below);
        struct stat st {};
        if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
            if (!below.ends_with('/')) {
                res.set_redirect(req.path + "/", 301);
                return;
            }
            path += "index.html";
        }
        open_file file;
        if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return not_found();
        // Symbolic links may lead anywhere: only files inside the site are served.
        std::string real;
        try {
            real = canonical_path(path);
        } catch (const std::exception&) {
            return refuse(res, 403, tr("Forbidden."));
        }
        if (!same_or_inside(real, site_path_))
            return refuse(res, 403, tr("Forbidden: the address leaves the site."));
        // Nor to a hidden entry of the site through a link.
        if (names_hidden_entry(path_below(real, site_path_))) return not_found();
        file.fd = ::open(real.c_str(), O_RDONLY | O_CLOEXEC);
        if (file.fd < 0 || ::fstat(file.fd, &st) != 0)
            return refuse(res, 403, tr("Forbidden: the file cannot be read."));

        const std::string_view type = content_type_for(real);
        const bool html = type.starts_with("text/html");
        char tag[96];
        std::snprintf(
            tag, sizeof tag, "\"%llx-%llx-%llx", static_cast<unsigned long long>(st.st_ino),
            static_cast<unsigned long long>(st.st_size),
            static_cast<unsigned long long>(st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec));
        // A page carries the generation of the build in its script: its tag too.
        const std::string etag = std::string(tag) + (html ? "-" + events_.generation() : "") + "\"";
        const std::string modified = http_date(st.st_mtim.tv_sec);
        res.set_header("ETag", etag);
        res.set_header("Cache-Control", "no-cache");
        if (!html) {
            res.set_header("Last-Modified", modified);
            res.set_header("Accept-Ranges", "bytes");
        }
        const std::string if_none = req.get_header_value("If-None-Match");
        if ((!if_none.empty() && (if_none.find(etag) != std::string::npos || if_none == "*")) ||
            (if_none.empty() && !html && req.get_header_value("If-Modified-Since") == modified)) {
            res.status = 304;
            return;
        }
        if (html) {
            std::string bytes(static_cast<std::size_t>(st.st_size), '\0');
            std::size_t done = 0;
            while (done < bytes.size()) {
                const ssize_t n = ::pread(file.fd, bytes.data() + done, bytes.size() - done,
                                          static_cast<off_t>(done));
                if (n <= 0) break;
                done += static_cast<std::size_t>(n);
            }
            bytes.resize(done);
            res.set_content(with_live_script(bytes, events_.generation()), std::string(type));
            return;
        }
        // A range of the file, when one is asked for of this version of it.
        const auto size = static_cast<std::uint64_t>(st.st_size);
        byte_range_request range;
        const std::string if_range = req.get_header_value("If-Range");
        // Byte ranges are answered here, not by the HTTP library, whose
        // replies to some of them are malformed: the front takes the Range
        // field out of the request before the library reads it.
        const std::string* range_field = http_server::range_field;
        if (range_field != nullptr && !range_field->empty() &&
            (if_range.empty() || if_range == etag || if_range == modified))
            range = requested_range(*range_field, size);
        if (range.what == byte_range_request::kind::unsatisfiable) {
            res.set_header("Content-Range", "bytes */" + std::to_string(size));
            return refuse(res, 416,
                          filled(tr_plural("Range not satisfiable: the file has {1} byte.",
                                           "Range not satisfiable: the file has {1} bytes.",
                                           static_cast<unsigned long>(size)),
                                 {std::to_string(size)}));
        }
        std::uint64_t first = 0, length = size;
        if (range.what == byte_range_request::kind::part) {
            first = range.first;
            length = range.length;
            res.status = 206;
            res.set_header("Content-Range", "bytes " + std::to_string(first) + "-" +
                                                std::to_string(first + length - 1) + "/" +
                                                std::to_string(size));
        }
        // Other files stream from the open file, which a rebuild may replace
        // by renaming: this response keeps the bytes it began with.
        auto shared = std::make_shared<open_file>();
        std::swap(shared->fd, file.fd);
        res.set_content_provider(
            static_cast<std::size_t>(length), std::string(type),
            [shared, first](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                offset += static_cast<std::size_t>(first);
                char buf[65536];
                while (length > 0) {
                    const ssize_t n = ::pread(shared->fd, buf, std::min(length, sizeof buf),
                                              static_cast<off_t>(offset));
                    if (n <= 0) return false;
                    if (!sink.write(buf, static_cast<std::size_t>(n))) return false;
                    offset += static_cast<std::size_t>(n);
                    length -= static_cast<std::size_t>(n);
                }
                return true;
            });
    });
}

static_site_server::~static_site_server() = default;

int static_site_server::bind(const std::string& host, int port, int last_port)
{
    host_ = host;
    if (port == 0) {
        const int bound = server_->bind_to_any_port(host);
        if (bound <= 0) fail(host, tr("cannot listen on any port of this address; check --bind"));
        server_->lengthen_listen_queue();
        return port_ = bound;
    }
    for (int p = port; p <= std::max(port, last_port); ++p)
        if (server_->bind_to_port(host, p)) {
            server_->lengthen_listen_queue();
            return port_ = p;
        }
    if (last_port > port)
        fail(host, filled(tr("ports {1} to {2} are taken; choose one with --port N (0: any "
                             "free port)"),
                          {std::to_string(port), std::to_string(last_port)}));
    fail(
        host + ":" + std::to_string(port),
        tr("the port is taken or cannot be used; choose another with --port N (0: any free port)"));
}

void static_site_server::serve()
{
    server_->front = std::make_unique<connection_front>(
        events_, [this](request_job& job) { return server_->answer(job); },
        [this](std::string_view host) { return host_is_ours(host, host_, port_); });
    server_->listen_after_bind();
    server_->front->stop();
}

void static_site_server::wait_until_serving()
{
    while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void static_site_server::stop()
{
    events_.close();
    server_->stop();
}

} // namespace zb
