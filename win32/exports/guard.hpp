// Nothing thrown inside the library may reach the host: every export runs its body here.
#pragma once

#include <cstdint>

namespace tabload::win32::exports {

// Runs `body` and returns its result; returns `onFailure` when anything was thrown.
template <class Body>
std::int32_t guarded(std::int32_t onFailure, Body&& body) noexcept {
    try {
        return body();
    } catch (...) {
        return onFailure;
    }
}

}  // namespace tabload::win32::exports
