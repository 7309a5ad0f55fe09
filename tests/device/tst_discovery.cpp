// Module discovery through the crate server and the module selection dialog.
#include "DevSelectDialog.h"
#include "EmulatorProcess.h"
#include "LogCapture.h"
#include "ModuleDiscovery.h"
#include "QKvz7.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QPushButton>
#include <QSettings>
#include <QTcpServer>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// Crate CRA (type 21): KVZ7 modules in slots 3 and 1, another module type in slot 2.
// Crate CRB (type 99, unknown): a KVZ7 that refuses the open in slot 5, one that works in slot 7.
const QString TwoCrates = QStringLiteral(R"({"crates": [
  {"serial": "CRA", "type": 21, "modules": [
    {"slot": 3, "serial": "KVZ7-A3", "fpga_loaded": true},
    {"slot": 2, "serial": "KVZ5-A2", "type": 4660},
    {"slot": 1, "serial": "KVZ7-A1", "fpga_loaded": false}]},
  {"serial": "CRB", "type": 99, "modules": [
    {"slot": 5, "serial": "KVZ7-B5", "faults": {"refuse_open": true}},
    {"slot": 7, "serial": "KVZ7-B7", "fpga_loaded": true}]}
]})");

// Owns the workers that discoverModules() returns and deletes them on every way out, including the
// early return of a failed check. Declare it before a dialog that uses the list, so that the
// dialog is destroyed first.
struct Workers
{
    QList<QKvz7 *> list;
    ~Workers() { qDeleteAll(list); }
};

} // namespace

class TestDiscovery : public QObject
{
    Q_OBJECT

private:
    // A member, so the directory lasts for the whole run; it is removed with the test object.
    QTemporaryDir store;

private slots:
    void initTestCase()
    {
        QVERIFY(store.isValid());
        QCoreApplication::setOrganizationName(QStringLiteral("Nevalt"));
        QCoreApplication::setApplicationName(QStringLiteral("kvz7-osc-test"));
        // Settings objects made without arguments now use INI files, and the path below puts those
        // under the temporary directory. Both must be set before the first QSettings is created,
        // or the tests would touch the user's own settings.
        QSettings::setDefaultFormat(QSettings::IniFormat);
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, store.path());
    }
    // Runs before every test function and data row, so a dialog size saved by one case cannot
    // change the default size another expects.
    void init() { QSettings().clear(); }

    void crateTypeNames_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("name");
        QTest::newRow("10") << 10 << QStringLiteral("KVZ-CA");
        QTest::newRow("21") << 21 << QStringLiteral("KVZ-CB");
        QTest::newRow("30") << 30 << QStringLiteral("KVZ-CC");
        QTest::newRow("31") << 31 << QStringLiteral("KVZ-CD");
        // Codes outside the table give an empty name: zero, a neighbour of a known code, and the
        // largest quint8.
        QTest::newRow("0") << 0 << QString();
        QTest::newRow("11") << 11 << QString();
        QTest::newRow("255") << 255 << QString();
    }
    void crateTypeNames()
    {
        QFETCH(int, code);
        QFETCH(QString, name);
        QCOMPARE(crateTypeName(quint8(code)), name);
    }

    void findsModulesInOrder()
    {
        EmulatorProcess emu(QStringList{}, TwoCrates);
        QVERIFY2(emu.start(), qPrintable(emu.errorString()));
        LogCapture log;
        Workers found;
        found.list = discoverModules();
        // Five modules are configured; the one of another type is skipped and the one refusing the
        // open is dropped, which leaves three.
        QCOMPARE(found.list.size(), 3);
        // Slot order, not configuration order: CRA lists slot 3 before slot 1, yet A1 comes first.
        const QStringList serials{QStringLiteral("KVZ7-A1"), QStringLiteral("KVZ7-A3"),
                                  QStringLiteral("KVZ7-B7")};
        const QList<int> slotNumbers{1, 3, 7};
        // Type 99 has no name, so the text of CRB starts with the bare space that separates name
        // and serial.
        const QStringList crates{QStringLiteral("KVZ-CB (CRA)"), QStringLiteral("KVZ-CB (CRA)"),
                                 QStringLiteral(" (CRB)")};
        for (int i = 0; i < 3; ++i) {
            QKvz7 *dev = found.list.at(i);
            QCOMPARE(dev->serial(), serials.at(i));
            QCOMPARE(dev->slot(), slotNumbers.at(i));
            QCOMPARE(dev->crateText(), crates.at(i));
            QVERIFY(!dev->isOpened());
            QVERIFY(log.has(QxtLogger::InfoLevel, dev->name() + QStringLiteral(": Найден новый модуль")));
        }
        // Firmware state and versions were read by the one open.
        QVERIFY(!found.list.at(0)->isFpgaLoaded());
        // A1 and A3 differ in firmware state, so a mix-up while ordering the modules would show
        // here.
        QVERIFY(found.list.at(1)->isFpgaLoaded());
        // A module that was never opened has no serial number yet.
        QVERIFY(log.has(QxtLogger::ErrorLevel,
                        QStringLiteral(", Слот 5: Не удалось открыть найденный модуль!:")
                            + QKvz7::errorText(KVZ7_ERR_OPEN_REFUSED)));
        // The refused module must not be announced as found, only reported as an error.
        QCOMPARE(log.countContaining(QStringLiteral("Найден новый модуль")), 3);

        // The modules were closed again: another client can open them now.
        QKvz7 again(0, QStringLiteral("CRA"), QString());
        // The constructor takes a slot index counted from 0, so this is slot 1, the module found
        // first.
        QCOMPARE(again.open(), 0);
        again.close();
    }

    void noServerNoModules()
    {
        // A free port with nobody listening.
        QTcpServer probe;
        // Without a port argument the system picks a free one; it has to be read before the close,
        // which forgets it.
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        const quint16 port = probe.serverPort();
        probe.close();
        const QByteArray old = qgetenv("KVZ_SERVER_ENDPOINT");
        qputenv("KVZ_SERVER_ENDPOINT", QByteArray("127.0.0.1:") + QByteArray::number(port));
        LogCapture log;
        const QList<QKvz7 *> found = discoverModules();
        // Put back before the checks, because a failing QVERIFY returns at once and would leave
        // later cases with the dead endpoint.
        qputenv("KVZ_SERVER_ENDPOINT", old);
        QVERIFY(found.isEmpty());
        // An unreachable server is not reported by discovery: no modules, and no log record
        // either.
        QVERIFY(log.records.isEmpty());
    }

    void selectionDialog_data()
    {
        QTest::addColumn<QStringList>("checked");
        QTest::addColumn<QList<bool>>("rows");
        QTest::newRow("first only") << QStringList{QStringLiteral("KVZ7-A1")} << QList<bool>{true, false, false};
        // The absent serial KVZ7-XX must be ignored, and the order of the serials does not matter:
        // B7 is named first but stays in the last row.
        QTest::newRow("two, one absent")
            << QStringList{QStringLiteral("KVZ7-B7"), QStringLiteral("KVZ7-XX"), QStringLiteral("KVZ7-A3")}
            << QList<bool>{false, true, true};
        QTest::newRow("none") << QStringList{} << QList<bool>{false, false, false};
    }
    void selectionDialog()
    {
        QFETCH(QStringList, checked);
        QFETCH(QList<bool>, rows);
        EmulatorProcess emu(QStringList{}, TwoCrates);
        QVERIFY2(emu.start(), qPrintable(emu.errorString()));
        Workers found;
        found.list = discoverModules();
        QCOMPARE(found.list.size(), 3);

        DevSelectDialog dialog(found.list, checked);
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Выбор используемых модулей"));
        QCOMPARE(dialog.sizeHint(), QSize(500, 300));
        // The opening size with nothing stored; it is separate from the size hint, which is 100
        // higher.
        QCOMPARE(dialog.size(), QSize(500, 200));
        QVERIFY(dialog.isSizeGripEnabled());
        QTableWidget *table = dialog.tableWidget();
        QCOMPARE(table->rowCount(), 3);
        QCOMPARE(table->columnCount(), 4);
        const QStringList headers{QStringLiteral("Модуль"), QStringLiteral("Серийный номер"),
                                  QStringLiteral("Слот"), QStringLiteral("Крейт")};
        for (int c = 0; c < 4; ++c)
            QCOMPARE(table->horizontalHeaderItem(c)->text(), headers.at(c));
        QVERIFY(table->verticalHeader()->isHidden());
        QCOMPARE(table->selectionMode(), QAbstractItemView::NoSelection);
        QCOMPARE(table->editTriggers(), QAbstractItemView::NoEditTriggers);
        QVERIFY(!table->horizontalHeader()->sectionsClickable());
        QVERIFY(table->horizontalHeader()->stretchLastSection());

        // Collected in row order, the order in which selectedDevs() must return the modules.
        QList<QKvz7 *> expected;
        for (int r = 0; r < 3; ++r) {
            QCOMPARE(table->item(r, 0)->text(), QStringLiteral("KVZ7"));
            QVERIFY(table->item(r, 0)->flags() & Qt::ItemIsUserCheckable);
            QCOMPARE(table->item(r, 0)->checkState() == Qt::Checked, rows.at(r));
            QCOMPARE(table->item(r, 1)->text(), found.list.at(r)->serial());
            QCOMPARE(table->item(r, 2)->text(), QString::number(found.list.at(r)->slot()));
            QCOMPARE(table->item(r, 3)->text(), found.list.at(r)->crateText());
            if (rows.at(r))
                expected.append(found.list.at(r));
        }
        QCOMPARE(dialog.selectedDevs(), expected);

        // The user's choice counts, whichever way the dialog closes.
        table->item(2, 0)->setCheckState(Qt::Checked);
        // Row 2 is now checked and row 0 unchecked, whatever the data row began with: "first only"
        // goes from A1 to B7, "none" from nothing to B7, and "two, one absent" stays at A3 and B7.
        table->item(0, 0)->setCheckState(Qt::Unchecked);
        expected.removeAll(found.list.at(0));
        if (!expected.contains(found.list.at(2)))
            expected.append(found.list.at(2));
        // Rejecting must not bring back the initial selection.
        dialog.reject();
        QCOMPARE(dialog.selectedDevs(), expected);
    }

    // Size and column layout are stored by done() and restored by the next dialog.
    void sizeAndColumnsRestored()
    {
        EmulatorProcess emu(QStringList{}, TwoCrates);
        QVERIFY2(emu.start(), qPrintable(emu.errorString()));
        Workers found;
        found.list = discoverModules();
        QByteArray state;
        {
            // The inner scope destroys the first dialog before the settings are read and the
            // second one is built.
            DevSelectDialog first(found.list, {});
            QCOMPARE(first.size(), QSize(500, 200));
            first.show();
            first.resize(640, 260);
            first.tableWidget()->horizontalHeader()->resizeSection(1, 177);
            // Taken after the resizes and before the click, so that it is the very state done()
            // has to store.
            state = first.tableWidget()->horizontalHeader()->saveState();
            auto *box = first.findChild<QDialogButtonBox *>();
            QVERIFY(box);
            // Ok is the only button, so the dialog offers no Cancel.
            QCOMPARE(box->buttons().size(), 1);
            box->button(QDialogButtonBox::Ok)->click();
            QCOMPARE(first.result(), int(QDialog::Accepted));
        }
        QSettings settings;
        QCOMPARE(settings.value(QStringLiteral("DevSelectDialog/size")).toSize(), QSize(640, 260));
        // Compared byte for byte; the key must be spelled exactly as the dialog writes it.
        QCOMPARE(settings.value(QStringLiteral("DevSelectDialog/devTableCoumnState")).toByteArray(), state);

        DevSelectDialog second(found.list, {});
        QCOMPARE(second.size(), QSize(640, 260));
        // Column 1 is the one set to 177 above; the last column would not do, as it stretches to
        // fill the table.
        QCOMPARE(second.tableWidget()->horizontalHeader()->sectionSize(1), 177);
    }
};

QTEST_MAIN(TestDiscovery)
#include "tst_discovery.moc"
