#include "native/host/progress_bar.hpp"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <initializer_list>
#include <string_view>

namespace tabload::native::host {

namespace {

constexpr auto REDRAW_PERIOD = std::chrono::milliseconds(250);  // at most four drawings a second
constexpr int BAR_CELLS = 20;                                   // cells of the bar itself
constexpr int MIN_CELLS = 5;                                    // the narrowest bar drawn
constexpr int DEFAULT_WIDTH = 80;                               // columns when nothing tells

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

// The pieces with two blanks between them.
std::string joined(std::initializer_list<std::string_view> pieces) {
    std::string out;
    for (std::string_view piece : pieces) {
        if (!out.empty()) out += "  ";
        out += piece;
    }
    return out;
}

// Columns of the terminal `file`.
int widthOf(std::FILE* file) {
    winsize size{};
    if (::ioctl(::fileno(file), TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
    // A terminal that does not tell its size (a serial line, some emulators): the shell's.
    if (const char* columns = std::getenv("COLUMNS"); columns != nullptr) {
        const long n = std::strtol(columns, nullptr, 10);
        if (n > 0 && n < 10000) return static_cast<int>(n);
    }
    return DEFAULT_WIDTH;
}

}  // namespace

ProgressBar::ProgressBar(std::FILE* out, bool enabled, std::string unit)
    : out_(out), enabled_(enabled), unit_(std::move(unit)), began_(std::chrono::steady_clock::now()) {}

bool ProgressBar::isTerminal(std::FILE* file) { return ::isatty(::fileno(file)) != 0; }

std::string ProgressBar::render(std::int64_t done, std::int64_t total, double seconds, const std::string& unit,
                                int width) {
    const double rate = seconds > 0 ? static_cast<double>(done) / seconds : 0.0;
    const std::string speed = grouped(static_cast<std::int64_t>(rate)) + " " + unit + "/s";
    // The line must never wrap (a wrapped bar cannot be redrawn in place): the pieces that
    // do not fit are left out whole, the least telling first, never cut in the middle.
    const std::size_t room = width > 1 ? static_cast<std::size_t>(width - 1) : 0;
    if (total <= 0) {
        const std::string count = grouped(done) + " " + unit;
        const std::string elapsed = clock(seconds);
        for (const std::string& text : {joined({count, speed, elapsed}), joined({count, elapsed})}) {
            if (text.size() <= room) return text;
        }
        return count.substr(0, room);
    }
    const std::int64_t shown = done < total ? done : total;
    const int percent = static_cast<int>(shown * 100 / total);
    char pct[8];
    std::snprintf(pct, sizeof pct, "%3d%%", percent);
    const std::string count = grouped(done) + "/" + grouped(total) + " " + unit;
    std::string left;  // "  M:SS left", or nothing before the rate is known
    if (rate > 0) {
        left = "  ";
        left += clock(static_cast<double>(total - shown) / rate);
        left += " left";
    }
    // The bar of `cells` cells, then the percent.
    auto barOf = [&](int cells) {
        const int full = static_cast<int>(shown * cells / total);
        return "[" + std::string(static_cast<std::size_t>(full), '#') +
               std::string(static_cast<std::size_t>(cells - full), '.') + "] " + pct;
    };
    const std::string bar = barOf(BAR_CELLS);
    for (std::string text : {joined({bar, count, speed}), joined({bar, count}), bar}) {
        text += left;
        if (text.size() <= room) return text;
    }
    // A narrow terminal: a shorter bar, then the percent and the time left alone.
    const std::size_t fixed = barOf(0).size() + left.size();
    if (room >= fixed + MIN_CELLS)
        return barOf(static_cast<int>(std::min<std::size_t>(room - fixed, BAR_CELLS))) + left;
    const std::string bare = std::string(pct) + left;
    return bare.size() <= room ? bare : std::string(pct).substr(0, room);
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

void ProgressBar::finish() {
    clear();
    enabled_ = false;  // what follows is the job's last word: no frame may come after it
}

void ProgressBar::clear() {
    if (!drawn_) return;
    std::fputs("\r\033[K", out_);
    std::fflush(out_);
    drawn_ = false;
}

}  // namespace tabload::native::host
