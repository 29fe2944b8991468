#pragma once

#include "MurmurelleBase/WeakPtr.h"

#include <functional>
#include <utility>

namespace murmurelle {

// `method` of the object `weak` points to, as a callable that does nothing once the object is gone:
// a reply or an observer that must not outlive its owner. The arguments given here come first, those
// of the call after them; each call passes copies of the former, so the callable may run many times.
// Call it on the object's thread (the thread rule of WeakPtr).
//
//   store.observe(bindWeak(&StatusItem::refresh, weakFactory_.weakPtr()));
template <class T, class Method, class... Bound>
auto bindWeak(Method method, WeakPtr<T> weak, Bound... bound) {
    return [method, weak = std::move(weak), ... bound = std::move(bound)](auto&&... args) mutable {
        if (T* self = weak.get()) std::invoke(method, self, bound..., std::forward<decltype(args)>(args)...);
    };
}

}  // namespace murmurelle
