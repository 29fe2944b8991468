/*
 * Holds bytes back until they complete a character: each push returns the text that is ready and
 * keeps the unfinished tail for later.
 */
#include "MurmurelleLlama/Utf8PieceJoiner.h"

#include "MurmurelleBase/Text.h"

namespace murmurelle {

std::string Utf8PieceJoiner::push(std::string_view bytes) {
    pending_.append(bytes);
    const std::size_t held = text::incompleteUtf8Tail(pending_);
    std::string complete = text::validUtf8(std::string_view(pending_).substr(0, pending_.size() - held));
    pending_.erase(0, pending_.size() - held);
    return complete;
}

}  // namespace murmurelle
