// The spectrum graph's choices: units and axis title, holds and averages drawn, the statistics
// view against FigureStatistics and in the copied table, the menus, and the settings store.
#include "TestSettingsStore.h"

#include "AnalysisLanes.h"
#include "OscMainWindowTestAccess.h"

#include "FigureStatistics.h"
#include "FigureStatsTable.h"
#include "NQGraphWgt.h"
#include "SignalParamsPanel.h"
#include "SignalProcessing.h"
#include "SpectrumControl.h"
#include "SpectrumUnits.h"

#include <QAction>
#include <QApplication>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QSignalSpy>
#include <QTest>

#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

namespace {

// The same id goes to the panel and into each frame that frame() builds, so the lookups by
// (Module, 0, row) in the statistics table find those frames.
const NQModuleId Module{QStringLiteral("KVZ7-0201"), QStringLiteral("CR1"), 3};

// The window parts SpectrumControl works with, real widgets in a real store.
struct Rig
{
    // Members are destroyed in reverse order: control goes first, then analysis, then the window
    // with the graph and panel it owns. The control holds pointers to the others, so keep it
    // declared last. The raw pointers here own nothing.
    QMainWindow window;
    QMenu *windows = nullptr;
    NQGraphWgt *graph = nullptr;
    SignalParamsPanel *panel = nullptr;
    SignalProcessing analysis;
    std::unique_ptr<SpectrumControl> control;

    Rig()
    {
        windows = window.menuBar()->addMenu(QStringLiteral("Окна"));
        graph = new NQGraphWgt(QStringLiteral("FftGraph"), &window, NQGraphWgt::StandardMode,
                               SpectrumControl::GraphPlots);
        window.setCentralWidget(graph);
        panel = new SignalParamsPanel(&window);
        window.addDockWidget(Qt::BottomDockWidgetArea, panel);
        panel->addModule(Module);
        // The control comes last because it takes the finished parts, and it picks up the stored
        // choices while it is built. A second Rig in the same test therefore starts from what the
        // first one saved.
        control = std::make_unique<SpectrumControl>(&window, windows, graph,
                                                    QList<SignalProcessing *>{&analysis}, panel);
        // The choices reach the analysis through its queue.
        QCoreApplication::processEvents();
    }

    // A sine of amplitude a volts (+ noise) on the 2 V range, analysed as the window would get it.
    NQChFrameParams frame(double cycles, double a, double noise, quint64 seed, int n = 4096)
    {
        NQChFrameParams r;
        r.module = Module;
        r.size = n;
        r.data = NQFrameArray(n);
        // The noise depends only on the seed, so a failure repeats exactly. Seed 1 starts the
        // generator at 2654435762, and the steps below wrap modulo 2^64 by the rules of unsigned
        // arithmetic.
        std::uint64_t s = seed * 2654435761u + 1;
        for (int i = 0; i < n; ++i) {
            s = s * 6364136223846793005ull + 1442695040888963407ull;
            // The top 53 bits fit a double exactly. Divided by 2^53 they lie in [0, 1), and the
            // shift makes that [-0.5, 0.5), so a noise of 0.05 adds at most 0.025 V either way.
            const double u = double(s >> 11) / double(1ull << 53) - 0.5;
            r.data[i] = a * std::sin(2 * std::numbers::pi * cycles * i / n + 0.2) + noise * u;
        }
        // With 1 µs between samples the default 4096 points last 4.096 ms, so 300.3 cycles make a
        // tone of about 73.3 kHz. A fractional cycle count puts the tone between bins.
        r.dt = 1e-6;
        r.range = 2;
        r.full_scale_v = 2.0;
        r.proc_flags = ProcFlagVolts;
        // The spy must exist before the analysis runs, since it records only what is emitted after
        // it connects. It is read straight after the call with no event loop between, so this
        // relies on frameAnalysed being emitted inside analyseFrame(). A new spy each time makes
        // entry 0 this call's frame.
        QSignalSpy spy(&analysis, &SignalProcessing::frameAnalysed);
        // The analysis takes frames in pairs. The partner here has a channel number but no
        // samples, and only the first argument of the signal, the frame with the tone, is
        // returned.
        NQChFrameParams none;
        none.ch = 1;
        analysis.analyseFrame(r, none);
        return spy.at(0).at(0).value<NQChFrameParams>();
    }
};

} // namespace

class TstSpectrumControl : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void unitChangesTitleAndValues_data();
    void unitChangesTitleAndValues();
    void holdsAndAverageDrawn();
    void windowFromMenus();
    void statisticsMatchAndCopy();
    void levelStatisticsKeepOneUnit();
    void settingsSurviveRestart();
    void everyLaneOfTheWindowFollows();

private:
    // Kept as a member so that the store outlives every Rig a test builds. The assignment in
    // init() destroys the previous test's store before use() is called on the new one.
    std::unique_ptr<TestSettingsStore> store;
};

void TstSpectrumControl::initTestCase() {}

void TstSpectrumControl::init()
{
    // Each test starts from an empty store.
    store = std::make_unique<TestSettingsStore>();
    // A failed check in init() makes Qt Test skip the test function, so no test goes on without
    // its store.
    QVERIFY(store->use());
}

void TstSpectrumControl::unitChangesTitleAndValues_data()
{
    // The unit travels as a plain number because the same number completes the action's object
    // name, "actionUnit%1".
    QTest::addColumn<int>("unit");
    QTest::newRow("dBFS") << int(SpectrumUnit::Dbfs);
    QTest::newRow("dBV") << int(SpectrumUnit::Dbv);
    QTest::newRow("dBm 50 ohm") << int(SpectrumUnit::Dbm50);
    QTest::newRow("V/sqrt(Hz)") << int(SpectrumUnit::VoltsPerRootHz);
}

void TstSpectrumControl::unitChangesTitleAndValues()
{
    QFETCH(int, unit);
    Rig rig;
    QCOMPARE(rig.graph->yAxisUnit().unit, SpectrumUnits::axisTitle(SpectrumUnit::Dbfs));
    // Chosen from the menu, as a user would.
    auto *action = rig.window.findChild<QAction *>(QStringLiteral("actionUnit%1").arg(unit));
    // QVERIFY returns from the test on a null pointer, so a renamed action is reported here and
    // the trigger below is not reached.
    QVERIFY(action);
    action->trigger();
    QCOMPARE(int(rig.control->unit()), unit);
    QCOMPARE(rig.graph->yAxisUnit().unit, SpectrumUnits::axisTitle(SpectrumUnit(unit)));

    const NQChFrameParams r = rig.frame(300.3, 0.5, 0.01, 1);
    rig.control->plotSpectrum(0, r);
    // A span owns nothing: it is read while the control is alive and before anything else is
    // plotted.
    const std::span<const double> drawn = rig.control->drawnCurve(0);
    QCOMPARE(int(drawn.size()), r.spectrum_size);
    QCOMPARE(rig.graph->plotSize(0), r.spectrum_size);
    // The title drawn: the unit, with an SI prefix for the density (its values are microvolts).
    rig.graph->setYAutoScale(true);
    rig.graph->graphUpdate();
    const QString title = rig.graph->yAxisTitle();
    // The density title has to end in the bare unit yet differ from the title without a prefix, so
    // a prefix is required without fixing which one. The decibel titles must match exactly, which
    // rules out a prefix there.
    if (SpectrumUnit(unit) == SpectrumUnit::VoltsPerRootHz)
        QVERIFY2(title.endsWith(QStringLiteral("В/√Гц")) && title != QStringLiteral("Амплитуда, В/√Гц"),
                 qPrintable(title));
    else
        QCOMPARE(title, QStringLiteral("Амплитуда, ") + SpectrumUnits::axisTitle(SpectrumUnit(unit)));
    // Independent of SpectrumUnits: dBFS is relative to the full-scale sine's RMS, 2 V / sqrt 2.
    const double fsRms = 2.0 / std::numbers::sqrt2;
    // The bins sampled are 1, 38, 75 and so on; the first and the last bin of the spectrum are
    // left out.
    for (int k = 1; k < r.spectrum_size - 1; k += 37) {
        const double dbfs = r.spectrum[k];
        double want = dbfs;
        switch (SpectrumUnit(unit)) {
        case SpectrumUnit::Dbfs:
            break;
        case SpectrumUnit::Dbv:
            // The full-scale RMS is 1.41421 V, or 3.0103 dBV, so -10 dBFS becomes -6.9897 dBV.
            want = dbfs + 20 * std::log10(fsRms);
            break;
        case SpectrumUnit::Dbm50:
            // Power in 50 ohm is V²/50 watts, and 1000 turns watts into milliwatts, which adds
            // 13.0103 dB to the dBV value. So -10 dBFS becomes 6.0206 dBm.
            want = dbfs + 20 * std::log10(fsRms) + 10 * std::log10(1000.0 / 50.0);
            break;
        case SpectrumUnit::VoltsPerRootHz:
            // The level goes back to RMS volts and is divided by the root of one bin's noise
            // bandwidth. For example, -60 dBFS is 1.414 mV; with enbw_bins 1.5 and df 244.14 Hz
            // the root is 19.14, giving about 73.9 µV/√Hz.
            want = fsRms * std::pow(10.0, dbfs / 20.0) / std::sqrt(r.enbw_bins * r.df);
            break;
        }
        // The density values are so small that an absolute 1e-9 would be a loose check: it is 0.1
        // % of 1 µV. They get a relative tolerance, the decibel values an absolute one.
        const double tol = unit == int(SpectrumUnit::VoltsPerRootHz) ? 1e-9 * std::fabs(want) : 1e-9;
        QVERIFY2(std::fabs(drawn[k] - want) <= tol,
                 qPrintable(QStringLiteral("k %1: %2 against %3").arg(k).arg(drawn[k]).arg(want)));
    }
}

void TstSpectrumControl::holdsAndAverageDrawn()
{
    Rig rig;
    // The actions toggle. The store is empty and the holds start off, so one trigger switches each
    // on, and the second trigger of the peak hold further down switches it off.
    rig.window.findChild<QAction *>(QStringLiteral("actionPeakHold"))->trigger();
    rig.window.findChild<QAction *>(QStringLiteral("actionMinHold"))->trigger();
    rig.window.findChild<QAction *>(QStringLiteral("actionAveraging1"))->trigger();
    // The new settings are queued to the analysis. Without this, the first frames would be
    // analysed with averaging and holds still off.
    QCoreApplication::processEvents();
    QVERIFY(rig.analysis.averagingConfig().peakHold);
    QCOMPARE(rig.analysis.averagingConfig().mode, AveragingMode::Linear);

    std::vector<double> maxDb, minDb;
    NQChFrameParams last;
    for (int f = 0; f < 5; ++f) {
        // The tone moves by 7 cycles each time, from 300.3 to 328.3, and the noise seed changes
        // too. The highest and lowest values per bin therefore come from different frames, and no
        // single frame could pass for a hold.
        last = rig.frame(300.3 + 7 * f, 0.4, 0.02, 10 + f);
        if (maxDb.empty()) {
            // The first frame seeds both envelopes, so no artificial starting level can remain in
            // them. Comparing in decibels picks the same frame as comparing powers, because the
            // logarithm keeps the order.
            maxDb.assign(last.spectrum.get(), last.spectrum.get() + last.spectrum_size);
            minDb = maxDb;
        }
        for (int k = 0; k < last.spectrum_size; ++k) {
            maxDb[k] = std::max(maxDb[k], last.spectrum[k]);
            minDb[k] = std::min(minDb[k], last.spectrum[k]);
        }
    }
    // Only the last frame is plotted, yet the hold curves must cover all five: the analysis
    // accumulates them and the frame carries them. Row 3 is simply a plot index here; its holds
    // sit at the same offset from PeakPlots and MinPlots.
    rig.control->plotSpectrum(3, last);
    const std::span<const double> peak = rig.control->drawnCurve(SpectrumControl::PeakPlots + 3);
    const std::span<const double> low = rig.control->drawnCurve(SpectrumControl::MinPlots + 3);
    const std::span<const double> avg = rig.control->drawnCurve(3);
    QCOMPARE(int(peak.size()), last.spectrum_size);
    QCOMPARE(int(low.size()), last.spectrum_size);
    for (int k = 0; k < last.spectrum_size; ++k) {
        QVERIFY(std::fabs(peak[k] - maxDb[k]) < 1e-9);
        QVERIFY(std::fabs(low[k] - minDb[k]) < 1e-9);
        // The row itself shows the average (power in the record), not the frame, in dBFS.
        const double want = 10 * std::log10(last.spectrum_avg[k] / (last.full_scale * last.full_scale / 2));
        // The reference power is full_scale²/2, the mean square of a full-scale sine. A sine of
        // half that amplitude has full_scale²/8, a quarter of it, and is drawn at -6.02 dBFS.
        QVERIFY(std::fabs(avg[k] - want) < 1e-9);
    }
    QCOMPARE(rig.graph->plotSize(SpectrumControl::PeakPlots + 3), last.spectrum_size);
    // Only the row's own curve carries a peak label; its holds would repeat it.
    QVERIFY(rig.graph->plotPeakMarked(3));
    QVERIFY(!rig.graph->plotPeakMarked(SpectrumControl::PeakPlots + 3));
    QVERIFY(!rig.graph->plotPeakMarked(SpectrumControl::MinPlots + 3));
    // The holds follow the row's colour and check box.
    rig.graph->plotEnable(3, false);
    emit rig.panel->plotEnChanged(3, false);
    QVERIFY(!rig.graph->plotIsEnabled(SpectrumControl::PeakPlots + 3));
    // Switching a hold off takes it off the graph at once.
    rig.window.findChild<QAction *>(QStringLiteral("actionPeakHold"))->trigger();
    // No frame is plotted and no event processed since the trigger, so the curve must be cleared
    // by the action's own handler.
    QCOMPARE(rig.graph->plotSize(SpectrumControl::PeakPlots + 3), 0);
    // The reset's shortcut is on the window.
    auto *reset = rig.window.findChild<QAction *>(QStringLiteral("actionResetPeakHold"));
    QCOMPARE(reset->shortcut(), QKeySequence(QStringLiteral("Ctrl+Shift+P")));
    // A shortcut works through the widgets its action is added to, so the key sequence alone would
    // not prove that it can be used from the window.
    QVERIFY(rig.window.actions().contains(reset));
}

void TstSpectrumControl::windowFromMenus()
{
    Rig rig;
    QCOMPARE(rig.control->windowType(), 7);
    QCOMPARE(rig.analysis.windowType(), 7);
    // "Окна" holds the spectrum submenu, and the graph's context menu the window choice.
    auto *spectrum = rig.window.findChild<QMenu *>(QStringLiteral("menuSpectrum"));
    QVERIFY(spectrum);
    // A submenu appears in its parent's action list as its menuAction(), so that is what has to be
    // looked for.
    QVERIFY(rig.windows->actions().contains(spectrum->menuAction()));
    auto *windowMenu = rig.window.findChild<QMenu *>(QStringLiteral("menuSpectrumWindow"));
    QVERIFY(windowMenu);
    QVERIFY(rig.graph->extraMenuActions().contains(windowMenu->menuAction()));
    QCOMPARE(windowMenu->actions().size(), 8);
    QVERIFY(rig.window.findChild<QAction *>(QStringLiteral("actionWindow7"))->isChecked());

    rig.window.findChild<QAction *>(QStringLiteral("actionWindow1"))->trigger();
    // The choice reaches the analysis through its queue; without this the old window would still
    // be in use for the check and for the frame below.
    QCoreApplication::processEvents();
    QCOMPARE(rig.analysis.windowType(), 1);
    QVERIFY(!rig.window.findChild<QAction *>(QStringLiteral("actionWindow7"))->isChecked());
    // Hann on a tone off the bin grid: THD "—" with the reason.
    const NQChFrameParams r = rig.frame(300.37, 0.5, 0.001, 3);
    QCOMPARE(r.window_type, 1);
    // The verdict travels in the frame itself. The same frame is then shown in the panel, which
    // has to turn the fault into a dash and a tooltip.
    QCOMPARE(r.validity.fault(NQFigure::Thd), NQFigureFault::WindowUnfit);
    rig.panel->showFigures(r);
    QTableWidgetItem *thd = rig.panel->table()->item(0, SignalParamsPanel::ColThd);
    QCOMPARE(thd->text(), QStringLiteral("—"));
    QCOMPARE(thd->toolTip(), SignalParamsPanel::faultText(NQFigureFault::WindowUnfit));
    // The comparison above would also pass if both texts were empty, so the reason must be shown
    // to exist.
    QVERIFY(!thd->toolTip().isEmpty());
}

void TstSpectrumControl::statisticsMatchAndCopy()
{
    Rig rig;
    rig.control->setStatisticsShown(true);
    QVERIFY(rig.panel->statisticsShown());
    FigureStatistics reference;
    int leftOut = 0;
    // Frames 4 and 9 are the ones without samples, so two of the twelve are left out and ten are
    // analysed.
    for (int f = 0; f < 12; ++f) {
        NQChFrameParams r;
        if (f % 5 == 4) {
            // A channel without samples: nothing holds, the frame is counted apart.
            r.module = Module;
            r.validity.setAll(NQFigureFault::NotAnalysed);
            ++leftOut;
        } else {
            r = rig.frame(300.3 + f, 0.3 + 0.01 * f, 0.05, 40 + f);
        }
        rig.control->addStatistics(r);
        // The figures are passed by position, so their order has to match the one FigureStatistics
        // expects; a swap would file values under the wrong figure.
        reference.addFrame({r.freq, r.snr, r.thd, r.sinad, r.sfdr, r.enob}, r.validity);
    }
    rig.control->refreshViews();
    FigureStatsTable *table = rig.panel->statistics();
    const std::pair<int, NQFigure> rows[] = {{FigureStatsTable::RowFreq, NQFigure::Freq},
                                             {FigureStatsTable::RowSnr, NQFigure::Snr},
                                             {FigureStatsTable::RowSinad, NQFigure::Sinad},
                                             {FigureStatsTable::RowEnob, NQFigure::Enob}};
    for (const auto &[row, figure] : rows) {
        const FigureSummary want = reference.summary(figure);
        const FigureSummary got = table->summary(Module, 0, row);
        QCOMPARE(got.count, want.count);
        QCOMPARE(got.leftOut, want.leftOut);
        QCOMPARE(got.leftOut, leftOut);
        // QCOMPARE on doubles accepts a relative difference of about 1e-12, so the table has to
        // agree with the reference almost to the last digit.
        QCOMPARE(got.mean, want.mean);
        QCOMPARE(got.stdDev, want.stdDev);
        QCOMPARE(got.min, want.min);
        QCOMPARE(got.max, want.max);
    }

    // The copied table: a header row, then the plain numbers, to 1e-9 of the statistics.
    table->selectAll();
    const QString text = table->selectionText();
    // Skipping empty parts drops the piece after a final line break. A row of empty fields still
    // holds its tabs, so it stays and the line numbers below hold.
    const QStringList lines = text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QVERIFY(lines.size() > FigureStatsTable::RowsPerChannel);
    const QStringList header = lines.at(0).split(QLatin1Char('\t'));
    QCOMPARE(header.at(FigureStatsTable::ColMean), QStringLiteral("Среднее"));
    QCOMPARE(header.at(FigureStatsTable::ColLeftOut), QStringLiteral("Пропущено"));
    const QStringList snr = lines.at(1 + FigureStatsTable::RowSnr).split(QLatin1Char('\t'));
    const FigureSummary s = reference.summary(NQFigure::Snr);
    // The numbers are read back in the default locale, so a decimal comma is accepted where that
    // locale uses one.
    const QLocale locale;
    bool ok = false;
    const double mean = locale.toDouble(snr.at(FigureStatsTable::ColMean), &ok);
    QVERIFY(ok);
    QVERIFY(std::fabs(mean - s.mean) <= 1e-9 * std::fabs(s.mean));
    const double sd = locale.toDouble(snr.at(FigureStatsTable::ColStdDev), &ok);
    QVERIFY(ok);
    QVERIFY(std::fabs(sd - s.stdDev) <= 1e-9 * s.stdDev);
    QCOMPARE(snr.at(FigureStatsTable::ColCount), QString::number(s.count));
    QCOMPARE(snr.at(FigureStatsTable::ColLeftOut), QString::number(leftOut));
    // The second channel saw no frame: its statistics copy as empty fields.
    const QStringList other =
        lines.at(1 + FigureStatsTable::RowsPerChannel + FigureStatsTable::RowSnr).split(QLatin1Char('\t'));
    QCOMPARE(other.at(FigureStatsTable::ColMean), QString());

    // Reset from its action.
    rig.window.findChild<QAction *>(QStringLiteral("actionResetStatistics"))->trigger();
    QCOMPARE(table->summary(Module, 0, FigureStatsTable::RowSnr).count, 0);
    // Over the last N frames.
    rig.control->setStatisticsFrames(3);
    for (int f = 0; f < 6; ++f)
        rig.control->addStatistics(rig.frame(300.3 + f, 0.3, 0.05, 70 + f));
    // Six frames went in and the limit is 3, so the count stops there. The DC row is checked as
    // well because the level statistics can restart apart from the other figures, and the limit
    // must hold for both.
    QCOMPARE(table->summary(Module, 0, FigureStatsTable::RowSnr).count, 3);
    QCOMPARE(table->summary(Module, 0, FigureStatsTable::RowDc).count, 3);
    // The toggle back to the values.
    rig.window.findChild<QAction *>(QStringLiteral("actionShowStatistics"))->trigger();
    // The view was switched on by setStatisticsShown(), not by the action. One trigger switches it
    // off only if that call also checked the action.
    QVERIFY(!rig.panel->statisticsShown());
}

void TstSpectrumControl::levelStatisticsKeepOneUnit()
{
    Rig rig;
    FigureStatsTable *table = rig.panel->statistics();
    auto rowName = [&](int row) { return table->item(row, FigureStatsTable::ColFigure)->text(); };
    QCOMPARE(rowName(FigureStatsTable::RowDc), QStringLiteral("DC, В"));
    for (int f = 0; f < 3; ++f)
        rig.control->addStatistics(rig.frame(300.3 + f, 0.3, 0.05, 90 + f));
    QCOMPARE(table->summary(Module, 0, FigureStatsTable::RowDc).count, 3);

    // The same channel now in ADC codes: its levels start again in codes, the other figures go on.
    NQChFrameParams codes = rig.frame(300.3, 0.3, 0.05, 95);
    // Clearing the flags drops ProcFlagVolts, so the frame counts as ADC codes. The levels written
    // next lie far outside the 2 V range and cannot be mistaken for volts.
    codes.proc_flags = 0;
    codes.avg = 1234.0;
    codes.rms = 2000.0;
    rig.control->addStatistics(codes);
    rig.control->refreshViews();
    const FigureSummary dc = table->summary(Module, 0, FigureStatsTable::RowDc);
    // Had the three volt frames, with a DC near zero, stayed in, the count would be 4 and the mean
    // about 308.5. SNR has no such unit, so it keeps its three frames and reaches 4.
    QCOMPARE(dc.count, 1);
    QCOMPARE(dc.mean, 1234.0);
    QCOMPARE(table->summary(Module, 0, FigureStatsTable::RowRms).max, 2000.0);
    QCOMPARE(table->summary(Module, 0, FigureStatsTable::RowSnr).count, 4);
    QCOMPARE(rowName(FigureStatsTable::RowDc), QStringLiteral("DC, код"));
    QCOMPARE(rowName(FigureStatsTable::RowRms), QStringLiteral("RMS, код"));
    // The second channel keeps its own unit.
    QCOMPARE(rowName(FigureStatsTable::RowsPerChannel + FigureStatsTable::RowDc), QStringLiteral("DC, В"));

    // And back to volts.
    rig.control->addStatistics(rig.frame(300.3, 0.3, 0.05, 96));
    // The count is 1 again, not 4: the volt levels gathered before the change to codes are not
    // brought back.
    QCOMPARE(table->summary(Module, 0, FigureStatsTable::RowDc).count, 1);
    QCOMPARE(rowName(FigureStatsTable::RowDc), QStringLiteral("DC, В"));
}

void TstSpectrumControl::settingsSurviveRestart()
{
    {
        // The inner block destroys the first set of parts before the store is read, as the end of
        // a program run would.
        Rig rig;
        rig.window.findChild<QAction *>(QStringLiteral("actionWindow5"))->trigger();
        rig.window.findChild<QAction *>(QStringLiteral("actionAveraging2"))->trigger();
        rig.window.findChild<QAction *>(QStringLiteral("actionPeakHold"))->trigger();
        rig.window.findChild<QAction *>(QStringLiteral("actionFiguresFromAverage"))->trigger();
        rig.window.findChild<QAction *>(QStringLiteral("actionUnit2"))->trigger();
        // The configuration is copied after the triggers, so it already holds the mode, the peak
        // hold and the figures choice. Starting from a fresh one would overwrite them when it is
        // set back.
        AveragingConfig c = rig.control->averaging();
        c.length = 32;
        c.weight = 0.05;
        rig.control->setAveraging(c);
        rig.control->setStatisticsFrames(100);
        rig.control->setStatisticsShown(true);
    }
    {
        QSettings s;
        // The raw keys and numbers are checked too, because a renamed key would still pass a save
        // and load by the same code but lose the choices already stored.
        QCOMPARE(s.value(QStringLiteral("Spectrum/fft_window")).toInt(), 5);
        QCOMPARE(s.value(QStringLiteral("Spectrum/spectrum_unit")).toInt(), 2);
        QCOMPARE(s.value(QStringLiteral("Spectrum/averaging_frames")).toInt(), 32);
    }
    Rig again;
    QCOMPARE(again.control->windowType(), 5);
    QCOMPARE(again.analysis.windowType(), 5);
    QCOMPARE(again.control->averaging().mode, AveragingMode::Exponential);
    QCOMPARE(again.control->averaging().length, 32);
    QCOMPARE(again.control->averaging().weight, 0.05);
    QVERIFY(again.control->averaging().peakHold);
    // The minimum hold was never switched on, so this shows that the two hold flags are stored
    // apart.
    QVERIFY(!again.control->averaging().minHold);
    QVERIFY(again.control->averaging().figuresFromAverage);
    QCOMPARE(again.analysis.averagingConfig(), again.control->averaging());
    QCOMPARE(again.control->unit(), SpectrumUnit::Dbm50);
    QCOMPARE(again.graph->yAxisUnit().unit, SpectrumUnits::axisTitle(SpectrumUnit::Dbm50));
    QCOMPARE(again.control->statisticsFrames(), 100);
    QVERIFY(again.panel->statisticsShown());
    QVERIFY(again.window.findChild<QAction *>(QStringLiteral("actionWindow5"))->isChecked());
    QVERIFY(again.window.findChild<QAction *>(QStringLiteral("actionAveraging2"))->isChecked());

    // Malformed stored values fall back to the defaults.
    {
        QSettings s;
        // 42 lies beyond the eight windows offered, the mode is no known word and the unit is
        // negative. Each must give way to its default, with 7, Off and dBFS expected below.
        s.setValue(QStringLiteral("Spectrum/fft_window"), 42);
        s.setValue(QStringLiteral("Spectrum/averaging_mode"), QStringLiteral("lots"));
        s.setValue(QStringLiteral("Spectrum/spectrum_unit"), -1);
    }
    Rig fallback;
    QCOMPARE(fallback.control->windowType(), 7);
    QCOMPARE(fallback.control->averaging().mode, AveragingMode::Off);
    QCOMPARE(fallback.control->unit(), SpectrumUnit::Dbfs);
}

void TstSpectrumControl::everyLaneOfTheWindowFollows()
{
    // In the window every analysis lane takes the choices (each module's frames stay on one).
    OscMainWindow w;
    OscMainWindowTestAccess a(w);
    auto *spectrum = w.findChild<QMenu *>(QStringLiteral("menuSpectrum"));
    QVERIFY(spectrum);
    QVERIFY(a.ui()->menu_3->actions().contains(spectrum->menuAction()));
    w.findChild<QAction *>(QStringLiteral("actionWindow3"))->trigger();
    w.findChild<QAction *>(QStringLiteral("actionMinHold"))->trigger();
    AnalysisLanes &lanes = a.analysis();
    // With no lanes the loop would check nothing and the test would pass.
    QVERIFY(lanes.count() >= 1);
    for (int i = 0; i < lanes.count(); ++i) {
        SignalProcessing *lane = &lanes.lane(i);
        // Read in the lane's own thread, after what was queued to it.
        int window = -1;
        // Both variables start with a wrong answer, so the checks below fail if the call never
        // reaches the lane.
        bool minHold = false;
        // The lambda queues behind the settings already posted to the lane, and the blocking call
        // waits for it, which keeps the captured locals alive until it has run. It would deadlock
        // if the lane lived in the test's own thread.
        QMetaObject::invokeMethod(lane, [&] {
            window = lane->windowType();
            minHold = lane->averagingConfig().minHold;
        }, Qt::BlockingQueuedConnection);
        QCOMPARE(window, 3);
        QVERIFY(minHold);
    }
}

// QTEST_MAIN creates the QApplication that widgets need. The .moc file is included because the
// class with Q_OBJECT is declared in this source file, not in a header.
QTEST_MAIN(TstSpectrumControl)
#include "tst_spectrum_control.moc"
