#pragma once
// Owner of one OS resource: given back exactly once, by `Close`, and by this
// type alone. Null is the empty state for every resource it is used for.

#include "platform/win32.h"

template <typename T, auto Close>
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
    explicit operator bool() const noexcept { return value_ != nullptr; }
    // Gives back anything held and hands out the slot of an out-parameter.
    T* put() noexcept {
        reset();
        return &value_;
    }
    T release() noexcept {
        T value = value_;
        value_ = nullptr;
        return value;
    }
    void reset(T value = nullptr) noexcept {
        if (value_ != nullptr) Close(value_);
        value_ = value;
    }

private:
    T value_ = nullptr;
};
