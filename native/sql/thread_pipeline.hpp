// A back end's connection on a thread of its own: the import hands its statements on and
// goes on converting while the thread executes them in order. The first statement refused
// stops the thread's work until the next flush; the statements handed on after it are
// answered without being run.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <thread>

#include "host/seams.hpp"

#include "native/sql/backend.hpp"
#include "native/sql/insert_parser.hpp"

namespace tabload::native::sql {

class ThreadPipeline final : public SqlPipeline {
public:
    static constexpr std::int32_t WINDOW = 4096;  // statements taken between two flushes

    // Starts the thread that runs the statements on `backend`. Between a submit and the
    // flush after it, the caller touches `backend` in no other way.
    explicit ThreadPipeline(Backend& backend);
    // Waits for the statements handed on and ends the thread.
    ~ThreadPipeline() override;
    ThreadPipeline(const ThreadPipeline&) = delete;
    ThreadPipeline& operator=(const ThreadPipeline&) = delete;

    std::int32_t window() const override { return WINDOW; }
    void submit(const char* statement) override;
    RowText rowText() const override { return backend_.rowText(); }
    void submitRow(const char* statement, const SqlRow& row) override;
    std::int32_t flush(std::int32_t* code) override;

private:
    // The thread: executes the statements as they come until told to stop.
    void run();
    // Counts the statement put into its slot as handed on and wakes the thread when due.
    void handOn();

    static constexpr std::size_t LINE = 64;  // a cache line: what one thread writes stays off the other's lines

    Backend& backend_;                                       // the connection the statements run on
    std::array<const char*, WINDOW> slots_{};                // statement k sits in slot k % WINDOW
    std::array<PlainInsert, WINDOW> read_{};                 // what readAhead made of each
    std::array<bool, WINDOW> wasRead_{};                     // whether readAhead recognised it
    std::array<SqlRow, WINDOW> rows_{};                      // the row a statement came with
    std::array<bool, WINDOW> hasRow_{};                      // whether it came with one
    alignas(LINE) std::atomic<std::uint32_t> submitted_{0};  // statements handed on, ever
    std::uint32_t handedOn_ = 0;                             // submitted_ as the caller's thread keeps it
    std::uint32_t windowStart_ = 0;                          // the first statement since the last flush
    alignas(LINE) std::atomic<std::uint32_t> answered_{0};   // statements the thread is done with, ever
    bool refused_ = false;                                   // a statement since the last flush was refused
    std::uint32_t refusedAt_ = 0;                            // which one
    std::int32_t refusedCode_ = 0;                           // its return code
    alignas(LINE) std::atomic<bool> stop_{false};            // the thread is to end
    std::thread thread_;                                     // runs run(); started last
};

}  // namespace tabload::native::sql
