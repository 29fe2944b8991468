#pragma once

#include "MurmurellePersonalization/LogitProcessor.h"

#include <memory>

namespace murmurelle {

// Two processors run one after the other: the second sees the logits the first left.
class ChainLogitProcessor final : public LogitProcessor {
public:
    // A missing processor passes everything through.
    ChainLogitProcessor(std::unique_ptr<LogitProcessor> first, std::unique_ptr<LogitProcessor> second)
        : first_(std::move(first)), second_(std::move(second)) {}

    LogitProcessor* first() const { return first_.get(); }
    LogitProcessor* second() const { return second_.get(); }

    void onPrompt(std::span<const std::int32_t> prompt) override {
        if (first_) first_->onPrompt(prompt);
        if (second_) second_->onPrompt(prompt);
    }
    void process(std::span<float> logits, std::size_t vocabularySize) override {
        if (first_) first_->process(logits, vocabularySize);
        if (second_) second_->process(logits, vocabularySize);
    }
    void onSampled(std::int32_t token) override {
        if (first_) first_->onSampled(token);
        if (second_) second_->onSampled(token);
    }

private:
    std::unique_ptr<LogitProcessor> first_;
    std::unique_ptr<LogitProcessor> second_;
};

}  // namespace murmurelle
