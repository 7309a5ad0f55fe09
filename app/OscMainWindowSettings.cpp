// Settings persistence: the window, the graphs, the general ADC settings, the per-module settings,
// the modules last used and the log level. Every reader and writer opens the store, works in it and
// closes it again.
#include "OscMainWindow.h"
#include "ui_OscMainWindow.h"

#include "NQGraphWgt.h"
#include "NQxtTableLoggerEngine.h"
#include "QxtLogger.h"
#include "SettingsTable.h"
#include "SettingsValues.h"
#include "SignalParamsPanel.h"
#include "WindowPlacement.h"

#include <QSettings>
#include <QStatusBar>
#include <QTimer>

namespace {
const QSize DefaultWindowSize(800, 600);
// The result table's column state and the column count it was saved with.
const QString ColumnsStateKey = QStringLiteral("sigPramColumnsState");
const QString ColumnsCountKey = QStringLiteral("sigPramColumnsCnt");

// The shown graphs (group "MainWindow"; the window's geometry, the column state and the graphs'
// own settings are stored beside them).
SettingsTable shownGraphs(Ui::OscMainWindow *ui)
{
    SettingsTable t;
    t.check(QStringLiteral("show_time_sig"), ui->actionShowTimeSig, true)
        .check(QStringLiteral("show_fft"), ui->actionShowFFT, true)
        .check(QStringLiteral("show_hist"), ui->actionShowHist, false)
        .check(QStringLiteral("show_din"), ui->actionShowDin, false);
    return t;
}

// The general ADC settings (group "AdcCfg").
SettingsTable adcSettings(Ui::OscMainWindow *ui)
{
    SettingsTable t;
    t.spin(QStringLiteral("frame_size"), ui->FrameSize, 1000)
        .spin(QStringLiteral("hist_size"), ui->HistSize, 0)
        .spin(QStringLiteral("adc_freq_div"), ui->AdcFreqDiv, 1)
        .spin(QStringLiteral("adc_dcm_cnt"), ui->AdcDcm, 1)
        .spin(QStringLiteral("frame_freq_div"), ui->FrameFreqDiv, 1000000)
        .check(QStringLiteral("write_autosusp"), ui->writeAutoSusp, true)
        .check(QStringLiteral("test_mode"), ui->testMode, false)
        .check(QStringLiteral("keepalive_en"), ui->keepaliveStatusSend, true)
        .check(QStringLiteral("adc_codes"), ui->showCodes, false)
        .check(QStringLiteral("afc_correction"), ui->afcCorrect, true)
        .check(QStringLiteral("zero_offs_correction"), ui->zeroOffsCor, false)
        .index(QStringLiteral("intf_transf_rate"), ui->intfTransfRate, 0)
        .check(QStringLiteral("auto_update_cfg"), ui->actionAutoupAdcCfg, true);
    return t;
}

// One channel of a module (group "DevCfg<n>/Ch<c>").
SettingsTable channelSettings(const DevChCfgUi &w)
{
    SettingsTable t;
    t.check(QStringLiteral("en"), w.enBox, true)
        .index(QStringLiteral("range"), w.rangeBox, 0)
        .index(QStringLiteral("mode"), w.modeBox, 0)
        .index(QStringLiteral("dataBitMode"), w.dataBitModeBox, 1)
        .level(QStringLiteral("sync_level_l"), w.syncLevelLBox, 0.0)
        .level(QStringLiteral("sync_level_h"), w.syncLevelHBox, 0.0);
    return t;
}

// A module's synchronisation (group "DevCfg<n>", beside its channel groups).
SettingsTable moduleSettings(const DevCfgUi &d)
{
    SettingsTable t;
    t.index(QStringLiteral("sync mode"), d.syncModeBox, 0)
        .index(QStringLiteral("group_mode"), d.groupModeBox, 0);
    return t;
}

QString channelGroup(int c)
{
    return QStringLiteral("Ch") + QString::number(c + 1);
}

bool isMenuLogLevel(int lvl)
{
    switch (lvl) {
    case QxtLogger::TraceLevel:
    case QxtLogger::DebugLevel:
    case QxtLogger::InfoLevel:
    case QxtLogger::WarningLevel:
    case QxtLogger::ErrorLevel:
    case QxtLogger::CriticalLevel:
        return true;
    default:
        return false;
    }
}
} // namespace

void OscMainWindow::readSettings()
{
    QSettings::setDefaultFormat(QSettings::IniFormat);
    // A store that does not parse is moved aside before anything reads it: the program starts
    // with the defaults and the user is told where the damaged file went.
    const SettingsValues::Check check = SettingsValues::quarantineCorruptStore();
    if (check.corrupt) {
        // Told once in the log (which exists only once construction is over; a qWarning here
        // would reach it a second time through the Qt message handler) and in the status bar,
        // where it stays until another message replaces it.
        const QString msg = SettingsValues::corruptStoreMessage(check);
        statusBar()->showMessage(msg);
        QTimer::singleShot(0, this, [msg] { QxtLogger::getInstance()->warning(msg); });
    }

    QSettings s;
    s.beginGroup(QStringLiteral("MainWindow"));
    const QByteArray state = s.value(QStringLiteral("state")).toByteArray();
    if (!state.isEmpty())
        restoreState(state, 0);
    // Nothing of the window stored: the constructor lays it out for the screen instead.
    firstStart = state.isEmpty() && !s.contains(QStringLiteral("size"));
    QSize size = s.value(QStringLiteral("size"), DefaultWindowSize).toSize();
    if (!size.isValid() || size.isEmpty())
        size = DefaultWindowSize;
    resize(size);
    move(WindowPlacement::visiblePosition(s.value(QStringLiteral("pos"), QPoint(0, 0)).toPoint(),
                                          size));

    sigParamsPanel->restoreColumnsState(s.value(ColumnsStateKey).toByteArray(),
                                        s.value(ColumnsCountKey).toInt());
    for (NQGraphWgt *g : std::as_const(graphs))
        g->loadSettings(s, g->name());
    shownGraphs(ui.get()).read(s);
    s.endGroup();

    s.beginGroup(QStringLiteral("AdcCfg"));
    adcSettings(ui.get()).read(s);
    // Budget of the frames in flight of all modules together, MiB; the default follows the
    // physical memory.
    frameBudgetMiB = SettingsValues::intIn(s, QStringLiteral("frames_in_flight_mb"),
                                           defaultFrameBudgetMiB(), MinFrameBudgetMiB,
                                           MaxFrameBudgetMiB);
    s.endGroup();
}

int OscMainWindow::readLogLevel() const
{
    QSettings s;
    const int lvl = SettingsValues::intIn(s, QStringLiteral("log_lvl"), QxtLogger::InfoLevel, 0,
                                          QxtLogger::AllLevels);
    return isMenuLogLevel(lvl) ? lvl : int(QxtLogger::InfoLevel);
}

void OscMainWindow::readDevSettings(int pos, DevCfgUi *d)
{
    QSettings s;
    const int saved = SettingsValues::moduleCount(s.beginReadArray(QStringLiteral("last_devs")));
    s.endArray();
    s.beginGroup(QStringLiteral("DevCfg") + QString::number(std::min(pos, saved)));
    for (int c = 0; c < 2; ++c) {
        s.beginGroup(channelGroup(c));
        channelSettings(d->chUi[c]).read(s);
        s.endGroup();
    }
    moduleSettings(*d).read(s);
    s.endGroup();
}

bool OscMainWindow::writeSettings(QString *file)
{
    QSettings s;
    s.beginGroup(QStringLiteral("MainWindow"));
    if (isVisible() && !isMinimized()) {
        s.setValue(QStringLiteral("state"), saveState(0));
        s.setValue(QStringLiteral("size"), size());
        s.setValue(QStringLiteral("pos"), pos());
    }
    s.setValue(ColumnsStateKey, sigParamsPanel->columnsState());
    s.setValue(ColumnsCountKey, sigParamsPanel->columnsCount());
    for (NQGraphWgt *g : std::as_const(graphs))
        g->saveSettings(s, g->name());
    shownGraphs(ui.get()).write(s);
    s.endGroup();

    s.beginGroup(QStringLiteral("AdcCfg"));
    adcSettings(ui.get()).write(s);
    s.setValue(QStringLiteral("frames_in_flight_mb"), frameBudgetMiB);
    s.endGroup();

    for (int i = 0; i < devUis.size(); ++i) {
        const DevCfgUi *d = devUis.at(i);
        s.beginGroup(QStringLiteral("DevCfg") + QString::number(i));
        for (int c = 0; c < 2; ++c) {
            s.beginGroup(channelGroup(c));
            channelSettings(d->chUi[c]).write(s);
            s.endGroup();
        }
        moduleSettings(*d).write(s);
        s.endGroup();
    }

    s.beginWriteArray(QStringLiteral("last_devs"), static_cast<int>(devUis.size()));
    for (int i = 0; i < devUis.size(); ++i) {
        s.setArrayIndex(i);
        s.setValue(QStringLiteral("serial"), devUis.at(i)->dev->serial());
    }
    s.endArray();

    s.setValue(QStringLiteral("log_lvl"), logEngine->logLevel());

    // The store replaces its file atomically; a write that fails is told, not hidden.
    s.sync();
    if (s.status() != QSettings::NoError) {
        QxtLogger::getInstance()->warning(
            tr("Не удалось сохранить настройки в файл %1").arg(s.fileName()));
        if (file)
            *file = s.fileName();
        return false;
    }
    return true;
}
