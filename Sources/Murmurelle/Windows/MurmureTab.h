#pragma once

#include "Murmurelle/Orchestration/AppPorts.h"
#include "Murmurelle/Stores/PreferencesStore.h"
#include "Murmurelle/Windows/SettingBindings.h"
#include "MurmurelleBase/Environment.h"

#include <QWidget>

#include <vector>

class QAbstractButton;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QRadioButton;

namespace murmurelle::windows {

class ModelDownloadBadge;

// The suggestion tab: which model writes the suggestions and the downloads of the missing ones, the
// length of a suggestion, how it is accepted, and the correction aids.
class MurmureTab : public QWidget {
public:
    // `refused`: the keys another program holds, told under their picker; none, nothing is told.
    MurmureTab(PreferencesStore& store, const Environment& environment, RefusedKeys* refused = nullptr,
               QWidget* parent = nullptr);

    // One choice of "Voix active" per catalogue row, in catalogue order.
    struct Choice {
        QRadioButton* button;
        QLabel* detail;  // the hint, or "introuvable sur votre Mac"
    };
    const std::vector<Choice>& choices() const { return choices_; }
    // One badge per downloadable catalogue row, in catalogue order.
    const std::vector<ModelDownloadBadge*>& badges() const { return badges_; }
    QComboBox& lengthPicker() const { return *length_; }
    QComboBox& acceptAllPicker() const { return *acceptAll_; }
    QCheckBox& partialAcceptSwitch() const { return *partialAccept_; }
    QCheckBox& trailingSpaceSwitch() const { return *trailingSpace_; }
    QCheckBox& typoSwitch() const { return *typo_; }
    QCheckBox& hideOnTypoSwitch() const { return *hideOnTypo_; }
    QCheckBox& emojiSwitch() const { return *emoji_; }
    QCheckBox& prefixCorrectionSwitch() const { return *prefixCorrection_; }

private:
    void buildModelSection(class GroupedForm& form);
    // Whether a model can be found is asked again at each of these redraws.
    void redrawChoices();
    void showEvent(QShowEvent* event) override;

    PreferencesStore& store_;
    const Environment& environment_;
    SettingBindings bindings_;
    QButtonGroup* voices_ = nullptr;
    std::vector<Choice> choices_;
    std::vector<ModelDownloadBadge*> badges_;
    QComboBox* length_ = nullptr;
    QComboBox* acceptAll_ = nullptr;
    QCheckBox* partialAccept_ = nullptr;
    QCheckBox* trailingSpace_ = nullptr;
    QCheckBox* typo_ = nullptr;
    QCheckBox* hideOnTypo_ = nullptr;
    QCheckBox* emoji_ = nullptr;
    QCheckBox* prefixCorrection_ = nullptr;
    Subscription downloads_;
};

}  // namespace murmurelle::windows
