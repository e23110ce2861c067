#pragma once

#include <exception>
#include <utility>

// For callbacks that C code or the VM calls while our caller waits on it (the
// readers and writers of sq_compile, sq_writeclosure, sq_readclosure, the
// stream transfers of an SDL_RWops): run() keeps whatever the callback
// throws, so that it never unwinds through code that cannot pass it on, and
// answers `failed` from then on; rethrow() throws it again once that code has
// returned.
class CallbackGuard {
public:
    template <class Callback, class Result>
    Result run(Callback callback, Result failed) noexcept {
        if (held_) return failed;
        try {
            return callback();
        } catch (...) {
            held_ = std::current_exception();
            return failed;
        }
    }
    bool holds() const { return held_ != nullptr; }
    void rethrow() {
        if (held_) std::rethrow_exception(std::exchange(held_, nullptr));
    }

private:
    std::exception_ptr held_;
};
