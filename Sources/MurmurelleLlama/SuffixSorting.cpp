#include "MurmurelleLlama/Private/SuffixSorting.h"

#include <algorithm>
#include <cassert>
#include <limits>
#include <numeric>

// Induced sorting after Nong, Zhang and Chan, "Two efficient algorithms for linear time suffix array
// construction" (2011). A suffix is S-type when it is smaller than the suffix after it, else L-type;
// the one past the end, empty, is the smallest of all. LMS positions (an S-type after an L-type) cut
// the text into LMS substrings: once those are in order, one pass from the left puts every L-type
// suffix in place and one from the right every S-type. Equal LMS substrings get the same name, and
// the text of their names, at most half as long, is sorted the same way when two names coincide.
namespace murmurelle {
namespace {

using Symbols = std::span<const std::int32_t>;
using Positions = std::vector<std::int32_t>;

// Below this length the passes' buckets cost more than comparing the suffixes.
constexpr std::size_t kComparisonSortLength = 16;

Positions sortByComparison(Symbols text) {
    Positions sa(text.size());
    std::iota(sa.begin(), sa.end(), 0);
    std::sort(sa.begin(), sa.end(), [text](std::int32_t a, std::int32_t b) {
        return std::lexicographical_compare(text.begin() + a, text.end(), text.begin() + b, text.end());
    });
    return sa;
}

class InducedSort {
public:
    InducedSort(Symbols text, std::int32_t alphabetSize)
        : text_(text),
          n_(std::int32_t(text.size())),
          isS_(text.size(), 0),
          bucketStart_(std::size_t(alphabetSize) + 1, 0),
          sTypeStart_(std::size_t(alphabetSize) + 1, 0),
          sa_(text.size(), -1) {
        for (std::int32_t i = n_ - 2; i >= 0; --i)
            isS_[std::size_t(i)] = text_[i] == text_[i + 1] ? isS_[std::size_t(i) + 1] : text_[i] < text_[i + 1];
        // Bucket c holds the suffixes that start with c: its L-type ones first, then its S-type ones.
        // An S-type suffix never starts with the largest symbol, so c + 1 stays inside the table.
        std::vector<std::int32_t> lCount(std::size_t(alphabetSize) + 1, 0), sCount(std::size_t(alphabetSize) + 1, 0);
        for (std::int32_t i = 0; i < n_; ++i) ++(isS_[std::size_t(i)] ? sCount : lCount)[std::size_t(text_[i])];
        std::int32_t start = 0;
        for (std::size_t c = 0; c <= std::size_t(alphabetSize); ++c) {
            bucketStart_[c] = start;
            sTypeStart_[c] = start + lCount[c];
            start += lCount[c] + sCount[c];
        }
    }

    std::optional<Positions> run(const CancelToken& cancel) {
        Positions lms;
        lmsRank_.assign(text_.size(), -1);
        for (std::int32_t i = 1; i < n_; ++i)
            if (isLms(i)) {
                lmsRank_[std::size_t(i)] = std::int32_t(lms.size());
                lms.push_back(i);
            }
        const auto m = std::int32_t(lms.size());
        induce(lms);
        if (cancel.isCancelled()) return std::nullopt;
        if (m == 0) return std::move(sa_);

        // The LMS substrings in order, each named by its rank among the distinct ones.
        Positions sortedLms;
        sortedLms.reserve(std::size_t(m));
        for (const std::int32_t p : sa_)
            if (lmsRank_[std::size_t(p)] != -1) sortedLms.push_back(p);
        Positions names(std::size_t(m), 0);
        std::int32_t name = 0;
        for (std::int32_t i = 1; i < m; ++i) {
            if (!sameLmsSubstring(sortedLms[std::size_t(i) - 1], sortedLms[std::size_t(i)], lms)) ++name;
            names[std::size_t(lmsRank_[std::size_t(sortedLms[std::size_t(i)])])] = name;
        }
        if (cancel.isCancelled()) return std::nullopt;
        // Distinct names already give the order; else the names' own suffixes decide it.
        if (name + 1 < m) {
            std::optional<Positions> order = sortSuffixes(names, name + 1, cancel);
            if (!order) return std::nullopt;
            for (std::int32_t i = 0; i < m; ++i) sortedLms[std::size_t(i)] = lms[std::size_t((*order)[std::size_t(i)])];
        }
        induce(sortedLms);
        if (cancel.isCancelled()) return std::nullopt;
        return std::move(sa_);
    }

private:
    bool isLms(std::int32_t i) const { return i > 0 && isS_[std::size_t(i)] && !isS_[std::size_t(i) - 1]; }

    // From the LMS suffixes in the order given, every suffix: the LMS ones at the ends of their buckets'
    // S-type parts in that order, the L-type ones induced left to right, then the S-type ones right to
    // left, which also puts the LMS ones in their true order.
    void induce(const Positions& lmsInOrder) {
        std::fill(sa_.begin(), sa_.end(), -1);
        Positions next = sTypeStart_;
        for (const std::int32_t p : lmsInOrder) sa_[std::size_t(next[std::size_t(text_[p])]++)] = p;
        next = bucketStart_;
        // The last suffix is L-type (the empty one after it is smaller) and comes first in its bucket.
        sa_[std::size_t(next[std::size_t(text_[n_ - 1])]++)] = n_ - 1;
        for (std::int32_t i = 0; i < n_; ++i) {
            const std::int32_t p = sa_[std::size_t(i)];
            if (p >= 1 && !isS_[std::size_t(p) - 1]) sa_[std::size_t(next[std::size_t(text_[p - 1])]++)] = p - 1;
        }
        next = bucketStart_;  // bucket c ends where c + 1 starts
        for (std::int32_t i = n_ - 1; i >= 0; --i) {
            const std::int32_t p = sa_[std::size_t(i)];
            if (p >= 1 && isS_[std::size_t(p) - 1]) sa_[std::size_t(--next[std::size_t(text_[p - 1]) + 1])] = p - 1;
        }
    }

    // The LMS substrings at a and b, each up to and with the next LMS position (or the end): equal symbols
    // over the same length. The last one ends with the empty suffix, which equals nothing.
    bool sameLmsSubstring(std::int32_t a, std::int32_t b, const Positions& lms) const {
        const auto endOf = [&](std::int32_t p) {
            const std::int32_t rank = lmsRank_[std::size_t(p)] + 1;
            return rank < std::int32_t(lms.size()) ? lms[std::size_t(rank)] : n_;
        };
        const std::int32_t endA = endOf(a), endB = endOf(b);
        if (endA - a != endB - b || endA == n_ || endB == n_) return false;
        return std::equal(text_.begin() + a, text_.begin() + endA + 1, text_.begin() + b);
    }

    Symbols text_;
    std::int32_t n_;
    std::vector<std::uint8_t> isS_;
    Positions bucketStart_;
    Positions sTypeStart_;
    Positions lmsRank_;  // the rank of an LMS position among them, in text order; -1 elsewhere
    Positions sa_;
};

}  // namespace

std::optional<Positions> sortSuffixes(Symbols text, std::int32_t alphabetSize, const CancelToken& cancel) {
    assert(text.size() < std::size_t(std::numeric_limits<std::int32_t>::max()) && "positions are 32-bit");
    if (text.size() < kComparisonSortLength) return sortByComparison(text);
    return InducedSort(text, alphabetSize).run(cancel);
}

}  // namespace murmurelle
