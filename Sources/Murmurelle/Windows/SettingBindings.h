#pragma once

#include "Murmurelle/Stores/Setting.h"
#include "MurmurelleBase/Observable.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QSignalBlocker>
#include <QString>

#include <string_view>
#include <vector>

namespace murmurelle::windows {

inline QString qs(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Ties controls to settings both ways: the control shows the stored value now and after every change
// made anywhere, and a change by the user goes through the setting's setter. Writing the stored value
// into a control blocks its signals, so that it is not taken for the user's change. The bindings last
// as long as this object.
class SettingBindings {
public:
    void checkBox(QAbstractButton& box, Setting<bool>& setting) {
        box.setChecked(setting.get());
        QObject::connect(&box, &QAbstractButton::toggled, &box, [&setting](bool on) { setting.set(on); });
        keep(setting.observe([&box](bool on) {
            const QSignalBlocker blocker(box);
            box.setChecked(on);
        }));
    }

    // One item a case, in the order of `cases`, titled by `label(case)`.
    template <class T, class Cases, class Label>
    void comboBox(QComboBox& combo, Setting<T>& setting, const Cases& cases, Label label) {
        std::vector<T> values(cases.begin(), cases.end());
        for (const T& value : values) combo.addItem(qs(label(value)));
        const auto indexOf = [values](const T& value) {
            for (std::size_t i = 0; i < values.size(); ++i)
                if (values[i] == value) return static_cast<int>(i);
            return -1;
        };
        combo.setCurrentIndex(indexOf(setting.get()));
        QObject::connect(&combo, &QComboBox::currentIndexChanged, &combo, [&setting, values](int index) {
            if (index >= 0 && index < static_cast<int>(values.size()))
                setting.set(values[static_cast<std::size_t>(index)]);
        });
        keep(setting.observe([&combo, indexOf](const T& value) {
            const QSignalBlocker blocker(combo);
            combo.setCurrentIndex(indexOf(value));
        }));
    }

    // Enabled exactly while the setting is on; the control keeps showing its own value.
    void enabledWhile(QWidget& widget, Setting<bool>& setting) {
        widget.setEnabled(setting.get());
        keep(setting.observe([&widget](bool on) { widget.setEnabled(on); }));
    }

    void keep(Subscription subscription) { subscriptions_.push_back(std::move(subscription)); }

private:
    std::vector<Subscription> subscriptions_;
};

}  // namespace murmurelle::windows
