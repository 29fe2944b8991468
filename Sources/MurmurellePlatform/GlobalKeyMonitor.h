#pragma once

#include "MurmurelleBase/Observable.h"
#include "MurmurellePlatform/KeyEvent.h"

#include <functional>

namespace murmurelle {

// Watches the key-downs that reach other applications, without being able to stop them: keys the
// key tap swallowed and keys typed into this program's own windows are not seen. Observers run on the
// main executor, after the key was delivered; an observer stays registered while its Subscription lives.
class GlobalKeyMonitor {
public:
    virtual ~GlobalKeyMonitor() = default;
    [[nodiscard]] virtual Subscription observeKeyDowns(std::function<void(const KeyEvent&)> observer) = 0;
};

}  // namespace murmurelle
