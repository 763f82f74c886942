#pragma once
// Owner of a kernel handle in a test: closed exactly once. Both of Windows'
// empty values (null, and INVALID_HANDLE_VALUE from CreateFile) hold nothing.

#include <windows.h>

namespace kestrane {

class UniqueHandle {
public:
    explicit UniqueHandle(HANDLE handle = nullptr) : handle_(handle) {}
    ~UniqueHandle() {
        if (handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
    }
    UniqueHandle(const UniqueHandle&) = delete;
    UniqueHandle& operator=(const UniqueHandle&) = delete;
    HANDLE get() const { return handle_; }

private:
    HANDLE handle_;
};

}  // namespace kestrane
