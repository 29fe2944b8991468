#pragma once

#include "MurmurelleBase/Lifetime.h"

#include <cassert>

namespace murmurelle {

// A pointer to an object that may be gone by the time it is used: get() answers null once the object's
// WeakPtrFactory has ended. The same thread rule as LifetimeWatch holds: dereference it only on the
// owner's thread (debug and sanitized builds abort elsewhere); another thread may ask maybeValid().
template <class T>
class WeakPtr {
public:
    WeakPtr() = default;

    T* get() const { return watch_.isValid() ? object_ : nullptr; }
    explicit operator bool() const { return get() != nullptr; }
    // On any thread, a hint only: false means the object is gone for good.
    bool maybeValid() const { return object_ && watch_.maybeValid(); }
    T* operator->() const {
        assert(get() && "a WeakPtr is dereferenced only after checking that its object lives");
        return object_;
    }
    T& operator*() const { return *operator->(); }

    const LifetimeWatch& watch() const { return watch_; }

private:
    template <class>
    friend class WeakPtrFactory;
    WeakPtr(T* object, LifetimeWatch watch) : object_(object), watch_(std::move(watch)) {}

    T* object_ = nullptr;
    LifetimeWatch watch_;
};

// Hands out WeakPtrs to `object`. Declare it as the owner's last member, so every WeakPtr is invalid
// before any other member's destructor runs.
template <class T>
class WeakPtrFactory {
public:
    explicit WeakPtrFactory(T* object) : object_(object) {}
    WeakPtrFactory(const WeakPtrFactory&) = delete;
    WeakPtrFactory& operator=(const WeakPtrFactory&) = delete;

    WeakPtr<T> weakPtr() const { return WeakPtr<T>(object_, lifetime_.watch()); }
    LifetimeWatch watch() const { return lifetime_.watch(); }
    void invalidateWeakPtrs() { lifetime_.invalidate(); }
    bool hasWeakPtrs() const { return lifetime_.hasWatches(); }

private:
    T* const object_;
    Lifetime lifetime_;
};

}  // namespace murmurelle
