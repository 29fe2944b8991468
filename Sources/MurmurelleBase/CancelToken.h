#pragma once

#include <atomic>
#include <memory>

namespace murmurelle {

// A shared flag that a long step checks at each stage. Copies share one flag.
class CancelToken {
public:
    CancelToken() : flag_(std::make_shared<std::atomic<bool>>(false)) {}

    void cancel() const { flag_->store(true); }
    bool isCancelled() const { return flag_->load(); }

    friend bool operator==(const CancelToken& a, const CancelToken& b) { return a.flag_ == b.flag_; }

private:
    std::shared_ptr<std::atomic<bool>> flag_;
};

}  // namespace murmurelle
