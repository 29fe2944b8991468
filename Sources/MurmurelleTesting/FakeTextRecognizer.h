/*
 * A test plants a result with answer, then each recognize copies it under the mutex and hands the
 * completion to the caller's executor, so a later answer does not alter a reply already posted.
 */
#pragma once

#include "MurmurellePlatform/TextRecognizer.h"

#include <mutex>

namespace murmurelle {

// A recogniser that answers every image with scripted lines, at once, and keeps the last request.
class FakeTextRecognizer final : public TextRecognizer {
public:
    void recognize(PixelImage, TextRecognitionRequest request, Executor& replyTo, Completion done) override {
        TextRecognitionResult result;
        {
            std::lock_guard lock(mutex_);
            lastRequest_ = std::move(request);
            ++calls_;
            result = answer_;
        }
        // Posted after the lock is released, so that a completion calling back into this object
        // cannot deadlock, even on an executor that runs it at once.
        replyTo.post([result = std::move(result), done = std::move(done)]() mutable { done(std::move(result)); });
    }

    void answer(TextRecognitionResult result) {
        std::lock_guard lock(mutex_);
        answer_ = std::move(result);
    }
    TextRecognitionRequest lastRequest() const {
        std::lock_guard lock(mutex_);
        return lastRequest_;
    }
    int calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }

private:
    mutable std::mutex mutex_;
    TextRecognitionResult answer_;
    TextRecognitionRequest lastRequest_;
    int calls_ = 0;
};

}  // namespace murmurelle
