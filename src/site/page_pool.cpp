#include "site/page_pool.h"

#include <utility>

namespace zb {

page_pool::page_pool(page_maker make, unsigned workers) : make_(std::move(make))
{
    workers_.reserve(workers);
    for (unsigned i = 0; i < workers; ++i) workers_.emplace_back([this] { run(); });
}

page_pool::~page_pool()
{
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    work_.notify_all();
    for (std::thread& t : workers_) t.join();
}

void page_pool::add(const plan_step& step, std::string source, std::string target,
                    std::string menu_url)
{
    {
        std::lock_guard lock(mutex_);
        job j;
        j.step = &step;
        j.source = std::move(source);
        j.target = std::move(target);
        j.menu_url = std::move(menu_url);
        jobs_.push_back(std::move(j));
    }
    ++added_;
    work_.notify_one();
}

made_page page_pool::take()
{
    std::unique_lock lock(mutex_);
    // While the next page is not made, this thread makes one that no worker
    // has started (the next page itself, when none has): it counts as one
    // of the threads, instead of waiting idle beside them.
    while (jobs_.empty() || !jobs_.front().done) {
        if (!stop_ && next_ < jobs_.size()) {
            make_next(lock);
            continue;
        }
        made_.wait(lock, [this] {
            return (!jobs_.empty() && jobs_.front().done) || (!stop_ && next_ < jobs_.size());
        });
    }
    job j = std::move(jobs_.front());
    jobs_.pop_front();
    --next_;
    ++taken_;
    lock.unlock();
    if (j.failure) std::rethrow_exception(j.failure);
    return std::move(j.page);
}

void page_pool::make_next(std::unique_lock<std::mutex>& lock)
{
    // Deque elements stay where they are while others are added or the
    // front is taken (the job's own is not taken before it is done).
    job& j = jobs_[next_++];
    lock.unlock();
    try {
        j.page = make_(*j.step, j.source, j.target, j.menu_url);
    } catch (...) {
        j.failure = std::current_exception();
    }
    lock.lock();
    j.done = true;
    // After a failure nothing further is started: the build ends there.
    if (j.failure) stop_ = true;
    made_.notify_all();
}

void page_pool::run()
{
    std::unique_lock lock(mutex_);
    for (;;) {
        work_.wait(lock, [this] { return stop_ || next_ < jobs_.size(); });
        if (stop_) return;
        make_next(lock);
    }
}

} // namespace zb
