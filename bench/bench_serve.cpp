// The live preview's rebuild on a corpus: the rebuild after a save of one
// document, and the time from the save to the reload event on the event
// stream (the debounce included), then the same for a change of the menu (a
// new folder, which pours every page again).
//
//   bench_serve SOURCE WORK [RUNS]
//
// SOURCE is copied into WORK/source (the corpus stays as it is); the site goes
// to WORK/site. Prints the median and the worst of RUNS saves of each kind.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>

#include "serve/preview.h"

namespace fs = std::filesystem;
using clock_type = std::chrono::steady_clock;

namespace {

std::mutex mutex;
std::condition_variable changed;
std::size_t reloads = 0;
std::vector<double> rebuild_ms; // from the server's own lines

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

double worst(const std::vector<double>& v)
{
    return v.empty() ? 0 : *std::max_element(v.begin(), v.end());
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::cerr << "usage: bench_serve SOURCE WORK [RUNS]\n";
        return 2;
    }
    const fs::path work = argv[2];
    const int runs = argc > 3 ? std::stoi(argv[3]) : 20;
    fs::remove_all(work);
    fs::create_directories(work);
    fs::copy(argv[1], work / "source", fs::copy_options::recursive);

    // The document to edit: the first text file of the first folder.
    fs::path document;
    for (const auto& e : fs::recursive_directory_iterator(work / "source"))
        if (e.path().extension() == ".text" && e.path().parent_path() != work / "source") {
            document = e.path();
            break;
        }
    std::string original;
    {
        std::ifstream in(document, std::ios::binary);
        original.assign(std::istreambuf_iterator<char>(in), {});
    }

    zb::preview_options options;
    options.source = (work / "source").string();
    options.site = (work / "site").string();
    options.log = [](const std::string& line) {
        double ms = 0;
        if (std::sscanf(line.c_str(), "zbsite: rebuilt in %lf ms", &ms) == 1) {
            std::lock_guard lock(mutex);
            rebuild_ms.push_back(ms);
        } else if (line.find(": warning: ") == std::string::npos &&
                   line.find(": note: ") == std::string::npos) {
            // The preview's own messages; the corpus's diagnostics are left out.
            std::cerr << line << '\n';
        }
    };
    zb::preview_server server(options);
    server.start();

    std::atomic<bool> done{false};
    bool greeted = false;
    httplib::Client client("127.0.0.1", server.port());
    std::thread listener([&] {
        client.Get("/__zbsite/events", [&](const char* data, std::size_t n) {
            std::string_view chunk(data, n);
            std::lock_guard lock(mutex);
            greeted = greeted || chunk.find("event: hello") != std::string_view::npos;
            for (std::size_t at = 0;
                 (at = chunk.find("event: reload", at)) != std::string_view::npos; ++at)
                ++reloads;
            changed.notify_all();
            return !done.load();
        });
    });
    {
        // A save before the stream is open would announce its reload to no one.
        std::unique_lock lock(mutex);
        if (!changed.wait_for(lock, std::chrono::seconds(30), [&] { return greeted; })) {
            std::cerr << "bench_serve: the event stream did not open within 30 s\n";
            return 1;
        }
    }

    auto save_and_wait = [&](auto&& save) {
        std::unique_lock lock(mutex);
        const std::size_t before = reloads;
        lock.unlock();
        const auto t0 = clock_type::now();
        save();
        lock.lock();
        if (!changed.wait_for(lock, std::chrono::seconds(10), [&] { return reloads > before; })) {
            std::cerr << "bench_serve: no reload event within 10 s\n";
            std::exit(1);
        }
        return std::chrono::duration<double, std::milli>(clock_type::now() - t0).count();
    };
    auto write_file = [](const fs::path& p, const std::string& text) {
        std::ofstream out(p, std::ios::binary | std::ios::trunc);
        out << text;
    };

    std::vector<double> one_doc, one_doc_rebuild, menu, menu_rebuild;
    for (int i = 0; i < runs; ++i) {
        const std::size_t first = rebuild_ms.size();
        one_doc.push_back(save_and_wait([&] {
            write_file(document, original + "\nEdit number " + std::to_string(i) + ".\n");
        }));
        std::lock_guard lock(mutex);
        one_doc_rebuild.insert(one_doc_rebuild.end(), rebuild_ms.begin() + first, rebuild_ms.end());
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    for (int i = 0; i < runs; ++i) {
        const fs::path folder = work / "source" / ("99-New folder " + std::to_string(i));
        const std::size_t first = rebuild_ms.size();
        menu.push_back(save_and_wait([&] {
            fs::create_directory(folder);
            write_file(folder / "page.text", "= A new page\n\nIts text.\n");
        }));
        {
            std::lock_guard lock(mutex);
            menu_rebuild.insert(menu_rebuild.end(), rebuild_ms.begin() + first, rebuild_ms.end());
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        save_and_wait([&] { fs::remove_all(folder); });
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    write_file(document, original);

    done = true;
    client.stop();
    server.stop();
    listener.join();

    // The machine's load while the saves ran: wall times mean little on a busy one.
    std::ifstream loadavg("/proc/loadavg");
    std::string load1, load5;
    loadavg >> load1 >> load5;
    std::printf("   load average %s (1 min), %s (5 min)\n", load1.c_str(), load5.c_str());
    std::printf(
        "   one document edited:   rebuild %.1f ms median, %.1f ms worst   (target: at most "
        "10 ms)\n",
        median(one_doc_rebuild), worst(one_doc_rebuild));
    std::printf("                          save to reload event %.1f ms median, %.1f ms worst, "
                "30 ms debounce included   (target: at most 100 ms)\n",
                median(one_doc), worst(one_doc));
    std::printf("   new folder (the menu): rebuild %.1f ms median, %.1f ms worst\n",
                median(menu_rebuild), worst(menu_rebuild));
    std::printf("                          save to reload event %.1f ms median, %.1f ms worst\n",
                median(menu), worst(menu));
    return 0;
}
