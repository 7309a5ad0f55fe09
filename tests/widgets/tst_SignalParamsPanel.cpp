/*
 * Drives a SignalParamsPanel through its public calls, its table items and simulated mouse and
 * keyboard input, then checks cell texts, colours, tool tips, signals and the clipboard. Before
 * each test function and each of its data rows, init() builds a new panel and three modules under
 * the US English locale, and cleanup() destroys them, so counters and lists do not carry over. A
 * typical test adds modules, feeds figures or frame statuses and reads the cells back through
 * text() and paramTexts(). A module takes two table rows, so a channel sits in row 2 * module
 * position + channel. Tests of other locales set the default locale before they feed values.
 */
#include "NQTableWidget.h"
#include "QKvz7.h"
#include "SignalParamsPanel.h"

#include <QApplication>
#include <QClipboard>
#include <QSet>
#include <QColorDialog>
#include <QHeaderView>
#include <QLocale>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTest>
#include <QTimer>

#include <cmath>
#include <memory>

// QTest data columns need a type known to Qt's meta-type system; rowsOfModules_data() has two
// columns of this list type.
Q_DECLARE_METATYPE(QList<bool>)

namespace {

// Starts from a {}-initialised status, so a test names just the two fields it varies.
TKVZ7_FRAME_STATUS status(quint8 result, quint16 flags)
{
    TKVZ7_FRAME_STATUS s{};
    s.Result = result;
    s.Flags = flags;
    return s;
}

QString text(SignalParamsPanel &p, int row, int col)
{
    QTableWidgetItem *item = p.table()->item(row, col);
    return item ? item->text() : QStringLiteral("<none>");
}

// Every cell's text, to show that a call changed nothing.
QStringList allTexts(SignalParamsPanel &p)
{
    QStringList out;
    for (int r = 0; r < p.table()->rowCount(); ++r)
        for (int c = 0; c < p.table()->columnCount(); ++c)
            out << text(p, r, c);
    return out;
}

QStringList paramTexts(SignalParamsPanel &p, int row)
{
    QStringList out;
    for (int c = SignalParamsPanel::ColDc; c <= SignalParamsPanel::ColEnob; ++c)
        out << text(p, row, c);
    return out;
}

// Runs once the modal colour dialog is up: picks colour (or cancels when invalid) and notes the title.
struct DialogCloser
{
    QColor pick;
    QString title;
    // Is not set back by arm(), so one closer can watch several attempts and still tell afterwards
    // whether a dialog ever came up.
    bool seen = false;
    // Call this before the double click. The dialog runs its own event loop inside the emitted
    // signal, and that loop delivers the zero timer started here; the code after the emit runs
    // once the dialog has closed. The timer captures this, so the closer must outlive it.
    void arm()
    {
        QTimer::singleShot(0, [this] {
            // If no colour dialog is active, the timer leaves seen at false, which is what the
            // checks for the other columns rely on.
            auto *dlg = qobject_cast<QColorDialog *>(QApplication::activeModalWidget());
            if (!dlg)
                return;
            seen = true;
            title = dlg->windowTitle();
            if (pick.isValid()) {
                dlg->setCurrentColor(pick);
                dlg->accept();
            } else {
                dlg->reject();
            }
        });
    }
};

} // namespace

// QtTest runs each private slot as a test function, except that a slot ending in _data supplies
// the rows for the slot it is named after, and init() and cleanup() surround each run. Q_OBJECT in
// a .cpp file is why the .moc file is included at the end.
class TestSignalParamsPanel : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void construction();
    void rowsOfModules_data();
    void rowsOfModules();
    void addingEmitsCheckStates();
    void paramsFormattedByLocale_data();
    void paramsFormattedByLocale();
    void paramsOfUnknownModuleOrChannel();
    void clearParamsEmptiesOneChannel();
    void frameCounters();
    void frequencyUnits_data();
    void frequencyUnits();
    void countersWithoutGrouping_data();
    void countersWithoutGrouping();
    void figuresThatDoNotHoldShowADash();
    void clippedRowIsMarked();
    void copyPutsHeaderRowAndPlainNumbers();
    void levelsShowTheRangesResolution_data();
    void levelsShowTheRangesResolution();
    void resetParams();
    void clearKeepsListsAndStartsOver();
    void checkBoxSignals();
    void userClickTogglesTwoStates();
    void colourDialogOnlyOnColourCells();
    void colourDialogCancelled();
    void columnState();
    void picture();

private:
    std::unique_ptr<SignalParamsPanel> panel;
    std::unique_ptr<QKvz7> dev1;
    std::unique_ptr<QKvz7> dev2;
    // Is not added to the panel by any test; it serves as the module that the panel does not know.
    std::unique_ptr<QKvz7> stranger;
};

void TestSignalParamsPanel::init()
{
    // Expected texts with a decimal point would otherwise depend on the locale of the machine that
    // runs the tests.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    panel = std::make_unique<SignalParamsPanel>();
    dev1 = std::make_unique<QKvz7>(0, QStringLiteral("C1"), QStringLiteral("crate"));
    dev2 = std::make_unique<QKvz7>(4, QStringLiteral("C1"), QStringLiteral("crate"));
    stranger = std::make_unique<QKvz7>(9, QStringLiteral("C1"), QStringLiteral("crate"));
    // The modules differ just in the first constructor argument, and rowsOfModules() tells their
    // rows apart by name. With equal names a mix-up of the two would pass unnoticed, so the run
    // stops here instead.
    QVERIFY(dev1->name() != dev2->name());
}

void TestSignalParamsPanel::cleanup()
{
    // The panel goes first, while the modules it was given still exist. The members alone would be
    // destroyed the other way round, because panel is declared before them.
    panel.reset();
    dev1.reset();
    dev2.reset();
    stranger.reset();
    QLocale::setDefault(QLocale::system());
}

void TestSignalParamsPanel::construction()
{
    SignalParamsPanel &p = *panel;
    QCOMPARE(p.objectName(), QStringLiteral("SignalParamsPanel"));
    QCOMPARE(p.windowTitle(), QStringLiteral("Параметры сигналов"));
    // The values are the view shown; the statistics wait behind them.
    auto *views = qobject_cast<QStackedWidget *>(p.widget());
    QVERIFY(views);
    QCOMPARE(views->currentWidget(), p.table());
    QVERIFY(!p.statisticsShown());
    QCOMPARE(p.table()->parentWidget() != nullptr, true);
    QCOMPARE(p.table()->rowCount(), 0);
    // Many tests address columns by number: 0 module, 1 channel, 2 colour, 3 to 10 the figures, 11
    // to 14 the counters. A new column shifts those numbers as well as the header list below.
    QCOMPARE(p.table()->columnCount(), 15);
    QStringList headers;
    for (int c = 0; c < 15; ++c)
        headers << p.table()->horizontalHeaderItem(c)->text();
    // Units in the headers; the frequency carries its own (with an SI prefix) in every cell.
    QCOMPARE(headers, (QStringList{"Модуль", "Канал", "Цвет", "DC, В", "AC (RMS), В", "Частота",
                                   "SNR, дБ", "THD, дБ", "SINAD, дБ", "SFDR, дБ", "ENOB, бит",
                                   "Кадров", "Overlaps", "Sync skip", "Inv. Hist"}));
    QVERIFY(p.table()->horizontalHeader()->stretchLastSection());
    QVERIFY(p.table()->verticalHeader()->isHidden());
    QCOMPARE(p.table()->editTriggers(), QAbstractItemView::NoEditTriggers);
}

// The lists are indexed by table row across all modules, not per module. In the second case two
// entries cover rows 0 and 1 of the first module; rows 2 and 3 lie beyond the lists and fall back
// to a checked box and no colour.
void TestSignalParamsPanel::rowsOfModules_data()
{
    QTest::addColumn<QList<bool>>("enabled");
    QTest::addColumn<int>("colourCount");
    QTest::addColumn<QList<bool>>("checked"); // of rows 0..3

    QTest::newRow("lists cover both modules")
        << QList<bool>{true, false, false, true} << 4 << QList<bool>{true, false, false, true};
    QTest::newRow("second module beyond the lists")
        << QList<bool>{false, true} << 2 << QList<bool>{false, true, true, true};
    QTest::newRow("no lists") << QList<bool>{} << 0 << QList<bool>{true, true, true, true};
}

// The lists are set before the modules are added, so this covers how addDevice() picks its entries
// from them.
void TestSignalParamsPanel::rowsOfModules()
{
    QFETCH(QList<bool>, enabled);
    QFETCH(int, colourCount);
    QFETCH(QList<bool>, checked);

    SignalParamsPanel &p = *panel;
    QList<QColor> colours;
    // Hue steps of 60 degrees give four different colours (0, 60, 120 and 180), so a row that took
    // its neighbour's colour would fail.
    for (int i = 0; i < colourCount; ++i)
        colours << QColor::fromHsv(i * 60, 255, 255);
    p.setColors(colours);
    p.setChEnabled(enabled);
    p.addDevice(dev1.get());
    p.addDevice(dev2.get());

    NQTableWidget *t = p.table();
    QCOMPARE(t->rowCount(), 4);
    QCOMPARE(p.deviceNames(), (QStringList{dev1->name(), dev2->name()}));
    for (int m = 0; m < 2; ++m) {
        // First row of the module, 0 or 2. The name and the four counters belong to the whole
        // module, so these cells span both of its rows and have an item in the upper one only.
        const int n = 2 * m;
        QCOMPARE(text(p, n, 0), (m == 0 ? dev1 : dev2)->name());
        QCOMPARE(t->rowSpan(n, 0), 2);
        // Code that walks this column must expect a null item in the lower row of each module.
        QCOMPARE(t->item(n + 1, 0), nullptr);
        for (int c = 11; c < 15; ++c) {
            QCOMPARE(text(p, n, c), QStringLiteral("0"));
            QCOMPARE(t->rowSpan(n, c), 2);
            QCOMPARE(t->item(n, c)->textAlignment(), int(Qt::AlignCenter));
            QCOMPARE(t->item(n + 1, c), nullptr);
        }
        for (int j = 0; j < 2; ++j) {
            const int r = n + j;
            QTableWidgetItem *ch = t->item(r, 1);
            QCOMPARE(ch->text(), QStringLiteral("Канал %1").arg(j + 1));
            QVERIFY(ch->flags() & Qt::ItemIsUserCheckable);
            QVERIFY(ch->flags() & Qt::ItemIsEnabled);
            QCOMPARE(ch->checkState(), checked.at(r) ? Qt::Checked : Qt::Unchecked);
            QCOMPARE(t->rowSpan(r, 1), 1);
            QTableWidgetItem *colour = t->item(r, 2);
            // An exact comparison: the colour cell is enabled and nothing else, so it can be
            // neither selected, edited nor checked.
            QCOMPARE(colour->flags(), Qt::ItemFlags(Qt::ItemIsEnabled));
            if (r < colourCount)
                QCOMPARE(colour->background().color(), colours.at(r));
            else
                QCOMPARE(colour->background().style(), Qt::NoBrush);
            // The figure cells have items from the start, but these stay empty until figures
            // arrive.
            QCOMPARE(paramTexts(p, r), QStringList(8, QString()));
        }
    }
}

// addDevice() reports the first state of both channels through plotEnChanged, so a listener
// connected beforehand learns what to draw without asking. The spy therefore has to exist before
// the module is added.
void TestSignalParamsPanel::addingEmitsCheckStates()
{
    SignalParamsPanel &p = *panel;
    p.setChEnabled({true, false});
    QSignalSpy spy(&p, &SignalParamsPanel::plotEnChanged);
    p.addDevice(dev1.get());
    QList<QPair<int, bool>> got;
    for (const auto &args : spy)
        got << qMakePair(args.at(0).toInt(), args.at(1).toBool());
    // Comparing the whole list also rules out repeated signals and fixes the order: one signal per
    // channel, upper row first.
    QCOMPARE(got, (QList<QPair<int, bool>>{{0, true}, {1, false}}));
}

void TestSignalParamsPanel::paramsFormattedByLocale_data()
{
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<QStringList>("expected");
    // The locale's decimal separator, no digit grouping; the frequency with 7 significant digits
    // and its SI prefix.
    QTest::newRow("en_US") << QLocale(QLocale::English, QLocale::UnitedStates)
                           << QStringList{"-0.012346", "1.500000", "12.34560 кГц", "70.13", "-80.50",
                                          "69.99", "85.00", "11.33"};
    QTest::newRow("de_DE") << QLocale(QLocale::German, QLocale::Germany)
                           << QStringList{"-0,012346", "1,500000", "12,34560 кГц", "70,13", "-80,50",
                                          "69,99", "85,00", "11,33"};
    QTest::newRow("ru_RU") << QLocale(QLocale::Russian, QLocale::Russia)
                           << QStringList{"-0,012346", "1,500000", "12,34560 кГц", "70,13", "-80,50",
                                          "69,99", "85,00", "11,33"};
}

void TestSignalParamsPanel::paramsFormattedByLocale()
{
    QFETCH(QLocale, locale);
    QFETCH(QStringList, expected);
    // Has to come before showParams(), because the cells hold text that is already formatted.
    QLocale::setDefault(locale);
    SignalParamsPanel &p = *panel;
    p.addDevice(dev1.get());
    p.addDevice(dev2.get());
    // Channel 1 of the second module is row 2 * 1 + 1 = 3. DC -0.0123456 shows six decimals,
    // -0.012346; 12345.6 Hz becomes 12.34560 kHz; SNR 70.125 is exact in binary, so it is a true
    // tie and must round to 70.13, while SFDR... 69.994 goes down to 69.99.
    p.showParams(dev2.get(), 1, -0.0123456, 1.5, 12345.6, 70.125, -80.5, 69.994, 85.0, 11.33);
    QCOMPARE(paramTexts(p, 3), expected);
    // The other rows keep their empty cells.
    for (int r = 0; r < 3; ++r)
        QCOMPARE(paramTexts(p, r), QStringList(8, QString()));
}

// A module that was not added, a null module and a channel outside 0..1 must all be ignored. Row 0
// holds 1 to 8 and row 1 is empty, so a nine written to any figure cell would show in the
// comparison.
void TestSignalParamsPanel::paramsOfUnknownModuleOrChannel()
{
    SignalParamsPanel &p = *panel;
    p.addDevice(dev1.get());
    p.showParams(dev1.get(), 0, 1, 2, 3, 4, 5, 6, 7, 8);
    const QStringList before = allTexts(p);
    p.showParams(stranger.get(), 0, 9, 9, 9, 9, 9, 9, 9, 9);
    p.showParams(nullptr, 0, 9, 9, 9, 9, 9, 9, 9, 9);
    p.showParams(dev1.get(), 2, 9, 9, 9, 9, 9, 9, 9, 9);
    p.showParams(dev1.get(), -1, 9, 9, 9, 9, 9, 9, 9, 9);
    p.clearParams(stranger.get(), 0);
    // 0x1C is 0x04 | 0x08 | 0x10, the three bits that have counters, so a wrongly matched module
    // would change all four counter cells.
    p.updateFrameCntr(stranger.get(), status(0, 0x1C));
    p.updateFrameCntr(nullptr, status(0, 0));
    QCOMPARE(allTexts(p), before);
}

// Both rows are filled first; the value left in row 1 shows that clearing stays within the one
// channel.
void TestSignalParamsPanel::clearParamsEmptiesOneChannel()
{
    SignalParamsPanel &p = *panel;
    p.addDevice(dev1.get());
    p.showParams(dev1.get(), 0, 1, 2, 3, 4, 5, 6, 7, 8);
    p.showParams(dev1.get(), 1, 1, 2, 3, 4, 5, 6, 7, 8);
    p.clearParams(dev1.get(), 0);
    QCOMPARE(paramTexts(p, 0), QStringList(8, QString()));
    QCOMPARE(paramTexts(p, 1).at(0), QStringLiteral("1.000000"));
}

// Each status adds one to the frame counter, and each of three flag bits adds one to a counter of
// its own: 0x04 in column 12, 0x08 in column 13 and 0x10 in column 14. The first hit of a flag
// also colours its cell. The statuses go to the second module, whose counters are in row 2.
void TestSignalParamsPanel::frameCounters()
{
    SignalParamsPanel &p = *panel;
    p.addDevice(dev1.get());
    p.addDevice(dev2.get());
    NQTableWidget *t = p.table();

    p.updateFrameCntr(dev2.get(), status(0, 0));
    QCOMPARE(text(p, 2, 11), QStringLiteral("1"));
    // A bad frame is counted too.
    p.updateFrameCntr(dev2.get(), status(3, 0));
    QCOMPARE(text(p, 2, 11), QStringLiteral("2"));
    // Overlap and short pre-history, but no skipped sync.
    p.updateFrameCntr(dev2.get(), status(0, 0x04 | 0x10));
    QCOMPARE(text(p, 2, 11), QStringLiteral("3"));
    QCOMPARE(text(p, 2, 12), QStringLiteral("1"));
    QCOMPARE(text(p, 2, 13), QStringLiteral("0"));
    QCOMPARE(text(p, 2, 14), QStringLiteral("1"));
    QCOMPARE(t->item(2, 12)->background().color(), QColor(Qt::red));
    QCOMPARE(t->item(2, 14)->background().color(), QColor(Qt::darkYellow));
    QCOMPARE(t->item(2, 13)->background().style(), Qt::NoBrush);
    p.updateFrameCntr(dev2.get(), status(0, 0x08));
    QCOMPARE(text(p, 2, 13), QStringLiteral("1"));
    QCOMPARE(t->item(2, 13)->background().color(), QColor(Qt::darkYellow));
    // Other flag bits count nothing extra; the colours stay.
    p.updateFrameCntr(dev2.get(), status(0, 0x03 | 0x20));
    QCOMPARE(text(p, 2, 11), QStringLiteral("5"));
    QCOMPARE(text(p, 2, 12), QStringLiteral("1"));
    QCOMPARE(t->item(2, 12)->background().color(), QColor(Qt::red));
    // The first module is untouched.
    for (int c = 11; c < 15; ++c)
        QCOMPARE(text(p, 0, c), QStringLiteral("0"));
}

// A group separator reads as a decimal separator to many readers ("1,000" or "1.000"): counters
// show plain digits in every locale.
void TestSignalParamsPanel::countersWithoutGrouping_data()
{
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<QString>("at1000");
    QTest::addColumn<QString>("at1001");
    QTest::newRow("en_US") << QLocale(QLocale::English, QLocale::UnitedStates) << "1000" << "1001";
    QTest::newRow("de_DE") << QLocale(QLocale::German, QLocale::Germany) << "1000" << "1001";
    QTest::newRow("C") << QLocale::c() << "1000" << "1001";
    QTest::newRow("ru_RU") << QLocale(QLocale::Russian, QLocale::Russia) << "1000" << "1001";
}

void TestSignalParamsPanel::countersWithoutGrouping()
{
    QFETCH(QLocale, locale);
    QFETCH(QString, at1000);
    QFETCH(QString, at1001);
    QLocale::setDefault(locale);
    SignalParamsPanel &p = *panel;
    p.addDevice(dev1.get());
    // 1000 is the first count at which a group separator could appear. The overlap bit is set in
    // all of these frames and clear in the one that follows, so the two counters end at different
    // values, 1001 and 1000.
    for (int i = 0; i < 1000; ++i)
        p.updateFrameCntr(dev1.get(), status(0, 0x04));
    QCOMPARE(text(p, 0, 11), at1000);
    QCOMPARE(text(p, 0, 12), at1000);
    p.updateFrameCntr(dev1.get(), status(0, 0));
    QCOMPARE(text(p, 0, 11), at1001);
    QCOMPARE(text(p, 0, 12), at1000);
}

// Resetting empties the figures and zeroes the counters of all modules but keeps the modules and
// their rows, unlike clear().
void TestSignalParamsPanel::resetParams()
{
    SignalParamsPanel &p = *panel;
    p.addDevice(dev1.get());
    p.addDevice(dev2.get());
    p.showParams(dev1.get(), 1, 1, 2, 3, 4, 5, 6, 7, 8);
    p.showParams(dev2.get(), 0, 1, 2, 3, 4, 5, 6, 7, 8);
    for (int i = 0; i < 3; ++i)
        p.updateFrameCntr(dev2.get(), status(0, 0x1C));
    p.resetParams();
    for (int r = 0; r < 4; ++r)
        QCOMPARE(paramTexts(p, r), QStringList(8, QString()));
    // Just the upper row of each module has counter items; item() would return null for rows 1 and
    // 3.
    for (int r : {0, 2}) {
        for (int c = 11; c < 15; ++c) {
            QCOMPARE(text(p, r, c), QStringLiteral("0"));
            // After a reset the cells carry an explicit white brush. A new row has no brush at
            // all, and the colour of an empty QBrush is black, so the style check used for new
            // rows does not fit here.
            QCOMPARE(p.table()->item(r, c)->background().color(), QColor(Qt::white));
        }
    }
    // Counting starts again from zero.
    p.updateFrameCntr(dev2.get(), status(0, 0));
    // Three frames were counted before the reset, so a counter that had only its text reset would
    // show 4 here.
    QCOMPARE(text(p, 2, 11), QStringLiteral("1"));
    QCOMPARE(text(p, 2, 12), QStringLiteral("0"));
}

// clear() drops modules and rows, but the colour and enable lists survive. They are indexed by
// row, so the modules added next take their entries from the beginning again.
void TestSignalParamsPanel::clearKeepsListsAndStartsOver()
{
    SignalParamsPanel &p = *panel;
    const QList<QColor> colours{Qt::red, Qt::blue, Qt::green, Qt::cyan};
    p.setColors(colours);
    p.setChEnabled({true, true, false, true});
    p.addDevice(dev1.get());
    p.addDevice(dev2.get());
    p.clear();
    QCOMPARE(p.table()->rowCount(), 0);
    QCOMPARE(p.deviceNames(), QStringList());
    QCOMPARE(p.channelColors(), colours);
    QCOMPARE(p.channelsEnabled(), (QList<bool>{true, true, false, true}));
    // The module is no longer known after clear(), so its late figures must not bring a row back.
    p.showParams(dev1.get(), 0, 1, 2, 3, 4, 5, 6, 7, 8);
    QCOMPARE(p.table()->rowCount(), 0);

    // The second module alone now owns rows 0 and 1.
    p.addDevice(dev2.get());
    p.showParams(dev2.get(), 1, 1, 2, 3, 4, 5, 6, 7, 8);
    QCOMPARE(paramTexts(p, 1).at(0), QStringLiteral("1.000000"));
    // Blue is entry 1 of the list. Before clear() the same channel was in row 3 and had entry 3,
    // cyan.
    QCOMPARE(p.table()->item(1, 2)->background().color(), QColor(Qt::blue));
}

// Setting the state of the item takes the place of a click. Each change must give one
// plotEnChanged with the table row as channel number and must also update the list behind
// channelsEnabled().
void TestSignalParamsPanel::checkBoxSignals()
{
    SignalParamsPanel &p = *panel;
    p.setChEnabled(QList<bool>(16, true));
    p.addDevice(dev1.get());
    p.addDevice(dev2.get());
    // Created after the modules are added, so the signals sent by addDevice() are not counted.
    QSignalSpy spy(&p, &SignalParamsPanel::plotEnChanged);

    p.table()->item(3, 1)->setCheckState(Qt::Unchecked);
    QCOMPARE(spy.size(), 1);
    QCOMPARE(spy.at(0).at(0).toInt(), 3);
    QCOMPARE(spy.at(0).at(1).toBool(), false);
    QCOMPARE(p.channelsEnabled().at(3), false);

    p.table()->item(3, 1)->setCheckState(Qt::Checked);
    QCOMPARE(spy.size(), 2);
    QCOMPARE(spy.at(1).at(0).toInt(), 3);
    QCOMPARE(spy.at(1).at(1).toBool(), true);
    QCOMPARE(p.channelsEnabled().at(3), true);

    // A partial state counts as hidden; changes of other columns say nothing.
    p.table()->item(0, 1)->setCheckState(Qt::PartiallyChecked);
    QCOMPARE(spy.last().at(0).toInt(), 0);
    QCOMPARE(spy.last().at(1).toBool(), false);
    const auto before = spy.size();
    // QTableWidget reports a change of any item, so new figures and counters arrive on the same
    // path as a check box. The signal count shows that they are told apart.
    p.showParams(dev1.get(), 0, 1, 2, 3, 4, 5, 6, 7, 8);
    p.updateFrameCntr(dev1.get(), status(0, 0x04));
    QCOMPARE(spy.size(), before);
}

// Uses real mouse events, unlike checkBoxSignals(), so it also covers the item flags and the
// delegate that turn a click into a new state.
void TestSignalParamsPanel::userClickTogglesTwoStates()
{
    SignalParamsPanel &p = *panel;
    p.addDevice(dev1.get());
    p.addDevice(dev2.get());
    // Row 3 has to be laid out inside the viewport for a click to reach it, hence the fixed size
    // and the wait until the window is exposed.
    p.resize(900, 300);
    p.show();
    QVERIFY(QTest::qWaitForWindowExposed(&p));
    NQTableWidget *t = p.table();
    QTableWidgetItem *item = t->item(3, 1);

    // Where the check box of the cell is drawn.
    QStyleOptionViewItem opt;
    // The style works out the box from this option, so it must carry the cell's rectangle, text
    // and check state. Without HasCheckIndicator the style reserves no room for a box and the
    // click position would be useless.
    opt.initFrom(t->viewport());
    opt.rect = t->visualItemRect(item);
    opt.features |= QStyleOptionViewItem::HasCheckIndicator | QStyleOptionViewItem::HasDisplay;
    opt.text = item->text();
    opt.checkState = item->checkState();
    const QRect box = t->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &opt, t);
    QVERIFY(box.isValid());

    QSignalSpy spy(&p, &SignalParamsPanel::plotEnChanged);
    // No enable list was set, so the channel starts checked and the first click hides it. A box
    // with three states would reach PartiallyChecked on the way and fail.
    const Qt::CheckState want[] = {Qt::Unchecked, Qt::Checked, Qt::Unchecked};
    for (Qt::CheckState state : want) {
        QTest::mouseClick(t->viewport(), Qt::LeftButton, {}, box.center());
        QCOMPARE(item->checkState(), state);
        QCOMPARE(spy.last().at(0).toInt(), 3);
        QCOMPARE(spy.last().at(1).toBool(), state == Qt::Checked);
    }
    // Three clicks, three signals: press and release do not each report a change.
    QCOMPARE(spy.size(), 3);
}

// The double click is emitted directly as the table's signal, so no window has to be shown and the
// clicked item is exact.
void TestSignalParamsPanel::colourDialogOnlyOnColourCells()
{
    SignalParamsPanel &p = *panel;
    p.setColors({Qt::red, Qt::blue});
    p.addDevice(dev1.get());
    QSignalSpy spy(&p, &SignalParamsPanel::colorChanged);
    DialogCloser closer;
    closer.pick = QColor(10, 200, 30);

    for (int c : {0, 1, 3, 11}) {
        closer.arm();
        emit p.table()->itemDoubleClicked(p.table()->item(0, c));
        // No dialog came up, so no inner event loop has delivered the armed timer. It must run out
        // here; left pending, it would fire during a later step.
        QCoreApplication::processEvents();
        QVERIFY2(!closer.seen, qPrintable(QStringLiteral("column %1 opened a dialog").arg(c)));
    }
    QCOMPARE(spy.size(), 0);

    closer.arm();
    emit p.table()->itemDoubleClicked(p.table()->item(1, 2));
    // Already valid right after the emit, because the signal returns only when the dialog has been
    // closed.
    QVERIFY(closer.seen);
    QCOMPARE(closer.title, QStringLiteral("Выбор цвета для отображения канала на графике"));
    QCOMPARE(spy.size(), 1);
    // The reported channel is the table row of the cell, here 1.
    QCOMPARE(spy.at(0).at(0).toInt(), 1);
    QCOMPARE(spy.at(0).at(1).value<QColor>(), QColor(10, 200, 30));
    QCOMPARE(p.table()->item(1, 2)->background().color(), QColor(10, 200, 30));
    // A module added later again shows the colour the graphs now use.
    QCOMPARE(p.channelColors().at(1), QColor(10, 200, 30));
}

// After a cancelled dialog the cell, the colour list and the listeners must all be left alone.
void TestSignalParamsPanel::colourDialogCancelled()
{
    SignalParamsPanel &p = *panel;
    p.setColors({Qt::red, Qt::blue});
    p.addDevice(dev1.get());
    QSignalSpy spy(&p, &SignalParamsPanel::colorChanged);
    DialogCloser closer; // no colour: cancels
    closer.arm();
    emit p.table()->itemDoubleClicked(p.table()->item(0, 2));
    QVERIFY(closer.seen);
    QCOMPARE(spy.size(), 0);
    QCOMPARE(p.table()->item(0, 2)->background().color(), QColor(Qt::red));
    QCOMPARE(p.channelColors().at(0), QColor(Qt::red));
}

void TestSignalParamsPanel::columnState()
{
    SignalParamsPanel &p = *panel;
    // moveSection() takes visual positions. In a header not yet rearranged they equal the column
    // numbers, so column 3 ends up at position 9.
    p.table()->horizontalHeader()->moveSection(3, 9);
    p.table()->setColumnWidth(5, 123);
    const QByteArray state = p.columnsState();
    QCOMPARE(p.columnsCount(), 15);

    SignalParamsPanel other;
    // Three states have to be refused: an empty one, a good one offered with the wrong column
    // count, and bytes that are no header state.
    QVERIFY(!other.restoreColumnsState(QByteArray(), 15));
    QVERIFY(!other.restoreColumnsState(state, 14));
    // QByteArrayLiteral takes its length from the array, so the leading zero bytes are kept; a
    // plain const char * would end at the first of them.
    QVERIFY(!other.restoreColumnsState(QByteArrayLiteral("\x00\x00\x00\xffgarbage"), 15));
    // The refused states must not have been applied in part: column 3 is still in its place.
    QCOMPARE(other.table()->horizontalHeader()->visualIndex(3), 3);
    QVERIFY(other.restoreColumnsState(state, 15));
    QCOMPARE(other.table()->horizontalHeader()->visualIndex(3), 9);
    QCOMPARE(other.table()->columnWidth(5), 123);
}

void TestSignalParamsPanel::frequencyUnits_data()
{
    QTest::addColumn<double>("hz");
    QTest::addColumn<QString>("shown");
    // Seven significant digits: 999.99991 rounds to 999.9999 and stays below the next prefix.
    QTest::newRow("Hz") << 999.99991 << "999.9999 Гц";
    // Rounded to seven digits this would read 1000.000 Hz, so the prefix has to follow from the
    // rounded value and not from the raw one.
    QTest::newRow("rounds up to kHz") << 999.99999 << "1.000000 кГц";
    QTest::newRow("kHz") << 10000.0 << "10.00000 кГц";
    QTest::newRow("MHz") << 3489132.4 << "3.489132 МГц";
    // There is no prefix below hertz, and the decimals stop at six; seven significant digits would
    // have given 0.2500000.
    QTest::newRow("below 1 Hz") << 0.25 << "0.250000 Гц";
}

// frequencyText() is static and gets its locale as an argument, so neither a module nor the
// default locale plays a part.
void TestSignalParamsPanel::frequencyUnits()
{
    QFETCH(double, hz);
    QFETCH(QString, shown);
    QCOMPARE(SignalParamsPanel::frequencyText(hz, QLocale(QLocale::English, QLocale::UnitedStates)),
             shown);
}

namespace {
// A record in volts in which every figure holds; a test then spoils just the field it is about.
// All values are exact in binary, so the expected texts involve no rounding.
NQChFrameParams figures(const NQModuleId &module, int ch)
{
    NQChFrameParams r;
    r.module = module;
    r.ch = ch;
    r.proc_flags = ProcFlagVolts;
    r.avg = 0.5;
    r.rms = 0.25;
    r.freq = 1000.0;
    r.snr = 70.0;
    r.thd = -80.0;
    r.sinad = 69.5;
    r.sfdr = 85.0;
    r.enob = 11.25;
    return r;
}
} // namespace

// A figure that does not hold is never a number: "—", with the reason in the tool tip; DC and RMS
// always show.
void TestSignalParamsPanel::figuresThatDoNotHoldShowADash()
{
    SignalParamsPanel &p = *panel;
    p.addDevice(dev1.get());
    NQChFrameParams r = figures(dev1->moduleId(), 1);
    r.validity.setAll(NQFigureFault::TooFewPeriods);
    p.showFigures(r);
    const QString dash = QStringLiteral("\u2014");
    QCOMPARE(paramTexts(p, 1),
             (QStringList{"0.500000", "0.250000", dash, dash, dash, dash, dash, dash}));
    // Stepping through the columns this way needs ColFreq to ColEnob to be consecutive.
    for (int c = SignalParamsPanel::ColFreq; c <= SignalParamsPanel::ColEnob; ++c)
        QCOMPARE(p.table()->item(1, c)->toolTip(),
                 SignalParamsPanel::faultText(NQFigureFault::TooFewPeriods));
    // The comparisons above would pass with whatever faultText() returns; this one pins down a
    // word of the reason itself.
    QVERIFY(p.table()->item(1, SignalParamsPanel::ColFreq)->toolTip().contains(QStringLiteral("периодов")));
    QVERIFY(p.table()->item(1, SignalParamsPanel::ColDc)->toolTip().isEmpty());

    // Only the figures that fail; a figure that holds again loses its tool tip.
    r.validity.setAll(NQFigureFault::None);
    r.validity.set(NQFigure::Sfdr, NQFigureFault::CloseComponents);
    p.showFigures(r);
    QCOMPARE(paramTexts(p, 1),
             (QStringList{"0.500000", "0.250000", "1.000000 кГц", "70.00", "-80.00", "69.50", dash,
                          "11.25"}));
    QVERIFY(p.table()->item(1, SignalParamsPanel::ColFreq)->toolTip().isEmpty());
    QCOMPARE(p.table()->item(1, SignalParamsPanel::ColSfdr)->toolTip(),
             SignalParamsPanel::faultText(NQFigureFault::CloseComponents));
    // Every reason has a text of its own.
    QSet<QString> texts;
    // The cast from int needs the fault values to be consecutive. A fault added after
    // FundamentalNearNyquist is covered once this loop and the size check name it.
    for (int f = int(NQFigureFault::NotAnalysed); f <= int(NQFigureFault::FundamentalNearNyquist); ++f)
        texts.insert(SignalParamsPanel::faultText(NQFigureFault(f)));
    // The set drops equal texts. With NotAnalysed as 1, the number of faults equals the value of
    // the last one, so the sizes match only if all texts differ.
    QCOMPARE(texts.size(), int(NQFigureFault::FundamentalNearNyquist));
    QVERIFY(!texts.contains(QString()));
    // The adapter of the worker-based call shows a value that is not finite as a dash too.
    p.showParams(dev1.get(), 0, 1, 2, std::nan(""), 4, 5, 6, 7, 8);
    QCOMPARE(text(p, 0, SignalParamsPanel::ColFreq), dash);
    QCOMPARE(text(p, 0, SignalParamsPanel::ColSnr), QStringLiteral("4.00"));
}

// A clipped frame marks the channel's row, and the figures reported as clipped become dashes. The
// frequency is not among those faults, so it keeps its number.
void TestSignalParamsPanel::clippedRowIsMarked()
{
    SignalParamsPanel &p = *panel;
    p.setChEnabled({true, true});
    p.addDevice(dev1.get());
    QSignalSpy spy(&p, &SignalParamsPanel::plotEnChanged);
    NQChFrameParams r = figures(dev1->moduleId(), 0);
    r.clipped = true;
    for (NQFigure f : {NQFigure::Snr, NQFigure::Thd, NQFigure::Sinad, NQFigure::Sfdr, NQFigure::Enob})
        r.validity.set(f, NQFigureFault::Clipped);
    p.showFigures(r);
    NQTableWidget *t = p.table();
    // The test does not fix the colour of the mark; it asks that the DC and the channel cell share
    // it. The style check that follows is needed because two cells without a brush would have
    // equal colours too.
    const QColor marked = t->item(0, SignalParamsPanel::ColDc)->background().color();
    QVERIFY(t->item(0, SignalParamsPanel::ColDc)->background().style() != Qt::NoBrush);
    QCOMPARE(t->item(0, SignalParamsPanel::ColChannel)->background().color(), marked);
    QCOMPARE(t->item(0, SignalParamsPanel::ColChannel)->toolTip(),
             SignalParamsPanel::faultText(NQFigureFault::Clipped));
    QCOMPARE(text(p, 0, SignalParamsPanel::ColFreq), QStringLiteral("1.000000 кГц"));
    QCOMPARE(text(p, 0, SignalParamsPanel::ColSnr), QStringLiteral("\u2014"));
    // The other channel is not marked; marking is no change of a check box.
    QCOMPARE(t->item(1, SignalParamsPanel::ColDc)->background().style(), Qt::NoBrush);
    // The mark changes the background and tool tip of the very item that holds the check box, so
    // it must not be mistaken for a click there.
    QCOMPARE(spy.size(), 0);
    // A clean frame takes the mark off.
    p.showFigures(figures(dev1->moduleId(), 0));
    QCOMPARE(t->item(0, SignalParamsPanel::ColDc)->background().style(), Qt::NoBrush);
    QVERIFY(t->item(0, SignalParamsPanel::ColChannel)->toolTip().isEmpty());
    QCOMPARE(spy.size(), 0);
}

// Ctrl+C of the panel: a header row first (units included, the frequency in plain hertz), then
// numbers a spreadsheet of the same locale parses; a figure that does not hold is an empty field.
void TestSignalParamsPanel::copyPutsHeaderRowAndPlainNumbers()
{
    // This locale has a decimal comma, so a number copied with a point would be noticed.
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    SignalParamsPanel &p = *panel;
    p.addDevice(dev1.get());
    NQChFrameParams r = figures(dev1->moduleId(), 0);
    r.freq = 12345.678901;
    r.validity.set(NQFigure::Thd, NQFigureFault::NoClearFundamental);
    p.showFigures(r);
    // More than 999 frames, so a group separator in the copied count would show up.
    for (int i = 0; i < 1500; ++i)
        p.countFrame(dev1->moduleId(), status(0, 0));
    NQTableWidget *t = p.table();
    // In this mode each setCurrentCell() with Select adds to the selection, which ends up as five
    // separate cells of row 0.
    t->setSelectionMode(QAbstractItemView::MultiSelection);
    for (int c : {int(SignalParamsPanel::ColDc), int(SignalParamsPanel::ColFreq),
                  int(SignalParamsPanel::ColSnr), int(SignalParamsPanel::ColThd),
                  int(SignalParamsPanel::ColFrames)})
        t->setCurrentCell(0, c, QItemSelectionModel::Select);
    // The failed THD leaves two tabs in a row, which keeps the frame count under its own header.
    // The frequency is copied as 12345,678901 in hertz, although its cell shows seven digits in
    // kilohertz.
    QCOMPARE(t->selectionText(),
             QStringLiteral("DC, В\tЧастота, Гц\tSNR, дБ\tTHD, дБ\tКадров\n"
                            "0,5\t12345,678901\t70\t\t1500"));
    // Takes the way of the keyboard through the table's own key handling, which must put the same
    // text on the clipboard.
    QTest::keyClick(t, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QApplication::clipboard()->text(), t->selectionText());
    // What the cells show stays as it was.
    QCOMPARE(text(p, 0, SignalParamsPanel::ColFreq), QStringLiteral("12,34568 кГц"));
    QCOMPARE(text(p, 0, SignalParamsPanel::ColFrames), QStringLiteral("1500"));
}

// DC and AC RMS show as many decimals as the range resolves (down to a tenth of its code step,
// full scale / 13000), ADC codes two; the clipboard keeps every digit.
void TestSignalParamsPanel::levelsShowTheRangesResolution_data()
{
    QTest::addColumn<int>("procFlags");
    QTest::addColumn<double>("fullScaleV");
    QTest::addColumn<QString>("dc");
    QTest::addColumn<QString>("rms");
    // 10 V / 13000 is 0.77 mV and a tenth of it 0.077 mV, which takes five decimals: 1.23457. At
    // 0.5 V the tenth is 3.8 uV and takes six, at 0.1 V it is 0.77 uV and takes seven.
    QTest::newRow("10 V: step 0.77 mV") << int(ProcFlagVolts) << 10.0 << "1.23457" << "-0.00012";
    QTest::newRow("0.5 V: step 38 uV") << int(ProcFlagVolts) << 0.5 << "1.234568" << "-0.000123";
    QTest::newRow("0.1 V: step 7.7 uV") << int(ProcFlagVolts) << 0.1 << "1.2345679" << "-0.0001235";
    // Without a full scale there is no step to work from, and six decimals are shown.
    QTest::newRow("full scale unknown") << int(ProcFlagVolts) << 0.0 << "1.234568" << "-0.000123";
    // The volts flag is not set, so the values are codes. The 10 V given here must be ignored, as
    // it would lead to five decimals.
    QTest::newRow("ADC codes") << int(ProcFlagZeroOffsCorrection) << 10.0 << "1.23" << "-0.00";
}

void TestSignalParamsPanel::levelsShowTheRangesResolution()
{
    QFETCH(int, procFlags);
    QFETCH(double, fullScaleV);
    QFETCH(QString, dc);
    QFETCH(QString, rms);
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    SignalParamsPanel &p = *panel;
    p.addDevice(dev1.get());
    NQChFrameParams r = figures(dev1->moduleId(), 0);
    r.proc_flags = procFlags;
    r.full_scale_v = fullScaleV;
    // Both values have more digits than any of the cases shows, so a wrong number of decimals
    // changes the text.
    r.avg = 1.23456789012;
    r.rms = -0.000123456789; // a sign shows through the rounding
    p.showFigures(r);
    QCOMPARE(text(p, 0, SignalParamsPanel::ColDc), dc);
    QCOMPARE(text(p, 0, SignalParamsPanel::ColAcRms), rms);
    NQTableWidget *t = p.table();
    t->setSelectionMode(QAbstractItemView::MultiSelection);
    t->setCurrentCell(0, SignalParamsPanel::ColDc, QItemSelectionModel::Select);
    t->setCurrentCell(0, SignalParamsPanel::ColAcRms, QItemSelectionModel::Select);
    // Taking everything after the first line break skips the header row. The copied digits are the
    // same in every case, however few the cell shows.
    QCOMPARE(t->selectionText().section(QLatin1Char('\n'), 1),
             QStringLiteral("1.23456789012\t-0.000123456789"));
}

// Fills the panel with typical values and saves a picture of it if KVZ_SHOT_DIR names a folder.
// Without that variable the check of the frame count is what remains.
void TestSignalParamsPanel::picture()
{
    SignalParamsPanel &p = *panel;
    p.setColors({Qt::blue, Qt::red, Qt::darkGreen, Qt::magenta});
    p.setChEnabled({true, true, true, false});
    p.addDevice(dev1.get());
    p.addDevice(dev2.get());
    p.showParams(dev1.get(), 0, 0.001234, 0.707107, 1000, 72.51, -85.2, 72.3, 88.1, 11.72);
    p.showParams(dev1.get(), 1, -0.000321, 0.353553, 2500, 70.02, -80.7, 69.6, 82.4, 11.27);
    // Every hundredth frame has the overlap bit: i = 0, 100, ... 1200, which makes 13 overlaps
    // among 1234 frames.
    for (int i = 0; i < 1234; ++i)
        p.updateFrameCntr(dev1.get(), status(0, i % 100 == 0 ? 0x04 : 0));
    p.updateFrameCntr(dev2.get(), status(0, 0x08 | 0x10));
    p.resize(1500, 200);
    p.show();
    QVERIFY(QTest::qWaitForWindowExposed(&p));
    const QByteArray dir = qgetenv("KVZ_SHOT_DIR");
    // save() does not create folders, so the named one has to exist or the test fails.
    if (!dir.isEmpty())
        QVERIFY(p.grab().save(QString::fromLocal8Bit(dir) + QStringLiteral("/params_panel.png")));
    QCOMPARE(text(p, 0, 11), QStringLiteral("1234"));
}

// Supplies main() with a QApplication, which the widgets, the dialog and the clipboard need.
QTEST_MAIN(TestSignalParamsPanel)
#include "tst_SignalParamsPanel.moc"
