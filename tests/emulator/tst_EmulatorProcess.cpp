// The emulator as a program: its first line, clean exit on signals, loopback only, a port in
// use, the control channel, and a client that sends garbage.
#include "EmulatorProcess.h"
#include "Protocol.h"
#include "kvz7api.h"
#include "kvzapi.h"

#include <QHostAddress>
#include <QNetworkInterface>
#include <QFile>
#include <QProcess>
#include <QTcpSocket>
#include <QtTest>

#include <csignal>
#include <cstring>

namespace {

int32_t listCrates(QStringList *out = nullptr)
{
    TKVZ s;
    KVZ_Init(&s);
    std::strcpy(s.CrateSerial, KVZ_SERVER_CONTROL_SERIAL);
    int32_t rc = KVZ_Open(&s);
    if (rc != KVZ_OK)
        return rc;
    char crates[KVZ_MAX_CRATES][KVZ_SERIAL_LEN];
    rc = KVZ_GetCrates(&s, crates);
    if (out)
        for (auto &c : crates)
            if (c[0])
                *out << QString::fromUtf8(c);
    KVZ_Close(&s);
    return rc;
}

// Resident memory of a process in KiB, -1 when it cannot be read.
qint64 residentKiB(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

QByteArray message(uint16_t type, uint32_t id, bool withVersion)
{
    kvzp::Writer w(type, id);
    if (withVersion)
        w.u32(kvzp::kVersion);
    const std::vector<uint8_t> &m = w.finish();
    return QByteArray(reinterpret_cast<const char *>(m.data()), qsizetype(m.size()));
}

} // namespace

class tst_EmulatorProcess : public QObject
{
    Q_OBJECT

private slots:
    void fixtureSetsAndRestoresEndpoint();
    void exitsCleanlyOnSignal_data();
    void exitsCleanlyOnSignal();
    void listensOnLoopbackOnly();
    void portInUse();
    void controlChannel_data();
    void controlChannel();
    void garbageFromClientClosesOnlyThatConnection();
    void verboseLog();
    void helpAndVersion_data();
    void helpAndVersion();
    void clientThatNeverReadsStaysBounded();
    void connectionLimit_data();
    void connectionLimit();
};

void tst_EmulatorProcess::fixtureSetsAndRestoresEndpoint()
{
    qputenv("KVZ_SERVER_ENDPOINT", "127.0.0.1:1");
    {
        EmulatorProcess emu;
        QVERIFY2(emu.start(), qPrintable(emu.errorString()));
        QVERIFY(emu.port() != 0);
        QCOMPARE(qgetenv("KVZ_SERVER_ENDPOINT"), emu.endpoint().toUtf8());
        QCOMPARE(listCrates(), KVZ_OK);
        // Two emulators side by side, each on its own port.
        EmulatorProcess second;
        QVERIFY(second.start());
        QVERIFY(second.port() != emu.port());
    }
    QCOMPARE(qgetenv("KVZ_SERVER_ENDPOINT"), QByteArray("127.0.0.1:1"));
    qunsetenv("KVZ_SERVER_ENDPOINT");
}

void tst_EmulatorProcess::exitsCleanlyOnSignal_data()
{
    QTest::addColumn<int>("sig");
    QTest::addColumn<bool>("streaming");
    QTest::newRow("SIGTERM idle") << int(SIGTERM) << false;
    QTest::newRow("SIGINT idle") << int(SIGINT) << false;
    QTest::newRow("SIGTERM while a module streams") << int(SIGTERM) << true;
}

void tst_EmulatorProcess::exitsCleanlyOnSignal()
{
    QFETCH(int, sig);
    QFETCH(bool, streaming);
    QProcess p;
    p.start(EmulatorProcess::executablePath(), {"--port", "0"});
    QVERIFY(p.waitForStarted());
    QVERIFY(p.waitForReadyRead(5000));
    const QByteArray first = p.readLine().trimmed();
    QVERIFY2(first.startsWith("listening 127.0.0.1:"), first.constData());
    const QByteArray port = first.mid(first.lastIndexOf(':') + 1);
    QVERIFY(port.toInt() > 0);
    TKVZ7 h;
    KVZ7_Init(&h);
    if (streaming) {
        qputenv("KVZ_SERVER_ENDPOINT", "127.0.0.1:" + port);
        QCOMPARE(KVZ7_Open(&h, KVZ7_DEFAULT_SERVER_IP, 11111, "CR000117", 2), KVZ7_OK);
        QCOMPARE(KVZ7_LoadFPGA(&h, "", nullptr, nullptr), KVZ7_OK);
        std::memset(&h.Config, 0, sizeof h.Config);
        h.Config.Channels[0].Enabled = 1;
        h.Config.FrameSize = 1000;
        h.Config.SyncMode = KVZ7_SYNC_CONTINUOUS;
        QCOMPARE(KVZ7_SetADC(&h), KVZ7_OK);
        QCOMPARE(KVZ7_Start(&h), KVZ7_OK);
        std::vector<uint32_t> w(1000);
        QVERIFY(KVZ7_Recv(&h, w.data(), nullptr, 1000, 1000) > 0);
        qunsetenv("KVZ_SERVER_ENDPOINT");
    }
    ::kill(pid_t(p.processId()), sig);
    QVERIFY(p.waitForFinished(5000));
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), 0);
    if (streaming) {
        // The client learns of it: the words already there, then the lost connection.
        std::vector<uint32_t> w(4096);
        int32_t r = 0;
        QElapsedTimer t;
        t.start();
        while ((r = KVZ7_Recv(&h, w.data(), nullptr, 4096, 200)) >= 0 && t.elapsed() < 3000) {
        }
        QCOMPARE(r, KVZ7_ERR_CONNECTION_LOST);
        QCOMPARE(KVZ7_Close(&h), KVZ7_OK);
    }
}

void tst_EmulatorProcess::listensOnLoopbackOnly()
{
    EmulatorProcess emu;
    QVERIFY(emu.start());
    QHostAddress other;
    for (const QHostAddress &a : QNetworkInterface::allAddresses())
        if (a.protocol() == QAbstractSocket::IPv4Protocol && !a.isLoopback())
            other = a;
    QTcpSocket loop;
    loop.connectToHost(QHostAddress::LocalHost, emu.port());
    QVERIFY(loop.waitForConnected(2000));
    if (other.isNull())
        QSKIP("no non-loopback IPv4 address on this machine");
    QTcpSocket s;
    s.connectToHost(other, emu.port());
    QVERIFY(!s.waitForConnected(2000));
}

void tst_EmulatorProcess::portInUse()
{
    EmulatorProcess emu;
    QVERIFY(emu.start());
    QProcess p;
    p.start(EmulatorProcess::executablePath(), {"--port", QString::number(emu.port())});
    QVERIFY(p.waitForFinished(5000));
    QCOMPARE(p.exitCode(), 1);
    QVERIFY(p.readAllStandardError().contains("cannot listen"));
    QCOMPARE(listCrates(), KVZ_OK); // the first one still serves
}

void tst_EmulatorProcess::controlChannel_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("answer");
    QTest::newRow("ping") << "ping" << "ok pong";
    QTest::newRow("fault") << "fault CR000117 2 wrong_size 1" << "ok";
    QTest::newRow("clear") << "clear CR000117 3" << "ok";
    QTest::newRow("unknown command") << "reboot" << "error";
    QTest::newRow("unknown crate") << "fault XX 2 stall_status 1" << "error";
    QTest::newRow("not a KVZ7") << "fault CR000117 6 stall_status 1" << "error";
    QTest::newRow("unknown fault") << "fault CR000117 2 explode 1" << "error";
    QTest::newRow("bad value") << "fault CR000117 2 bad_status 9" << "error";
    QTest::newRow("missing value") << "fault CR000117 2 bad_status" << "error";
}

void tst_EmulatorProcess::controlChannel()
{
    QFETCH(QString, line);
    QFETCH(QString, answer);
    EmulatorProcess emu;
    QVERIFY(emu.start());
    QVERIFY2(emu.control(line).startsWith(answer), qPrintable(emu.control(line)));
    QVERIFY(emu.isRunning());
}

void tst_EmulatorProcess::garbageFromClientClosesOnlyThatConnection()
{
    EmulatorProcess emu;
    QVERIFY(emu.start());
    QTcpSocket bad;
    bad.connectToHost(QHostAddress::LocalHost, emu.port());
    QVERIFY(bad.waitForConnected(2000));
    // A header announcing a huge payload: refused from the header, the connection closed.
    bad.write(QByteArray("KVZP\xff\xff\xff\x7f\x01\x40\x00\x00\x00\x00\x00\x00", 16));
    QVERIFY(bad.waitForDisconnected(3000) || bad.state() == QAbstractSocket::UnconnectedState);
    QStringList crates;
    QCOMPARE(listCrates(&crates), KVZ_OK);
    QCOMPARE(crates, QStringList{EmulatorProcess::demoCrate()});
    QVERIFY(emu.isRunning());
}

void tst_EmulatorProcess::verboseLog()
{
    EmulatorProcess emu({"--verbose"});
    QVERIFY(emu.start());
    QCOMPARE(listCrates(), KVZ_OK);
    QVERIFY(QTest::qWaitFor([&] { return emu.standardError().contains("connection"); }, 3000));
}

void tst_EmulatorProcess::helpAndVersion_data()
{
    QTest::addColumn<QString>("option");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("--help") << "--help" << QByteArray("--max-connections");
    QTest::newRow("-h") << "-h" << QByteArray("--unthrottled");
    QTest::newRow("--version") << "--version" << QByteArray("kvz-crate-emulator 1.");
}

void tst_EmulatorProcess::helpAndVersion()
{
    QFETCH(QString, option);
    QFETCH(QByteArray, expected);
    QProcess p;
    p.start(EmulatorProcess::executablePath(), {option});
    QVERIFY(p.waitForFinished(5000));
    QCOMPARE(p.exitCode(), 0);
    const QByteArray out = p.readAllStandardOutput();
    QVERIFY2(out.contains(expected), out.constData());
    QVERIFY(!out.startsWith("listening")); // it did not serve
}

void tst_EmulatorProcess::clientThatNeverReadsStaysBounded()
{
    EmulatorProcess emu({"--verbose"});
    QVERIFY(emu.start());
    const qint64 before = residentKiB(emu.processId());
    QVERIFY(before > 0);
    QTcpSocket flood;
    flood.setReadBufferSize(4096); // this client never takes its replies
    flood.connectToHost(QHostAddress::LocalHost, emu.port());
    QVERIFY(flood.waitForConnected(2000));
    flood.write(message(kvzp::OpenServer, 1, true));
    // Crate listings as fast as the socket takes them, for three seconds: every request asks
    // for a reply many times its size.
    const QByteArray batch = [] {
        QByteArray b;
        for (uint32_t i = 0; i < 4096; ++i)
            b += message(kvzp::ListCrates, 2 + i, false);
        return b;
    }();
    QElapsedTimer t;
    t.start();
    qint64 sent = 0;
    while (t.elapsed() < 3000) {
        if (flood.bytesToWrite() < (1 << 20)) {
            flood.write(batch);
            sent += batch.size();
        }
        flood.waitForBytesWritten(20);
    }
    const qint64 after = residentKiB(emu.processId());
    // The emulator stopped taking requests once its replies piled up; the client's own bytes
    // wait in its socket and in the kernel.
    // Unbounded, the queue grew by well over 100 MB in these three seconds. Under AddressSanitizer
    // freed blocks stay resident in its quarantine (256 MB by default), so a bounded emulator
    // still shows a few tens of MB more there.
#if defined(__SANITIZE_ADDRESS__)
    constexpr qint64 growthLimitKiB = 96 * 1024;
#else
    constexpr qint64 growthLimitKiB = 32 * 1024;
#endif
    QVERIFY2(after - before < growthLimitKiB,
             qPrintable(QStringLiteral("RSS %1 -> %2 KiB after %3 bytes of requests").arg(before).arg(after).arg(sent)));
    QVERIFY(QTest::qWaitFor([&] { return emu.standardError().contains("requests paused"); }, 2000));
    // Other clients are served meanwhile.
    QCOMPARE(listCrates(), KVZ_OK);
    // The flooding client still gets its replies once it reads, in order.
    flood.setReadBufferSize(0);
    QVERIFY(flood.waitForReadyRead(2000));
    QVERIFY(QTest::qWaitFor([&] { return flood.bytesAvailable() >= 32; }, 2000));
    const QByteArray first = flood.read(32);
    kvzp::Header h;
    QCOMPARE(kvzp::decodeHeader(reinterpret_cast<const uint8_t *>(first.constData()), h), kvzp::kOk);
    QCOMPARE(h.type, uint16_t(kvzp::OpenServer | kvzp::ReplyBit));
    QCOMPARE(h.id, 1u);
    QVERIFY(emu.isRunning());
}

void tst_EmulatorProcess::connectionLimit_data()
{
    QTest::addColumn<int>("limit");
    QTest::newRow("--max-connections 8") << 8;
    QTest::newRow("default") << 0;
}

void tst_EmulatorProcess::connectionLimit()
{
    QFETCH(int, limit);
    const int served = limit > 0 ? limit : 320; // the documented default
    EmulatorProcess emu(limit > 0 ? QStringList{"--max-connections", QString::number(limit)} : QStringList{});
    QVERIFY(emu.start());
    // Clients that connect and say nothing, one short of the limit: a real client still works.
    std::vector<std::unique_ptr<QTcpSocket>> idle;
    for (int i = 0; i < served - 1; ++i) {
        idle.push_back(std::make_unique<QTcpSocket>());
        idle.back()->connectToHost(QHostAddress::LocalHost, emu.port());
        QVERIFY(idle.back()->waitForConnected(2000));
    }
    QCOMPARE(listCrates(), KVZ_OK);
    QTest::qWait(300); // the listing's finished connection is let go within 100 ms
    idle.push_back(std::make_unique<QTcpSocket>());
    idle.back()->connectToHost(QHostAddress::LocalHost, emu.port());
    QVERIFY(idle.back()->waitForConnected(2000));
    QVERIFY(!idle.back()->waitForDisconnected(200)); // the last place is taken, not refused
    // At the limit a further connection is closed at once, and the emulator says why.
    QTcpSocket extra;
    extra.connectToHost(QHostAddress::LocalHost, emu.port());
    QVERIFY(extra.waitForConnected(2000));
    QVERIFY(extra.state() == QAbstractSocket::UnconnectedState || extra.waitForDisconnected(3000));
    QVERIFY(QTest::qWaitFor([&] { return emu.standardError().contains("connection refused"); }, 2000));
    QVERIFY(listCrates() != KVZ_OK);
    // One idle client leaves: its place is free again.
    idle.front()->disconnectFromHost();
    idle.erase(idle.begin());
    QVERIFY(QTest::qWaitFor([] { return listCrates() == KVZ_OK; }, 3000));
    QVERIFY(emu.isRunning());
}

QTEST_GUILESS_MAIN(tst_EmulatorProcess)
#include "tst_EmulatorProcess.moc"
