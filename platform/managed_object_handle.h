#pragma once
// Owns the runtime's handle that keeps one managed object alive. Created
// empty; given a target by activation; emptied and freed through the runtime.

#include "platform/managed_runtime.h"

namespace kestrane {

class ManagedObjectHandle {
public:
    ManagedObjectHandle() noexcept = default;
    ~ManagedObjectHandle() { Clear(); }
    ManagedObjectHandle(const ManagedObjectHandle&) = delete;
    ManagedObjectHandle& operator=(const ManagedObjectHandle&) = delete;

    void SetTarget(void* runtimeHandle) noexcept {
        Clear();
        handle_ = runtimeHandle;
    }
    bool HasTarget() const noexcept { return handle_ != nullptr; }
    void Clear() noexcept {
        if (handle_ != nullptr) {
            void* handle = handle_;
            handle_ = nullptr;
            TheManagedRuntime().ReleaseObjectHandle(handle);
        }
    }

private:
    void* handle_ = nullptr;
};

}  // namespace kestrane
