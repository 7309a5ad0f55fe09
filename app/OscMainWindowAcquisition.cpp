// Acquisition control: the module configuration built from the controls, start and stop (masters
// last), software frame start, the computed ADC and frame frequencies, module error reports.
#include "OscMainWindow.h"
#include "ui_OscMainWindow.h"

#include "QLedIndicator.h"
#include "QxtLogger.h"
#include "SignalParamsPanel.h"
#include "kvz7api.h"

#include <QComboBox>
#include <QDeadlineTimer>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QMessageBox>
#include <QPointer>

#include <algorithm>
#include <cstring>

namespace {
constexpr quint32 FlagKeepaliveStatus = 0x1;
constexpr quint32 FlagWriteAutoSusp = 0x2;
constexpr quint32 FlagTestMode = 0x100;
constexpr quint8 SyncModeSoftware = 0;
constexpr quint8 GroupModeMaster = 1;
constexpr quint8 GroupModeSlave = 2;

// The base clock of the ADC and the base clock of the periodic frame divider, Hz.
constexpr double AdcBaseClock = 10000000.0;
constexpr double FrameBaseClock = 1000000.0;

bool softwareFrameStart(const TKVZ7_CONFIG &c)
{
    return c.SyncMode == SyncModeSoftware && c.GroupMode != GroupModeSlave;
}

void setSpinClamped(QSpinBox *box, qint64 value)
{
    box->setValue(static_cast<int>(std::clamp<qint64>(value, box->minimum(), box->maximum())));
}
} // namespace

int OscMainWindow::setDevConfig()
{
    TKVZ7_CONFIG cfg;
    std::memset(&cfg, 0, sizeof cfg);
    const bool testMode = ui->testMode->isChecked();
    cfg.FrameSize = static_cast<quint32>(ui->FrameSize->value());
    cfg.HistSize = static_cast<quint32>(ui->HistSize->value());
    cfg.AdcDcmCnt = testMode ? 0 : static_cast<quint32>(ui->AdcDcm->value() - 1);
    cfg.AdcFreqDiv = testMode ? 0 : static_cast<quint16>(ui->AdcFreqDiv->value() - 1);
    cfg.FrameFreqDiv = static_cast<quint32>(ui->FrameFreqDiv->value() - 1);
    cfg.IntfTransfRate = static_cast<quint8>(ui->intfTransfRate->currentIndex());
    cfg.Flags = 0;
    if (testMode)
        cfg.Flags |= FlagTestMode;
    if (ui->keepaliveStatusSend->isChecked())
        cfg.Flags |= FlagKeepaliveStatus;
    if (ui->writeAutoSusp->isChecked())
        cfg.Flags |= FlagWriteAutoSusp;

    int result = 0;
    for (DevCfgUi *d : std::as_const(devUis)) {
        for (int c = 0; c < 2; ++c) {
            const DevChCfgUi &w = d->chUi[c];
            TKVZ7_CHANNEL_CONFIG &ch = cfg.Channels[c];
            // Test mode carries the counter words on channel 1 alone.
            if (testMode)
                ch.Enabled = c == 0 ? 1 : 0;
            else
                ch.Enabled = w.enBox->isChecked() ? 1 : 0;
            ch.Range = static_cast<quint8>(w.rangeBox->currentIndex());
            ch.Mode = static_cast<quint8>(w.modeBox->currentIndex());
            ch.DataBitMode = static_cast<quint8>(w.dataBitModeBox->currentIndex());
            ch.SyncLevelL = w.syncLevelLBox->value();
            ch.SyncLevelH = w.syncLevelHBox->value();
        }
        cfg.SyncMode = static_cast<quint8>(d->syncModeBox->currentIndex());
        cfg.GroupMode = static_cast<quint8>(d->groupModeBox->currentIndex());

        const int r = d->dev->setADC(cfg);
        if (result == 0)
            result = r;
        d->dev->adcCodes = ui->showCodes->isChecked();
        d->dev->afcCorrection = ui->afcCorrect->isChecked();
        d->dev->zeroOffsCorrection = ui->zeroOffsCor->isChecked();
    }
    return result;
}

void OscMainWindow::configUiEnable(bool en)
{
    for (QWidget *w : std::initializer_list<QWidget *>{
             ui->FrameSize, ui->HistSize, ui->AdcDcm, ui->AdcFreqDiv, ui->writeAutoSusp,
             ui->testMode, ui->keepaliveStatusSend, ui->intfTransfRate, ui->adcFreq,
             ui->setAdcFreq, ui->zeroOffsCor})
        w->setEnabled(en);
    // With zero-offset correction the offset was measured for the range in use, so the range
    // stays fixed while acquisition runs.
    const bool rangeEn = en || !ui->zeroOffsCor->isChecked();
    for (DevCfgUi *d : std::as_const(devUis)) {
        d->syncModeBox->setEnabled(en);
        d->groupModeBox->setEnabled(en);
        for (DevChCfgUi &c : d->chUi) {
            c.dataBitModeBox->setEnabled(en);
            c.rangeBox->setEnabled(rangeEn);
        }
    }
}

void OscMainWindow::on_actionStart_triggered()
{
    if (setDevConfig() != 0)
        return;

    acqRunning = true;
    ui->actionStart->setEnabled(false);
    ui->actionLoadFPGA->setEnabled(false);
    ui->actionRefreshDevList->setEnabled(false);
    configUiEnable(false);

    bool frameStartEn = false;
    sigParamsPanel->resetParams();
    for (int i = 0; i < devUis.size(); ++i) {
        DevCfgUi *d = devUis.at(i);
        clearPlots(2 * i);
        clearPlots(2 * i + 1);
        if (softwareFrameStart(d->dev->handle().Config))
            frameStartEn = true;
        if (d->statusLed->isChecked())
            d->statusLed->setChecked(false);
        setLedPalette(d->statusLed, LedPalette::Green);
        d->statusLed->setChecked(true);
    }

    // A failure here has been reported by the worker; the start is then called off.
    if (ui->zeroOffsCor->isChecked()) {
        for (DevCfgUi *d : std::as_const(devUis)) {
            if (d->dev->measZeroOffset() != 0) {
                abortStart({});
                return;
            }
        }
    }

    // Masters go last, so that every slave and stand-alone module waits for their start.
    QList<DevCfgUi *> masters;
    QList<DevCfgUi *> started;
    for (DevCfgUi *d : std::as_const(devUis)) {
        if (d->dev->handle().Config.GroupMode == GroupModeMaster)
            masters.append(d);
        else if (d->dev->startModule() != 0)
            return abortStart(started);
        else
            started.append(d);
    }
    for (DevCfgUi *d : std::as_const(masters)) {
        if (d->dev->startModule() != 0)
            return abortStart(started);
        started.append(d);
    }

    for (DevCfgUi *d : std::as_const(devUis)) {
        QKvz7 *dev = d->dev;
        // A worker whose loop ends on its own (an error) may end the acquisition: see below.
        disconnect(dev, &QThread::finished, this, nullptr);
        // The queued call may come after the worker was released (close right after a stop).
        connect(dev, &QThread::finished, this,
                [this, guarded = QPointer<QKvz7>(dev)] {
                    if (guarded)
                        stopIfNoWorkerRuns(guarded);
                });
        dev->moveToThread(dev);
        dev->start(QThread::InheritPriority);
    }

    ui->actionStop->setEnabled(true);
    ui->actionFrameStart->setEnabled(frameStartEn);
    graphUpdate();
}

void OscMainWindow::abortStart(const QList<DevCfgUi *> &started)
{
    // The modules already started are stopped the way a run ends: their loops, started with the
    // stop already requested, stop the module at once and report it.
    for (DevCfgUi *d : started) {
        d->dev->requestStop();
        d->dev->moveToThread(d->dev);
        d->dev->start(QThread::InheritPriority);
    }
    for (DevCfgUi *d : started)
        d->dev->wait();
    // The error report may already have returned the window to idle; this is harmless then.
    on_actionStop_triggered();
    QxtLogger::getInstance()->warning(
        tr("Сбор данных не запущен: ошибка при запуске модулей"));
}

void OscMainWindow::stopIfNoWorkerRuns(QKvz7 *finishedDev)
{
    // finished() comes just before the thread really ends; give it that moment. The wait is
    // bounded, since the worker may already have been started again.
    finishedDev->wait(QDeadlineTimer(50));
    const bool anyRuns = std::any_of(devUis.cbegin(), devUis.cend(),
                                     [](const DevCfgUi *d) { return d->dev->isRunning(); });
    if (acqRunning && !anyRuns)
        on_actionStop_triggered();
}

void OscMainWindow::on_actionStop_triggered()
{
    ui->actionStop->setEnabled(false);
    ui->actionFrameStart->setEnabled(false);
    for (DevCfgUi *d : std::as_const(devUis))
        d->dev->requestStop();
    for (DevCfgUi *d : std::as_const(devUis)) {
        d->dev->wait();
        d->statusLed->setChecked(false);
    }
    ui->actionStart->setEnabled(true);
    ui->actionLoadFPGA->setEnabled(true);
    ui->actionRefreshDevList->setEnabled(true);
    acqRunning = false;
    configUiEnable(true);
}

void OscMainWindow::on_actionFrameStart_triggered()
{
    for (DevCfgUi *d : std::as_const(devUis)) {
        if (softwareFrameStart(d->dev->handle().Config))
            d->dev->frameStart();
    }
}

void OscMainWindow::on_actionSetADC_triggered()
{
    setDevConfig();
}

void OscMainWindow::onAdcSetChanged()
{
    if (!ui->actionAutoupAdcCfg->isChecked() || !acqRunning)
        return;
    // The enabled channels fix the frame layout of a running acquisition: a click on a channel's
    // box is put back to the state the module runs with.
    if (auto *box = qobject_cast<QGroupBox *>(sender())) {
        for (DevCfgUi *d : std::as_const(devUis)) {
            for (int c = 0; c < 2; ++c) {
                if (d->chUi[c].enBox == box) {
                    box->setChecked(d->dev->handle().Config.Channels[c].Enabled != 0);
                    return;
                }
            }
        }
    }
    setDevConfig();
}

void OscMainWindow::paramsChanged()
{
    ui->adcFreq->setValue(AdcBaseClock / (double(ui->AdcFreqDiv->value()) * ui->AdcDcm->value()));
    ui->frameFreq->setValue(FrameBaseClock / double(ui->FrameFreqDiv->value()));
}

void OscMainWindow::on_setAdcFreq_clicked()
{
    TKVZ7_CONFIG cfg;
    std::memset(&cfg, 0, sizeof cfg);
    KVZ7_FillAdcFreq(&cfg, ui->adcFreq->value(), 0, nullptr);
    setSpinClamped(ui->AdcFreqDiv, qint64(cfg.AdcFreqDiv) + 1);
    setSpinClamped(ui->AdcDcm, qint64(cfg.AdcDcmCnt) + 1);
    paramsChanged();
}

void OscMainWindow::on_setFrameFreq_clicked()
{
    TKVZ7_CONFIG cfg;
    std::memset(&cfg, 0, sizeof cfg);
    KVZ7_FillFrameFreq(&cfg, ui->frameFreq->value(), nullptr);
    setSpinClamped(ui->FrameFreqDiv, qint64(cfg.FrameFreqDiv) + 1);
    paramsChanged();
}

void OscMainWindow::on_showCodes_toggled(bool)
{
    for (DevCfgUi *d : std::as_const(devUis))
        d->dev->adcCodes = ui->showCodes->isChecked();
}

void OscMainWindow::on_afcCorrect_toggled(bool)
{
    for (DevCfgUi *d : std::as_const(devUis))
        d->dev->afcCorrection = ui->afcCorrect->isChecked();
}

void OscMainWindow::onError(QString errTitle, int err)
{
    auto *dev = qobject_cast<QKvz7 *>(sender());
    if (!dev)
        return;
    const int i = devIndex(dev);
    if (i < 0)
        return;
    DevCfgUi *d = devUis.at(i);
    setLedPalette(d->statusLed, LedPalette::Red);
    d->statusLed->setChecked(true);

    QMessageBox box(QMessageBox::Critical, dev->description(),
                    errTitle + QStringLiteral(": ") + QKvz7::errorText(err), QMessageBox::Ok, this);
    box.exec();

    const bool anyRuns = std::any_of(devUis.cbegin(), devUis.cend(),
                                     [](const DevCfgUi *r) { return r->dev->isRunning(); });
    if (acqRunning && !anyRuns)
        on_actionStop_triggered();
}
