#pragma once

#include <QList>
#include <QString>
#include <QVariant>

#include <variant>

class QAction;
class QAbstractButton;
class QComboBox;
class QDoubleSpinBox;
class QGroupBox;
class QSettings;
class QSpinBox;

// Stored values bound to the controls that show them: each entry is a key (in the group the caller
// has opened), its control and the value used when the store has none that the control accepts.
// One table drives both reading and writing, so the keys read and the keys written cannot drift
// apart. Reading goes through SettingsValues: a spin box or combo box takes only a value within its
// own limits, a check "true"/"false"/1/0; anything else gives the default. Entries are read and
// written in the order they were added.
class SettingsTable
{
public:
    // Spin box value (int), within the box's minimum and maximum.
    SettingsTable &spin(const QString &key, QSpinBox *box, int def);
    // Double spin box value, within the box's minimum and maximum.
    SettingsTable &level(const QString &key, QDoubleSpinBox *box, double def);
    // Combo box index, one of the box's items.
    SettingsTable &index(const QString &key, QComboBox *box, int def);
    // Checked state of a check box, a checkable group box or a checkable action.
    SettingsTable &check(const QString &key, QAbstractButton *box, bool def);
    SettingsTable &check(const QString &key, QGroupBox *box, bool def);
    SettingsTable &check(const QString &key, QAction *action, bool def);

    // Sets every control from the store (the default where the stored value is missing or unfit).
    void read(const QSettings &s) const;
    // Stores every control's value.
    void write(QSettings &s) const;

private:
    using Control = std::variant<QSpinBox *, QDoubleSpinBox *, QComboBox *, QAbstractButton *,
                                 QGroupBox *, QAction *>;
    struct Entry
    {
        QString key;
        Control control;
        QVariant def;
    };
    SettingsTable &add(const QString &key, Control control, const QVariant &def);
    QList<Entry> entries;
};
