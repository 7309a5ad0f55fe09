// Language and theme of the main window: switching changes the visible texts at once (form, module
// tree, panels, log menu, Qt's own buttons), keeps every value, is stored and comes back at the next
// start; the dark theme reaches the application palette and the graphs.
#include "OscMainWindowTestAccess.h"
#include "TestSettingsStore.h"

#include "AppLanguage.h"
#include "AppTheme.h"
#include "FigureStatsTable.h"
#include "NQGraphWgt.h"
#include "NQTableWidget.h"
#include "NQxtTableLoggerEngine.h"
#include "SignalParamsPanel.h"
#include "SpectrumControl.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSettings>
#include <QStyle>
#include <QtTest>

#include <memory>

namespace {

// Relative luminance from 0 (black) to 1 (white): each sRGB channel is made linear first and then
// weighted. The weights add up to 1, so white gives exactly the upper end. Alpha takes no part, so
// the result holds for opaque colours.
double luminance(const QColor &c)
{
    // Undoes the sRGB transfer curve: a straight line near black, a power above it. A channel of
    // 0.5 becomes ((0.5 + 0.055) / 1.055)^2.4, about 0.214, so averaging the raw channel values
    // would overstate dark colours.
    auto lin = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * lin(c.redF()) + 0.7152 * lin(c.greenF()) + 0.0722 * lin(c.blueF());
}

// Contrast ratio of two colours in either order. Equal colours give 1; black and white give (1 +
// 0.05) / (0 + 0.05) = 21, the largest value. The 0.05 also keeps the division defined when the
// darker colour is black.
double contrast(const QColor &a, const QColor &b)
{
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Reads the label beside a field through the form layout of its parent, since the test has no
// pointer to the label itself. The field must have a parent widget. Without a form layout or a
// label the result is an empty string, which makes the caller's comparison fail instead of
// dereferencing null.
QString rowLabel(QWidget *field)
{
    auto *form = qobject_cast<QFormLayout *>(field->parentWidget()->layout());
    auto *label = form ? qobject_cast<QLabel *>(form->labelForField(field)) : nullptr;
    return label ? label->text() : QString();
}

} // namespace

// QtTest calls init() before and cleanup() after each test function, and initTestCase() once
// before them all. Language, theme and settings outlive a window, so the tests would influence
// each other unless these hooks put them back. Each test first calls newWindow(), and a restart is
// played by destroying the window, calling freshProcess() and building another one.
class TestLanguage : public QObject
{
    Q_OBJECT

private:
    TestSettingsStore store;
    // Empty until newWindow() runs and again after cleanup(). access() and action() dereference
    // it, so they may be called only while a window exists.
    std::unique_ptr<OscMainWindow> w;

    // Built anew on each call, so it refers to the current window even after a test has replaced
    // it.
    OscMainWindowTestAccess access() { return OscMainWindowTestAccess(*w); }
    // Searches by object name, which stays the same in both languages, unlike the visible text.
    // Callers use the result without a null check, so a renamed action needs its new name here as
    // well.
    QAction *action(const char *name) { return w->findChild<QAction *>(QLatin1String(name)); }

    // A new process would start with Russian and the light theme installed: so does the next window.
    static void freshProcess()
    {
        QVERIFY(AppLanguage::apply(AppLanguage::Russian));
        AppTheme::apply(AppTheme::Light);
        // Delivers what the two changes have posted before a test goes on to build its window.
        QCoreApplication::processEvents();
    }

    void newWindow()
    {
        // The previous window must be gone by now: the assignment builds the new one before it
        // destroys the old, so both would exist for a moment.
        w = std::make_unique<OscMainWindow>();
        w->show();
        // This single device is what devUis().at(0) returns in the tests; its two channels fill
        // rows 0 and 1 of the parameters table.
        access().addDevice(new QKvz7(0, QStringLiteral("CR0001"), QStringLiteral("KVZ-CA")));
        QCoreApplication::processEvents();
    }

private slots:
    // The test store has to be in use before the first init(), because that clears QSettings.
    void initTestCase() { QVERIFY(store.use()); }
    void init()
    {
        // A language or theme stored by the previous test would otherwise be picked up by the next
        // window.
        QSettings().clear();
        freshProcess();
    }
    void cleanup()
    {
        // A test that fails before newWindow(), or between reset() and the next window, leaves no
        // window to close.
        if (w)
            w->close();
        w.reset();
        freshProcess();
    }

    void russianByDefault()
    {
        newWindow();
        Ui::OscMainWindow *ui = access().ui();
        QCOMPARE(AppLanguage::current(), AppLanguage::Russian);
        QCOMPARE(ui->menu->title(), QStringLiteral("Сбор данных"));
        QVERIFY(action("actionLanguageRussian")->isChecked());
        QVERIFY(!action("actionLanguageEnglish")->isChecked());
        QVERIFY(action("actionThemeLight")->isChecked());
        // The menu entries sit at the end of "Окна", after the form's own entries.
        auto *languageMenu = w->findChild<QMenu *>(QStringLiteral("menuLanguage"));
        QVERIFY(languageMenu);
        QCOMPARE(languageMenu->title(), QStringLiteral("Язык / Language"));
        QVERIFY(ui->menu_3->actions().contains(languageMenu->menuAction()));
        QCOMPARE(action("actionLanguageRussian")->text(), QStringLiteral("Русский"));
        QCOMPARE(action("actionLanguageEnglish")->text(), QStringLiteral("English"));
        // Qt's own buttons in Russian too (Debian's qtbase_ru.qm).
        QVERIFY2(AppLanguage::qtTranslationLoaded(), "qtbase_ru.qm missing: install qt6-translations-l10n");
        QDialogButtonBox buttons(QDialogButtonBox::Cancel);
        QCOMPARE(buttons.button(QDialogButtonBox::Cancel)->text(), QStringLiteral("Отмена"));
    }

    void englishAtOnceAndValuesKept()
    {
        newWindow();
        Ui::OscMainWindow *ui = access().ui();
        DevCfgUi *d = access().devUis().at(0);
        ui->intfTransfRate->setCurrentIndex(3);
        d->chUi[0].modeBox->setCurrentIndex(1);
        d->syncModeBox->setCurrentIndex(7);
        d->chUi[1].enBox->setChecked(false);
        // The spies are created after the values above have been set, so their counts cover only
        // what the language switch causes.
        QSignalSpy rateChanges(ui->intfTransfRate, &QComboBox::currentIndexChanged);
        QSignalSpy plotChanges(access().sigParamsPanel(), &SignalParamsPanel::plotEnChanged);
        QDialogButtonBox buttons(QDialogButtonBox::Cancel);

        // The first comparison below runs the event loop until the menu has changed, as language
        // changes reach widgets through posted events. The comparisons after it don't wait, so the
        // other texts must have changed by then too.
        action("actionLanguageEnglish")->trigger();

        // Menus and the form.
        QTRY_COMPARE(ui->menu->title(), QStringLiteral("Acquisition"));
        QCOMPARE(ui->menu_2->title(), QStringLiteral("Module"));
        QCOMPARE(ui->menu_3->title(), QStringLiteral("Windows"));
        QCOMPARE(ui->actionStart->text(), QStringLiteral("Start"));
        QCOMPARE(ui->actionRefreshDevList->text(), QStringLiteral("Refresh module list"));
        QCOMPARE(ui->label_8->text(), QStringLiteral("Frame size"));
        QCOMPARE(ui->configPanel->windowTitle(), QStringLiteral("Module settings"));
        QCOMPARE(ui->logPanel->windowTitle(), QStringLiteral("Log"));
        QCOMPARE(ui->adcFreq->suffix(), QStringLiteral(" Hz"));
        QCOMPARE(ui->intfTransfRate->itemText(0), QStringLiteral("500 kwords/s"));
        QCOMPARE(w->windowTitle(), QStringLiteral("kvz7-osc - 1.0.0"));
        // Our own menus.
        QCOMPARE(w->findChild<QMenu *>(QStringLiteral("menuTheme"))->title(), QStringLiteral("Theme"));
        QCOMPARE(action("actionThemeDark")->text(), QStringLiteral("Dark"));
        // The language entries keep their own names in either language, so a user can find the way
        // back from one they can't read.
        QCOMPARE(action("actionLanguageRussian")->text(), QStringLiteral("Русский"));
        // The module tree.
        QCOMPARE(d->chUi[0].enBox->title(), QStringLiteral("Channel 1"));
        QCOMPARE(rowLabel(d->chUi[0].rangeBox), QStringLiteral("Range"));
        QCOMPARE(d->chUi[0].rangeBox->itemText(0), QStringLiteral("+/- 10 V"));
        QCOMPARE(d->chUi[0].modeBox->currentText(), QStringLiteral("AC coupled"));
        QCOMPARE(d->syncModeBox->currentText(), QStringLiteral("Periodic"));
        QCOMPARE(rowLabel(d->groupModeBox), QStringLiteral("Group mode"));
        auto *syncBox = qobject_cast<QGroupBox *>(d->syncModeBox->parentWidget());
        QCOMPARE(syncBox->title(), QStringLiteral("Trigger settings"));
        // The parameters panel: title, header, channel rows.
        SignalParamsPanel *panel = access().sigParamsPanel();
        QCOMPARE(panel->windowTitle(), QStringLiteral("Signal parameters"));
        QCOMPARE(panel->table()->horizontalHeaderItem(SignalParamsPanel::ColModule)->text(),
                 QStringLiteral("Module"));
        QCOMPARE(panel->table()->horizontalHeaderItem(SignalParamsPanel::ColDc)->text(),
                 QStringLiteral("DC, V"));
        QCOMPARE(panel->table()->item(1, SignalParamsPanel::ColChannel)->text(),
                 QStringLiteral("Channel 2"));
        // The graphs' axis titles and curve names.
        QVERIFY2(access().timeGraph()->xAxisTitle().startsWith(QLatin1String("Time")),
                 qPrintable(access().timeGraph()->xAxisTitle()));
        QVERIFY2(access().fftGraph()->xAxisTitle().startsWith(QLatin1String("Frequency")),
                 qPrintable(access().fftGraph()->xAxisTitle()));
        QCOMPARE(access().timeGraph()->yAxisTitle(), QStringLiteral("Voltage, V"));
        QCOMPARE(access().timeGraph()->plotName(1), QStringLiteral("%1 ch. 2").arg(d->dev->serial()));
        // Recording and replay.
        QCOMPARE(action("actionRecord")->text(), QStringLiteral("Record"));
        QCOMPARE(action("actionOpenRecording")->text(), QStringLiteral("Open recording…"));
        QCOMPARE(action("actionReplayClose")->text(), QStringLiteral("Close recording"));
        // The spectrum's menu: submenus, choices, units and the holds' curve names.
        QCOMPARE(w->findChild<QMenu *>(QStringLiteral("menuSpectrum"))->title(), QStringLiteral("Spectrum"));
        QCOMPARE(w->findChild<QMenu *>(QStringLiteral("menuAveraging"))->title(), QStringLiteral("Averaging"));
        QCOMPARE(w->findChild<QMenu *>(QStringLiteral("menuSpectrumUnits"))->title(),
                 QStringLiteral("Spectrum units"));
        QCOMPARE(action("actionWindow7")->text(), QStringLiteral("Blackman–Harris, 7 terms"));
        QCOMPARE(action("actionPeakHold")->text(), QStringLiteral("Peak hold"));
        QCOMPARE(action("actionUnit0")->text(), QStringLiteral("dBFS"));
        // The peak curves start at PeakPlots and follow the channel order, so + 1 is channel 2, as
        // plotName(1) is on the time graph.
        QCOMPARE(access().fftGraph()->plotName(SpectrumControl::PeakPlots + 1),
                 QStringLiteral("%1 ch. 2, max.").arg(d->dev->serial()));
        // The statistics view: header, figure names, module names.
        FigureStatsTable *stats = panel->statistics();
        QCOMPARE(stats->horizontalHeaderItem(FigureStatsTable::ColMean)->text(), QStringLiteral("Mean"));
        QCOMPARE(stats->item(FigureStatsTable::RowSnr, FigureStatsTable::ColFigure)->text(),
                 QStringLiteral("SNR, dB"));
        QCOMPARE(stats->item(0, FigureStatsTable::ColModule)->text(),
                 panel->table()->item(0, SignalParamsPanel::ColModule)->text());
        // The comparison above would also pass if both tables had kept their Russian text; this
        // one proves that the name was translated.
        QVERIFY(stats->item(0, FigureStatsTable::ColModule)->text().contains(QLatin1String(", slot ")));
        // The log's context menu.
        QCOMPARE(access().logEngine()->clearMenuAction()->text(), QStringLiteral("Clear"));
        // Qt's own buttons.
        QCOMPARE(buttons.button(QDialogButtonBox::Cancel)->text(), QStringLiteral("Cancel"));

        // Nothing but texts changed.
        QCOMPARE(ui->intfTransfRate->currentIndex(), 3);
        QCOMPARE(d->chUi[0].modeBox->currentIndex(), 1);
        QCOMPARE(d->syncModeBox->currentIndex(), 7);
        QVERIFY(!d->chUi[1].enBox->isChecked());
        // The mark for drawing a curve is separate from the channel's enable box: channel 2 was
        // switched off above, yet its row stays checked.
        QCOMPARE(panel->table()->item(1, SignalParamsPanel::ColChannel)->checkState(), Qt::Checked);
        // Comparing the index alone would miss a box that was cleared, refilled and set back to 3:
        // that emits currentIndexChanged on the way. Changing the item texts in place does not.
        QCOMPARE(rateChanges.count(), 0);
        QCOMPARE(plotChanges.count(), 0);
        QVERIFY(action("actionLanguageEnglish")->isChecked());
        QVERIFY(!action("actionLanguageRussian")->isChecked());

        // And back.
        action("actionLanguageRussian")->trigger();
        // Going back must restore the source texts everywhere, including those set from code and
        // not by the form.
        QTRY_COMPARE(ui->menu->title(), QStringLiteral("Сбор данных"));
        QCOMPARE(d->chUi[0].enBox->title(), QStringLiteral("Канал 1"));
        QCOMPARE(panel->windowTitle(), QStringLiteral("Параметры сигналов"));
        QCOMPARE(action("actionPeakHold")->text(), QStringLiteral("Удержание максимума"));
        QVERIFY(access().timeGraph()->xAxisTitle().startsWith(QStringLiteral("Время")));
        QCOMPARE(ui->intfTransfRate->itemText(0), QStringLiteral("500 КСлов/c"));
        QCOMPARE(buttons.button(QDialogButtonBox::Cancel)->text(), QStringLiteral("Отмена"));
        QCOMPARE(ui->intfTransfRate->currentIndex(), 3);
    }

    void choiceSurvivesRestart()
    {
        newWindow();
        action("actionLanguageEnglish")->trigger();
        action("actionThemeDark")->trigger();
        QTRY_COMPARE(access().ui()->menu->title(), QStringLiteral("Acquisition"));
        {
            // Read while the window is still open, so the choice must be stored when it is made
            // and not only on closing.
            QSettings s;
            QCOMPARE(s.value(QStringLiteral("MainWindow/language")).toString(), QStringLiteral("en"));
            QCOMPARE(s.value(QStringLiteral("MainWindow/theme")).toString(), QStringLiteral("dark"));
        }
        w->close();
        w.reset();
        // Puts Russian and the light theme back, so English and dark can only come from the stored
        // settings.
        freshProcess();

        newWindow();
        Ui::OscMainWindow *ui = access().ui();
        QCOMPARE(AppLanguage::current(), AppLanguage::English);
        QCOMPARE(ui->menu->title(), QStringLiteral("Acquisition"));
        QCOMPARE(ui->groupBox_4->title(), QStringLiteral("General settings"));
        QCOMPARE(access().devUis().at(0)->chUi[0].enBox->title(), QStringLiteral("Channel 1"));
        QCOMPARE(access().sigParamsPanel()->windowTitle(), QStringLiteral("Signal parameters"));
        QVERIFY(action("actionLanguageEnglish")->isChecked());
        QCOMPARE(AppTheme::current(), AppTheme::Dark);
        QVERIFY(action("actionThemeDark")->isChecked());
        QCOMPARE(QApplication::palette().color(QPalette::Base),
                 AppTheme::darkPalette().color(QPalette::Base));
        for (NQGraphWgt *g : access().graphs())
            QCOMPARE(g->theme(), NQGraphWgt::DarkTheme);
    }

    void unknownStoredValuesGiveDefaults()
    {
        {
            QSettings s;
            // Must be written before newWindow(), because the window takes its language and theme
            // from the settings as it starts.
            s.setValue(QStringLiteral("MainWindow/language"), QStringLiteral("xx"));
            // A number where a theme name is expected: a value of another type must lead to the
            // default too.
            s.setValue(QStringLiteral("MainWindow/theme"), 42);
        }
        newWindow();
        QCOMPARE(AppLanguage::current(), AppLanguage::Russian);
        QCOMPARE(AppTheme::current(), AppTheme::Light);
        QCOMPARE(access().ui()->menu->title(), QStringLiteral("Сбор данных"));
    }

    void darkThemeReachesPaletteAndGraphs()
    {
        newWindow();
        // Style and base colour are remembered before the switch, so the return to light is
        // checked against what this platform really started with.
        const QString lightStyle = QApplication::style()->name();
        const QColor lightBase = QApplication::palette().color(QPalette::Base);
        action("actionThemeDark")->trigger();
        QCOMPARE(QApplication::style()->name().toLower(), QStringLiteral("fusion"));
        QCOMPARE(QApplication::palette().color(QPalette::Window),
                 AppTheme::darkPalette().color(QPalette::Window));
        for (NQGraphWgt *g : access().graphs()) {
            QCOMPARE(g->theme(), NQGraphWgt::DarkTheme);
            QVERIFY(contrast(g->foregroundColor(), g->backgroundColor()) >= 7.0);
        }
        // The log rows are redrawn in colours that read on the dark base.
        QxtLogger::getInstance()->info(QStringLiteral("row"));
        NQTableWidget *log = access().logEngine()->tableWidget();
        // The row may arrive only through the event loop. Waiting for it also keeps rowCount() - 1
        // below from becoming -1.
        QTRY_VERIFY(log->rowCount() > 0);
        const QColor infoColour = log->item(log->rowCount() - 1, 1)->foreground().color();
        QVERIFY2(contrast(infoColour, log->palette().color(QPalette::Base)) >= 4.0,
                 qPrintable(infoColour.name()));

        action("actionThemeLight")->trigger();
        QCOMPARE(QApplication::style()->name(), lightStyle);
        QCOMPARE(QApplication::palette().color(QPalette::Base), lightBase);
        for (NQGraphWgt *g : access().graphs())
            QCOMPARE(g->theme(), NQGraphWgt::LightTheme);
        // The row already in the log must be recoloured, not only new ones. Dark green (0, 128, 0)
        // has a luminance of about 0.154: about 5.1 against white, but only about 4.1 against pure
        // black and less on a dark grey, hence a different colour in the dark theme.
        QCOMPARE(log->item(log->rowCount() - 1, 1)->foreground().color(), QColor(Qt::darkGreen));
    }

    // Every text role of the dark palette reads on the background it is drawn on.
    void darkPaletteContrast_data()
    {
        // The roles travel as int, a type the test table handles without registration, and are
        // cast back to ColorRole in the test.
        QTest::addColumn<int>("text");
        QTest::addColumn<int>("background");
        QTest::newRow("window text") << int(QPalette::WindowText) << int(QPalette::Window);
        QTest::newRow("text") << int(QPalette::Text) << int(QPalette::Base);
        // Alternate rows have no text role of their own, so the ordinary text colour must read on
        // this background as well.
        QTest::newRow("alternate") << int(QPalette::Text) << int(QPalette::AlternateBase);
        QTest::newRow("button") << int(QPalette::ButtonText) << int(QPalette::Button);
        QTest::newRow("highlight") << int(QPalette::HighlightedText) << int(QPalette::Highlight);
        QTest::newRow("tool tip") << int(QPalette::ToolTipText) << int(QPalette::ToolTipBase);
        QTest::newRow("link") << int(QPalette::Link) << int(QPalette::Base);
    }
    void darkPaletteContrast()
    {
        QFETCH(int, text);
        QFETCH(int, background);
        const QPalette p = AppTheme::darkPalette();
        // color() with a role alone uses the palette's current colour group, so the disabled
        // colours are not covered here.
        const double ratio = contrast(p.color(QPalette::ColorRole(text)),
                                      p.color(QPalette::ColorRole(background)));
        QVERIFY2(ratio >= 4.5, qPrintable(QString::number(ratio)));
    }
};

// Creates the QApplication that the widgets, styles and palettes above need before any test
// function runs.
QTEST_MAIN(TestLanguage)
#include "tst_language.moc"
