/*
 * Converts documents on a worker thread while the page writer takes the results in list order. The
 * two meet in a queue guarded by one mutex, and one condition variable wakes both sides. A
 * conversion's exception is queued in its document's place and surfaces when that document is
 * taken.
 */
#include "site/conversions.h"

#include "base/error.h"
#include "site/document.h"

namespace zb {

// Keeps a reference: the list must outlive this object and stay unchanged, since both threads read
// it unlocked.
conversions_ahead::conversions_ahead(const std::vector<std::string>& documents)
    : documents_(documents), worker_([this] { run(); })
{
}

conversions_ahead::~conversions_ahead()
{
    {
        // Under the mutex, so the worker cannot miss the stop between testing its condition and
        // sleeping.
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    changed_.notify_all();
    worker_.join();
}

conversion_result conversions_ahead::take(const std::string& document)
{
    if (taken_ >= documents_.size() || documents_[taken_] != document)
        throw error("the page writer takes " + document + " where the conversions ahead have " +
                    (taken_ < documents_.size() ? documents_[taken_] : "no document left"));
    ++taken_;
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return !ready_.empty() || finished_; });
    // Results queued before the worker ended are handed out first.
    if (ready_.empty()) {
        if (worker_failure_) std::rethrow_exception(worker_failure_);
        throw error("the page writer takes " + document + " after the conversions ahead ended");
    }
    converted done = std::move(ready_.front());
    ready_.pop_front();
    lock.unlock();
    changed_.notify_all();
    if (done.failure) std::rethrow_exception(done.failure);
    return std::move(done.result);
}

void conversions_ahead::run()
{
    std::exception_ptr failure;
    try {
        convert_all();
    } catch (...) {
        failure = std::current_exception();
    }
    {
        std::lock_guard lock(mutex_);
        worker_failure_ = failure;
        finished_ = true;
    }
    changed_.notify_all();
}

void conversions_ahead::convert_all()
{
    for (const std::string& document : documents_) {
        converted done;
        try {
            done.result = convert_file(document);
        } catch (...) {
            done.failure = std::current_exception();
        }
        const bool failed = done.failure != nullptr;
        std::unique_lock lock(mutex_);
        // The result in hand waits outside the queue, so with eight queued, nine exist.
        changed_.wait(lock, [this] { return stop_ || ready_.size() < max_ready; });
        if (stop_) return;
        ready_.push_back(std::move(done));
        lock.unlock();
        changed_.notify_all();
        if (failed) return;
    }
}

} // namespace zb
