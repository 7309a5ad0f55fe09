// Construction, shutdown and release of the modules of the main window.
#include "OscMainWindow.h"

#include <chrono>
#include <memory>
#include "ui_OscMainWindow.h"

#include "FftPlanner.h"
#include "FftWisdom.h"
#include "FrameHandOver.h"
#include "FramePool.h"
#include "FrameMetaTypes.h"
#include "NQGraphWgt.h"
#include "NQxtTableLoggerEngine.h"
#include "QLedIndicator.h"
#include "QxtLogger.h"
#include "RecordingControl.h"
#include "ReplayControl.h"
#include "SignalParamsPanel.h"
#include "SpectrumControl.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QMessageBox>
#include <QGuiApplication>
#include <QProgressDialog>
#include <QScreen>
#include <QSettings>
#include <QTimer>

namespace {
constexpr int ToolBarLedSize = 24;
constexpr int FpgaProgressMinWidth = 350;
} // namespace

void OscMainWindow::setApplicationIdentity()
{
    QCoreApplication::setOrganizationName(QStringLiteral("Nevalt"));
    QCoreApplication::setApplicationName(QStringLiteral("kvz7-osc"));
    QCoreApplication::setOrganizationDomain(QStringLiteral("nevalt.example"));
    QCoreApplication::setApplicationVersion(QStringLiteral("1.0.0"));
}

OscMainWindow::OscMainWindow(QWidget *parent)
    : QMainWindow(parent), ui(std::make_unique<Ui::OscMainWindow>())
{
    // The form comes out in the stored language and theme.
    const bool languageApplied = applyStoredLanguageAndTheme();
    ui->setupUi(this);
    setWindowTitle(QCoreApplication::applicationName() + QStringLiteral(" - ")
                   + QCoreApplication::applicationVersion());
    setupLanguageAndThemeMenus();

    // The frame records and the worker pointer travel through queued connections between threads.
    registerFrameMetaTypes();

    // Blocks of the frame pool that no frame took for a while go back to the system: after a run
    // of large frames the pool does not keep its free blocks for good.
    auto *poolTimer = new QTimer(this);
    poolTimer->setInterval(std::chrono::duration_cast<std::chrono::milliseconds>(FramePool::IdleAge));
    connect(poolTimer, &QTimer::timeout, this, [] { FramePool::instance().releaseIdle(); });
    poolTimer->start();

    toolBarLed = new QLedIndicator(ToolBarLedSize);
    toolBarLed->setEnabled(false);
    ui->toolBar->addSeparator();
    ui->toolBar->addWidget(toolBarLed); // the tool bar owns it from here on

    setupGraphs();
    applyGraphTheme();

    fpgaProgress = new QProgressDialog(tr("Загрузка прошивки ПЛИС"), QString(), 0, 100, this,
                                       Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint
                                           | Qt::WindowTitleHint | Qt::CustomizeWindowHint);
    fpgaProgress->setMinimumWidth(FpgaProgressMinWidth);
    fpgaProgress->setWindowModality(Qt::WindowModal);
    // A new progress dialog shows itself after its minimum duration even when no load runs;
    // it must only appear while firmware loads.
    fpgaProgress->reset();
    fpgaProgress->hide();

    // Tight rows in the configuration panel leave the module tree the room it needs.
    ui->formLayout_7->setVerticalSpacing(1);
    ui->formLayout_2->setVerticalSpacing(1);
    ui->formLayout->setVerticalSpacing(2);
    // A narrow indentation: the tree's two levels need no more, and the width goes to the graphs.
    ui->devTree->setIndentation(12);
    for (QLayout *l : {static_cast<QLayout *>(ui->formLayout_7), static_cast<QLayout *>(ui->formLayout_2)}) {
        const QMargins m = l->contentsMargins();
        l->setContentsMargins(m.left(), 4, m.right(), 4);
    }
    // The configuration panel runs the window's full height; the bottom panels sit under the
    // graphs only, so that the module tree keeps its height.
    setCorner(Qt::BottomRightCorner, Qt::RightDockWidgetArea);
    sigParamsPanel = new SignalParamsPanel();
    addDockWidget(Qt::BottomDockWidgetArea, sigParamsPanel);
    connect(sigParamsPanel, &SignalParamsPanel::colorChanged, this, &OscMainWindow::onColorChanged);
    connect(sigParamsPanel, &SignalParamsPanel::plotEnChanged, this,
            &OscMainWindow::onPlotEnChanged);
    {
        QList<SignalProcessing *> lanes;
        for (int i = 0; i < analysis.count(); ++i)
            lanes.append(&analysis.lane(i));
        spectrumControl = new SpectrumControl(this, ui->menu_3, fftGraph, lanes, sigParamsPanel);
    }

    // A stored window state shows the log panel again if it was visible when saved.
    ui->logPanel->setVisible(false);

    QSettings::setDefaultFormat(QSettings::IniFormat);
    readSettings();

    // The panel takes the colours and check states of the time graph's plots for new rows.
    QList<QColor> colors;
    QList<bool> enabled;
    for (int i = 0; i < timeGraph->maxPlotCount(); ++i) {
        colors.append(timeGraph->plotColor(i));
        enabled.append(timeGraph->plotIsEnabled(i));
    }
    sigParamsPanel->setColors(colors);
    sigParamsPanel->setChEnabled(enabled);

    connect(ui->actionShowDevCfgPanel, &QAction::triggered, ui->configPanel, &QWidget::setVisible);
    connect(ui->configPanel, &QDockWidget::visibilityChanged, ui->actionShowDevCfgPanel,
            &QAction::setChecked);
    connect(ui->actionShowSigParamPanel, &QAction::triggered, sigParamsPanel, &QWidget::setVisible);
    connect(sigParamsPanel, &QDockWidget::visibilityChanged, ui->actionShowSigParamPanel,
            &QAction::setChecked);
    connect(ui->actionShowLogPanel, &QAction::triggered, ui->logPanel, &QWidget::setVisible);
    connect(ui->logPanel, &QDockWidget::visibilityChanged, ui->actionShowLogPanel,
            &QAction::setChecked);
    // Restoring a checked state emits no triggered(), so each graph is set here as well.
    const std::pair<QAction *, NQGraphWgt *> views[] = {{ui->actionShowTimeSig, timeGraph},
                                                        {ui->actionShowFFT, fftGraph},
                                                        {ui->actionShowDin, dinGraph}};
    for (const auto &[action, graph] : views) {
        connect(action, &QAction::triggered, graph, &QWidget::setVisible);
        graph->setVisible(action->isChecked());
    }

    logEngine = new NQxtTableLoggerEngine(readLogLevel(), this, false);
    QxtLogger::getInstance()->addLoggerEngine(QStringLiteral("tableLog"), logEngine);
    ui->verticalLayout->addWidget(logEngine->logWidget());

    // Thorough plans made in earlier runs, before the first frame is analysed; the sizes met now
    // are planned thoroughly by a child process for the next runs.
    const QString wisdom = FftWisdom::defaultPath();
    FftWisdom::load(wisdom);
    auto *planner = new FftPlanner(FftPlanner::defaultProgram(), wisdom, this);
    planner->setObjectName(QStringLiteral("fftPlanner"));
    for (int i = 0; i < analysis.count(); ++i) {
        SignalProcessing &lane = analysis.lane(i);
        connect(&lane, &SignalProcessing::frameProcessed, this, &OscMainWindow::onFrameRecv);
        // Analysed frames reach the window in batches (one queued event per batch, not per
        // frame), so that the lanes never wait for the GUI thread while it redraws.
        auto *handOver = new FrameHandOver(this);
        handOvers.append(handOver);
        connect(&lane, &SignalProcessing::frameAnalysed, handOver,
                [handOver](const NQChFrameParams &ch1, const NQChFrameParams &ch2) {
                    handOver->add(ch1, ch2);
                },
                Qt::DirectConnection);
        connect(handOver, &FrameHandOver::framesReady, this,
                [this, handOver] { onFramesReady(handOver); }, Qt::QueuedConnection);
        // The planner hears of a size only when this lane meets one it did not see last: a
        // queued call per frame would double the GUI thread's events at high frame rates.
        connect(&lane, &SignalProcessing::frameAnalysed, planner,
                [planner, last = std::make_shared<std::pair<int, int>>(0, 0)](
                    const NQChFrameParams &ch1, const NQChFrameParams &ch2) {
                    const std::pair<int, int> sizes(ch1.size, ch2.size);
                    if (sizes == *last)
                        return;
                    *last = sizes; // only this lane's thread runs this
                    QMetaObject::invokeMethod(planner, "noteFrame", Qt::QueuedConnection,
                                              Q_ARG(NQChFrameParams, ch1), Q_ARG(NQChFrameParams, ch2));
                },
                Qt::DirectConnection);
    }
    analysis.start();

    connect(&session, &AcqSession::stopped, this, &OscMainWindow::onSessionStopped);
    connect(&session, &AcqSession::serverLost, this, &OscMainWindow::onServerLost);
    setupRecordingAndReplay();

    paramsChanged();

    retranslateWindow(); // the texts that the form does not set
    textsReady = true;
    if (firstStart) {
        const QScreen *screen = QGuiApplication::primaryScreen();
        if (screen)
            applyFirstStartLayout(screen->availableGeometry());
    }

    QxtLogger::getInstance()->info(tr("Приложение запущено"));
    if (!languageApplied)
        QxtLogger::getInstance()->warning(
            tr("Перевод интерфейса не загружен, язык остаётся прежним"));
}

OscMainWindow::~OscMainWindow()
{
    // The log table dies with the log panel, before the engine (a later child): take the engine
    // out of the facility first so that no record reaches a table that is gone.
    if (logEngine)
        QxtLogger::getInstance()->removeLoggerEngine(logEngine);
    // Normally the close event has done this; a window destroyed without being closed must still
    // not leave modules open or the analysis thread running.
    if (!devUis.isEmpty()) {
        if (acqRunning)
            on_actionStop_triggered();
        closeDevices();
    }
    // Nothing the session still says may reach a window that is going.
    disconnect(&session, nullptr, this, nullptr);
    stopAnalysis();
    ui.reset();
}

void OscMainWindow::closeEvent(QCloseEvent *event)
{
    // A second close after shutdown must not overwrite the stored module list with an empty one.
    if (analysis.isRunning()) {
        if (acqRunning)
            on_actionStop_triggered();
        writeSettings();
        closeDevices();
        stopAnalysis();
    }
    event->accept();
}

void OscMainWindow::stopAnalysis()
{
    // A lane waiting for the GUI thread to take a full batch must be able to finish.
    for (FrameHandOver *h : std::as_const(handOvers))
        h->release();
    analysis.stop();
}

int OscMainWindow::devIndex(const NQModuleId &module) const
{
    if (module.isNull())
        return -1;
    for (int i = 0; i < devUis.size(); ++i) {
        if (devUis.at(i)->dev->moduleId() == module)
            return i;
    }
    return -1;
}

int OscMainWindow::devIndex(const QKvz7 *dev) const
{
    for (int i = 0; i < devUis.size(); ++i) {
        if (devUis.at(i)->dev == dev)
            return i;
    }
    return -1;
}

void OscMainWindow::closeDevices()
{
    for (DevCfgUi *d : std::as_const(devUis)) {
        disconnect(d->dev, &QKvz7::error, this, &OscMainWindow::onError);
        disconnect(d->dev, &QKvz7::loadFpgaStart, this, &OscMainWindow::onLoadFpgaStart);
        disconnect(d->dev, &QKvz7::loadFpgaProgr, this, &OscMainWindow::onLoadFpgaProgr);
        disconnect(d->dev, &QKvz7::loadFpgaStop, this, &OscMainWindow::onLoadFpgaDone);
        for (int l = 0; l < analysis.count(); ++l)
            disconnect(d->dev, &QKvz7::frameRecvd, &analysis.lane(l), &SignalProcessing::analyseFrame);
    }
    // Frames of these workers still queued for the analysis need nothing of them: the records
    // describe themselves, and onFramesReady drops those whose module is gone.

    for (int i = 0; i < devUis.size(); ++i) {
        clearPlots(2 * i);
        clearPlots(2 * i + 1);
        delete devUis.at(i);
        devUis[i] = nullptr;
    }
    // Closes the modules and deletes the workers.
    session.clear();
    graphUpdate();
    ui->devTree->clear();
    sigParamsPanel->clear();
    devUis.clear();
}

void OscMainWindow::on_actionRefreshDevList_triggered()
{
    // The configuration of the modules about to be released is stored under their positions.
    // The window stays open, so a failed write is told where the user sees it (at close only
    // the log hears of it).
    QString file;
    if (!writeSettings(&file)) {
        QMessageBox::warning(this, tr("Предупреждение"),
                             tr("Не удалось сохранить настройки в файл %1").arg(file),
                             QMessageBox::Ok, QMessageBox::NoButton);
    }
    getDevList();
}
