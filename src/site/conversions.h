// The conversion stage of the disk writer: documents converted on a second
// thread, in the order in which pages are written and a few ahead of it, so
// that converting overlaps with writing pages.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ZimbrelHTML_converter/zbtohtml.h"

namespace zb {

// Converts `documents` in order on a worker thread, holding at most a few
// results ready. take() hands them out in the same order; a conversion's
// error is rethrown by the take() of its document, so the caller sees the
// same failure, at the same document, as when it converts each document
// itself. The worker stops after a failed conversion, and is stopped and
// joined on destruction.
class conversions_ahead {
  public:
    explicit conversions_ahead(const std::vector<std::string>& documents);
    conversions_ahead(const conversions_ahead&) = delete;
    conversions_ahead& operator=(const conversions_ahead&) = delete;
    ~conversions_ahead();

    // The conversion of `document`, the next document in order.
    conversion_result take(const std::string& document);

  private:
    // Results ready and waiting: memory stays bounded by the largest
    // documents, not by the number of pages.
    static constexpr std::size_t max_ready = 8;

    struct converted {
        conversion_result result;
        std::exception_ptr failure;
    };

    void run();
    void convert_all();

    const std::vector<std::string>& documents_;
    std::size_t taken_ = 0; // the taking thread only
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<converted> ready_;
    std::exception_ptr worker_failure_; // the worker's own failure, outside a conversion
    bool stop_ = false;                 // set by the taking thread: convert no further
    bool finished_ = false;             // set by the worker as it ends
    std::thread worker_;                // last: it starts once everything above is made
};

} // namespace zb
