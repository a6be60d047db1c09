#include "serve/server.h"

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <httplib.h>

#include "base/error.h"
#include "base/messages.h"
#include "base/paths.h"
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

// ---- event_hub ----

namespace {

std::string sse(std::string_view event, std::string_view data)
{
    return "event: " + std::string(event) + "\ndata: " + std::string(data) + "\n\n";
}

} // namespace

std::string event_hub::greeting() const
{
    std::lock_guard lock(mutex_);
    return "retry: 500\n\n" + sse("hello", generation_) +
           (overlay_.empty() ? sse("clear", "{}") : sse("overlay", overlay_));
}

void event_hub::push(std::string message)
{
    messages_.push_back(std::move(message));
    changed_.notify_all();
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
}

std::string event_hub::generation() const
{
    std::lock_guard lock(mutex_);
    return generation_;
}

// ---- static_site_server ----

namespace {

// Pages of their own: plain, small, and HTML so that the overlay shows on
// them too.
const char* const not_found_page =
    "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Not found</title></head>"
    "<body><h1>Not found</h1><p>The site has no page at this address.</p></body></html>\n";

std::string http_date(std::time_t t)
{
    std::tm tm{};
    ::gmtime_r(&t, &tm);
    char buf[64];
    std::strftime(buf, sizeof buf, "%a, %d %b %Y %H:%M:%S GMT", &tm);
    return buf;
}

void refuse(httplib::Response& res, int status, const char* text)
{
    res.status = status;
    res.set_content(text, "text/plain; charset=utf-8");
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

struct open_file {
    int fd = -1;
    ~open_file()
    {
        if (fd >= 0) ::close(fd);
    }
};

} // namespace

static_site_server::static_site_server(std::string site_path, std::shared_mutex& site_lock,
                                       event_hub& events, std::string base_path)
    : site_path_(std::move(site_path)), base_path_(std::move(base_path)), site_lock_(site_lock),
      events_(events), server_(std::make_unique<httplib::Server>())
{
    httplib::Server& svr = *server_;
    // Each open connection holds a thread while it is kept alive, and each
    // browser's event stream one more: enough for ten tabs of one browser.
    svr.new_task_queue = [] { return new httplib::ThreadPool(64); };
    svr.set_keep_alive_timeout(2);
    // Only this server may listen on its port: a second one is told the port is taken.
    svr.set_socket_options([](int sock) {
        int yes = 1;
        ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });

    svr.Get("/__zbsite/live.js", [](const httplib::Request&, httplib::Response& res) {
        res.set_header("Cache-Control", "no-cache");
        res.set_content(live_page_script, "text/javascript; charset=utf-8");
    });
    svr.Get("/__zbsite/worker.js", [](const httplib::Request&, httplib::Response& res) {
        res.set_header("Cache-Control", "no-cache");
        res.set_content(live_worker_script, "text/javascript; charset=utf-8");
    });
    svr.Get("/__zbsite/events", [this](const httplib::Request&, httplib::Response& res) {
        res.set_header("Cache-Control", "no-cache");
        struct stream_state {
            std::uint64_t seen = 0;
            bool greeted = false;
        };
        auto state = std::make_shared<stream_state>();
        res.set_chunked_content_provider("text/event-stream",
                                         [this, state](std::size_t, httplib::DataSink& sink) {
                                             std::string out;
                                             if (!state->greeted) {
                                                 // Messages sent before this stream began are not
                                                 // its business.
                                                 std::string skipped;
                                                 events_.wait(state->seen, skipped, 0);
                                                 out = events_.greeting();
                                                 state->greeted = true;
                                             } else if (!events_.wait(state->seen, out, 15000)) {
                                                 sink.done();
                                                 return true;
                                             }
                                             if (out.empty()) out = ": still here\n\n";
                                             return sink.write(out.data(), out.size());
                                         });
    });
    svr.Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
        if (!safe_request_path(req.path))
            return refuse(res, 403, "Forbidden: the address leaves the site.\n");
        // Under a base path, the site's root is the base path.
        std::string_view below = req.path;
        if (base_path_ != "/") {
            if (req.path == "/" || req.path + "/" == base_path_) {
                res.set_redirect(base_path_, 302);
                return;
            }
            if (!req.path.starts_with(base_path_)) {
                res.status = 404;
                res.set_header("Cache-Control", "no-cache");
                res.set_content(with_live_script(not_found_page, events_.generation()),
                                "text/html; charset=utf-8");
                return;
            }
            below.remove_prefix(base_path_.size() - 1);
        }
        std::shared_lock lock(site_lock_);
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
        if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
            res.status = 404;
            res.set_header("Cache-Control", "no-cache");
            res.set_content(with_live_script(not_found_page, events_.generation()),
                            "text/html; charset=utf-8");
            return;
        }
        // Symbolic links may lead anywhere: only files inside the site are served.
        std::string real;
        try {
            real = canonical_path(path);
        } catch (const std::exception&) {
            return refuse(res, 403, "Forbidden.\n");
        }
        if (!same_or_inside(real, site_path_))
            return refuse(res, 403, "Forbidden: the address leaves the site.\n");
        file.fd = ::open(real.c_str(), O_RDONLY | O_CLOEXEC);
        if (file.fd < 0 || ::fstat(file.fd, &st) != 0)
            return refuse(res, 403, "Forbidden: the file cannot be read.\n");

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
        // Other files stream from the open file, which a rebuild may replace
        // by renaming: this response keeps the bytes it began with.
        auto shared = std::make_shared<open_file>();
        std::swap(shared->fd, file.fd);
        res.set_content_provider(
            static_cast<std::size_t>(st.st_size), std::string(type),
            [shared](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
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
    if (port == 0) {
        const int bound = server_->bind_to_any_port(host);
        if (bound <= 0) fail(host, tr("cannot listen on any port of this address; check --bind"));
        return bound;
    }
    for (int p = port; p <= std::max(port, last_port); ++p)
        if (server_->bind_to_port(host, p)) return p;
    if (last_port > port)
        fail(host, "ports " + std::to_string(port) + " to " + std::to_string(last_port) +
                       " are taken; choose one with --port N (0: any free port)");
    fail(
        host + ":" + std::to_string(port),
        tr("the port is taken or cannot be used; choose another with --port N (0: any free port)"));
}

void static_site_server::serve()
{
    server_->listen_after_bind();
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
