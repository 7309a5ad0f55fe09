/*
 * Reads the window's saved settings into the structures the acquisition works with. load() must
 * come first: it opens the store, reads the common settings and the list of module serials, and
 * keeps the store open. moduleConfig() then turns a serial into a group number and readModule()
 * reads that group from the open store on demand. Numbers pass through the SettingsValues helpers
 * together with a default and the limits, which are collected as constants at the top.
 */
#include "RecorderSettings.h"

#include "SettingsValues.h"

#include <QFileInfo>
#include <QVariant>

#include <algorithm>

namespace {

// The limits of the window's controls.
constexpr int MaxFrameSize = 16776704;
// Numbers of choices; the stored values count from 0, so the highest one accepted is the count
// minus 1.
constexpr int RangeCount = 5, ModeCount = 3, DataBitModeCount = 5, SyncModeCount = 9,
              GroupModeCount = 3, IntfRateCount = 6;
constexpr double SyncLevelLimit = 10.0;

} // namespace

QString RecorderSettings::fileName() const
{
    // Before load() there is no store, so a temporary one with the same format, scope and names is
    // made just to learn the path.
    return store ? store->fileName()
                 : QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Nevalt"),
                             QStringLiteral("kvz7-osc"))
                       .fileName();
}

bool RecorderSettings::load()
{
    store = std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope,
                                        QStringLiteral("Nevalt"), QStringLiteral("kvz7-osc"));
    // QSettings opens a missing file as an empty store without an error, so absence has to be
    // tested apart from status().
    if (!QFileInfo::exists(store->fileName())) {
        error = tr("Нет файла настроек окна %1").arg(store->fileName());
        return false;
    }
    if (store->status() != QSettings::NoError) {
        error = tr("Файл настроек окна %1 повреждён").arg(store->fileName());
        return false;
    }
    QSettings &s = *store;

    s.beginGroup(QStringLiteral("AdcCfg"));
    common.frameSize = SettingsValues::intIn(s, QStringLiteral("frame_size"), 1000, 1, MaxFrameSize);
    common.histSize = SettingsValues::intIn(s, QStringLiteral("hist_size"), 0, 0, MaxFrameSize);
    common.adcFreqDiv = SettingsValues::intIn(s, QStringLiteral("adc_freq_div"), 1, 1, 10);
    common.adcDcm = SettingsValues::intIn(s, QStringLiteral("adc_dcm_cnt"), 1, 1, 256);
    common.frameFreqDiv = SettingsValues::intIn(s, QStringLiteral("frame_freq_div"), 1000000, 1, 2000000000);
    // Test mode fills frames with counter words instead of samples: nothing to record.
    common.testMode = false;
    common.writeAutoSusp = SettingsValues::boolOr(s, QStringLiteral("write_autosusp"), true);
    common.keepaliveStatus = SettingsValues::boolOr(s, QStringLiteral("keepalive_en"), true);
    common.adcCodes = SettingsValues::boolOr(s, QStringLiteral("adc_codes"), false);
    common.afcCorrection = SettingsValues::boolOr(s, QStringLiteral("afc_correction"), true);
    common.zeroOffsCorrection = SettingsValues::boolOr(s, QStringLiteral("zero_offs_correction"), false);
    common.intfTransfRate = SettingsValues::intIn(s, QStringLiteral("intf_transf_rate"), 0, 0, IntfRateCount - 1);
    s.endGroup();

    // Emptied first, so that a repeated load() does not append the serials to the earlier ones.
    lastDevs.clear();
    const int count = SettingsValues::moduleCount(s.beginReadArray(QStringLiteral("last_devs")));
    for (int i = 0; i < count; ++i) {
        s.setArrayIndex(i);
        lastDevs.append(s.value(QStringLiteral("serial")).toString());
    }
    s.endArray();
    return true;
}

AcqModuleConfig RecorderSettings::moduleConfig(const QString &serial, int pos) const
{
    // indexOf() gives -1 for an unlisted serial. With two saved modules such a module at pos 0
    // reads DevCfg0, at pos 5 it reads DevCfg2.
    const int listed = static_cast<int>(lastDevs.indexOf(serial));
    // The window reads the group of its position, limited to the count of modules it saved.
    return readModule(listed >= 0 ? listed : std::min(pos, static_cast<int>(lastDevs.size())));
}

AcqModuleConfig RecorderSettings::readModule(int group) const
{
    AcqModuleConfig m;
    // Without a store the caller gets the defaults of AcqModuleConfig.
    if (!store)
        return m;
    QSettings &s = *store;
    s.beginGroup(QStringLiteral("DevCfg") + QString::number(group));
    for (int c = 0; c < 2; ++c) {
        AcqChannelConfig &ch = m.channels[c];
        // Channels count from 1 in the store and from 0 in the array, so channels[0] is read from
        // DevCfg<i>/Ch1.
        s.beginGroup(QStringLiteral("Ch") + QString::number(c + 1));
        ch.enabled = SettingsValues::boolOr(s, QStringLiteral("en"), true);
        ch.range = SettingsValues::intIn(s, QStringLiteral("range"), 0, 0, RangeCount - 1);
        ch.mode = SettingsValues::intIn(s, QStringLiteral("mode"), 0, 0, ModeCount - 1);
        ch.dataBitMode = SettingsValues::intIn(s, QStringLiteral("dataBitMode"), 1, 0, DataBitModeCount - 1);
        ch.syncLevelL = SettingsValues::doubleIn(s, QStringLiteral("sync_level_l"), 0.0, -SyncLevelLimit, SyncLevelLimit);
        ch.syncLevelH = SettingsValues::doubleIn(s, QStringLiteral("sync_level_h"), 0.0, -SyncLevelLimit, SyncLevelLimit);
        s.endGroup();
    }
    // This key is spelled with a space, unlike group_mode below; another spelling would not find
    // the stored value.
    m.syncMode = SettingsValues::intIn(s, QStringLiteral("sync mode"), 0, 0, SyncModeCount - 1);
    m.groupMode = SettingsValues::intIn(s, QStringLiteral("group_mode"), 0, 0, GroupModeCount - 1);
    s.endGroup();
    return m;
}
