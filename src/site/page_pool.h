// Pages made on a pool of worker threads while the thread that carries out
// the plan takes them in its order: the disk writer's pages (converted,
// poured and written to a temporary file beside their place) and the
// checks' documents.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ZimbrelHTML_converter/document_checks.h"
#include "base/diagnostic.h"
#include "base/files.h"
#include "site/plan.h"
#include "site/search_index.h"
#include "site/threads.h"

namespace zb {

// A page made but not yet in place: its file (if it has one) waits for
// commit() under a temporary name; the link echo and diagnostics of its
// document wait to be shown as it goes into place.
struct made_page {
    std::unique_ptr<file_writer> file;
    std::string link_echo;
    std::vector<diagnostic> diagnostics;
    std::vector<page_reference> references; // its links and media, for the site checks
    std::optional<search_record> search;    // with a search index: what it keeps of the page
};

// The number of threads that make `pages` pages for `jobs` as build_options
// gives it: 0 takes the cores free for them (see page_threads).
inline unsigned threads_for(unsigned jobs, std::size_t pages)
{
    return jobs == 0 ? page_threads(pages) : jobs;
}

// Makes what the page of the plan step `step` needs: the document `source` for
// the site path `target`, whose menu address is `menu_url`. Called on several
// threads at once.
using page_maker = std::function<made_page(const plan_step& step, const std::string& source,
                                           const std::string& target, const std::string& menu_url)>;

// Makes pages on `workers` threads and on the thread that takes them (while
// the page it takes next is not made, it makes one itself), in the order
// they are added. take() hands them out in the order they were added; the failure of a page (its
// conversion or its file) is rethrown by the take() of that page, so the caller sees the same
// failure, at the same page, as when it makes each page itself. After a failure no further page is
// started. On destruction the workers are stopped and joined, and the files of
// pages not taken are removed.
class page_pool {
  public:
    // Pages made by `make`, which may also write nothing (the site checks
    // only convert).
    page_pool(page_maker make, unsigned workers);
    page_pool(const page_pool&) = delete;
    page_pool& operator=(const page_pool&) = delete;
    ~page_pool();

    // Pages added and not yet taken.
    std::size_t pending() const { return added_ - taken_; }
    // Adds the page of `step` to make; its folder must exist. The step must
    // outlive the pool.
    void add(const plan_step& step, std::string source, std::string target, std::string menu_url);
    // The next page in order, waiting until it is made.
    made_page take();

  private:
    struct job {
        const plan_step* step = nullptr;
        std::string source, target, menu_url;
        made_page page;
        std::exception_ptr failure;
        bool done = false;
    };

    // Makes the next job not started; called, and returns, with `lock` held.
    void make_next(std::unique_lock<std::mutex>& lock);
    void run();

    const page_maker make_;
    std::size_t added_ = 0; // the adding thread only
    std::size_t taken_ = 0; // the adding thread only
    std::mutex mutex_;
    std::condition_variable work_; // a job added, or stop
    std::condition_variable made_; // a job done
    std::deque<job> jobs_;         // from the next one to take on
    std::size_t next_ = 0;         // index in jobs_ of the next job to start
    bool stop_ = false;
    std::vector<std::thread> workers_; // last: they start once everything above is made
};

} // namespace zb
