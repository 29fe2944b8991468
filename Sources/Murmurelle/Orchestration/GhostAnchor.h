#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace murmurelle {

// The anchor that keeps a ghost over text accepted from it: the text before the caret a ghost was
// first drawn for (the base), and that text with the ghost after it (the full text), in one
// application. While the text before the caret stays between the two, what is left of the ghost is
// cut from the full text's end. Main thread only.
class GhostAnchor {
public:
    bool empty() const { return full_.empty(); }
    const std::string& base() const { return base_; }
    const std::string& full() const { return full_.text(); }
    const std::string& bundleID() const { return bundle_; }
    std::size_t baseCount() const { return baseCount_; }
    void clear();

    // Whether a text before the caret of `prefixCount` characters lies inside the ghost, past its base
    // and short of its end; `sameAsLast` spares the comparison with the full text.
    bool holds(std::string_view prefix, std::size_t prefixCount, bool sameAsLast) const;
    // Whether it was typed past the ghost's end, from the base on.
    bool typedPast(std::string_view prefix, std::size_t prefixCount) const;
    // At a caret inside the ghost: what of the ghost is in the field, and what is left of it.
    std::string typedFromBase(std::size_t prefixCount) const;
    std::string restAfter(std::size_t prefixCount) const;

    // Typed past the ghost: the anchor follows the text (and the ghost predicted for it, if any), so a
    // new ghost for it extends the same one.
    void followTypedPast(std::string prefix, std::size_t prefixCount, const std::optional<std::string>& suggestion);
    // A text accepted from the ghost in `bundleID`: the anchor keeps over it.
    void extendOnAccept(const std::string& committedFullText, const std::string& bundleID);
    // A ghost still streaming gave this text before the caret and ghost, of `count` characters.
    void followStreamed(const std::string& streamed, std::size_t count);
    // More words were asked of the model for the ghost's end.
    void append(std::string_view more);
    // A ghost drawn for `predictedFor` in `bundleID`: the anchor extends over it, or starts again at
    // it. False when it already stood so.
    bool anchor(const std::string& predictedFor, std::size_t predictedForCount, const std::string& suggestion,
                const std::string& bundleID);

    // The last pass that typed along the anchor, by the text it read, the anchor it compared that with,
    // and the accept it followed: a pass over the same (an idle field, every 50 ms) types along it again
    // without comparing the whole document with the anchor.
    struct Along {
        std::uint64_t prefixRevision = 0;
        std::uint64_t anchorChanges = 0;
        std::uint64_t partialRun = 0;
        bool operator==(const Along&) const = default;
    };
    Along along(std::uint64_t prefixRevision, std::uint64_t partialRun) const {
        return Along{prefixRevision, full_.changes(), partialRun};
    }
    // Whatever a pass does, the next one compares again unless this one typed along the anchor.
    std::optional<Along> takeAlong() { return std::exchange(along_, std::nullopt); }
    void rememberAlong(Along along) { along_ = along; }

private:
    // A text that counts its changes: an answer worked out from it holds for as long as the count stays.
    class CountedText {
    public:
        const std::string& text() const { return text_; }
        std::uint64_t changes() const { return changes_; }
        bool empty() const { return text_.empty(); }
        void set(std::string text) {
            text_ = std::move(text);
            ++changes_;
        }
        void append(std::string_view more) {
            text_ += more;
            ++changes_;
        }
        void clear() { set(std::string()); }

    private:
        std::string text_;
        std::uint64_t changes_ = 0;
    };

    // The texts, with their character counts kept from when they were set: the pass compares a whole
    // document with them every 50 ms and must not count it again. The base is only ever set with the
    // full text, whose count of changes therefore stands for both.
    std::string base_;
    std::size_t baseCount_ = 0;
    CountedText full_;
    std::size_t fullCount_ = 0;
    std::string bundle_;
    std::optional<Along> along_;
};

}  // namespace murmurelle
