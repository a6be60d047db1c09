// The live preview over real HTTP on loopback.
#include <atomic>
#include <chrono>
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <httplib.h>

#include "base/error.h"
#include "base/messages.h"
#include "serve/preview.h"
#include "serve/server.h"
#include "serve/site_memory.h"
#include "serve/watcher.h"
#include "site/build.h"
#include "site/initial.h"
#include "site_test_support.h"

extern char** environ;

namespace zb::testing {
namespace {

using namespace std::chrono_literals;

// Reads the event stream of a server on a thread of its own.
class event_listener {
  public:
    explicit event_listener(int port) : client_("127.0.0.1", port)
    {
        client_.set_read_timeout(30, 0);
        thread_ = std::thread([this] {
            client_.Get("/__zbsite/events", [this](const char* data, std::size_t n) {
                std::lock_guard lock(mutex_);
                text_.append(data, n);
                return !done_.load();
            });
        });
    }
    ~event_listener()
    {
        done_ = true;
        client_.stop();
        thread_.join();
    }
    // Waits until the stream, after what was already taken, holds `what`;
    // returns what came up to and including it, and takes it.
    std::string wait_for(std::string_view what, std::chrono::milliseconds limit = 10s)
    {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            {
                std::lock_guard lock(mutex_);
                const auto at = text_.find(what, taken_);
                if (at != std::string::npos) {
                    std::string got = text_.substr(taken_, at + what.size() - taken_);
                    taken_ = at + what.size();
                    return got;
                }
            }
            std::this_thread::sleep_for(5ms);
        }
        std::lock_guard lock(mutex_);
        ADD_FAILURE() << "no \"" << what
                      << "\" in the event stream after: " << text_.substr(taken_);
        return {};
    }

  private:
    httplib::Client client_;
    std::thread thread_;
    std::mutex mutex_;
    std::string text_;
    std::size_t taken_ = 0;
    std::atomic<bool> done_{false};
};

class preview : public site_tree {
  protected:
    std::unique_ptr<preview_server> server;

    void SetUp() override
    {
        site_tree::SetUp();
        write_initial_files();
        write("source/index.text", "= Home\n\nThe first page.\n");
        write("source/01-News/news.text", "= News\n\nWhat is new.\n");
    }
    void TearDown() override
    {
        if (server) server->stop();
        site_tree::TearDown();
    }
    void start()
    {
        preview_options o;
        o.source = "source";
        o.site = "site";
        server = std::make_unique<preview_server>(o);
        server->start();
    }
    httplib::Client client() const
    {
        httplib::Client c("127.0.0.1", server->port());
        c.set_url_encode(false);
        return c;
    }
    // Writes `text` to `rel` as an editor saves it: into a scratch file
    // beside it, renamed over it. The watcher sees one change, never the
    // file emptied before it is written.
    void save(const std::string& rel, std::string_view text) const
    {
        write(rel + "~", text);
        fs::rename(root / (rel + "~"), root / rel);
    }
    // The site folder once the preview has caught up with the changes made
    // so far: as soon as it equals a clean build (or as it is when `limit`
    // passes). Changes further apart than the debounce are rebuilt one by
    // one, so the reload of the first may come before the last was read.
    std::map<std::string, std::string> site_caught_up(std::chrono::milliseconds limit = 10s)
    {
        const auto clean = clean_build();
        const auto end = std::chrono::steady_clock::now() + limit;
        for (;;) {
            std::map<std::string, std::string> site;
            try {
                site = snapshot("site");
            } catch (const fs::filesystem_error&) {
                // A rebuild was writing what was being read.
            }
            if (site == clean || std::chrono::steady_clock::now() >= end) return site;
            std::this_thread::sleep_for(20ms);
        }
    }
    // The site as a clean build into another folder of the same name writes it.
    std::map<std::string, std::string> clean_build()
    {
        fs::remove_all(root / "clean");
        fs::create_directories(root / "clean" / "site");
        fs::copy(root / "site" / "theme", root / "clean" / "site" / "theme",
                 fs::copy_options::recursive);
        std::ostringstream console;
        zimbrel_website_creating("source", "clean/site", build_options::with_console(console));
        return snapshot("clean/site");
    }
};

TEST(live_script, goes_before_the_last_body_end_or_at_the_end)
{
    EXPECT_EQ(
        with_live_script("<p></BODY></body>x", "7"),
        "<p></BODY><script src=\"/__zbsite/live.js\" data-generation=\"7\"></script></body>x");
    EXPECT_EQ(with_live_script("<p>", "7"),
              "<p><script src=\"/__zbsite/live.js\" data-generation=\"7\"></script>");
}

TEST_F(preview, serves_the_site_as_built_with_the_script_only_in_responses)
{
    start();
    EXPECT_EQ(snapshot("site"), clean_build());
    auto c = client();
    auto home = c.Get("/");
    ASSERT_TRUE(home);
    EXPECT_EQ(home->status, 200);
    EXPECT_EQ(home->get_header_value("Content-Type"), "text/html; charset=utf-8");
    EXPECT_NE(home->body.find("The first page."), std::string::npos);
    EXPECT_NE(home->body.find("/__zbsite/live.js"), std::string::npos);
    EXPECT_EQ(read("site/index.html").find("__zbsite"), std::string::npos);
    EXPECT_EQ(with_live_script(read("site/index.html"),
                               home->body.substr(home->body.find("data-generation=\"") + 17,
                                                 home->body.find("\"></script>") -
                                                     home->body.find("data-generation=\"") - 17)),
              home->body);

    auto head = c.Head("/news.html");
    ASSERT_TRUE(head);
    EXPECT_EQ(head->status, 200);
    EXPECT_TRUE(head->body.empty());

    auto script = c.Get("/__zbsite/live.js");
    ASSERT_TRUE(script);
    EXPECT_EQ(script->get_header_value("Content-Type"), "text/javascript; charset=utf-8");
}

TEST_F(preview, a_base_path_serves_the_site_under_it_as_a_build_with_it_writes_it)
{
    write("source/zbsite.toml", "base_url = \"https://example.org/notes/\"\n");
    preview_options o;
    o.source = "source";
    o.site = "site";
    o.overrides.relative_urls = true;
    server = std::make_unique<preview_server>(o);
    server->start();
    EXPECT_EQ(server->url(), "http://127.0.0.1:" + std::to_string(server->port()) + "/notes/");
    // The same site as the build with the same settings, sitemap included.
    std::map<std::string, std::string> preview = snapshot("site");
    fs::remove_all(root / "clean");
    fs::create_directories(root / "clean" / "site");
    fs::copy(root / "site" / "theme", root / "clean" / "site" / "theme",
             fs::copy_options::recursive);
    std::ostringstream console;
    build_options relative = build_options::with_console(console);
    relative.overrides.relative_urls = true;
    zimbrel_website_creating("source", "clean/site", relative);
    EXPECT_EQ(preview, snapshot("clean/site"));
    EXPECT_TRUE(exists("site/sitemap.xml"));
    EXPECT_FALSE(exists("site/zbsite.toml"));

    auto c = client();
    struct request_case {
        const char* path;
        int status;
        const char* location; // of a redirect
    };
    const request_case cases[] = {
        {"/", 302, "/notes/"},
        {"/notes", 302, "/notes/"},
        {"/notes/", 200, ""},
        {"/notes/news.html", 200, ""},
        {"/news.html", 404, ""},
        {"/notesnews.html", 404, ""},
        {"/notes/sitemap.xml", 200, ""},
        {"/__zbsite/live.js", 200, ""},
    };
    for (const request_case& r : cases) {
        SCOPED_TRACE(r.path);
        auto got = c.Get(r.path);
        ASSERT_TRUE(got);
        EXPECT_EQ(got->status, r.status);
        EXPECT_EQ(got->get_header_value("Location"), r.location);
    }
    EXPECT_NE(c.Get("/notes/")->body.find("The first page."), std::string::npos);
}

TEST_F(preview, content_types_folders_and_missing_files)
{
    start();
    const std::pair<const char*, const char*> types[] = {
        {"a.html", "text/html; charset=utf-8"},
        {"a.css", "text/css; charset=utf-8"},
        {"a.js", "text/javascript; charset=utf-8"},
        {"a.svg", "image/svg+xml"},
        {"a.png", "image/png"},
        {"a.JPG", "image/jpeg"},
        {"a.gif", "image/gif"},
        {"a.webp", "image/webp"},
        {"a.ico", "image/x-icon"},
        {"a.mp4", "video/mp4"},
        {"a.webm", "video/webm"},
        {"a.mp3", "audio/mpeg"},
        {"a.ogg", "audio/ogg"},
        {"a.pdf", "application/pdf"},
        {"a.woff2", "font/woff2"},
        {"a.json", "application/json"},
        {"a.txt", "text/plain; charset=utf-8"},
        {"a.bin", "application/octet-stream"},
    };
    auto c = client();
    for (const auto& [name, type] : types) {
        write(std::string("site/theme/files/") + name, "bytes");
        auto r = c.Get(std::string("/theme/files/") + name);
        ASSERT_TRUE(r) << name;
        EXPECT_EQ(r->status, 200) << name;
        EXPECT_EQ(r->get_header_value("Content-Type"), type) << name;
    }
    write("site/theme/folder/index.html", "<p>folder page</p>");
    write("site/theme/Картинки/подпись.txt", "Подпись");
    auto folder = c.Get("/theme/folder/");
    ASSERT_TRUE(folder);
    EXPECT_EQ(folder->status, 200);
    EXPECT_NE(folder->body.find("folder page"), std::string::npos);
    auto bare = c.Get("/theme/folder");
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->status, 301);
    EXPECT_EQ(bare->get_header_value("Location"), "/theme/folder/");
    auto cyrillic = c.Get("/theme/%D0%9A%D0%B0%D1%80%D1%82%D0%B8%D0%BD%D0%BA%D0%B8/"
                          "%D0%BF%D0%BE%D0%B4%D0%BF%D0%B8%D1%81%D1%8C.txt");
    ASSERT_TRUE(cyrillic);
    EXPECT_EQ(cyrillic->status, 200);
    EXPECT_EQ(cyrillic->body, "Подпись");
    for (const char* missing : {"/nothing.html", "/theme/files/", "/theme/"}) {
        auto r = c.Get(missing);
        ASSERT_TRUE(r) << missing;
        EXPECT_EQ(r->status, 404) << missing; // no listing of a folder without its index
        EXPECT_EQ(r->body.find("a.css"), std::string::npos) << missing;
    }
}

TEST_F(preview, paths_that_leave_the_site_are_refused)
{
    write("secret.txt", "secret");
    start();
    fs::create_directory_symlink(root, root / "site" / "theme" / "out");
    fs::create_symlink(root / "secret.txt", root / "site" / "theme" / "secret.txt");
    auto c = client();
    for (const char* path :
         {"/../secret.txt", "/%2e%2e/secret.txt", "/theme/%2E%2E/%2e%2e/secret.txt",
          "/theme/..%2f..%2fsecret.txt", "/theme/out/secret.txt", "/theme/secret.txt"}) {
        auto r = c.Get(path);
        ASSERT_TRUE(r) << path;
        EXPECT_NE(r->status, 200) << path;
        EXPECT_EQ(r->body.find("secret"), std::string::npos) << path;
    }
}

TEST_F(preview, conditional_requests_and_byte_ranges)
{
    // Written before the preview watches the theme: a rebuild between two
    // requests would change the page's tag.
    write_theme("site");
    write("site/theme/clip.mp4", "0123456789");
    start();
    auto c = client();
    auto first = c.Get("/theme/clip.mp4");
    ASSERT_TRUE(first);
    const std::string etag = first->get_header_value("ETag");
    const std::string modified = first->get_header_value("Last-Modified");
    ASSERT_FALSE(etag.empty());
    ASSERT_FALSE(modified.empty());
    auto by_tag = c.Get("/theme/clip.mp4", {{"If-None-Match", etag}});
    ASSERT_TRUE(by_tag);
    EXPECT_EQ(by_tag->status, 304);
    EXPECT_TRUE(by_tag->body.empty());
    auto by_date = c.Get("/theme/clip.mp4", {{"If-Modified-Since", modified}});
    ASSERT_TRUE(by_date);
    EXPECT_EQ(by_date->status, 304);
    auto range = c.Get("/theme/clip.mp4", {{"Range", "bytes=2-5"}});
    ASSERT_TRUE(range);
    EXPECT_EQ(range->status, 206);
    EXPECT_EQ(range->body, "2345");
    EXPECT_EQ(range->get_header_value("Content-Range"), "bytes 2-5/10");
    auto tail = c.Get("/theme/clip.mp4", {{"Range", "bytes=-3"}});
    ASSERT_TRUE(tail);
    EXPECT_EQ(tail->body, "789");

    // A page's tag changes with each build, as its script does.
    auto page = c.Get("/news.html");
    ASSERT_TRUE(page);
    const std::string page_tag = page->get_header_value("ETag");
    auto again = c.Get("/news.html", {{"If-None-Match", page_tag}});
    ASSERT_TRUE(again);
    EXPECT_EQ(again->status, 304);
    event_listener events(server->port());
    events.wait_for("event: hello");
    server->request_rebuild();
    events.wait_for("event: reload");
    auto after = c.Get("/news.html", {{"If-None-Match", page_tag}});
    ASSERT_TRUE(after);
    EXPECT_EQ(after->status, 200);
}

// Ranges as RFC 9110 has them: one range, or several that merge into one,
// gives 206 with that range; several apart, too many, a malformed header or
// a stale If-Range give the whole file; none that the file holds gives 416
// with the file's length. The length sent is always that of the body.
TEST_F(preview, byte_ranges_follow_the_rules_or_give_the_whole_file)
{
    write_theme("site");
    write("site/theme/clip.mp4", "0123456789");
    start();
    std::string many = "bytes=0-";
    for (int i = 1; i < 1500; ++i) many += ",0-";
    const struct {
        std::string range;
        int status;
        std::string content_range; // "" when none
        std::string body;
    } cases[] = {
        {"bytes=2-5", 206, "bytes 2-5/10", "2345"},
        {"bytes=-3", 206, "bytes 7-9/10", "789"},
        {"bytes=7-", 206, "bytes 7-9/10", "789"},
        {"bytes=5-100", 206, "bytes 5-9/10", "56789"},
        {"bytes=-100", 206, "bytes 0-9/10", "0123456789"},
        {"bytes=999999-", 416, "bytes */10", ""},
        {"bytes=10-20", 416, "bytes */10", ""},
        {"bytes=-0", 416, "bytes */10", ""},
        {"bytes=99999999999999999999999-", 416, "bytes */10", ""},
        {"bytes=0-2,3-5", 206, "bytes 0-5/10", "012345"},
        {"bytes=0-4, 2-6", 206, "bytes 0-6/10", "0123456"},
        {"bytes=0-9,20-29", 206, "bytes 0-9/10", "0123456789"},
        {"bytes=0-1,5-6", 200, "", "0123456789"},
        {many, 200, "", "0123456789"},
        {"items=0-3", 200, "", "0123456789"},
        {"bytes=5-2", 200, "", "0123456789"},
        {"bytes=abc", 200, "", "0123456789"},
        {"bytes=", 200, "", "0123456789"},
    };
    auto c = client();
    for (const auto& k : cases) {
        SCOPED_TRACE(k.range.substr(0, 40));
        auto r = c.Get("/theme/clip.mp4", {{"Range", k.range}});
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, k.status);
        EXPECT_EQ(r->get_header_value("Content-Range"), k.content_range);
        if (k.status != 416) {
            EXPECT_EQ(r->body, k.body);
        }
        EXPECT_EQ(r->get_header_value("Content-Length"), std::to_string(r->body.size()));
    }

    // A range of another version of the file: the whole file.
    auto stale = c.Get("/theme/clip.mp4", {{"Range", "bytes=2-5"}, {"If-Range", "\"old\""}});
    ASSERT_TRUE(stale);
    EXPECT_EQ(stale->status, 200);
    EXPECT_EQ(stale->body, "0123456789");
    const std::string etag = stale->get_header_value("ETag");
    auto fresh = c.Get("/theme/clip.mp4", {{"Range", "bytes=2-5"}, {"If-Range", etag}});
    ASSERT_TRUE(fresh);
    EXPECT_EQ(fresh->status, 206);
    EXPECT_EQ(fresh->body, "2345");
}

// Hidden entries of the site are never served, whatever the address or link
// that leads to them: a publishing repository's settings (with a token in
// its remote's address), the theme's template folder, a lock file.
TEST_F(preview, hidden_entries_are_not_served)
{
    start();
    write("site/.git/config", "url = https://user:secret-token@example.com/site.git\n");
    write("site/.site.zbsite-lock", "secret-token");
    write("site/theme/.template/notes.txt", "secret-token");
    fs::create_symlink("../.git/config", root / "site" / "theme" / "config.css");
    fs::create_directory_symlink("../.git", root / "site" / "theme" / "repository");
    auto c = client();
    for (const char* path :
         {"/.git/config", "/%2egit/config", "/.git/", "/.site.zbsite-lock",
          "/theme/.template/template.html", "/theme/.template/notes.txt",
          "/theme/%2Etemplate/template.html", "/theme/config.css", "/theme/repository/config"}) {
        SCOPED_TRACE(path);
        auto r = c.Get(path);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 404);
        EXPECT_EQ(r->body.find("secret-token"), std::string::npos);
        EXPECT_EQ(r->body.find("{{content}}"), std::string::npos);
    }
}

// The preview answers only at its own address: a page of another site whose
// name was pointed at 127.0.0.1 (DNS rebinding) is refused, event stream
// included; and no reply lets another origin read it.
TEST_F(preview, requests_for_another_host_are_refused)
{
    start();
    const std::string port = std::to_string(server->port());
    const struct {
        std::string host;
        int status;
    } cases[] = {
        {"127.0.0.1:" + port, 200},
        {"localhost:" + port, 200},
        {"LocalHost:" + port, 200},
        {"[::1]:" + port, 200},
        {"evil.example:" + port, 421},
        {"evil.example", 421},
        {"127.0.0.1.evil.example:" + port, 421},
        {"localhost.evil.example:" + port, 421},
        {"127.0.0.1:" + std::to_string(server->port() + 1), 421},
        {"localhost", 200},
        {"127.0.0.1:", 421},
    };
    auto c = client();
    for (const auto& k : cases) {
        SCOPED_TRACE(k.host);
        for (const char* path : {"/news.html", "/__zbsite/live.js"}) {
            auto r = c.Get(path, {{"Host", k.host}, {"Origin", "http://evil.example"}});
            ASSERT_TRUE(r);
            EXPECT_EQ(r->status, k.status) << path;
            if (k.status != 200) {
                EXPECT_EQ(r->body.find("What is new."), std::string::npos);
            }
            for (const auto& [name, value] : r->headers)
                EXPECT_FALSE(name.starts_with("Access-Control-")) << name;
        }
    }
    httplib::Client events("127.0.0.1", server->port());
    auto stream = events.Get("/__zbsite/events", {{"Host", "evil.example:" + port}});
    ASSERT_TRUE(stream);
    EXPECT_EQ(stream->status, 421);
}

TEST(host_is_ours, names_the_address_listened_on)
{
    const struct {
        const char* host;
        const char* bind;
        bool ours;
    } cases[] = {
        {"127.0.0.1:8000", "127.0.0.1", true},
        {"localhost:8000", "127.0.0.1", true},
        {"[::1]:8000", "::1", true},
        {"[::1]:8000", "127.0.0.1", true},
        {"192.168.1.5:8000", "192.168.1.5", true},
        {"192.168.1.5:8000", "127.0.0.1", false},
        {"192.168.1.5:8000", "0.0.0.0", true},
        {"[fe80::1]:8000", "::", true},
        {"myhost.example:8000", "0.0.0.0", false},
        {"myhost.example:8000", "myhost.example", true},
        {"[::1]", "::1", true},
        {"[::1]x", "::1", false},
        {"[::1:8000", "::1", false},
        {"localhost:08000", "127.0.0.1", true},
        {"localhost:8000x", "127.0.0.1", false},
        {"localhost:99999999999999999999", "127.0.0.1", false},
        {":8000", "127.0.0.1", false},
        {"", "127.0.0.1", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(host_is_ours(c.host, c.bind, 8000), c.ours) << c.host << " on " << c.bind;
}

TEST_F(preview, edits_rebuild_announce_a_reload_and_end_as_a_clean_build)
{
    start();
    event_listener events(server->port());
    const std::string hello = events.wait_for("event: hello\ndata: ");
    auto c = client();

    // An editor's save: a new file renamed over the old, and its swap file.
    write("source/01-News/.news.text.swp", "swap");
    write("source/01-News/news.text.new", "= News\n\nSomething happened.\n");
    fs::rename(root / "source/01-News/news.text.new", root / "source/01-News/news.text");
    events.wait_for("event: reload");
    EXPECT_EQ(site_caught_up(), clean_build());
    auto news = c.Get("/news.html");
    ASSERT_TRUE(news);
    EXPECT_NE(news->body.find("Something happened."), std::string::npos);
    fs::remove(root / "source/01-News/.news.text.swp");
    fs::remove(root / "source/01-News/news.text.new");

    // A new folder changes the menu of every page; a deleted page goes away.
    fs::create_directories(root / "source/02-Events");
    write("source/02-Events/events.text", "= Events\n\nA party.\n");
    write("source/01-News/notes.png", "png");
    events.wait_for("event: reload");
    EXPECT_EQ(site_caught_up(), clean_build());
    auto home = c.Get("/");
    ASSERT_TRUE(home);
    EXPECT_NE(home->body.find("Events"), std::string::npos);

    fs::remove(root / "source/01-News/notes.png");
    write("source/02-Events/events.text", "= Events\n\nThe party is over.\n");
    events.wait_for("event: reload");
    EXPECT_EQ(site_caught_up(), clean_build());

    // A new theme template pours every page again.
    write("site/theme/.template/template.html",
          "<html><body>\n{{nav}}\n<main>\n{{content}}\n</main>\n</body></html>\n");
    events.wait_for("event: reload");
    EXPECT_EQ(site_caught_up(), clean_build());
    auto poured = c.Get("/");
    ASSERT_TRUE(poured);
    EXPECT_NE(poured->body.find("<main>"), std::string::npos);
}

TEST_F(preview, a_broken_document_shows_the_overlay_until_it_is_fixed)
{
    start();
    event_listener events(server->port());
    events.wait_for("event: clear");
    const auto before = snapshot("site");

    save("source/01-News/news.text", "= News\n\nBroken \xff\xfe bytes.\n");
    const std::string overlay = events.wait_for("event: overlay\ndata: ");
    const std::string data = events.wait_for("\n\n");
    EXPECT_NE(data.find("\"error\":"), std::string::npos) << data;
    EXPECT_NE(data.find("news.text"), std::string::npos) << data;
    EXPECT_NE(data.find("UTF-8"), std::string::npos) << data;
    EXPECT_EQ(snapshot("site"), before); // nothing written

    auto c = client();
    auto page = c.Get("/news.html"); // the previous complete site
    ASSERT_TRUE(page);
    EXPECT_NE(page->body.find("What is new."), std::string::npos);

    write("source/01-News/news.text", "= News\n\nMended.\n");
    events.wait_for("event: clear");
    events.wait_for("event: reload");
    EXPECT_EQ(site_caught_up(), clean_build());
}

// A rebuild's warnings, those of links and media included, go to every page
// as an overlay, as a build prints them; the rebuild that mends them clears it.
TEST_F(preview, warnings_of_a_rebuild_show_in_the_overlay_until_mended)
{
    start();
    event_listener events(server->port());
    events.wait_for("event: clear");

    write("source/01-News/news.text", "= News\n\nSee ~[it]~.\n|~> /Nowhere.text\n");
    events.wait_for("event: overlay\ndata: ");
    const std::string data = events.wait_for("\n\n");
    EXPECT_NE(data.find("\"error\":null"), std::string::npos) << data;
    EXPECT_NE(data.find("news.text:4:"), std::string::npos) << data;
    EXPECT_NE(data.find("/nowhere.html"), std::string::npos) << data;

    write("source/01-News/news.text", "= News\n\nSee ~[it]~.\n|~> /index.text\n");
    events.wait_for("event: clear");
    EXPECT_EQ(site_caught_up(), clean_build());
}

TEST_F(preview, a_first_build_that_fails_still_serves_and_shows_the_error)
{
    write("source/01-News/news.text", "\xc3(\n");
    start();
    event_listener events(server->port());
    const std::string greeting = events.wait_for("event: overlay\ndata: ");
    EXPECT_NE(events.wait_for("\n\n").find("news.text"), std::string::npos);
    auto missing = client().Get("/");
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->status, 404);
    EXPECT_NE(missing->body.find("/__zbsite/live.js"), std::string::npos);

    write("source/01-News/news.text", "= News\n\nMended.\n");
    events.wait_for("event: clear");
    events.wait_for("event: reload");
    EXPECT_EQ(site_caught_up(), clean_build());
}

// The server's log (standard error of zbsite serve, the window's console)
// shows a name's control characters escaped: one line per message.
TEST_F(preview, log_lines_show_control_characters_of_names_escaped)
{
    write("source/01-News/a\nzbsite: error: forged\x1b]0;owned\x07.text", "\xc3(\n");
    std::vector<std::string> lines;
    std::mutex lines_mutex;
    preview_options o;
    o.source = "source";
    o.site = "site";
    o.log = [&](const std::string& line) {
        std::lock_guard lock(lines_mutex);
        lines.push_back(line);
    };
    server = std::make_unique<preview_server>(o);
    server->start();
    std::lock_guard lock(lines_mutex);
    ASSERT_FALSE(lines.empty());
    std::string errors;
    for (const std::string& line : lines) {
        EXPECT_EQ(line.find_first_of("\n\x1b"), std::string::npos) << line;
        if (line.starts_with("zbsite: error: ")) errors += line;
    }
    EXPECT_EQ(errors, "zbsite: error: source/01-News/a\\nzbsite: error: forged\\x1B]0;owned\\x07"
                      ".text:1:1: not valid UTF-8 text; save the file as UTF-8");
}

// Ten tabs of a browser without shared workers each hold an event stream
// open; their pages, scripts and styles must still load, over connections
// kept alive as a browser keeps them, and every stream hears the reload.
TEST_F(preview, ten_open_event_streams_still_leave_pages_loading)
{
    start();
    std::vector<std::unique_ptr<event_listener>> tabs;
    for (int i = 0; i < 10; ++i) tabs.push_back(std::make_unique<event_listener>(server->port()));
    for (auto& tab : tabs) tab->wait_for("event: hello");

    std::atomic<int> loaded{0};
    std::vector<std::thread> loads;
    for (int i = 0; i < 10; ++i)
        loads.emplace_back([&] {
            httplib::Client c = client();
            c.set_keep_alive(true);
            c.set_read_timeout(10, 0);
            for (const char* path : {"/", "/news.html", "/__zbsite/live.js", "/theme/style.css"}) {
                auto r = c.Get(path);
                if (r && r->status == 200) ++loaded;
            }
        });
    for (std::thread& t : loads) t.join();
    EXPECT_EQ(loaded.load(), 40);

    server->request_rebuild();
    for (auto& tab : tabs) tab->wait_for("event: reload");
}

// A build killed while the site's theme waits in the new folder (between
// moving it and the swap): the preview puts it back before anything else,
// rather than taking it for missing and copying the starter theme in, so
// the author's theme survives the preview and the next build.
TEST_F(preview, a_theme_parked_by_a_killed_build_is_put_back_first)
{
    write_theme("site");
    write("site/theme/mine.css", "the author's own");
    {
        std::ostringstream console;
        zimbrel_website_creating("source", "site", build_options::with_console(console));
    }
    write("source/index.text", "= Home\n\nChanged.\n");
    const pid_t pid = ::fork();
    if (pid == 0) {
        std::ostringstream console;
        build_options options = build_options::with_console(console);
        options.fault_point = [](std::string_view point) {
            if (point == "kept-moved") ::raise(SIGKILL);
        };
        try {
            zimbrel_website_creating("source", "site", options);
        } catch (...) {
        }
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the build was not stopped";
    ASSERT_FALSE(exists("site/theme"));

    start();
    EXPECT_EQ(read("site/theme/mine.css"), "the author's own");
    server->stop();
    server.reset();
    std::ostringstream console;
    zimbrel_website_creating("source", "site", build_options::with_console(console));
    EXPECT_EQ(read("site/theme/mine.css"), "the author's own");
    EXPECT_FALSE(exists(".site.zbsite-new"));
}

// The preview's first build goes beside the published site and is swapped
// in, as a build's: a preview stopped while it writes leaves the site that
// was published, whole, and the next preview publishes the new one.
TEST_F(preview, a_preview_stopped_in_its_first_build_leaves_the_published_site)
{
    {
        std::ostringstream console;
        zimbrel_website_creating("source", "site", build_options::with_console(console));
    }
    const auto before = snapshot("site");
    for (int i = 0; i < 40; ++i)
        write("source/02-Many/Page" + std::to_string(i) + "/page.text",
              "= Page " + std::to_string(i) + "\n\nText.\n");
    const pid_t pid = ::fork();
    if (pid == 0) {
        build_options options;
        options.fault_point = [](std::string_view point) {
            if (point == "written") ::raise(SIGKILL);
        };
        try {
            std::ostringstream console;
            const site_lock lock = open_site("source", "site", console, options);
            site_memory memory("source", "site", options);
            memory.write(memory.prepare());
        } catch (...) {
        }
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the first build was not stopped";
    EXPECT_EQ(snapshot("site"), before);

    start();
    EXPECT_TRUE(exists("site/many/page39.html"));
    EXPECT_FALSE(exists(".site.zbsite-new"));
}

// A folder of the site that a rebuild would delete, with another file
// system mounted on it since the first build: the rebuild fails and deletes
// nothing there. Needs a mount namespace of its own (root, as in CI).
TEST_F(preview, a_rebuild_never_deletes_into_another_file_system)
{
    const std::string report = testing::in_mount_namespace([&]() -> std::string {
        write("source/01-News/photo.png", "png");
        start();
        std::string seen;
        if (::mount("tmpfs", (root / "site/news").c_str(), "tmpfs", 0, nullptr) != 0) {
            seen = "skip: cannot mount a tmpfs: " + errno_text(errno);
        } else {
            write("site/news/mounted.txt", "on another file system");
            const unsigned builds = server->builds_done();
            // Moved out in one step: no rebuild sees half of it gone.
            fs::rename(root / "source/01-News", root / "gone");
            for (int i = 0; i < 1000 && server->builds_done() == builds; ++i)
                std::this_thread::sleep_for(10ms);
            seen = exists("site/news/mounted.txt") ? "kept" : "deleted";
            ::umount2((root / "site/news").c_str(), MNT_DETACH);
        }
        server->stop();
        return seen;
    });
    if (report.starts_with("skip: ")) GTEST_SKIP() << report.substr(6);
    EXPECT_EQ(report, "kept");
}

// ---- many connections, on raw sockets ----

// A connection to the server on loopback; -1 when it cannot be made.
int connect_to(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        if (fd >= 0) ::close(fd);
        return -1;
    }
    return fd;
}

void send_text(int fd, std::string_view text)
{
    while (!text.empty()) {
        const ssize_t n = ::send(fd, text.data(), text.size(), MSG_NOSIGNAL);
        if (n <= 0) return;
        text.remove_prefix(static_cast<std::size_t>(n));
    }
}

// Reads from `fd` until what came holds `what`, the peer closes, or `limit`
// passes; returns what came.
std::string read_until(int fd, std::string_view what, std::chrono::milliseconds limit)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    std::string got;
    char buffer[4096];
    while (got.find(what) == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            end - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        got.append(buffer, static_cast<std::size_t>(n));
    }
    return got;
}

// GET `path` on a connection of its own: the status line of the reply, or
// "" when none came within the limit.
std::string status_of_page(int port, std::string_view path)
{
    const int fd = connect_to(port);
    if (fd < 0) return "cannot connect";
    send_text(fd, "GET " + std::string(path) + " HTTP/1.1\r\nHost: 127.0.0.1:" +
                      std::to_string(port) + "\r\nConnection: close\r\n\r\n");
    const std::string reply = read_until(fd, "\r\n", 10s);
    ::close(fd);
    return reply.substr(0, reply.find("\r\n"));
}

struct open_sockets {
    std::vector<int> fds;
    ~open_sockets()
    {
        for (int fd : fds) ::close(fd);
    }
};

// Whether this process may hold `count` more descriptors.
bool room_for_descriptors(std::size_t count)
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return false;
    if (limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
    return limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur >= count + 256;
}

// A thousand open pages each hold an event stream (one thread holds them
// all): pages still load, and every stream hears the reload.
TEST_F(preview, a_thousand_event_streams_leave_pages_loading)
{
    constexpr std::size_t streams = 1000;
    // Both ends of each stream live in this process.
    if (!room_for_descriptors(2 * streams))
        GTEST_SKIP() << "the descriptor limit is below " << 2 * streams + 256;
    start();
    const int port = server->port();
    const std::string request =
        "GET /__zbsite/events HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n";
    open_sockets open;
    for (std::size_t i = 0; i < streams; ++i) {
        const int fd = connect_to(port);
        ASSERT_GE(fd, 0) << "connection " << i;
        open.fds.push_back(fd);
        send_text(fd, request);
    }
    for (int fd : open.fds)
        ASSERT_NE(read_until(fd, "event: hello", 30s).find("event: hello"), std::string::npos);

    for (const char* path : {"/", "/news.html", "/__zbsite/live.js", "/theme/style.css"})
        EXPECT_EQ(status_of_page(port, path), "HTTP/1.1 200 OK") << path;

    server->request_rebuild();
    std::size_t heard = 0;
    for (int fd : open.fds)
        heard += read_until(fd, "event: reload", 30s).find("event: reload") != std::string::npos;
    EXPECT_EQ(heard, streams);
}

// Clients that connect and send nothing, or half a request and then stall,
// wait on the one thread that holds connections: pages still load.
TEST_F(preview, stalled_clients_leave_pages_loading)
{
    constexpr std::size_t stalled = 600;
    if (!room_for_descriptors(2 * stalled))
        GTEST_SKIP() << "the descriptor limit is below " << 2 * stalled + 256;
    start();
    const int port = server->port();
    open_sockets open;
    for (std::size_t i = 0; i < stalled; ++i) {
        const int fd = connect_to(port);
        ASSERT_GE(fd, 0) << "connection " << i;
        open.fds.push_back(fd);
        if (i % 2 == 1) send_text(fd, "GET /news.html HTTP/1.1\r\nHo");
    }
    for (const char* path : {"/", "/news.html", "/__zbsite/live.js", "/theme/style.css"})
        EXPECT_EQ(status_of_page(port, path), "HTTP/1.1 200 OK") << path;
}

// The rebuild after what the watcher saw: changes to the contents of
// documents and copied files keep the plan and redo only their pages; any
// other change plans again. Either way the site ends as a clean build.
TEST_F(preview, rebuilds_after_watched_changes_end_as_a_clean_build)
{
    write("source/01-News/photo.png", "png");
    write("source/02-Events/events.text", "= Events\n\nA party.\n");
    write("source/.drafts/draft.text", "= Draft\n");
    struct change_case {
        const char* what;
        std::function<void()> change;
        bool plan_kept;
        std::size_t converted;
    };
    const change_case cases[] = {
        {"a document written in place",
         [this] { write("source/01-News/news.text", "= News\n\nNew text.\n"); }, true, 1},
        {"a document saved as a new file renamed over it, with a swap file",
         [this] {
             write("source/01-News/.news.text.swp", "swap");
             write("source/01-News/news.text.new", "= Latest\n\nRenamed in.\n");
             fs::rename(root / "source/01-News/news.text.new", root / "source/01-News/news.text");
             fs::remove(root / "source/01-News/.news.text.swp");
         },
         true, 1},
        {"two documents, one of them the home page, and the title of one",
         [this] {
             write("source/index.text", "= Home again\n\nWelcome.\n");
             write("source/02-Events/events.text", "Untitled now.\n");
         },
         true, 2},
        {"a copied file", [this] { write("source/01-News/photo.png", "png 2"); }, true, 0},
        {"a file of the theme other than the template",
         [this] { write("site/theme/extra.css", "p {}"); }, true, 0},
        {"a new document beside others", [this] { write("source/01-News/more.text", "= More\n"); },
         false, 1},
        {"a new copied file", [this] { write("source/01-News/b.png", "b"); }, false, 0},
        {"a document deleted", [this] { fs::remove(root / "source/01-News/more.text"); }, false, 0},
        {"a document renamed",
         [this] {
             fs::rename(root / "source/02-Events/events.text",
                        root / "source/02-Events/party.text");
         },
         false, 1},
        {"a new folder", [this] { write("source/03-Notes/notes.text", "= Notes\n"); }, false, 1},
        {"a hidden folder's document",
         [this] { write("source/.drafts/draft.text", "= Draft 2\n"); }, false, 0},
        {"the page template, now with the menu in a file of its own",
         [this] {
             write("site/theme/.template/template.html",
                   "<html><body>\n{{nav-file}}\n<main>\n{{content}}\n</main>\n</body></html>\n");
         },
         false, 0},
        {"a document after the template",
         [this] { write("source/01-News/news.text", "= News\n\nAfter the template.\n"); }, true, 1},
    };

    std::ostringstream console;
    check_site_folders("source", "site");
    prepare_site_folders("source", "site", "site/theme", "site/theme/.template/template.html",
                         console);
    site_memory memory("source", "site");
    memory.write(memory.prepare());
    folder_watcher watcher({"source", "site/theme"});
    for (const change_case& c : cases) {
        SCOPED_TRACE(c.what);
        c.change();
        change_report changes;
        EXPECT_TRUE(watcher.take_changes(changes));
        prepared_site site = memory.prepare(changes);
        EXPECT_EQ(site.partial, c.plan_kept);
        EXPECT_EQ(site.converted, c.converted);
        memory.write(std::move(site));
        EXPECT_EQ(snapshot("site"), clean_build());
    }

    // A document that fails keeps the site; the next edit of another document
    // plans again, so the broken one is found again until it is mended.
    write("source/01-News/news.text", "= News\n\nBroken \xff bytes.\n");
    change_report broken;
    watcher.take_changes(broken);
    EXPECT_NE(error_of([&] { memory.prepare(broken); }).find("news.text"), std::string::npos);
    write("source/index.text", "= Home\n\nOther edit.\n");
    change_report other;
    watcher.take_changes(other);
    EXPECT_NE(error_of([&] { memory.prepare(other); }).find("news.text"), std::string::npos);
    write("source/01-News/news.text", "= News\n\nMended.\n");
    change_report mended;
    watcher.take_changes(mended);
    prepared_site site = memory.prepare(mended);
    EXPECT_FALSE(site.partial);
    memory.write(std::move(site));
    EXPECT_EQ(snapshot("site"), clean_build());
}

// With a template that places the search box, a save changes the search
// index for the saved page alone: its page file and the parts of the stems
// that came, went or changed weight are written, nothing else of the index.
TEST_F(preview, a_save_updates_the_search_index_for_that_page_alone)
{
    write("site/theme/.template/template.html",
          "<html><body>\n{{search}}\n{{nav}}\n{{content}}\n</body></html>\n");
    for (int i = 0; i < 20; ++i)
        write("source/" + std::to_string(10 + i) + "-Page " + std::to_string(i) + "/page.text",
              "= Page " + std::to_string(i) + "\n\nКартинки и подписи к ним.\n");
    std::ostringstream console;
    check_site_folders("source", "site");
    prepare_site_folders("source", "site", "site/theme", "site/theme/.template/template.html",
                         console);
    site_memory memory("source", "site");
    memory.write(memory.prepare());
    ASSERT_TRUE(fs::exists(root / "site/search-index/index.js"));
    ASSERT_TRUE(fs::exists(root / "site/search-index/d2.js"));
    folder_watcher watcher({"source", "site/theme"});

    const struct {
        const char* what;
        std::string text;
        std::size_t written; // the page, its page file of the index, the part
    } saves[] = {
        {"a new word", "= News\n\nЗаголовками полон.\n", 3},
        {"the same stems", "= News\n\nЗАГОЛОВКАМИ полон.\n", 2},
        {"the words of other pages", "= News\n\nКартинки и подписи.\n", 3},
    };
    for (const auto& save : saves) {
        SCOPED_TRACE(save.what);
        write("source/01-News/news.text", save.text);
        change_report changes;
        EXPECT_TRUE(watcher.take_changes(changes));
        prepared_site site = memory.prepare(changes);
        EXPECT_TRUE(site.partial);
        EXPECT_EQ(memory.write(std::move(site)).written, save.written);
        EXPECT_EQ(snapshot("site"), clean_build());
    }

    // An index file deleted by hand comes back with the next full rebuild;
    // a template without the search box takes the index away.
    fs::remove(root / "site/search-index/d1.js");
    memory.write(memory.prepare());
    EXPECT_EQ(snapshot("site"), clean_build());
    write("site/theme/.template/template.html", "<html><body>\n{{content}}\n</body></html>\n");
    change_report changes;
    watcher.take_changes(changes);
    memory.write(memory.prepare(changes));
    EXPECT_FALSE(fs::exists(root / "site/search-index"));
    EXPECT_EQ(snapshot("site"), clean_build());
}

// A link to a file outside the source: an edit of the file rebuilds; when the
// file goes and a folder comes in its place, the folder is watched before the
// rebuild reads it, so what is written into it right after is seen too.
TEST_F(preview, a_link_to_a_file_outside_is_watched_where_it_leads)
{
    write("outside/a", "one");
    fs::create_symlink("../outside/a", root / "source/linked");
    std::ostringstream console;
    check_site_folders("source", "site");
    prepare_site_folders("source", "site", "site/theme", "site/theme/.template/template.html",
                         console);
    site_memory memory("source", "site");
    memory.write(memory.prepare());
    folder_watcher watcher({"source", "site/theme"});
    const auto rebuilt = [&] {
        change_report changes;
        EXPECT_TRUE(watcher.take_changes(changes));
        memory.write(memory.prepare(changes));
        EXPECT_EQ(snapshot("site"), clean_build());
    };

    write("outside/a", "two");
    rebuilt();

    fs::rename(root / "outside/a", root / "outside/A");
    change_report gone;
    EXPECT_TRUE(watcher.take_changes(gone));
    EXPECT_NE(error_of([&] { memory.prepare(gone); }).find("linked"), std::string::npos);

    fs::create_directory(root / "outside/a");
    change_report came;
    EXPECT_TRUE(watcher.take_changes(came));
    write("outside/a/index.text", "= Linked\n\nA page through the link.\n");
    EXPECT_TRUE(watcher.take_changes(came));
    memory.write(memory.prepare(came));
    EXPECT_EQ(snapshot("site"), clean_build());
    write("outside/a/index.text", "= Linked\n\nEdited.\n");
    rebuilt();
}

// ---- the program ----

// Runs `zbsite serve` in `folder` with its standard error in a file; waits
// for its address line and returns the process.
struct served_program {
    pid_t pid = -1;
    fs::path err_file;
    std::string err() const { return read_file(err_file); }
    int wait()
    {
        int status = 0;
        ::waitpid(pid, &status, 0);
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    ~served_program()
    {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            wait();
        }
    }
};

// The exit status of `p` once it exits, waiting up to `limit`; -1 when it
// still runs then.
int exit_within(served_program& p, std::chrono::milliseconds limit)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        int status = 0;
        if (::waitpid(p.pid, &status, WNOHANG) == p.pid) {
            p.pid = -1;
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        std::this_thread::sleep_for(10ms);
    }
    return -1;
}

void launch(served_program& p, const fs::path& folder, std::vector<std::string> args)
{
    p.err_file = folder / "serve.err";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, p.err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    args.insert(args.begin(), {ZBSITE_BINARY, "serve"});
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    ASSERT_EQ(::posix_spawn(&p.pid, ZBSITE_BINARY, &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
}

// The port in "zbsite: serving http://127.0.0.1:PORT/", once it is printed.
int wait_for_port(const served_program& p)
{
    for (int i = 0; i < 1000; ++i) {
        const std::string err = p.err();
        const auto at = err.find("zbsite: serving http://127.0.0.1:");
        if (at != std::string::npos && err.find("/\n", at) != std::string::npos)
            return std::stoi(err.substr(at + 33));
        std::this_thread::sleep_for(10ms);
    }
    ADD_FAILURE() << "no address line: " << p.err();
    return 0;
}

TEST_F(preview, the_program_serves_until_a_stop_signal_and_exits_cleanly)
{
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        served_program p;
        launch(p, root, {"source", "site", "--port", "0"});
        const int port = wait_for_port(p);
        ASSERT_GT(port, 0);
        httplib::Client c("127.0.0.1", port);
        auto r = c.Get("/news.html");
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 200);
        {
            event_listener open_stream(port);
            open_stream.wait_for("event: hello");
            ::kill(p.pid, sig);
            EXPECT_EQ(p.wait(), 0) << "signal " << sig << ": " << p.err();
        }
    }
}

// A socket listening on `port` of 127.0.0.1 (0: any free one), which takes
// the port from the preview; -1 when the port cannot be had.
int listen_on(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(fd, 1) != 0) {
        if (fd >= 0) ::close(fd);
        return -1;
    }
    return fd;
}

// The port that the socket `fd` is bound to.
int port_of(int fd)
{
    sockaddr_in addr{};
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    return ntohs(addr.sin_port);
}

TEST_F(preview, the_program_refuses_bad_folders_and_a_taken_port)
{
    write("full/keep.txt", "not a site");
    std::string out, err;
    EXPECT_EQ(run_program(root, "serve source full --port 0", out, err), 1);
    EXPECT_NE(err.find("zbsite: error: "), std::string::npos) << err;
    EXPECT_EQ(read("full/keep.txt"), "not a site");

    open_sockets taken;
    taken.fds.push_back(listen_on(0));
    ASSERT_GE(taken.fds[0], 0);
    const int port = port_of(taken.fds[0]);
    EXPECT_EQ(run_program(root, "serve source site --port " + std::to_string(port), out, err), 1);
    EXPECT_NE(err.find("port is taken"), std::string::npos) << err;
}

// Messages in the language that LANG=ru_RU.UTF-8 gives the program, while
// this object lives; English again after it. No other thread may read a
// message while it is made or ended.
class russian_messages {
  public:
    russian_messages() : locale_(std::setlocale(LC_MESSAGES, nullptr))
    {
        for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG", "LANGUAGE"}) {
            const char* value = std::getenv(name);
            saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
            ::unsetenv(name);
        }
        ::setenv("LANG", "ru_RU.UTF-8", 1);
        use_locale_messages(message_catalogue_folder());
    }
    russian_messages(const russian_messages&) = delete;
    russian_messages& operator=(const russian_messages&) = delete;
    ~russian_messages()
    {
        for (const auto& [name, value] : saved_) {
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
        std::setlocale(LC_MESSAGES, locale_.c_str());
    }

  private:
    std::string locale_;
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// The preview's own pages and refusals, and the error of ports that are
// taken, in the reader's language; the statuses are the same in every one.
TEST_F(preview, its_own_pages_and_refusals_speak_the_reader_language)
{
    write("secret.txt", "secret");
    write_theme("site");
    write("site/theme/clip.mp4", "0123456789");
    fs::create_symlink(root / "secret.txt", root / "site/theme/secret.txt");
    // Two neighbouring ports, both taken.
    open_sockets taken;
    for (int attempt = 0; attempt < 100 && taken.fds.size() < 2; ++attempt) {
        for (int fd : taken.fds) ::close(fd);
        taken.fds = {listen_on(0)};
        if (taken.fds[0] < 0 || port_of(taken.fds[0]) >= 65535) continue;
        if (const int next = listen_on(port_of(taken.fds[0]) + 1); next >= 0)
            taken.fds.push_back(next);
    }
    ASSERT_EQ(taken.fds.size(), 2u) << "no two neighbouring ports free";
    const int first = port_of(taken.fds[0]);
    const std::string ports = std::to_string(first) + " to " + std::to_string(first + 1);
    const std::string ports_ru = std::to_string(first) + " по " + std::to_string(first + 1);

    const struct {
        const char* path;
        httplib::Headers fields;
        int status;
        std::string english, russian; // the body holds it
    } cases[] = {
        {"/nothing.html",
         {},
         404,
         "<title>Not found</title></head><body><h1>Not found</h1><p>The site has no page at "
         "this address.</p>",
         "<title>Не найдено</title></head><body><h1>Не найдено</h1><p>На сайте нет страницы "
         "по этому адресу.</p>"},
        {"/theme/secret.txt",
         {},
         403,
         "Forbidden: the address leaves the site.\n",
         "Доступ запрещён: адрес ведёт за пределы сайта.\n"},
        {"/%2e%2e/secret.txt",
         {},
         403,
         "Forbidden: the address leaves the site.\n",
         "Доступ запрещён: адрес ведёт за пределы сайта.\n"},
        {"/news.html",
         {{"Host", "evil.example"}},
         421,
         "Misdirected request: this preview answers only at its own address, such as "
         "http://127.0.0.1:",
         "Запрос не по адресу: этот просмотр отвечает только по своему адресу, например "
         "http://127.0.0.1:"},
        {"/theme/clip.mp4",
         {{"Range", "bytes=20-"}},
         416,
         "Range not satisfiable: the file has 10 bytes.\n",
         "Запрошенный диапазон лежит вне файла: в файле 10 байт.\n"},
    };
    for (const bool russian : {false, true}) {
        SCOPED_TRACE(russian ? "Russian" : "English");
        std::optional<russian_messages> language;
        if (russian) language.emplace();
        preview_options o;
        o.source = "source";
        o.site = "site";
        {
            preview_server shown(o);
            shown.start();
            httplib::Client c("127.0.0.1", shown.port());
            c.set_url_encode(false);
            for (const auto& k : cases) {
                SCOPED_TRACE(k.path);
                auto r = c.Get(k.path, k.fields);
                ASSERT_TRUE(r);
                EXPECT_EQ(r->status, k.status);
                EXPECT_NE(r->body.find(russian ? k.russian : k.english), std::string::npos)
                    << r->body;
                EXPECT_EQ(r->body.find(russian ? k.english : k.russian), std::string::npos)
                    << r->body;
            }
        }
        o.port = first;
        o.last_port = first + 1;
        const std::string range_taken = error_of([&] { preview_server(o).start(); });
        EXPECT_NE(range_taken.find(russian ? "порты с " + ports_ru + " заняты"
                                           : "ports " + ports + " are taken"),
                  std::string::npos)
            << range_taken;
        o.last_port = 0;
        const std::string one_taken = error_of([&] { preview_server(o).start(); });
        EXPECT_NE(one_taken.find(russian ? "порт занят" : "the port is taken"), std::string::npos)
            << one_taken;
    }
}

// The preview holds the site's build lock while it runs: a build or another
// preview of the same site, in another process or in this one, is refused at
// once and touches nothing; once the preview stops, a build goes ahead.
TEST_F(preview, the_build_lock_is_held_while_the_preview_runs)
{
    start();
    const auto site_before = snapshot("site");
    const std::string held = "site is being built by another zbsite process";
    std::string out, err;
    EXPECT_EQ(run_program(root, "build source site", out, err), 1);
    EXPECT_NE(err.find(held), std::string::npos) << err;
    {
        served_program second;
        launch(second, root, {"source", "site", "--port", "0"});
        EXPECT_EQ(exit_within(second, 10s), 1) << second.err();
        EXPECT_NE(second.err().find(held), std::string::npos) << second.err();
    }
    preview_options o;
    o.source = "source";
    o.site = "site";
    preview_server other(o);
    EXPECT_NE(error_of([&] { other.start(); }).find(held), std::string::npos);
    // The refusal names the preview and how to stop it.
    EXPECT_NE(err.find("(a preview, process " + std::to_string(::getpid())), std::string::npos)
        << err;
    EXPECT_NE(err.find("stop that preview"), std::string::npos) << err;
    EXPECT_EQ(snapshot("site"), site_before);

    server->stop();
    EXPECT_EQ(run_program(root, "build source site", out, err), 0) << err;
    // Nothing is left beside the site once its holders ended.
    EXPECT_FALSE(fs::exists(root / ".site.zbsite-lock"));
}

} // namespace
} // namespace zb::testing
