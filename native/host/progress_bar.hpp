// The progress bar of a long job on a terminal: a bar with the percent done, the count,
// the rate and the time left, redrawn in place on one line at most four times a second.
//
//     [#########...........]  45%  1,350,000/3,000,000 lines  270,112 lines/s  0:06 left
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

namespace tabload::native::host {

class ProgressBar {
public:
    // Draws on `out` only when `enabled`; `unit` names what is counted ("lines").
    ProgressBar(std::FILE* out, bool enabled, std::string unit);

    // Whether `file` is a terminal (where a bar belongs).
    static bool isTerminal(std::FILE* file);

    // The count the job will reach; below 0: unknown, and the bar shows no percent.
    void setTotal(std::int64_t total) { total_ = total; }
    void setEnabled(bool on) { enabled_ = on; }
    bool enabled() const { return enabled_; }

    // Takes the count done so far and redraws when the last drawing is old enough.
    void update(std::int64_t done);
    // Redraws now (after a message has cleared the bar).
    void redraw();
    // Erases the bar, so that other output starts on a clean line.
    void clear();
    // Erases the bar for good: nothing more is drawn, so the job's summary is the last line.
    void finish();

    // The bar's text for `done` of `total` (below 0: unknown) after `seconds`, narrower than
    // `width` columns: what does not fit is left out piece by piece (the rate, then the
    // count, then bar cells), never cut in the middle of a word.
    static std::string render(std::int64_t done, std::int64_t total, double seconds, const std::string& unit,
                              int width);

private:
    void draw();

    std::FILE* out_;                                    // the terminal
    bool enabled_;                                      // drawing at all
    std::string unit_;                                  // what is counted
    std::int64_t total_ = -1;                           // the count expected; below 0: unknown
    std::int64_t done_ = 0;                             // the count done
    bool drawn_ = false;                                // a bar stands on the line
    std::chrono::steady_clock::time_point began_;       // when the job began
    std::chrono::steady_clock::time_point lastDraw_{};  // when the bar was drawn last
};

}  // namespace tabload::native::host
