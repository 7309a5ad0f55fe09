#include "RecorderSettings.h"

#include "kvzapi.h"

#include <QFileInfo>
#include <QVariant>

#include <algorithm>
#include <cmath>

namespace {

// The most modules that can exist: a stored count beyond it is not walked through.
constexpr int MaxModules = KVZ_MAX_CRATES * KVZ_SLOTS;
// The limits of the window's controls.
constexpr int MaxFrameSize = 16776704;
constexpr int RangeCount = 5, ModeCount = 3, DataBitModeCount = 5, SyncModeCount = 9,
              GroupModeCount = 3, IntfRateCount = 6;
constexpr double SyncLevelLimit = 10.0;

int intIn(const QSettings &s, const QString &key, int def, int min, int max)
{
    const QVariant v = s.value(key);
    if (!v.isValid())
        return def;
    bool ok = false;
    // Through qlonglong, so that a huge stored number is refused rather than wrapped.
    const qlonglong n = v.toString().trimmed().toLongLong(&ok);
    return ok && n >= min && n <= max ? static_cast<int>(n) : def;
}

double doubleIn(const QSettings &s, const QString &key, double def, double min, double max)
{
    const QVariant v = s.value(key);
    if (!v.isValid())
        return def;
    bool ok = false;
    const double d = v.toString().trimmed().toDouble(&ok);
    return ok && std::isfinite(d) && d >= min && d <= max ? d : def;
}

bool boolOr(const QSettings &s, const QString &key, bool def)
{
    const QVariant v = s.value(key);
    if (!v.isValid())
        return def;
    if (v.typeId() == QMetaType::Bool)
        return v.toBool();
    const QString t = v.toString().trimmed().toLower();
    if (t == QLatin1String("true") || t == QLatin1String("1"))
        return true;
    if (t == QLatin1String("false") || t == QLatin1String("0"))
        return false;
    return def;
}

} // namespace

QString RecorderSettings::fileName() const
{
    return store ? store->fileName()
                 : QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Nevalt"),
                             QStringLiteral("kvz7-osc"))
                       .fileName();
}

bool RecorderSettings::load()
{
    store = std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope,
                                        QStringLiteral("Nevalt"), QStringLiteral("kvz7-osc"));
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
    common.frameSize = intIn(s, QStringLiteral("frame_size"), 1000, 1, MaxFrameSize);
    common.histSize = intIn(s, QStringLiteral("hist_size"), 0, 0, MaxFrameSize);
    common.adcFreqDiv = intIn(s, QStringLiteral("adc_freq_div"), 1, 1, 10);
    common.adcDcm = intIn(s, QStringLiteral("adc_dcm_cnt"), 1, 1, 256);
    common.frameFreqDiv = intIn(s, QStringLiteral("frame_freq_div"), 1000000, 1, 2000000000);
    // Test mode fills frames with counter words instead of samples: nothing to record.
    common.testMode = false;
    common.writeAutoSusp = boolOr(s, QStringLiteral("write_autosusp"), true);
    common.keepaliveStatus = boolOr(s, QStringLiteral("keepalive_en"), true);
    common.adcCodes = boolOr(s, QStringLiteral("adc_codes"), false);
    common.afcCorrection = boolOr(s, QStringLiteral("afc_correction"), true);
    common.zeroOffsCorrection = boolOr(s, QStringLiteral("zero_offs_correction"), false);
    common.intfTransfRate = intIn(s, QStringLiteral("intf_transf_rate"), 0, 0, IntfRateCount - 1);
    s.endGroup();

    lastDevs.clear();
    const int count = std::clamp(s.beginReadArray(QStringLiteral("last_devs")), 0, MaxModules);
    for (int i = 0; i < count; ++i) {
        s.setArrayIndex(i);
        lastDevs.append(s.value(QStringLiteral("serial")).toString());
    }
    s.endArray();
    return true;
}

AcqModuleConfig RecorderSettings::moduleConfig(const QString &serial, int pos) const
{
    const int listed = static_cast<int>(lastDevs.indexOf(serial));
    // The window reads the group of its position, limited to the count of modules it saved.
    return readModule(listed >= 0 ? listed : std::min(pos, static_cast<int>(lastDevs.size())));
}

AcqModuleConfig RecorderSettings::readModule(int group) const
{
    AcqModuleConfig m;
    if (!store)
        return m;
    QSettings &s = *store;
    s.beginGroup(QStringLiteral("DevCfg") + QString::number(group));
    for (int c = 0; c < 2; ++c) {
        AcqChannelConfig &ch = m.channels[c];
        s.beginGroup(QStringLiteral("Ch") + QString::number(c + 1));
        ch.enabled = boolOr(s, QStringLiteral("en"), true);
        ch.range = intIn(s, QStringLiteral("range"), 0, 0, RangeCount - 1);
        ch.mode = intIn(s, QStringLiteral("mode"), 0, 0, ModeCount - 1);
        ch.dataBitMode = intIn(s, QStringLiteral("dataBitMode"), 1, 0, DataBitModeCount - 1);
        ch.syncLevelL = doubleIn(s, QStringLiteral("sync_level_l"), 0.0, -SyncLevelLimit, SyncLevelLimit);
        ch.syncLevelH = doubleIn(s, QStringLiteral("sync_level_h"), 0.0, -SyncLevelLimit, SyncLevelLimit);
        s.endGroup();
    }
    m.syncMode = intIn(s, QStringLiteral("sync mode"), 0, 0, SyncModeCount - 1);
    m.groupMode = intIn(s, QStringLiteral("group_mode"), 0, 0, GroupModeCount - 1);
    s.endGroup();
    return m;
}
