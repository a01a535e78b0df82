#include "native/sql/thread_pipeline.hpp"

#include "host/db_state.hpp"

namespace tabload::native::sql {

namespace {

constexpr std::uint32_t WAKE_BATCH = 64;  // statements handed on between two wakes of the thread

}  // namespace

ThreadPipeline::ThreadPipeline(Backend& backend) : backend_(backend), thread_([this] { run(); }) {}

ThreadPipeline::~ThreadPipeline() {
    std::int32_t code = 0;
    flush(&code);
    stop_.store(true, std::memory_order_release);
    // A change of the count wakes the thread, which then sees the stop before any slot.
    submitted_.fetch_add(1, std::memory_order_release);
    submitted_.notify_one();
    thread_.join();
}

void ThreadPipeline::submit(const char* statement) {
    const std::uint32_t slot = handedOn_ % WINDOW;
    slots_[slot] = statement;
    hasRow_[slot] = false;
    wasRead_[slot] = backend_.readAhead(statement, read_[slot]);
    handOn();
}

void ThreadPipeline::submitRow(const char* statement, const SqlRow& row) {
    const std::uint32_t slot = handedOn_ % WINDOW;
    slots_[slot] = statement;
    rows_[slot] = row;
    hasRow_[slot] = true;
    wasRead_[slot] = false;
    handOn();
}

void ThreadPipeline::handOn() {
    ++handedOn_;
    submitted_.store(handedOn_, std::memory_order_release);
    // A thread that has caught up sleeps until a batch has gathered (or the flush): waking
    // it for every statement would cost a system call each.
    if ((handedOn_ - windowStart_) % WAKE_BATCH == 0) submitted_.notify_one();
}

std::int32_t ThreadPipeline::flush(std::int32_t* code) {
    submitted_.notify_one();
    for (std::uint32_t answered = answered_.load(std::memory_order_acquire); answered != handedOn_;
         answered = answered_.load(std::memory_order_acquire)) {
        answered_.wait(answered, std::memory_order_acquire);
    }
    std::int32_t refused = -1;
    if (refused_) {
        refused = static_cast<std::int32_t>(refusedAt_ - windowStart_);
        *code = refusedCode_;
        refused_ = false;
    }
    windowStart_ = handedOn_;
    return refused;
}

void ThreadPipeline::run() {
    std::uint32_t done = 0;
    for (;;) {
        const std::uint32_t due = submitted_.load(std::memory_order_acquire);
        if (stop_.load(std::memory_order_acquire)) return;
        if (done == due) {
            submitted_.wait(due, std::memory_order_acquire);
            continue;
        }
        while (done != due) {
            if (!refused_) {
                const std::uint32_t slot = done % WINDOW;
                const std::int32_t rc =
                    hasRow_[slot] ? backend_.executeRow(slots_[slot], rows_[slot])
                                  : backend_.executeRead(slots_[slot], wasRead_[slot] ? &read_[slot] : nullptr);
                if (returnCodeOf(rc) != 0) {
                    refused_ = true;
                    refusedAt_ = done;
                    refusedCode_ = rc;
                }
            }
            ++done;
            answered_.store(done, std::memory_order_release);
        }
        // The caller waits only at a flush, for all of them: one wake when caught up.
        answered_.notify_one();
    }
}

}  // namespace tabload::native::sql
