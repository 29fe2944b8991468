#pragma once

#include "Murmurelle/Orchestration/AppPorts.h"
#include "Murmurelle/Stores/PreferencesStore.h"
#include "Murmurelle/Windows/SettingBindings.h"

#include <QWidget>

#include <vector>

class QComboBox;
class QLabel;

namespace murmurelle::windows {

class ModelDownloadBadge;

// The translation tab: the instruction model that translates and proofreads replies, the downloads of
// its files, and the two keys of the reply commit. Choosing a model and downloading one are apart.
class TranslationTab : public QWidget {
public:
    // `refused`: the keys another program holds, told under their picker; none, nothing is told.
    explicit TranslationTab(PreferencesStore& store, RefusedKeys* refused = nullptr, QWidget* parent = nullptr);

    QComboBox& modelPicker() const { return *model_; }
    QComboBox& commitKeyPicker() const { return *commitKey_; }
    QComboBox& targetCycleKeyPicker() const { return *targetCycleKey_; }
    QLabel& commitKeyNote() const { return *commitKeyNote_; }
    QLabel& targetCycleKeyNote() const { return *targetCycleKeyNote_; }
    // One badge per instruction model, in the order of the models.
    const std::vector<ModelDownloadBadge*>& badges() const { return badges_; }

private:
    void showEvent(QShowEvent* event) override;

    PreferencesStore& store_;
    SettingBindings bindings_;
    QComboBox* model_ = nullptr;
    QComboBox* commitKey_ = nullptr;
    QComboBox* targetCycleKey_ = nullptr;
    QLabel* commitKeyNote_ = nullptr;
    QLabel* targetCycleKeyNote_ = nullptr;
    std::vector<ModelDownloadBadge*> badges_;
};

}  // namespace murmurelle::windows
