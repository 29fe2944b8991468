#include "MurmurelleDesktopX11/XServerProbe.h"

#include "MurmurelleDesktopX11/XConnectionLoss.h"

#include <X11/Xlib.h>

#include <future>
#include <memory>
#include <thread>

namespace murmurelle {

bool xServerAnswers(const std::string& display, std::chrono::milliseconds limit) {
    auto answered = std::make_shared<std::promise<bool>>();
    auto answer = answered->get_future();
    std::thread([display, answered] {
        XInitThreads();
        Display* connection = XOpenDisplay(display.c_str());
        x11_session::keepAliveOnLoss(connection);
        if (connection) XCloseDisplay(connection);
        answered->set_value(connection != nullptr);
    }).detach();
    if (answer.wait_for(limit) != std::future_status::ready) return false;
    return answer.get();
}

}  // namespace murmurelle
