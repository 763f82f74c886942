#pragma once
// A call that could wait forever on something that is no file (a FIFO, a
// named pipe) runs on a thread of its own; one that waits is let go and
// fails its test, so that the test never hangs.

#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <type_traits>
#include <utility>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include "platform/posix/unique_fd.h"
#endif

namespace kestrane {

template <typename Result>
struct Bounded {
    Result result{};
    bool hung = false;
};

// A call still running after the bound counts as hung; `release` is then
// called until it ends, each time letting go whatever it waits on.
template <typename Call>
Bounded<std::invoke_result_t<Call>> RunBounded(Call call, const std::function<void()>& release) {
    auto running = std::async(std::launch::async, std::move(call));
    Bounded<std::invoke_result_t<Call>> bounded;
    if (running.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
        bounded.hung = true;
        while (running.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready) release();
    }
    bounded.result = running.get();
    return bounded;
}

#ifndef _WIN32
// A FIFO, whose open waits for the other end, and the release of whoever
// waits on it: a writer that comes and goes hands a reader an end of file,
// and a reader held open (and drained) lets a writer write and go.
class Fifo {
public:
    explicit Fifo(std::string path) : path_(std::move(path)) {
        made_ = mkfifo(path_.c_str(), 0600) == 0;
        if (!made_) ADD_FAILURE() << "mkfifo " << path_ << ": " << std::strerror(errno);
    }
    const std::string& path() const { return path_; }
    bool made() const { return made_; }

    void Release() const {
        if (!reader_) reader_.reset(open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
        char buffer[4096];
        while (reader_ && read(reader_.get(), buffer, sizeof buffer) > 0) {}
        UniqueFd writer(open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC));
    }

private:
    std::string path_;
    bool made_ = false;
    mutable UniqueFd reader_;
};
#endif

}  // namespace kestrane
