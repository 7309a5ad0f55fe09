#include "QLedIndicator.h"

#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QImage>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

namespace {

// Saves a picture of w for looking at, when the build asked for it.
void saveShot(QWidget &w, const QString &name)
{
    const QByteArray dir = qgetenv("KVZ_SHOT_DIR");
    if (!dir.isEmpty())
        w.grab().save(QString::fromLocal8Bit(dir) + QLatin1Char('/') + name);
}

// The lamp inside a magenta parent, so that unpainted parts of the lamp show magenta.
struct Scene
{
    QWidget parent;
    QLedIndicator *led;
    explicit Scene(int size, QSize area)
        : led(new QLedIndicator(size, &parent))
    {
        QPalette pal = parent.palette();
        pal.setColor(QPalette::Window, Qt::magenta);
        parent.setPalette(pal);
        parent.setAutoFillBackground(true);
        parent.resize(area);
        led->setGeometry(QRect(QPoint(0, 0), area));
    }
    QImage image() { return parent.grab().toImage(); }
};

bool isMagenta(QRgb c)
{
    return qRed(c) == 255 && qGreen(c) == 0 && qBlue(c) == 255;
}

} // namespace

class TestQLedIndicator : public QObject
{
    Q_OBJECT

private slots:
    void construction();
    void colourProperties();
    void blinkStateMachine_data();
    void blinkStateMachine();
    void blinkRealTimer();
    void intervalAppliesToNextPhase();
    void drawnAsCentredCircle();
    void darkAndLitLens();
    void newColourShowsOnlyWhenUsed();
};

void TestQLedIndicator::construction()
{
    QLedIndicator led(15);
    QCOMPARE(led.minimumSize(), QSize(15, 15));
    QVERIFY(led.isCheckable());
    QVERIFY(!led.isChecked());
    QCOMPARE(led.onColor1(), QColor(0, 255, 0));
    QCOMPARE(led.onColor2(), QColor(0, 192, 0));
    QCOMPARE(led.offColor1(), QColor(0, 28, 0));
    QCOMPARE(led.offColor2(), QColor(0, 128, 0));
    QCOMPARE(led.blinkInterval(), 200);
    QVERIFY(!led.isBlinking());
    QVERIFY(!led.isBlinkPending());
    QCOMPARE(led.metaObject()->className(), "QLedIndicator");

    // A layout cannot squeeze it below its size.
    QWidget box;
    auto *layout = new QHBoxLayout(&box);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *led24 = new QLedIndicator(24, &box);
    layout->addWidget(led24);
    box.resize(5, 5);
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    QVERIFY(box.width() >= 24 && box.height() >= 24);
    QVERIFY(led24->width() >= 24 && led24->height() >= 24);
}

void TestQLedIndicator::colourProperties()
{
    QLedIndicator led(15);
    const char *names[] = {"onColor1", "onColor2", "offColor1", "offColor2"};
    const QColor values[] = {QColor(255, 0, 0), QColor(192, 0, 0), QColor(28, 0, 0),
                             QColor(128, 0, 0)};
    for (int i = 0; i < 4; ++i) {
        const QMetaProperty p = led.metaObject()->property(
            led.metaObject()->indexOfProperty(names[i]));
        QVERIFY2(p.isValid() && p.isWritable() && p.isStored() && p.isDesignable(), names[i]);
        QVERIFY(led.setProperty(names[i], values[i]));
    }
    QCOMPARE(led.onColor1(), values[0]);
    QCOMPARE(led.onColor2(), values[1]);
    QCOMPARE(led.offColor1(), values[2]);
    QCOMPARE(led.offColor2(), values[3]);
    // Declared in this order.
    const int first = led.metaObject()->indexOfProperty("onColor1");
    QCOMPARE(QByteArray(led.metaObject()->property(first + 1).name()), QByteArray("onColor2"));
    QCOMPARE(QByteArray(led.metaObject()->property(first + 2).name()), QByteArray("offColor1"));
}

// Steps: b = blink(), t = the phase timer fires, c / u = the program checks / unchecks the lamp.
// After each step the expected state: checked, blinking, pending, timer running (1 or 0 each).
void TestQLedIndicator::blinkStateMachine_data()
{
    QTest::addColumn<QString>("steps");
    QTest::addColumn<QStringList>("states");

    QTest::newRow("one flash") << "btt" << QStringList{"1101", "0101", "0000"};
    QTest::newRow("three requests, two flashes")
        << "bbbtttt" << QStringList{"1101", "1111", "1111", "0111", "1101", "0101", "0000"};
    QTest::newRow("request in the dark phase")
        << "btbtt" << QStringList{"1101", "0101", "0111", "1101", "0101"};
    QTest::newRow("steady status lamp ends dark")
        << "cbtt" << QStringList{"1000", "1101", "0101", "0000"};
    QTest::newRow("unchecked by the program while lit")
        << "but" << QStringList{"1101", "0101", "0000"};
    QTest::newRow("checked by the program while dark")
        << "btctt" << QStringList{"1101", "0101", "1101", "0101", "0000"};
}

void TestQLedIndicator::blinkStateMachine()
{
    QFETCH(QString, steps);
    QFETCH(QStringList, states);
    QCOMPARE(steps.size(), states.size());

    QLedIndicator led(15);
    auto *timer = led.findChild<QTimer *>();
    QVERIFY(timer);
    // No event loop runs in this test, so the real timer never fires: the test plays its part.
    for (int i = 0; i < steps.size(); ++i) {
        switch (steps.at(i).toLatin1()) {
        case 'b': led.blink(); break;
        case 'c': led.setChecked(true); break;
        case 'u': led.setChecked(false); break;
        case 't':
            QVERIFY2(timer->isActive(), qPrintable(QStringLiteral("step %1").arg(i)));
            QCOMPARE(timer->interval(), 200);
            timer->stop();
            QVERIFY(QMetaObject::invokeMethod(&led, "blinkOff"));
            break;
        }
        const QString got = QString::number(led.isChecked()) + QString::number(led.isBlinking())
                            + QString::number(led.isBlinkPending())
                            + QString::number(timer->isActive());
        QVERIFY2(got == states.at(i),
                 qPrintable(QStringLiteral("step %1 (%2): got %3, want %4")
                                .arg(i).arg(steps.at(i)).arg(got, states.at(i))));
    }
}

void TestQLedIndicator::blinkRealTimer()
{
    constexpr int interval = 40;
    QLedIndicator led(15);
    led.setBlinkInterval(interval);
    QElapsedTimer clock;
    QList<QPair<bool, qint64>> changes;
    connect(&led, &QAbstractButton::toggled, this,
            [&](bool on) { changes.append({on, clock.elapsed()}); });
    clock.start();
    led.blink();
    led.blink();
    led.blink();
    QVERIFY(QTest::qWaitFor([&] { return !led.isBlinking(); }, 5000));
    QVERIFY(!led.isChecked());

    QCOMPARE(changes.size(), 4);
    const bool want[] = {true, false, true, false};
    for (int i = 0; i < 4; ++i)
        QCOMPARE(changes.at(i).first, want[i]);
    // Each phase lasts at least about one interval (coarse timers may fire a few percent early).
    for (int i = 1; i < 4; ++i)
        QVERIFY2(changes.at(i).second - changes.at(i - 1).second >= interval * 9 / 10,
                 qPrintable(QString::number(changes.at(i).second - changes.at(i - 1).second)));
}

void TestQLedIndicator::intervalAppliesToNextPhase()
{
    QLedIndicator led(15);
    auto *timer = led.findChild<QTimer *>();
    led.blink();
    QCOMPARE(timer->interval(), 200);
    led.setBlinkInterval(1000);
    QCOMPARE(timer->interval(), 200);
    timer->stop();
    QMetaObject::invokeMethod(&led, "blinkOff");
    QCOMPARE(timer->interval(), 1000);
}

void TestQLedIndicator::drawnAsCentredCircle()
{
    Scene s(15, QSize(60, 20));
    const QImage img = s.image();
    saveShot(s.parent, QStringLiteral("led_wide.png"));
    // A circle of diameter 20 centred at x = 30: inside it is painted, beside it is the parent.
    QVERIFY(!isMagenta(img.pixel(30, 10)));
    QVERIFY(!isMagenta(img.pixel(22, 10)));
    QVERIFY(!isMagenta(img.pixel(38, 10)));
    QVERIFY(isMagenta(img.pixel(18, 10)));
    QVERIFY(isMagenta(img.pixel(42, 10)));
    QVERIFY(isMagenta(img.pixel(2, 2)));
    QVERIFY(isMagenta(img.pixel(57, 17)));
    // Corners of the circle's bounding square stay unpainted too.
    QVERIFY(isMagenta(img.pixel(21, 1)));
}

void TestQLedIndicator::darkAndLitLens()
{
    Scene s(15, QSize(100, 100));
    // Lens spans 20..80; sample it towards the top left and the bottom right.
    QImage dark = s.image();
    saveShot(s.parent, QStringLiteral("led_dark.png"));
    const QRgb darkTl = dark.pixel(36, 36);
    const QRgb darkBr = dark.pixel(64, 64);
    for (QRgb c : {darkTl, darkBr}) {
        QCOMPARE(qRed(c), 0);
        QCOMPARE(qBlue(c), 0);
    }
    // Dark: RGB 0, 28, 0 at the bottom right towards 0, 128, 0.
    QVERIFY(qGreen(darkBr) < qGreen(darkTl));
    QVERIFY(qGreen(darkBr) >= 28 && qGreen(darkTl) <= 128);

    s.led->setChecked(true);
    QImage lit = s.image();
    saveShot(s.parent, QStringLiteral("led_lit.png"));
    const QRgb litTl = lit.pixel(36, 36);
    const QRgb litBr = lit.pixel(64, 64);
    // Lit: RGB 0, 255, 0 at the top left towards 0, 192, 0.
    QVERIFY(qGreen(litTl) > qGreen(litBr));
    QVERIFY(qGreen(litBr) >= 192 && qGreen(litTl) <= 255);
    QVERIFY(qGreen(litBr) > qGreen(darkTl));
    // The bezel: lighter at the outer ring's top left than at its bottom right.
    QVERIFY(qGray(lit.pixel(16, 16)) > qGray(lit.pixel(84, 84)));
    // ... and the inner ring the other way round.
    QVERIFY(qGray(lit.pixel(21, 21)) < qGray(lit.pixel(79, 79)));
}

void TestQLedIndicator::newColourShowsOnlyWhenUsed()
{
    Scene s(15, QSize(50, 50));
    const QImage before = s.image();
    s.led->setOnColor1(QColor(255, 0, 0));
    s.led->setOnColor2(QColor(192, 0, 0));
    QCOMPARE(s.image(), before); // the dark lens does not use the on colours
    s.led->setEnabled(false);
    QCOMPARE(s.image(), before); // nor does the enabled state change the drawing
    s.led->setChecked(true);
    const QRgb c = s.image().pixel(25, 25);
    QVERIFY(qRed(c) > 150);
    QCOMPARE(qGreen(c), 0);
    saveShot(s.parent, QStringLiteral("led_red.png"));
}

QTEST_MAIN(TestQLedIndicator)
#include "tst_QLedIndicator.moc"
