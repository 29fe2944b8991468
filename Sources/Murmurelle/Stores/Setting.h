#pragma once

#include "Murmurelle/Stores/UserDefaults.h"
#include "MurmurelleBase/Observable.h"

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>
#include <type_traits>

namespace murmurelle {

template <class E>
std::optional<E> fromString(std::string_view name);

// One user setting: held in memory, written to the user defaults under its own key at every set,
// and observable. Observers hear of a set only when the value differs; the write happens either way.
template <class T>
class Setting {
public:
    Setting(UserDefaults& defaults, std::string_view key, T initial)
        : defaults_(defaults), key_(key), value_(std::move(initial)) {}
    Setting(const Setting&) = delete;
    Setting& operator=(const Setting&) = delete;

    const T& get() const { return value_.get(); }
    void set(T value) {
        defaults_.set(key_, encode(value));
        value_.set(std::move(value));
    }
    [[nodiscard]] Subscription observe(typename Observable<T>::Observer observer) {
        return value_.observe(std::move(observer));
    }
    const std::string& key() const { return key_; }

private:
    static nlohmann::json encode(const T& value) {
        if constexpr (std::is_same_v<T, bool> || std::is_same_v<T, double> || std::is_same_v<T, std::string>)
            return value;
        else
            return std::string(toString(value));  // enumerations by case name
    }

    UserDefaults& defaults_;
    std::string key_;
    Observable<T> value_;
};

}  // namespace murmurelle
