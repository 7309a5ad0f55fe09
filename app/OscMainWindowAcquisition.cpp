// Acquisition control: the module configuration built from the controls, start and stop (masters
// last), software frame start, the computed ADC and frame frequencies, module error reports.
#include "OscMainWindow.h"
#include "ui_OscMainWindow.h"

#include "ChannelEnableBox.h"
#include "QLedIndicator.h"
#include "QxtLogger.h"
#include "SignalParamsPanel.h"
#include "kvz7api.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QMessageBox>

#include <algorithm>
#include <cstring>

namespace {
// The base clock of the ADC and the base clock of the periodic frame divider, Hz.
constexpr double AdcBaseClock = 10000000.0;
constexpr double FrameBaseClock = 1000000.0;

// The value comes in as 64 bits and is limited to the box's range before the cast to int, so a
// number too large for int ends at the maximum instead of turning into some other value.
void setSpinClamped(QSpinBox *box, qint64 value)
{
    box->setValue(static_cast<int>(std::clamp<qint64>(value, box->minimum(), box->maximum())));
}
} // namespace

// Reads the controls afresh on each call and keeps no copy of its own. The common part and every
// module's part are handed to the session before configure() acts on them. A result other than 0
// makes on_actionStart_triggered give up before it changes any state of the window.
int OscMainWindow::setDevConfig()
{
    AcqCommonConfig common;
    common.frameSize = ui->FrameSize->value();
    common.histSize = ui->HistSize->value();
    common.adcFreqDiv = ui->AdcFreqDiv->value();
    common.adcDcm = ui->AdcDcm->value();
    common.frameFreqDiv = ui->FrameFreqDiv->value();
    common.intfTransfRate = ui->intfTransfRate->currentIndex();
    common.testMode = ui->testMode->isChecked();
    common.keepaliveStatus = ui->keepaliveStatusSend->isChecked();
    common.writeAutoSusp = ui->writeAutoSusp->isChecked();
    common.adcCodes = ui->showCodes->isChecked();
    common.afcCorrection = ui->afcCorrect->isChecked();
    common.zeroOffsCorrection = ui->zeroOffsCor->isChecked();
    session.setCommonConfig(common);

    for (int i = 0; i < devUis.size(); ++i) {
        const DevCfgUi *d = devUis.at(i);
        AcqModuleConfig m;
        for (int c = 0; c < 2; ++c) {
            const DevChCfgUi &w = d->chUi[c];
            AcqChannelConfig &ch = m.channels[c];
            ch.enabled = w.enBox->isChecked();
            ch.range = w.rangeBox->currentIndex();
            ch.mode = w.modeBox->currentIndex();
            ch.dataBitMode = w.dataBitModeBox->currentIndex();
            ch.syncLevelL = w.syncLevelLBox->value();
            ch.syncLevelH = w.syncLevelHBox->value();
        }
        m.syncMode = d->syncModeBox->currentIndex();
        m.groupMode = d->groupModeBox->currentIndex();
        // Works because position i in devUis is also module i of the session; the two lists must
        // keep the same order.
        session.setModuleConfig(i, m);
    }
    return session.configure();
}

// Called with false at a start and with true from onSessionStopped. Controls left out here, such
// as the channel mode and the sync levels, stay usable during a run, and onAdcSetChanged can send
// their changes.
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
            c.enBox->setCheckLocked(!en); // the enabled channels fix a running frame layout
        }
    }
}

void OscMainWindow::on_actionStart_triggered()
{
    // An open recording ends the test at once, so nothing is configured during a replay.
    if (replayActive() || setDevConfig() != 0)
        return;

    // The running state is set up before begin(), because a failed begin() is undone through
    // onSessionStopped, which clears this flag and frees the controls again.
    acqRunning = true;
    ui->actionStart->setEnabled(false);
    ui->actionLoadFPGA->setEnabled(false);
    ui->actionRefreshDevList->setEnabled(false);
    configUiEnable(false);

    sigParamsPanel->resetParams();
    for (int i = 0; i < devUis.size(); ++i) {
        DevCfgUi *d = devUis.at(i);
        // Module i has the two plots 2i and 2i + 1: module 0 has 0 and 1, module 3 has 6 and 7.
        clearPlots(2 * i);
        clearPlots(2 * i + 1);
        // A lamp may still be lit red from onServerLost or onError; it goes out, turns green and
        // is lit again for the new run.
        if (d->statusLed->isChecked())
            d->statusLed->setChecked(false);
        setLedPalette(d->statusLed, LedPalette::Green);
        d->statusLed->setChecked(true);
    }

    // A failure has been reported by its worker, and the session has stopped the modules it had
    // started; its stopped() has returned the window to idle.
    if (session.begin() != 0)
        return;

    // Reached after a successful begin() only, so a failed start leaves Stop disabled.
    ui->actionStop->setEnabled(true);
    ui->actionFrameStart->setEnabled(session.canFrameStart());
    graphUpdate();
}

void OscMainWindow::on_actionStop_triggered()
{
    // The session's stopped() returns the window to idle (onSessionStopped).
    session.stop();
}

void OscMainWindow::onSessionStopped()
{
    ui->actionStop->setEnabled(false);
    ui->actionFrameStart->setEnabled(false);
    // Only the light goes out here; the palette stays as it was until the next start sets green.
    for (DevCfgUi *d : std::as_const(devUis))
        d->statusLed->setChecked(false);
    ui->actionStart->setEnabled(true);
    ui->actionLoadFPGA->setEnabled(true);
    ui->actionRefreshDevList->setEnabled(true);
    acqRunning = false;
    configUiEnable(true);
}

void OscMainWindow::onServerLost(int err)
{
    for (DevCfgUi *d : std::as_const(devUis)) {
        setLedPalette(d->statusLed, LedPalette::Red);
        d->statusLed->setChecked(true);
    }
    QMessageBox box(QMessageBox::Critical, tr("Нет связи с сервером крейтов"),
                    tr("Сервер крейтов не отвечает: %1.").arg(QKvz7::errorText(err))
                        % QStringLiteral("\n")
                        % tr("Запустите сервер крейтов и снова нажмите \"Старт\": модули будут "
                             "открыты заново, обновлять список устройств не нужно."),
                    QMessageBox::Ok, this);
    box.exec();
}

void OscMainWindow::on_actionFrameStart_triggered()
{
    session.frameStart();
}

void OscMainWindow::on_actionSetADC_triggered()
{
    setDevConfig();
}

// With automatic update off, or with no run active, a changed control just waits: the next start
// or on_actionSetADC_triggered reads it.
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
                    // The state comes from the worker's own configuration, and the return skips
                    // setDevConfig, so the click sends nothing. A sender that is no group box goes
                    // on to setDevConfig below.
                    box->setChecked(d->dev->handle().Config.Channels[c].Enabled != 0);
                    return;
                }
            }
        }
    }
    setDevConfig();
}

// The frequencies are derived for display; setDevConfig sends the dividers. With AdcFreqDiv 4 and
// AdcDcm 5 the ADC runs at 10000000 / 20 = 500000 Hz. The conversion to double comes before the
// product, which therefore cannot overflow int. The divisors must not be 0.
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
    // The library's fields count from 0 and the controls from 1: fields 3 and 4 become 4 and 5.
    // After clamping, paramsChanged replaces the typed frequency with the one these dividers
    // really give, which may differ.
    setSpinClamped(ui->AdcFreqDiv, qint64(cfg.AdcFreqDiv) + 1);
    setSpinClamped(ui->AdcDcm, qint64(cfg.AdcDcmCnt) + 1);
    paramsChanged();
}

void OscMainWindow::on_setFrameFreq_clicked()
{
    TKVZ7_CONFIG cfg;
    std::memset(&cfg, 0, sizeof cfg);
    KVZ7_FillFrameFreq(&cfg, ui->frameFreq->value(), nullptr);
    // Same offset of one: a field of 999 becomes divider 1000, shown as 1000 Hz.
    setSpinClamped(ui->FrameFreqDiv, qint64(cfg.FrameFreqDiv) + 1);
    paramsChanged();
}

void OscMainWindow::on_showCodes_toggled(bool)
{
    // Hands over this one setting without a full setDevConfig, which reads the same box at the
    // next configuration.
    session.setAdcCodes(ui->showCodes->isChecked());
}

void OscMainWindow::on_afcCorrect_toggled(bool)
{
    session.setAfcCorrection(ui->afcCorrect->isChecked());
}

void OscMainWindow::onError(QString errTitle, int err)
{
    auto *dev = qobject_cast<QKvz7 *>(sender());
    // The module is known only through sender(), so the slot has to be reached by a worker's
    // signal; a direct call ends here.
    if (!dev)
        return;
    const int i = devIndex(dev);
    // An error of a worker that is no longer in devUis is dropped.
    if (i < 0)
        return;
    DevCfgUi *d = devUis.at(i);
    setLedPalette(d->statusLed, LedPalette::Red);
    d->statusLed->setChecked(true);

    QMessageBox box(QMessageBox::Critical, dev->description(),
                    errTitle + QStringLiteral(": ") + QKvz7::errorText(err), QMessageBox::Ok, this);
    box.exec();

    // exec() runs an event loop, so the run may have ended while the box was open; the state is
    // therefore read after it. One failed module does not end the run while another worker is
    // still running.
    if (acqRunning && !session.anyWorkerRuns())
        on_actionStop_triggered();
}
