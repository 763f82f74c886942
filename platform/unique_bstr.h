#pragma once
// Owner of a BSTR: freed exactly once with SysFreeString.

#include "platform/win32.h"

class UniqueBstr {
public:
    UniqueBstr() noexcept = default;
    explicit UniqueBstr(BSTR text) noexcept : text_(text) {}
    ~UniqueBstr() { reset(); }
    UniqueBstr(UniqueBstr&& other) noexcept : text_(other.release()) {}
    UniqueBstr& operator=(UniqueBstr&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }
    UniqueBstr(const UniqueBstr&) = delete;
    UniqueBstr& operator=(const UniqueBstr&) = delete;

    BSTR get() const noexcept { return text_; }
    explicit operator bool() const noexcept { return text_ != nullptr; }
    BSTR* put() noexcept {
        reset();
        return &text_;
    }
    BSTR release() noexcept {
        BSTR text = text_;
        text_ = nullptr;
        return text;
    }
    void reset(BSTR text = nullptr) noexcept {
        if (text_ != nullptr) SysFreeString(text_);
        text_ = text;
    }

private:
    BSTR text_ = nullptr;
};
