/*
 * Moves values between a settings store and a set of widgets. The typed adders all lead to add(),
 * which puts the widget pointer into a variant and the default into a QVariant, and returns the
 * table so that calls chain. read() and write() walk the same list and choose the conversion by
 * the pointer type held. The table does not own the widgets, so they must outlive its last read()
 * or write().
 */
#include "SettingsTable.h"

#include "SettingsValues.h"

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QSettings>
#include <QSpinBox>

#include <type_traits>

namespace {
// Joins several lambdas into one callable, so that std::visit picks the body by the pointer type
// held; a control type without a matching body does not compile.
template<class... F>
struct Overloaded : F...
{
    using F::operator()...;
};

// Checked state of the three checkable kinds, which share no base class with setChecked().
template<class C>
concept Checkable = std::is_same_v<C, QAbstractButton *> || std::is_same_v<C, QGroupBox *>
                    || std::is_same_v<C, QAction *>;
} // namespace

SettingsTable &SettingsTable::add(const QString &key, Control control, const QVariant &def)
{
    entries.append({key, control, def});
    return *this;
}

SettingsTable &SettingsTable::spin(const QString &key, QSpinBox *box, int def)
{
    return add(key, box, def);
}

SettingsTable &SettingsTable::level(const QString &key, QDoubleSpinBox *box, double def)
{
    return add(key, box, def);
}

SettingsTable &SettingsTable::index(const QString &key, QComboBox *box, int def)
{
    return add(key, box, def);
}

SettingsTable &SettingsTable::check(const QString &key, QAbstractButton *box, bool def)
{
    return add(key, box, def);
}

SettingsTable &SettingsTable::check(const QString &key, QGroupBox *box, bool def)
{
    return add(key, box, def);
}

SettingsTable &SettingsTable::check(const QString &key, QAction *action, bool def)
{
    return add(key, action, def);
}

void SettingsTable::read(const QSettings &s) const
{
    // A control that changes here emits its change signals, so slots connected earlier run during
    // the loop. Ranges must be set beforehand, as they decide which stored values are accepted.
    for (const Entry &e : entries) {
        std::visit(Overloaded{
                       [&](QSpinBox *box) {
                           box->setValue(SettingsValues::intIn(s, e.key, e.def.toInt(),
                                                               box->minimum(), box->maximum()));
                       },
                       [&](QDoubleSpinBox *box) {
                           box->setValue(SettingsValues::doubleIn(s, e.key, e.def.toDouble(),
                                                                  box->minimum(), box->maximum()));
                       },
                       [&](QComboBox *box) {
                           // Three items accept indices 0 to 2. An empty box has the upper limit
                           // -1, so the items must be added before reading.
                           box->setCurrentIndex(SettingsValues::intIn(s, e.key, e.def.toInt(), 0,
                                                                      box->count() - 1));
                       },
                       [&]<Checkable C>(C c) {
                           c->setChecked(SettingsValues::boolOr(s, e.key, e.def.toBool()));
                       },
                   },
                   e.control);
    }
}

void SettingsTable::write(QSettings &s) const
{
    for (const Entry &e : entries) {
        std::visit(Overloaded{
                       [&](QSpinBox *box) { s.setValue(e.key, box->value()); },
                       [&](QDoubleSpinBox *box) { s.setValue(e.key, box->value()); },
                       [&](QComboBox *box) { s.setValue(e.key, box->currentIndex()); },
                       [&]<Checkable C>(C c) { s.setValue(e.key, c->isChecked()); },
                   },
                   e.control);
    }
}
