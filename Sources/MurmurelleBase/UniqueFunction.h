/*
 * Holds a callable of any matching type in a heap-allocated Model and reaches it through one
 * virtual call on Concept. The sole owner is a unique_ptr, so copying is ruled out, and a move
 * hands over the pointer and leaves the source empty.
 */
#pragma once

#include <memory>
#include <type_traits>
#include <utility>

namespace murmurelle {

// A move-only callable: completions own what they capture and run once, which std::function
// (copyable) cannot express. C++20 has no std::move_only_function.
template <class Signature>
class UniqueFunction;

template <class R, class... Args>
class UniqueFunction<R(Args...)> {
public:
    UniqueFunction() = default;
    UniqueFunction(std::nullptr_t) {}

    // Excluding UniqueFunction itself keeps moves on the move constructor instead of wrapping one
    // wrapper in another.
    template <class F, class = std::enable_if_t<!std::is_same_v<std::decay_t<F>, UniqueFunction> &&
                                                std::is_invocable_r_v<R, F&, Args...>>>
    UniqueFunction(F&& f) : callable_(std::make_unique<Model<std::decay_t<F>>>(std::forward<F>(f))) {}

    UniqueFunction(UniqueFunction&&) noexcept = default;
    UniqueFunction& operator=(UniqueFunction&&) noexcept = default;

    explicit operator bool() const { return callable_ != nullptr; }

    // Needs a non-empty object, which operator bool tells; a call does not empty it.
    R operator()(Args... args) { return callable_->call(std::forward<Args>(args)...); }

private:
    struct Concept {
        // Virtual, so that deleting through Concept also destroys the captures in Model.
        virtual ~Concept() = default;
        virtual R call(Args... args) = 0;
    };
    template <class F>
    struct Model final : Concept {
        explicit Model(F&& f) : f(std::move(f)) {}
        explicit Model(const F& f) : f(f) {}
        R call(Args... args) override { return f(std::forward<Args>(args)...); }
        F f;
    };
    std::unique_ptr<Concept> callable_;
};

}  // namespace murmurelle
