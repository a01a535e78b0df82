// Stand-in host runtime: host strings with buffers of their own, arrays of strings and of
// numbers, and the count of every call, for the Wine tests of TABLOAD.dll.
#include <windows.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "standin_control.hpp"

namespace {

constexpr int CANARY_SIZE = 32;                     // guard bytes behind every string buffer
constexpr unsigned char CANARY_BYTE = 0xCD;         // value of every guard byte
constexpr std::int32_t NUMBER_OFFSET = 0x40000000;  // 394 gives handle + this

struct HostString {
    std::vector<char> buffer;  // `size` bytes of text room, then the guard bytes
    std::int32_t size = 0;     // room for the text and its NUL
};

struct HostArray {
    bool numbers = false;                // an array of numbers, else of strings
    std::vector<std::uint32_t> strings;  // handles of the elements of a string array
    std::vector<double> values;          // elements of a number array
};

struct Runtime {
    CRITICAL_SECTION lock;                        // serialises every entry point
    std::map<std::uint32_t, HostString> strings;  // by handle
    std::map<std::uint32_t, HostArray> arrays;    // by array value
    std::vector<std::uint32_t> initHandles;       // handles made by 262, in order
    std::map<int, int> calls;                     // ordinal -> calls since the reset
    int misuses = 0;                              // contract breaches since the reset
    std::string lastMisuse;                       // the last of them, in words
    std::uint32_t nextHandle = 0x00010001;        // never reused, not even after a reset
    std::uint32_t nextArray = 0x00A00001;         // never reused either
    Runtime() { InitializeCriticalSection(&lock); }
};

Runtime& runtime() {
    static Runtime r;
    return r;
}

class Locked {
public:
    Locked() { EnterCriticalSection(&runtime().lock); }
    ~Locked() { LeaveCriticalSection(&runtime().lock); }
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;
};

void misuse(const std::string& what) {
    ++runtime().misuses;
    runtime().lastMisuse = what;
}

std::uint32_t makeString(const char* text, std::int32_t size) {
    std::size_t length = text != nullptr ? std::strlen(text) : 0;
    if (size < static_cast<std::int32_t>(length) + 1) size = static_cast<std::int32_t>(length) + 1;
    HostString s;
    s.size = size;
    s.buffer.assign(static_cast<std::size_t>(size) + CANARY_SIZE, '\0');
    std::memset(s.buffer.data() + size, CANARY_BYTE, CANARY_SIZE);
    if (length > 0) std::memcpy(s.buffer.data(), text, length);
    std::uint32_t handle = runtime().nextHandle++;
    runtime().strings.emplace(handle, std::move(s));
    return handle;
}

HostString* findString(std::uint32_t handle) {
    auto it = runtime().strings.find(handle);
    return it == runtime().strings.end() ? nullptr : &it->second;
}

std::string hex(std::uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(value));
    return text;
}

}  // namespace

extern "C" {

// 262: *handle (0 on entry) names a new host string with a buffer of `size` bytes.
std::int32_t __stdcall hostStringInit(std::uint32_t* handle, std::int32_t size) {
    Locked locked;
    ++runtime().calls[HRT_STRING_INIT];
    if (handle == nullptr) {
        misuse("262: null handle address");
        return -1;
    }
    if (*handle != 0) misuse("262: handle not set to 0 but " + hex(*handle));
    if (size <= 0) {
        misuse("262: size " + std::to_string(size));
        size = 1;
    }
    *handle = makeString("", size);
    runtime().initHandles.push_back(*handle);
    return 0;
}

// 38: the string's buffer; stores the length of its text without the NUL.
char* __stdcall hostStringLock(std::uint32_t handle, std::int32_t* length) {
    Locked locked;
    ++runtime().calls[HRT_STRING_LOCK];
    HostString* s = findString(handle);
    if (s == nullptr) {
        misuse("38: unknown handle " + hex(handle));
        return nullptr;
    }
    if (length == nullptr) {
        misuse("38: null length address");
    } else {
        *length = static_cast<std::int32_t>(strnlen(s->buffer.data(), static_cast<std::size_t>(s->size)));
    }
    return s->buffer.data();
}

// 394: a number that stands for the string.
std::int32_t __stdcall hostStringToNumber(std::uint32_t handle) {
    Locked locked;
    ++runtime().calls[HRT_STRING_TO_NUMBER];
    if (findString(handle) == nullptr) misuse("394: unknown handle " + hex(handle));
    return static_cast<std::int32_t>(handle) + NUMBER_OFFSET;
}

// 901 (cdecl): *element names the element's string. A bad array or index gives a new
// empty string, so that a caller that goes on reads "".
std::int32_t __cdecl hostArrayGetString(std::uint32_t array, std::uint32_t* element, std::int32_t index) {
    Locked locked;
    ++runtime().calls[HRT_ARRAY_GET_STRING];
    if (element == nullptr) {
        misuse("901: null element address");
        return -1;
    }
    auto it = runtime().arrays.find(array);
    if (it == runtime().arrays.end() || it->second.numbers) {
        misuse("901: " + hex(array) + (it == runtime().arrays.end() ? " is no array" : " is a number array"));
        *element = makeString("", 1);
        return -1;
    }
    if (index < 0 || static_cast<std::size_t>(index) >= it->second.strings.size()) {
        misuse("901: index " + std::to_string(index) + " out of range of " + hex(array));
        *element = makeString("", 1);
        return -1;
    }
    *element = it->second.strings[static_cast<std::size_t>(index)];
    return 0;
}

// 902 (cdecl): fills the caller's host number with the element.
std::int32_t __cdecl hostArrayGetNumber(std::uint32_t array, void* number, std::int32_t index) {
    Locked locked;
    ++runtime().calls[HRT_ARRAY_GET_NUMBER];
    if (number == nullptr) {
        misuse("902: null number address");
        return -1;
    }
    if (reinterpret_cast<std::uintptr_t>(number) % 8 != 0) misuse("902: host number not 8-byte aligned");
    double value = 0;
    auto it = runtime().arrays.find(array);
    if (it == runtime().arrays.end() || !it->second.numbers) {
        misuse("902: " + hex(array) + (it == runtime().arrays.end() ? " is no array" : " is a string array"));
    } else if (index < 0 || static_cast<std::size_t>(index) >= it->second.values.size()) {
        misuse("902: index " + std::to_string(index) + " out of range of " + hex(array));
    } else {
        value = it->second.values[static_cast<std::size_t>(index)];
    }
    unsigned char* storage = static_cast<unsigned char*>(number);
    std::memset(storage, 0, 64);
    std::memcpy(storage, &HRT_NUMBER_MAGIC, sizeof HRT_NUMBER_MAGIC);
    std::memcpy(storage + 8, &value, sizeof value);
    return 0;
}

// 915: the host number's value, truncated toward zero, as a 32-bit integer.
std::int32_t __stdcall hostNumberToInt(void* number, std::int32_t* value) {
    Locked locked;
    ++runtime().calls[HRT_NUMBER_TO_INT];
    if (number == nullptr || value == nullptr) {
        misuse("915: null pointer");
        return -1;
    }
    std::uint32_t magic = 0;
    std::memcpy(&magic, number, sizeof magic);
    if (magic != HRT_NUMBER_MAGIC) {
        misuse("915: host number not filled by 902");
        return -1;
    }
    double v = 0;
    std::memcpy(&v, static_cast<const unsigned char*>(number) + 8, sizeof v);
    v = std::trunc(v);
    if (v > 2147483647.0) v = 2147483647.0;
    if (v < -2147483648.0) v = -2147483648.0;
    *value = static_cast<std::int32_t>(v);
    return 0;
}

void hrtReset() {
    Locked locked;
    Runtime& r = runtime();
    r.strings.clear();
    r.arrays.clear();
    r.initHandles.clear();
    r.calls.clear();
    r.misuses = 0;
    r.lastMisuse.clear();
}

std::uint32_t hrtNewString(const char* text, std::int32_t size) {
    Locked locked;
    return makeString(text, size);
}

std::uint32_t hrtNewStringArray(const char* const* items, std::int32_t count) {
    Locked locked;
    HostArray a;
    for (std::int32_t i = 0; i < count; ++i) a.strings.push_back(makeString(items != nullptr ? items[i] : "", 1));
    std::uint32_t value = runtime().nextArray++;
    runtime().arrays.emplace(value, std::move(a));
    return value;
}

std::uint32_t hrtNewNumberArrayOfDoubles(const double* items, std::int32_t count) {
    Locked locked;
    HostArray a;
    a.numbers = true;
    for (std::int32_t i = 0; i < count; ++i) a.values.push_back(items[i]);
    std::uint32_t value = runtime().nextArray++;
    runtime().arrays.emplace(value, std::move(a));
    return value;
}

std::uint32_t hrtNewNumberArray(const std::int32_t* items, std::int32_t count) {
    std::vector<double> values;
    for (std::int32_t i = 0; i < count; ++i) values.push_back(items[i]);
    return hrtNewNumberArrayOfDoubles(values.data(), count);
}

const char* hrtTextOfNumber(std::int32_t number) {
    Locked locked;
    HostString* s = findString(static_cast<std::uint32_t>(number - NUMBER_OFFSET));
    return s == nullptr ? nullptr : s->buffer.data();
}

const char* hrtTextOfHandle(std::uint32_t handle) {
    Locked locked;
    HostString* s = findString(handle);
    return s == nullptr ? nullptr : s->buffer.data();
}

std::int32_t hrtStringSize(std::uint32_t handle) {
    Locked locked;
    HostString* s = findString(handle);
    return s == nullptr ? -1 : s->size;
}

std::uint32_t hrtInitHandle(std::int32_t n) {
    Locked locked;
    const std::vector<std::uint32_t>& h = runtime().initHandles;
    return n >= 1 && static_cast<std::size_t>(n) <= h.size() ? h[static_cast<std::size_t>(n) - 1] : 0;
}

std::int32_t hrtStringCount() {
    Locked locked;
    return static_cast<std::int32_t>(runtime().strings.size());
}

std::int32_t hrtCallCount(std::int32_t ordinal) {
    Locked locked;
    auto it = runtime().calls.find(ordinal);
    return it == runtime().calls.end() ? 0 : it->second;
}

std::int32_t hrtMisuseCount() {
    Locked locked;
    return runtime().misuses;
}

const char* hrtLastMisuse() {
    Locked locked;
    return runtime().lastMisuse.c_str();
}

std::int32_t hrtBuffersIntact() {
    Locked locked;
    for (const auto& [handle, s] : runtime().strings) {
        for (int i = 0; i < CANARY_SIZE; ++i) {
            if (static_cast<unsigned char>(s.buffer[static_cast<std::size_t>(s.size) + i]) != CANARY_BYTE) return 0;
        }
    }
    return 1;
}

}  // extern "C"
