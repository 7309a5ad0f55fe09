// Settings persistence: the window, the graphs, the general ADC settings, the per-module settings,
// the modules last used and the log level. Every reader and writer opens the store, works in it and
// closes it again.
#include "OscMainWindow.h"
#include "ui_OscMainWindow.h"

#include "NQGraphWgt.h"
#include "NQTableWidget.h"
#include "NQxtTableLoggerEngine.h"
#include "QxtLogger.h"
#include "SettingsValues.h"
#include "SignalParamsPanel.h"
#include "WindowPlacement.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QSettings>
#include <QStatusBar>
#include <QTimer>

namespace {
const QSize DefaultWindowSize(800, 600);

// Index of a combo box read back from the store; an index the box does not have gives def.
int storedIndex(const QSettings &s, const QString &key, int def, const QComboBox *box)
{
    return SettingsValues::intIn(s, key, def, 0, box->count() - 1);
}

int storedSpin(const QSettings &s, const QString &key, int def, const QSpinBox *box)
{
    return SettingsValues::intIn(s, key, def, box->minimum(), box->maximum());
}

double storedLevel(const QSettings &s, const QString &key, const QDoubleSpinBox *box)
{
    return SettingsValues::doubleIn(s, key, 0.0, box->minimum(), box->maximum());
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

    QHeaderView *header = sigParamsPanel->table()->horizontalHeader();
    const QByteArray columns = s.value(QStringLiteral("sigPramColumnsState")).toByteArray();
    if (!columns.isEmpty()) {
        const int cnt = s.value(QStringLiteral("sigPramColumnsCnt")).toInt();
        if (cnt == sigParamsPanel->table()->columnCount())
            header->restoreState(columns);
    }
    for (NQGraphWgt *g : std::as_const(graphs))
        g->loadSettings(s, g->name());
    ui->actionShowTimeSig->setChecked(SettingsValues::boolOr(s, QStringLiteral("show_time_sig"), true));
    ui->actionShowFFT->setChecked(SettingsValues::boolOr(s, QStringLiteral("show_fft"), true));
    ui->actionShowHist->setChecked(SettingsValues::boolOr(s, QStringLiteral("show_hist"), false));
    ui->actionShowDin->setChecked(SettingsValues::boolOr(s, QStringLiteral("show_din"), false));
    s.endGroup();

    s.beginGroup(QStringLiteral("AdcCfg"));
    ui->FrameSize->setValue(storedSpin(s, QStringLiteral("frame_size"), 1000, ui->FrameSize));
    ui->HistSize->setValue(storedSpin(s, QStringLiteral("hist_size"), 0, ui->HistSize));
    ui->AdcFreqDiv->setValue(storedSpin(s, QStringLiteral("adc_freq_div"), 1, ui->AdcFreqDiv));
    ui->AdcDcm->setValue(storedSpin(s, QStringLiteral("adc_dcm_cnt"), 1, ui->AdcDcm));
    ui->FrameFreqDiv->setValue(
        storedSpin(s, QStringLiteral("frame_freq_div"), 1000000, ui->FrameFreqDiv));
    ui->testMode->setChecked(SettingsValues::boolOr(s, QStringLiteral("test_mode"), false));
    ui->writeAutoSusp->setChecked(SettingsValues::boolOr(s, QStringLiteral("write_autosusp"), true));
    ui->keepaliveStatusSend->setChecked(
        SettingsValues::boolOr(s, QStringLiteral("keepalive_en"), true));
    ui->showCodes->setChecked(SettingsValues::boolOr(s, QStringLiteral("adc_codes"), false));
    ui->afcCorrect->setChecked(SettingsValues::boolOr(s, QStringLiteral("afc_correction"), true));
    ui->zeroOffsCor->setChecked(
        SettingsValues::boolOr(s, QStringLiteral("zero_offs_correction"), false));
    ui->intfTransfRate->setCurrentIndex(
        storedIndex(s, QStringLiteral("intf_transf_rate"), 0, ui->intfTransfRate));
    ui->actionAutoupAdcCfg->setChecked(
        SettingsValues::boolOr(s, QStringLiteral("auto_update_cfg"), true));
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
        DevChCfgUi &w = d->chUi[c];
        s.beginGroup(QStringLiteral("Ch") + QString::number(c + 1));
        w.enBox->setChecked(SettingsValues::boolOr(s, QStringLiteral("en"), true));
        w.rangeBox->setCurrentIndex(storedIndex(s, QStringLiteral("range"), 0, w.rangeBox));
        w.modeBox->setCurrentIndex(storedIndex(s, QStringLiteral("mode"), 0, w.modeBox));
        w.dataBitModeBox->setCurrentIndex(
            storedIndex(s, QStringLiteral("dataBitMode"), 1, w.dataBitModeBox));
        w.syncLevelLBox->setValue(storedLevel(s, QStringLiteral("sync_level_l"), w.syncLevelLBox));
        w.syncLevelHBox->setValue(storedLevel(s, QStringLiteral("sync_level_h"), w.syncLevelHBox));
        s.endGroup();
    }
    d->syncModeBox->setCurrentIndex(storedIndex(s, QStringLiteral("sync mode"), 0, d->syncModeBox));
    d->groupModeBox->setCurrentIndex(
        storedIndex(s, QStringLiteral("group_mode"), 0, d->groupModeBox));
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
    s.setValue(QStringLiteral("sigPramColumnsState"),
               sigParamsPanel->table()->horizontalHeader()->saveState());
    s.setValue(QStringLiteral("sigPramColumnsCnt"), sigParamsPanel->table()->columnCount());
    for (NQGraphWgt *g : std::as_const(graphs))
        g->saveSettings(s, g->name());
    s.setValue(QStringLiteral("show_time_sig"), ui->actionShowTimeSig->isChecked());
    s.setValue(QStringLiteral("show_fft"), ui->actionShowFFT->isChecked());
    s.setValue(QStringLiteral("show_hist"), ui->actionShowHist->isChecked());
    s.setValue(QStringLiteral("show_din"), ui->actionShowDin->isChecked());
    s.endGroup();

    s.beginGroup(QStringLiteral("AdcCfg"));
    s.setValue(QStringLiteral("frame_size"), ui->FrameSize->value());
    s.setValue(QStringLiteral("hist_size"), ui->HistSize->value());
    s.setValue(QStringLiteral("adc_freq_div"), ui->AdcFreqDiv->value());
    s.setValue(QStringLiteral("adc_dcm_cnt"), ui->AdcDcm->value());
    s.setValue(QStringLiteral("frame_freq_div"), ui->FrameFreqDiv->value());
    s.setValue(QStringLiteral("write_autosusp"), ui->writeAutoSusp->isChecked());
    s.setValue(QStringLiteral("test_mode"), ui->testMode->isChecked());
    s.setValue(QStringLiteral("keepalive_en"), ui->keepaliveStatusSend->isChecked());
    s.setValue(QStringLiteral("adc_codes"), ui->showCodes->isChecked());
    s.setValue(QStringLiteral("afc_correction"), ui->afcCorrect->isChecked());
    s.setValue(QStringLiteral("zero_offs_correction"), ui->zeroOffsCor->isChecked());
    s.setValue(QStringLiteral("intf_transf_rate"), ui->intfTransfRate->currentIndex());
    s.setValue(QStringLiteral("auto_update_cfg"), ui->actionAutoupAdcCfg->isChecked());
    s.endGroup();

    for (int i = 0; i < devUis.size(); ++i) {
        const DevCfgUi *d = devUis.at(i);
        s.beginGroup(QStringLiteral("DevCfg") + QString::number(i));
        for (int c = 0; c < 2; ++c) {
            const DevChCfgUi &w = d->chUi[c];
            s.beginGroup(QStringLiteral("Ch") + QString::number(c + 1));
            s.setValue(QStringLiteral("en"), w.enBox->isChecked());
            s.setValue(QStringLiteral("range"), w.rangeBox->currentIndex());
            s.setValue(QStringLiteral("mode"), w.modeBox->currentIndex());
            s.setValue(QStringLiteral("dataBitMode"), w.dataBitModeBox->currentIndex());
            s.setValue(QStringLiteral("sync_level_l"), w.syncLevelLBox->value());
            s.setValue(QStringLiteral("sync_level_h"), w.syncLevelHBox->value());
            s.endGroup();
        }
        s.setValue(QStringLiteral("sync mode"), d->syncModeBox->currentIndex());
        s.setValue(QStringLiteral("group_mode"), d->groupModeBox->currentIndex());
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
