#pragma once

#include <stdexcept>
#include <string>

namespace murmurelle {

// Thrown by the decoders of stored records when a JSON value does not have the record's shape. The
// store that reads the file catches it, reports the file as unreadable and starts empty.
class JsonDecodingError : public std::runtime_error {
public:
    enum class Kind { typeMismatch, keyNotFound, dataCorrupted };

    JsonDecodingError(Kind kind, const std::string& description) : std::runtime_error(description), kind_(kind) {}

    Kind kind() const { return kind_; }

private:
    Kind kind_;
};

}  // namespace murmurelle
