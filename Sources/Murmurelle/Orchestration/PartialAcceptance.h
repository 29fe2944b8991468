#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace murmurelle {

// A ghost accepted word by word, or typed along: what went into the field from it, where it started,
// and what is left of it to show. Main thread only.
struct PartialAcceptance {
    std::string remainder;  // what is still shown of the ghost; empty when no accept is in progress
    std::string soFar;      // what of the ghost is in the field
    std::string atPrefix;   // the text before the caret when the accept started
    std::optional<std::string> atBundleID;
    // Chunks the word-by-word keys took, and which accept this is: each end starts another run, and an
    // accept one of whose writes failed is never recorded, however it ends (the last chunk, Esc,
    // another application, typing away from the ghost).
    int chunks = 0;
    std::uint64_t run = 0;
    std::optional<std::uint64_t> failedRun;
    // The prefix and the text last seen of a streaming ghost that the user types along.
    std::optional<std::pair<std::string, std::string>> followedStream;

    bool inProgress() const { return !remainder.empty(); }
    bool failed() const { return failedRun == run; }
    // The text before the caret once what was accepted is in.
    std::string acceptedText() const { return atPrefix + soFar; }
    // Whatever is accepted from now on is another accept: a refusal of this one's writes says nothing of it.
    void end() {
        ++run;
        remainder.clear();
        soFar.clear();
        atPrefix.clear();
        atBundleID.reset();
        followedStream.reset();
    }
};

}  // namespace murmurelle
