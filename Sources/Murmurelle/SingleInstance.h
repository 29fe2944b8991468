#pragma once

#include "MurmurelleBase/Environment.h"
#include "MurmurelleBase/Folders.h"
#include "MurmurelleBase/InstanceLock.h"

#include <QPointer>
#include <QSocketNotifier>

#include <filesystem>
#include <functional>
#include <string>

namespace murmurelle {

// One program per user's data, and one answer to a second start. The first program locks the folders
// it writes (the data folder with the history and the stores, the state folder with the history's key
// file and the log, the configuration folder with the settings) and listens on a socket of the user's
// runtime folder, named after the data folder. A second program on any of these folders finds them
// locked and asks the first, through that socket, to come to the front (its Préférences, or its
// onboarding while that is not done), then ends with its message.
//
// The socket is the user's alone: mode 0600 in the private runtime folder, and the first program
// answers only a peer of its own user id. The request carries nothing: the connection is the request.
class SingleInstance {
public:
    // Takes the locks; made before anything reads or writes the folders.
    SingleInstance(const Environment& environment, const Folders& folders);
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // Another program holds one of the folders.
    bool isSecond() const { return lock_.outcome() == InstanceLock::Outcome::heldElsewhere; }
    // The second program's end: asks the first to come to the front, says so on stderr and in the
    // log, and gives the exit status.
    int refuseSecondStart();

    // The history and its key may be opened: both their folders are locked by this process. When not
    // (a folder no lock can be taken on), the history stays closed for the run rather than be opened
    // beside another program that no lock would keep out.
    bool guardsHistory() const { return guardsHistory_; }
    // What the terminal says about a folder left unguarded; empty when every folder is locked.
    std::string unguardedMessage() const;

    // From now on each later start runs `show` on the main thread (the Qt event loop must exist).
    void answerLaterStarts(std::function<void()> show);

    // Where the first program listens for this data folder; empty without a private runtime folder
    // (XDG_RUNTIME_DIR unset, not the user's or open to others) or when the path is too long.
    static std::filesystem::path socketPath(const Environment& environment, const Folders& folders);

private:
    void answer();

    InstanceLock lock_;
    bool guardsHistory_ = false;
    std::filesystem::path socket_;
    int listener_ = -1;
    // A child of the application, which ends it before the event loop's dispatcher goes.
    QPointer<QSocketNotifier> notifier_;
    std::function<void()> show_;
};

}  // namespace murmurelle
