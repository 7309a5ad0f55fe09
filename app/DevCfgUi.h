#pragma once

#include "ChannelEnableBox.h"

class QComboBox;
class QDoubleSpinBox;
class QTreeWidgetItem;
class QKvz7;
class QLedIndicator;

// Widgets of one channel in the module tree. They belong to the tree and die with its items;
// the record only points to them.
struct DevChCfgUi
{
    ChannelEnableBox *enBox = nullptr;    // checkable "Канал N": channel enabled (a QGroupBox)
    QComboBox *rangeBox = nullptr;        // input range, index 0..4 = 10, 5, 2, 1, 0.5 V
    QComboBox *modeBox = nullptr;         // input mode
    QComboBox *dataBitModeBox = nullptr;  // meaning of the extra data bit
    QDoubleSpinBox *syncLevelLBox = nullptr; // lower synchronisation level, V
    QDoubleSpinBox *syncLevelHBox = nullptr; // upper synchronisation level, V
};

// The main window's record of one module in use. The worker belongs to the acquisition session;
// the record only points to it.
struct DevCfgUi
{
    explicit DevCfgUi(QKvz7 *worker) : dev(worker) {}
    DevCfgUi(const DevCfgUi &) = delete;
    DevCfgUi &operator=(const DevCfgUi &) = delete;

    QKvz7 *dev = nullptr;                 // the module worker (owned by the session)
    QTreeWidgetItem *descrItem = nullptr; // top-level tree item: description label and three LEDs
    QTreeWidgetItem *cfgItem = nullptr;   // child of descrItem: channel and synchronisation widgets
    QLedIndicator *statusLed = nullptr;   // green at start, red after an error, off after stop
    QLedIndicator *frameLed = nullptr;    // blinks for every good frame
    QLedIndicator *frameErrLed = nullptr; // red; blinks for every bad frame
    DevChCfgUi chUi[2];                   // index 0 = channel 1
    QComboBox *syncModeBox = nullptr;     // synchronisation mode of the module
    QComboBox *groupModeBox = nullptr;    // group mode of the module
};
