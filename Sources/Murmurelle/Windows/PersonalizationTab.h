#pragma once

#include "Murmurelle/Stores/PreferencesStore.h"
#include "Murmurelle/Windows/SettingBindings.h"
#include "MurmurelleBase/Executor.h"
#include "MurmurelleBase/Lifetime.h"

#include <QMessageBox>
#include <QPointer>
#include <QWidget>

#include <functional>

class QCheckBox;
class QLabel;

class QPushButton;
class QSlider;

namespace murmurelle::windows {

// Personal learning: the switches, the weight of the learned phrasing, and what the history holds.
// The first switch-on asks the user's consent.
class PersonalizationTab : public QWidget {
public:
    // `mainExecutor` is where the history store's answers come back.
    PersonalizationTab(PreferencesStore& store, std::function<void()> onOpenViewer, std::function<void()> onClearAll,
                       Executor& mainExecutor, QWidget* parent = nullptr);

    // "%.1f Ko" from 1024 bytes on, else the bytes and " o".
    static QString formatBytes(long long bytes);
    // Reads the entry count and then the file size of the history.
    void refresh();

    int entryCount() const { return entryCount_; }
    long long sizeBytes() const { return sizeBytes_; }
    // The consent alert and the erase confirmation while they are open, else null.
    QMessageBox* consentAlert() const { return consent_.data(); }
    QMessageBox* clearConfirmation() const { return clearConfirm_.data(); }

    QCheckBox& learnSwitch() const { return *learn_; }
    QCheckBox& withoutAcceptedSwitch() const { return *withoutAccepted_; }
    QSlider& strengthSlider() const { return *strength_; }
    QLabel& strengthText() const { return *strengthText_; }
    QLabel& entryCountText() const { return *entryCountText_; }
    QLabel& sizeText() const { return *sizeText_; }
    QPushButton& viewButton() const { return *view_; }
    QPushButton& clearButton() const { return *clear_; }

private:
    void openConsent();
    void openClearConfirmation();
    void redrawStrength(double strength);
    void showEvent(QShowEvent* event) override;

    PreferencesStore& store_;
    std::function<void()> onOpenViewer_;
    std::function<void()> onClearAll_;
    Executor& mainExecutor_;
    SettingBindings bindings_;
    int entryCount_ = 0;
    long long sizeBytes_ = 0;
    QPointer<QMessageBox> consent_;
    QPointer<QMessageBox> clearConfirm_;
    QCheckBox* learn_;
    QCheckBox* withoutAccepted_;
    QSlider* strength_;
    QLabel* strengthText_;
    QLabel* entryCountText_;
    QLabel* sizeText_;
    QPushButton* view_;
    QPushButton* clear_;
    Lifetime lifetime_;  // last: answers that arrive after the tab is gone are dropped
};

}  // namespace murmurelle::windows
