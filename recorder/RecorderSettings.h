#pragma once

#include "AcqConfig.h"

#include <QCoreApplication>
#include <QHash>
#include <QSettings>
#include <QString>
#include <QStringList>

#include <memory>

// The acquisition settings the window kvz7-osc keeps in its settings store (INI file of
// organisation "Nevalt", application "kvz7-osc"): the common ADC settings in group "AdcCfg", the
// settings of the module at position i of the window's module list in "DevCfg<i>", the serials of
// those modules in array "last_devs". Read only, never written; the window may run meanwhile.
//
// The store is outside input: a value that is missing, does not convert or lies outside what the
// window's control accepts gives the window's default, as the window itself reads it.
class RecorderSettings
{
    Q_DECLARE_TR_FUNCTIONS(RecorderSettings)

public:
    // Opens the window's store. False with errorText() when it does not exist or does not parse.
    bool load();
    QString errorText() const { return error; }
    QString fileName() const;

    AcqCommonConfig commonConfig() const { return common; }
    // The settings of the module with this serial: the DevCfg group of its position in last_devs;
    // for a module not listed there the group the window would give it at position pos (its
    // position among the recorded modules).
    AcqModuleConfig moduleConfig(const QString &serial, int pos) const;

private:
    AcqModuleConfig readModule(int group) const;

    std::unique_ptr<QSettings> store;
    AcqCommonConfig common;
    QStringList lastDevs;
    QString error;
};
