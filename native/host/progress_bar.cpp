#include "native/host/progress_bar.hpp"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cmath>

namespace tabload::native::host {

namespace {

constexpr auto REDRAW_PERIOD = std::chrono::milliseconds(250);  // at most four drawings a second
constexpr int BAR_CELLS = 20;                                   // cells of the bar itself
constexpr int DEFAULT_WIDTH = 80;                               // columns when the terminal does not tell

// `n` with a comma between groups of three digits.
std::string grouped(std::int64_t n) {
    std::string digits = std::to_string(n < 0 ? -n : n);
    std::string out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) out.push_back(',');
        out.push_back(digits[i]);
    }
    return n < 0 ? "-" + out : out;
}

// A duration as M:SS, or H:MM:SS from an hour on.
std::string clock(double seconds) {
    const auto s = static_cast<std::int64_t>(std::llround(seconds));
    char text[32];
    if (s >= 3600) {
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", static_cast<long long>(s / 3600),
                      static_cast<long long>(s / 60 % 60), static_cast<long long>(s % 60));
    } else {
        std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(s / 60), static_cast<long long>(s % 60));
    }
    return text;
}

// Columns of the terminal `file`.
int widthOf(std::FILE* file) {
    winsize size{};
    if (::ioctl(::fileno(file), TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
    return DEFAULT_WIDTH;
}

}  // namespace

ProgressBar::ProgressBar(std::FILE* out, bool enabled, std::string unit)
    : out_(out), enabled_(enabled), unit_(std::move(unit)), began_(std::chrono::steady_clock::now()) {}

bool ProgressBar::isTerminal(std::FILE* file) { return ::isatty(::fileno(file)) != 0; }

std::string ProgressBar::render(std::int64_t done, std::int64_t total, double seconds, const std::string& unit,
                                int width) {
    const double rate = seconds > 0 ? static_cast<double>(done) / seconds : 0.0;
    std::string text;
    std::string tail = "  " + grouped(static_cast<std::int64_t>(rate)) + " " + unit + "/s";
    if (total > 0) {
        const std::int64_t shown = done < total ? done : total;
        const int percent = static_cast<int>(shown * 100 / total);
        const int cells = static_cast<int>(shown * BAR_CELLS / total);
        text = "[" + std::string(static_cast<std::size_t>(cells), '#') +
               std::string(static_cast<std::size_t>(BAR_CELLS - cells), '.') + "]";
        char pct[8];
        std::snprintf(pct, sizeof pct, " %3d%%", percent);
        text += pct;
        text += "  " + grouped(done) + "/" + grouped(total) + " " + unit;
        if (rate > 0) tail += "  " + clock(static_cast<double>(total - shown) / rate) + " left";
    } else {
        text = grouped(done) + " " + unit;
        tail += "  " + clock(seconds);
    }
    text += tail;
    // The line must never wrap: a wrapped bar cannot be redrawn in place.
    if (width > 1 && static_cast<int>(text.size()) > width - 1) text.resize(static_cast<std::size_t>(width - 1));
    return text;
}

void ProgressBar::update(std::int64_t done) {
    done_ = done;
    if (!enabled_) return;
    const auto now = std::chrono::steady_clock::now();
    if (drawn_ && now - lastDraw_ < REDRAW_PERIOD) return;
    if (!drawn_ && now - began_ < REDRAW_PERIOD) return;  // a short job shows no bar at all
    draw();
}

void ProgressBar::redraw() {
    if (enabled_ && std::chrono::steady_clock::now() - began_ >= REDRAW_PERIOD) draw();
}

void ProgressBar::draw() {
    lastDraw_ = std::chrono::steady_clock::now();
    const double seconds = std::chrono::duration<double>(lastDraw_ - began_).count();
    const std::string text = render(done_, total_, seconds, unit_, widthOf(out_));
    std::fprintf(out_, "\r\033[K%s", text.c_str());
    std::fflush(out_);
    drawn_ = true;
}

void ProgressBar::clear() {
    if (!drawn_) return;
    std::fputs("\r\033[K", out_);
    std::fflush(out_);
    drawn_ = false;
}

}  // namespace tabload::native::host
