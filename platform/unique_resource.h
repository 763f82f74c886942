#pragma once
// Owner of one OS resource: given back exactly once, by `Close`, and by this
// type alone. `Invalid` is the empty state: null for handles, keys and
// strings, -1 for a file descriptor.

#include <type_traits>

#include "platform/win32.h"

namespace kestrane {

template <typename T, auto Close, T Invalid = T{}>
class UniqueResource {
public:
    UniqueResource() noexcept = default;
    explicit UniqueResource(T value) noexcept : value_(value) {}
    ~UniqueResource() { reset(); }
    UniqueResource(UniqueResource&& other) noexcept : value_(other.release()) {}
    UniqueResource& operator=(UniqueResource&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }
    UniqueResource(const UniqueResource&) = delete;
    UniqueResource& operator=(const UniqueResource&) = delete;

    T get() const noexcept { return value_; }
    explicit operator bool() const noexcept { return value_ != Invalid; }
    // Gives back anything held and hands out the slot of an out-parameter.
    T* put() noexcept {
        reset();
        return &value_;
    }
    T release() noexcept {
        T value = value_;
        value_ = Invalid;
        return value;
    }
    void reset(T value = Invalid) noexcept {
        if (value_ != Invalid) Close(value_);
        value_ = value;
    }
    // Gives back now and says whether that worked, for a resource whose
    // giving back can fail: a write is known to have reached a file only
    // once the file's close did not fail.
    bool CloseAndCheck() noexcept requires std::is_same_v < std::invoke_result_t<decltype(Close), T>,
    bool > {
        const T value = release();
        return value == Invalid || Close(value);
    }

private:
    T value_ = Invalid;
};

}  // namespace kestrane
