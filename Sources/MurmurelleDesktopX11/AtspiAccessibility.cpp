#include "MurmurelleDesktopX11/AtspiAccessibility.h"

#include "MurmurelleDesktopX11/AccessibilityBus.h"
#include "MurmurelleDesktopX11/ActiveWindowOwner.h"
#include "MurmurelleDesktopX11/AtspiBackend.h"
#include "MurmurelleDesktopX11/AtspiConnectionWatch.h"
#include "MurmurelleDesktopX11/AtspiTrustWatch.h"

#include <glib.h>
// Xlib's macros (None, Bool, Status...) come after the GLib headers.
#include "MurmurelleDesktopX11/X11Display.h"

namespace murmurelle {

using namespace atspi_backend;

AtspiAccessibility::Impl::Impl(Executor& main) : main(main) {}

// libatspi keeps the context it was given for the life of the process.
AtspiAccessibility::Impl::~Impl() {
    dispatcher.reset();
}

std::unique_ptr<AtspiAccessibility> AtspiAccessibility::open(Executor& main) {
    if (!accessibility_bus::answers(2000ms)) return nullptr;
    accessibility_bus::enable(2000ms);
    if (atspi_init() > 1) return nullptr;
    auto impl = std::make_shared<Impl>(main);
    // Known from here on: the main thread's later asks answer from it, without a call on the bus.
    impl->trusted = 1;
    // libatspi opens each application's connection on the default context whatever it is told, and
    // some of the bus's sources stay there too: the dispatcher owns that one context, and no other.
    impl->context = g_main_context_default();
    atspi_set_main_context(impl->context);
    atspi_set_timeout(int(impl->timeoutMillis.load()), -1);
    impl->listener = atspi_event_listener_new(&Impl::eventCallback, impl.get(), nullptr);
    for (const char* type : Impl::eventTypes()) atspi_event_listener_register(impl->listener, type, nullptr);
    impl->activeWindow = x11::ActiveWindowOwner::open();
    if (auto display = x11::openDisplay()) {
        impl->resourceDpi = x11::resourceDpi(display.get());
        impl->screenDpi = x11::screenDpi(display.get());
    }
    // From here on libatspi is the dispatcher thread's alone.
    impl->dispatcher = std::make_unique<AtspiDispatcher>(impl->context);
    Impl* raw = impl.get();
    AtspiDispatcher::Hooks hooks;
    hooks.started = [raw] {
        ownConnections();
        watchConnection(atspi_get_a11y_bus());
        raw->trustWatch = std::make_unique<TrustWatch>(raw->trustCheckDue);
        raw->walkForFocus();
    };
    hooks.stopping = [raw] {
        raw->trustWatch.reset();
        raw->releaseElements();
        disownConnections();
    };
    if (raw->activeWindow) {
        hooks.extraFd = raw->activeWindow->connectionNumber();
        hooks.extraReady = [raw] { raw->onActiveWindowInput(); };
    }
    hooks.afterTurn = [raw] {
        const auto now = std::chrono::steady_clock::now();
        const bool recheck = raw->trusted.load() == 0 && now - raw->lastTrustRecheck >= Impl::untrustedRecheck;
        if (raw->trustCheckDue.exchange(false) || recheck) {
            raw->lastTrustRecheck = now;
            raw->checkTrust();
        }
    };
    impl->dispatcher->start(std::move(hooks));
    return std::unique_ptr<AtspiAccessibility>(new AtspiAccessibility(std::move(impl)));
}

AtspiAccessibility::AtspiAccessibility(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}

// An observer still alive keeps the rest until it goes too; it finds the dispatcher stopped.
AtspiAccessibility::~AtspiAccessibility() {
    impl_->dispatcher->stop();
}

AXElement AtspiAccessibility::systemWide() {
    return makeHandle(Kind::systemWide, 0);
}

AXElement AtspiAccessibility::application(ProcessId pid) {
    return makeHandle(Kind::application, std::uint64_t(std::uint32_t(pid)));
}

AXPidResult AtspiAccessibility::pid(const AXElement& element) {
    if (kindOf(element) == Kind::systemWide) return {AXError::illegalArgument, 0};
    if (kindOf(element) == Kind::application) return {AXError::success, ProcessId(idOf(element))};
    Impl& impl = *impl_;
    return impl.dispatcher
        ->call([&]() -> AXPidResult {
            AtspiAccessible* object = impl.objectOf(element);
            const auto pid = object ? impl.pidOf(object) : std::nullopt;
            if (!pid) return {AXError::invalidUIElement, 0};
            return {AXError::success, *pid};
        })
        .value_or(AXPidResult{AXError::cannotComplete, 0});
}

AXResult AtspiAccessibility::copyAttribute(const AXElement& element, std::string_view attribute) {
    Impl& impl = *impl_;
    return impl.dispatcher
        ->call([&] {
            if (kindOf(element) == Kind::systemWide) return impl.readSystemWide(attribute);
            if (kindOf(element) == Kind::application) {
                const auto pid = ProcessId(idOf(element));
                AtspiAccessible* app = impl.applicationNode(pid);
                if (!app) return failed(AXError::invalidUIElement);
                return impl.steadyRead(app, attribute, [&] { return impl.readApplication(pid, app, attribute); });
            }
            AtspiAccessible* object = impl.objectOf(element);
            if (!object) return failed(AXError::invalidUIElement);
            return impl.steadyRead(object, attribute, [&] { return impl.readObject(object, attribute); });
        })
        .value_or(failed(AXError::cannotComplete));
}

void AtspiAccessibility::together(const std::function<void()>& reads) {
    // A dispatcher that stopped answers each call as it would alone: failed.
    if (!impl_->dispatcher->together(reads)) reads();
}

AXSharedText AtspiAccessibility::copySharedTextValue(const AXElement& element) {
    if (kindOf(element) != Kind::object) return {AXError::attributeUnsupported, nullptr};
    Impl& impl = *impl_;
    return impl.dispatcher
        ->call([&]() -> AXSharedText {
            AtspiAccessible* object = impl.objectOf(element);
            if (!object) return {AXError::invalidUIElement, nullptr};
            return impl.sharedTextOf(object);
        })
        .value_or(AXSharedText{AXError::cannotComplete, nullptr});
}

AXResult AtspiAccessibility::copyParameterizedAttribute(const AXElement& element, std::string_view attribute,
                                                        const AXValue& parameter) {
    if (attribute != "AXBoundsForRange" && attribute != "AXStringForRange" && attribute != "AXAttributedStringForRange")
        return failed(AXError::parameterizedAttributeUnsupported);
    const auto* range = std::get_if<AXRange>(&parameter);
    if (!range) return failed(AXError::illegalArgument);
    if (kindOf(element) != Kind::object) return failed(AXError::illegalArgument);
    Impl& impl = *impl_;
    return impl.dispatcher
        ->call([&] {
            AtspiAccessible* object = impl.objectOf(element);
            if (!object) return failed(AXError::illegalArgument);
            return impl.readParameterized(object, attribute, *range);
        })
        .value_or(failed(AXError::cannotComplete));
}

AXError AtspiAccessibility::setAttribute(const AXElement& element, std::string_view attribute, const AXValue& value) {
    if (kindOf(element) == Kind::application) {
        if (attribute != "AXEnhancedUserInterface" && attribute != "AXManualAccessibility")
            return AXError::attributeUnsupported;
        if (!std::holds_alternative<bool>(value)) return AXError::illegalArgument;
        // The bus-wide switch is the only one there is: applications that watch it start their bridge.
        return accessibility_bus::enable(messagingTimeout()) ? AXError::success : AXError::cannotComplete;
    }
    if (kindOf(element) != Kind::object) return AXError::illegalArgument;
    Impl& impl = *impl_;
    return impl.dispatcher
        ->call([&] {
            AtspiAccessible* object = impl.objectOf(element);
            return object ? impl.writeAttribute(object, attribute, value) : AXError::illegalArgument;
        })
        .value_or(AXError::cannotComplete);
}

AXError AtspiAccessibility::replaceText(const AXElement& element, AXRange range, const std::u16string& text) {
    if (kindOf(element) != Kind::object) return AXError::illegalArgument;
    Impl& impl = *impl_;
    return impl.dispatcher
        ->call([&] {
            AtspiAccessible* object = impl.objectOf(element);
            return object ? impl.replaceText(object, range, text) : AXError::illegalArgument;
        })
        .value_or(AXError::cannotComplete);
}

namespace {

class AtspiObserver final : public AXObserver {
public:
    AtspiObserver(std::weak_ptr<AtspiAccessibility::Impl> impl, std::uint64_t id, std::shared_ptr<ObserverLink> link)
        : impl_(std::move(impl)), id_(id), link_(std::move(link)) {}

    // What was posted to the main executor already runs no more; the registrations go without a wait.
    ~AtspiObserver() override {
        link_->alive = false;
        if (auto impl = impl_.lock())
            impl->dispatcher->post([raw = impl.get(), id = id_] { raw->observers.erase(id); });
    }

    AXError addNotification(const AXElement& element, std::string_view notification) override {
        if (notification != "AXFocusedUIElementChanged" && notification != "AXValueChanged" &&
            notification != "AXSelectedTextChanged")
            return AXError::notificationUnsupported;
        return change([&](std::set<std::pair<std::uint64_t, std::string>>& registrations) {
            return registrations.emplace(element.handle, std::string(notification)).second
                       ? AXError::success
                       : AXError::notificationAlreadyRegistered;
        });
    }

    AXError removeNotification(const AXElement& element, std::string_view notification) override {
        return change([&](std::set<std::pair<std::uint64_t, std::string>>& registrations) {
            return registrations.erase({element.handle, std::string(notification)})
                       ? AXError::success
                       : AXError::notificationNotRegistered;
        });
    }

private:
    template <class Change>
    AXError change(Change change) {
        auto impl = impl_.lock();
        if (!impl) return AXError::invalidUIElementObserver;
        return impl->dispatcher
            ->call([&] {
                const auto entry = impl->observers.find(id_);
                return entry == impl->observers.end() ? AXError::invalidUIElementObserver
                                                      : change(entry->second.registrations);
            })
            .value_or(AXError::invalidUIElementObserver);
    }

    std::weak_ptr<AtspiAccessibility::Impl> impl_;
    std::uint64_t id_;
    std::shared_ptr<ObserverLink> link_;
};

}  // namespace

AXObserverResult AtspiAccessibility::createObserver(ProcessId pid, AXObserverCallback callback) {
    if (!callback || pid == impl_->ownPid) return {AXError::illegalArgument, nullptr};
    auto link = std::make_shared<ObserverLink>();
    link->callback = std::move(callback);
    Impl& impl = *impl_;
    const auto id = impl.dispatcher->call([&] {
        const auto id = impl.nextObserverId++;
        impl.observers.emplace(id, Impl::ObserverEntry{pid, link, {}});
        return id;
    });
    if (!id) return {AXError::cannotComplete, nullptr};
    return {AXError::success, std::make_unique<AtspiObserver>(impl_, *id, std::move(link))};
}

// Any thread may set it, the main one too: libatspi's own limit is set on its thread, unwaited.
void AtspiAccessibility::setMessagingTimeout(std::chrono::milliseconds limit) {
    const auto millis = std::max<std::int64_t>(limit.count(), 1);
    impl_->timeoutMillis = millis;
    impl_->dispatcher->post([millis] { atspi_set_timeout(int(millis), -1); });
}

std::chrono::milliseconds AtspiAccessibility::messagingTimeout() const {
    return std::chrono::milliseconds(impl_->timeoutMillis.load());
}

AtspiAccessibility::Dispatches AtspiAccessibility::dispatches() {
    return countedDispatches();
}

bool AtspiAccessibility::isProcessTrusted() {
    const int known = impl_->trusted.load();
    if (known >= 0) return known == 1;
    return impl_->checkTrust();
}

// Asked afresh: this is the form the program calls when it starts or the user asks for the permission.
// A thread that must not wait (the main one, at « Donner l'accès ») has the dispatcher ask the session
// bus, and reads the answer at its next look; until then, the last one known.
bool AtspiAccessibility::isProcessTrustedWithPrompt(bool) {
    if (ScopedDisallowWaits::waitsAllowed()) return impl_->checkTrust();
    impl_->trustCheckDue = true;
    impl_->dispatcher->post([] {});  // wakes it: the check runs after the turn
    return impl_->trusted.load() == 1;
}

}  // namespace murmurelle
