/*
 * Installs the given interceptor and turns a refusal into a logged warning and false.
 */
#include "MurmurelleInput/KeyInterceptor.h"

#include "MurmurelleLog/Log.h"

namespace murmurelle {

bool installKeyInterceptor(KeyInterceptor& interceptor) {
    if (interceptor.install()) return true;
    Log::warn(LogModule::input, "key_interceptor_install_failed");
    return false;
}

}  // namespace murmurelle
