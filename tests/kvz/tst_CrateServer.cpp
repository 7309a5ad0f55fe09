// Crate listing, module open/close, firmware loading and configuration against the emulator.
#include "EmulatorProcess.h"
#include "FirmwareImage.h"
#include "Kvz7TestModule.h"
#include "kvz7api.h"
#include "kvzapi.h"

#include <QtTest>

#include <atomic>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

// Used by configuredCrates alone. Slots count from 1 here, while the module list of a crate is an
// array from 0, so slot 16 is found at index 15. Slot 8 holds a module of another type.
const char *kTwoCrates = R"({
  "crates": [
    {"serial": "CA-0001", "type": 10, "modules": [
      {"slot": 1, "serial": "K7-A1"},
      {"slot": 16, "serial": "K7-A16", "fpga_loaded": true, "fpga_version": 515, "pld_version": 9},
      {"slot": 8, "type": "0x1234", "serial": "OTHER"}
    ]},
    {"serial": "CD-0002", "type": 31, "modules": [
      {"slot": 5, "serial": "K7-B5"}
    ]}
  ]
})";

// rc is the code of the open when that failed, otherwise the code of the listing. After a failed
// open crates stays empty.
struct Listing
{
    int32_t rc = 0;
    QStringList crates;
};

Listing listCrates()
{
    Listing l;
    TKVZ s;
    KVZ_Init(&s);
    // This serial opens a connection to the server itself instead of a crate, and KVZ_GetCrates
    // works on such a connection.
    std::strcpy(s.CrateSerial, KVZ_SERVER_CONTROL_SERIAL);
    s.Channel = 0;
    l.rc = KVZ_Open(&s);
    if (l.rc != KVZ_OK)
        return l;
    char crates[KVZ_MAX_CRATES][KVZ_SERIAL_LEN];
    // An entry that the library leaves untouched would show up as a serial made of 'x' and not
    // pass for an empty one.
    std::memset(crates, 'x', sizeof crates);
    l.rc = KVZ_GetCrates(&s, crates);
    // An empty string marks an unused entry. strnlen stays within the field even when an entry has
    // no terminator.
    for (auto &c : crates)
        if (c[0] != '\0')
            l.crates << QString::fromUtf8(c, int(strnlen(c, KVZ_SERIAL_LEN)));
    KVZ_Close(&s);
    return l;
}

// The module calls that need an open handle, each with arguments that are valid otherwise.
using ModuleCall = int32_t (*)(TKVZ7 *);
// Gives the library calls one common signature, so that a single test can put them all through the
// same bad handles. The name becomes the name of the data row.
struct NamedModuleCall
{
    const char *name;
    ModuleCall call;
};
// A lambda without captures converts to the plain function pointer that ModuleCall asks for.
// Adding an entry is enough to have a further call tested, because the data function makes one row
// per entry.
const NamedModuleCall kModuleCalls[] = {
    {"Close", [](TKVZ7 *d) { return KVZ7_Close(d); }},
    {"FPGAIsLoaded", [](TKVZ7 *d) { return KVZ7_FPGAIsLoaded(d); }},
    {"LoadFPGA", [](TKVZ7 *d) { return KVZ7_LoadFPGA(d, nullptr, nullptr, nullptr); }},
    {"SetADC", [](TKVZ7 *d) { return KVZ7_SetADC(d); }},
    {"Start", [](TKVZ7 *d) { return KVZ7_Start(d); }},
    {"Stop", [](TKVZ7 *d) { return KVZ7_Stop(d); }},
    {"FrameStart", [](TKVZ7 *d) { return KVZ7_FrameStart(d); }},
    {"MeasAdcZeroOffset", [](TKVZ7 *d) { return KVZ7_MeasAdcZeroOffset(d, 0); }},
    {"WaitEvent", [](TKVZ7 *d) {
         uint32_t event = 0, data = 0;
         // The timeout of 0 keeps the call from waiting when the test reaches it with an open
         // handle.
         return KVZ7_WaitEvent(d, &event, &data, 0);
     }},
    {"Recv", [](TKVZ7 *d) {
         uint32_t words[4];
         return KVZ7_Recv(d, words, nullptr, 4, 0);
     }},
    {"GetLastWordInterval", [](TKVZ7 *d) {
         uint32_t ms = 0;
         return KVZ7_GetLastWordInterval(d, &ms);
     }},
};

// The three calls keep separate codes. After a failed open infoRc and modulesRc are still 0 and
// the data is zero, so openRc tells whether the rest means anything.
struct CrateReply
{
    int32_t openRc = 0, infoRc = 0, modulesRc = 0;
    TKVZ_CRATE_INFO info{};
    uint16_t modules[KVZ_SLOTS] = {};
};

CrateReply queryCrate(const char *serial)
{
    CrateReply r;
    TKVZ c;
    KVZ_Init(&c);
    std::strncpy(c.CrateSerial, serial, sizeof c.CrateSerial - 1);
    c.Channel = 0;
    r.openRc = KVZ_Open(&c);
    if (r.openRc != KVZ_OK)
        return r;
    r.infoRc = KVZ_GetCrateInfo(&c, &r.info);
    r.modulesRc = KVZ_GetCrateModules(&c, r.modules);
    KVZ_Close(&c);
    return r;
}

// Collects the progress reports of one firmware load. The callback is static because the library
// takes a plain function pointer, and the object itself travels as the context pointer.
struct Progress
{
    std::vector<std::pair<uint32_t, uint32_t>> reports;
    static void callback(void *ctx, uint32_t, uint32_t done, uint32_t total)
    {
        // ctx is the address given to KVZ7_LoadFPGA, so the Progress object has to live until that
        // call returns.
        static_cast<Progress *>(ctx)->reports.emplace_back(done, total);
    }
};

} // namespace

// Unlike a suite that shares one emulator, each test and data row gets a new one here, so loaded
// firmware, faults and open modules do not carry over. The temporary directory is shared by all of
// them.
class tst_CrateServer : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void demoCrateListing();
    void configuredCrates();
    void unknownCrateAndServerHandle();
    void serverUnreachable();
    void openCloseReopen();
    void openFailures_data();
    void openFailures();
    void everyCallChecksItsHandle_data();
    void everyCallChecksItsHandle();
    void refusedOpen();
    void firmwareLoad_data();
    void firmwareLoad();
    void firmwareFailures_data();
    void firmwareFailures();
    void firmwareRefusedByModule();
    void configurationChecks_data();
    void configurationChecks();
    void frameGeometry_data();
    void frameGeometry();
    void refusedConfiguration();
    void emulatorOptions_data();
    void emulatorOptions();
    void endpointOverride_data();
    void endpointOverride();

private:
    std::unique_ptr<EmulatorProcess> emu;
    QTemporaryDir dir;
};

void tst_CrateServer::init()
{
    // Picks the setup by the name of the test function, so renaming configuredCrates means
    // changing this string as well. The other tests work with the demo crate.
    const bool configured = QByteArray(QTest::currentTestFunction()) == "configuredCrates";
    emu = std::make_unique<EmulatorProcess>(QStringList{}, configured ? QString::fromUtf8(kTwoCrates) : QString());
    QVERIFY2(emu->start(), qPrintable(emu->errorString()));
}

void tst_CrateServer::cleanup()
{
    // Some tests stop or drop the emulator themselves, and then there is no exit left to check.
    if (emu && emu->isRunning()) {
        emu->stop();
        QVERIFY2(emu->exitedCleanly(), emu->standardError().constData());
    }
    emu.reset();
}

void tst_CrateServer::demoCrateListing()
{
    const Listing l = listCrates();
    QCOMPARE(l.rc, KVZ_OK);
    QCOMPARE(l.crates, QStringList{EmulatorProcess::demoCrate()});
    const CrateReply r = queryCrate("CR000117");
    QCOMPARE(r.openRc, KVZ_OK);
    QCOMPARE(r.infoRc, KVZ_OK);
    QCOMPARE(r.modulesRc, KVZ_OK);
    QCOMPARE(int(r.info.CrateType), 21);
    for (int i = 0; i < KVZ_SLOTS; ++i) {
        // i is the slot number less one: slots 2 and 3 hold the modules that the other tests open,
        // slot 6 one of another type, and 0 stands for an empty slot.
        const uint16_t expected = (i == 1 || i == 2) ? 0xD2D2 : i == 5 ? 0xA1A1 : 0;
        QCOMPARE(r.modules[i], expected);
    }
}

void tst_CrateServer::configuredCrates()
{
    const Listing l = listCrates();
    QCOMPARE(l.rc, KVZ_OK);
    QCOMPARE(l.crates, (QStringList{"CA-0001", "CD-0002"}));
    const CrateReply a = queryCrate("CA-0001");
    QCOMPARE(a.infoRc, KVZ_OK);
    QCOMPARE(int(a.info.CrateType), 10);
    // Index 0 is slot 1, index 15 is slot 16 and index 7 is slot 8, whose type comes from the
    // hexadecimal string in the configuration. Index 1 is a slot the configuration does not name.
    QCOMPARE(a.modules[0], uint16_t(0xD2D2));
    QCOMPARE(a.modules[15], uint16_t(0xD2D2));
    QCOMPARE(a.modules[7], uint16_t(0x1234));
    QCOMPARE(a.modules[1], uint16_t(0));
    const CrateReply b = queryCrate("CD-0002");
    QCOMPARE(int(b.info.CrateType), 31);
    QCOMPARE(b.modules[4], uint16_t(0xD2D2));
    // Identity of a module with firmware from the start.
    Kvz7TestModule m;
    QCOMPARE(m.open("CA-0001", 16), KVZ7_OK);
    QCOMPARE(QByteArray(m.h.Serial), QByteArray("K7-A16"));
    // The handle has the versions right after the open, with no firmware load by this test.
    QCOMPARE(int(m.h.FpgaVersion), 515);
    QCOMPARE(int(m.h.PldVersion), 9);
    QCOMPARE(KVZ7_FPGAIsLoaded(&m.h), KVZ7_OK);
}

void tst_CrateServer::unknownCrateAndServerHandle()
{
    QCOMPARE(queryCrate("NO-SUCH").openRc, KVZ_ERR_NO_CRATE);
    // Crate queries on the server connection and the crate list on a crate connection are refused.
    TKVZ s;
    KVZ_Init(&s);
    std::strcpy(s.CrateSerial, KVZ_SERVER_CONTROL_SERIAL);
    QCOMPARE(KVZ_Open(&s), KVZ_OK);
    // The refusal leaves the first connection as it was: the next call is refused for its kind of
    // connection, not for being closed.
    QCOMPARE(KVZ_Open(&s), KVZ_ERR_ALREADY_OPEN);
    TKVZ_CRATE_INFO info;
    QCOMPARE(KVZ_GetCrateInfo(&s, &info), KVZ_ERR_BAD_ARGUMENT);
    QCOMPARE(KVZ_Close(&s), KVZ_OK);
    QCOMPARE(KVZ_Close(&s), KVZ_ERR_NOT_OPEN);
    char crates[16][16];
    // s was a server connection, so the only thing wrong now is that it is closed.
    QCOMPARE(KVZ_GetCrates(&s, crates), KVZ_ERR_NOT_OPEN);
    TKVZ c;
    KVZ_Init(&c);
    std::strcpy(c.CrateSerial, "CR000117");
    QCOMPARE(KVZ_Open(&c), KVZ_OK);
    QCOMPARE(KVZ_GetCrates(&c, crates), KVZ_ERR_BAD_ARGUMENT);
    KVZ_Close(&c);
    // A serial that is not terminated within its field.
    TKVZ bad;
    KVZ_Init(&bad);
    // All bytes of the field are filled, so there is no room for a terminating zero.
    std::memset(bad.CrateSerial, 'A', sizeof bad.CrateSerial);
    QCOMPARE(KVZ_Open(&bad), KVZ_ERR_BAD_ARGUMENT);
    // A handle of zeros does not count as initialised, so KVZ_Init cannot be replaced by clearing
    // the memory.
    TKVZ raw{};
    QCOMPARE(KVZ_Open(&raw), KVZ_ERR_NOT_INITIALISED);
}

void tst_CrateServer::serverUnreachable()
{
    // The port of a server that has gone.
    const QByteArray endpoint = emu->endpoint().toUtf8();
    emu->stop();
    // Names the port that nobody serves any more, so that the calls below do not reach some other
    // server on the default port.
    qputenv("KVZ_SERVER_ENDPOINT", endpoint);
    QCOMPARE(listCrates().rc, KVZ_ERR_SERVER_UNREACHABLE);
    Kvz7TestModule m;
    QCOMPARE(m.open(EmulatorProcess::demoCrate(), 2), KVZ7_ERR_SERVER_UNREACHABLE);
    // The environment belongs to the whole process, so a value left here would also be seen by
    // later tests.
    qunsetenv("KVZ_SERVER_ENDPOINT");
}

void tst_CrateServer::openCloseReopen()
{
    Kvz7TestModule a;
    // The constructor has run KVZ7_Init, so the library reports a closed handle and not an
    // uninitialised one.
    QCOMPARE(KVZ7_FPGAIsLoaded(&a.h), KVZ7_ERR_NOT_OPEN);
    QCOMPARE(a.open(EmulatorProcess::demoCrate(), 2), KVZ7_OK);
    QCOMPARE(QByteArray(a.h.Serial), QByteArray("KVZ7-0201"));
    QCOMPARE(int(a.h.PldVersion), 3);
    // The firmware version stays 0 until firmware is loaded, while the PLD version is known at
    // once.
    QCOMPARE(int(a.h.FpgaVersion), 0);
    QCOMPARE(KVZ7_FPGAIsLoaded(&a.h), KVZ7_ERR_FPGA_NOT_LOADED);
    // The refused second open does not end the first session: the module is still busy for b, and
    // the close below succeeds.
    QCOMPARE(a.open(EmulatorProcess::demoCrate(), 2), KVZ7_ERR_ALREADY_OPEN);
    // Another client finds the module busy until the first closes it.
    Kvz7TestModule b;
    QCOMPARE(b.open(EmulatorProcess::demoCrate(), 2), KVZ7_ERR_MODULE_BUSY);
    QCOMPARE(KVZ7_Close(&a.h), KVZ7_OK);
    QCOMPARE(QByteArray(a.h.Serial), QByteArray("KVZ7-0201")); // kept after close
    QCOMPARE(KVZ7_Close(&a.h), KVZ7_ERR_NOT_OPEN);
    QCOMPARE(KVZ7_SetADC(&a.h), KVZ7_ERR_NOT_OPEN);
    // The same handle that was refused as busy succeeds once the module is free, with no new
    // KVZ7_Init.
    QCOMPARE(b.open(EmulatorProcess::demoCrate(), 2), KVZ7_OK);
    QCOMPARE(KVZ7_Close(&b.h), KVZ7_OK);
    QCOMPARE(a.open(EmulatorProcess::demoCrate(), 2), KVZ7_OK);
    QCOMPARE(QByteArray(a.h.Serial), QByteArray("KVZ7-0201"));
}

void tst_CrateServer::openFailures_data()
{
    QTest::addColumn<QString>("crate");
    QTest::addColumn<int>("slot");
    QTest::addColumn<int>("rc");
    QTest::newRow("unknown crate") << "NOPE" << 2 << int(KVZ7_ERR_NO_CRATE);
    // An empty slot and a slot with another type of module give the same code.
    QTest::newRow("empty slot") << EmulatorProcess::demoCrate() << 1 << int(KVZ7_ERR_NO_MODULE);
    QTest::newRow("other module type") << EmulatorProcess::demoCrate() << 6 << int(KVZ7_ERR_NO_MODULE);
    QTest::newRow("slot 0") << EmulatorProcess::demoCrate() << 0 << int(KVZ7_ERR_BAD_ARGUMENT);
    // Valid slots are 1 to 16, and this row and the one above lie just outside.
    QTest::newRow("slot 17") << EmulatorProcess::demoCrate() << 17 << int(KVZ7_ERR_BAD_ARGUMENT);
    QTest::newRow("empty serial") << QString() << 2 << int(KVZ7_ERR_BAD_ARGUMENT);
    // Sixteen characters leave no room for the terminating zero in a 16-byte serial field.
    QTest::newRow("serial too long") << QString(16, 'Z') << 2 << int(KVZ7_ERR_BAD_ARGUMENT);
}

void tst_CrateServer::openFailures()
{
    QFETCH(QString, crate);
    QFETCH(int, slot);
    QFETCH(int, rc);
    Kvz7TestModule m;
    QCOMPARE(m.open(crate, slot), rc);
    // A failed open leaves the handle closed but initialised, so the open below is judged by its
    // address and not refused as already open.
    QCOMPARE(KVZ7_Close(&m.h), KVZ7_ERR_NOT_OPEN);
    // Only the loopback address is used.
    QCOMPARE(KVZ7_Open(&m.h, 0x0A000001, 11111, "CR000117", 2), KVZ7_ERR_BAD_ARGUMENT);
}

void tst_CrateServer::everyCallChecksItsHandle_data()
{
    QTest::addColumn<int>("call");
    // The row carries the index into kModuleCalls, an int that a test column takes as it stands.
    for (int i = 0; i < int(std::size(kModuleCalls)); ++i)
        QTest::newRow(kModuleCalls[i].name) << i;
}

void tst_CrateServer::everyCallChecksItsHandle()
{
    QFETCH(int, call);
    const ModuleCall f = kModuleCalls[call].call;
    // The handle is checked in steps: null, not initialised, not open. The other arguments of each
    // call are valid, so the handle is the only thing to complain about.
    QCOMPARE(f(nullptr), KVZ7_ERR_BAD_ARGUMENT);
    TKVZ7 raw;
    // A fixed pattern stands for memory that KVZ7_Init has not touched.
    std::memset(&raw, 0xA5, sizeof raw);
    QCOMPARE(f(&raw), KVZ7_ERR_NOT_INITIALISED);
    TKVZ7 never;
    QCOMPARE(KVZ7_Init(&never), KVZ7_OK);
    QCOMPARE(f(&never), KVZ7_ERR_NOT_OPEN);
    TKVZ7 garbage = never;
    // A number that belongs to no session must not pass just because it is not zero.
    garbage.Session = 0xDEADBEEFu;
    QCOMPARE(f(&garbage), KVZ7_ERR_NOT_OPEN);
    // A copy of a handle that has been closed since names a session that is gone.
    Kvz7TestModule m;
    QCOMPARE(m.open(EmulatorProcess::demoCrate(), 2), KVZ7_OK);
    // The copy keeps the session number that m gives up in the next step, so closing one handle
    // has to invalidate its copies too.
    TKVZ7 stale = m.h;
    QCOMPARE(KVZ7_Close(&m.h), KVZ7_OK);
    QCOMPARE(f(&stale), KVZ7_ERR_NOT_OPEN);
    // The closed handle itself opens again and the call reaches its session.
    QCOMPARE(m.open(EmulatorProcess::demoCrate(), 2), KVZ7_OK);
    // The calls end differently on a module without firmware, for example KVZ7_FPGAIsLoaded with
    // KVZ7_ERR_FPGA_NOT_LOADED, so the check asks only that the session was found.
    QVERIFY(f(&m.h) != KVZ7_ERR_NOT_OPEN);
}

void tst_CrateServer::refusedOpen()
{
    QVERIFY2(emu->setFault(EmulatorProcess::demoCrate(), 3, "refuse_open", "1"), qPrintable(emu->errorString()));
    Kvz7TestModule m;
    QCOMPARE(m.open(EmulatorProcess::demoCrate(), 3), KVZ7_ERR_OPEN_REFUSED);
    Kvz7TestModule other;
    // The fault belongs to slot 3, so slot 2 of the same crate still opens.
    QCOMPARE(other.open(EmulatorProcess::demoCrate(), 2), KVZ7_OK);
    QVERIFY(emu->clearFaults(EmulatorProcess::demoCrate(), 3));
    QCOMPARE(m.open(EmulatorProcess::demoCrate(), 3), KVZ7_OK);
    // Unknown faults and modules are refused by the control channel.
    QVERIFY(!emu->setFault(EmulatorProcess::demoCrate(), 3, "no_such_fault", "1"));
    // Slot 6 holds another type of module, for which the emulator takes no faults.
    QVERIFY(!emu->setFault(EmulatorProcess::demoCrate(), 6, "refuse_open", "1"));
}

void tst_CrateServer::firmwareLoad_data()
{
    QTest::addColumn<bool>("defaultImage");
    QTest::addColumn<int>("version");
    QTest::addColumn<int>("body");
    // The body size is not used in this row, because no file is written. The version is the one
    // the default image reports.
    QTest::newRow("default image") << true << 0x0107 << 0;
    QTest::newRow("small file") << false << 0x0301 << 100;
    QTest::newRow("file of several blocks") << false << 0x0302 << 300000;
}

void tst_CrateServer::firmwareLoad()
{
    QFETCH(bool, defaultImage);
    QFETCH(int, version);
    QFETCH(int, body);
    QString path;
    if (!defaultImage) {
        path = dir.filePath(QStringLiteral("fw.rbf"));
        const auto img = kvzp::makeFirmwareImage(uint16_t(version), uint32_t(body));
        // f goes out of scope at the end of this block, which closes the file, so the whole image
        // is written before the library reads it.
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(reinterpret_cast<const char *>(img.data()), qint64(img.size()));
    }
    Kvz7TestModule m;
    QCOMPARE(m.open(EmulatorProcess::demoCrate(), 2), KVZ7_OK);
    // The same configuration is accepted further down, so the missing firmware is the only reason
    // for this refusal.
    QCOMPARE(m.configure(Kvz7TestModule::config(100)), KVZ7_ERR_FPGA_NOT_LOADED);
    Progress p;
    // An empty path selects the default image. The temporary behind constData() lives until the
    // end of the full expression, which covers the call.
    QCOMPARE(KVZ7_LoadFPGA(&m.h, defaultImage ? "" : path.toUtf8().constData(), &Progress::callback, &p), KVZ7_OK);
    QCOMPARE(int(m.h.FpgaVersion), version);
    QCOMPARE(KVZ7_FPGAIsLoaded(&m.h), KVZ7_OK);
    // Reports start at 0, rise strictly and end at the total, so there are at least two of them.
    // The total must not change on the way.
    QVERIFY(p.reports.size() >= 2);
    QCOMPARE(p.reports.front().first, 0u);
    const uint32_t total = p.reports.front().second;
    QVERIFY(total > 16);
    for (size_t i = 0; i < p.reports.size(); ++i) {
        QCOMPARE(p.reports[i].second, total);
        if (i > 0)
            QVERIFY(p.reports[i].first > p.reports[i - 1].first);
    }
    QCOMPARE(p.reports.back().first, total);
    QCOMPARE(m.configure(Kvz7TestModule::config(100)), KVZ7_OK);
    // The firmware stays with the module across a reopen.
    QCOMPARE(KVZ7_Close(&m.h), KVZ7_OK);
    Kvz7TestModule again;
    QCOMPARE(again.open(EmulatorProcess::demoCrate(), 2), KVZ7_OK);
    // This handle has loaded nothing, so it got the version from the module when it opened.
    QCOMPARE(int(again.h.FpgaVersion), version);
}

void tst_CrateServer::firmwareFailures_data()
{
    // kind decides what is put at the path, and content is written for the "file" rows alone.
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("rc");
    QTest::newRow("missing file") << QByteArray() << "missing" << int(KVZ7_ERR_FPGA_FILE_MISSING);
    QTest::newRow("missing directory") << QByteArray() << "nodir" << int(KVZ7_ERR_FPGA_FILE_MISSING);
    QTest::newRow("a directory") << QByteArray() << "dir" << int(KVZ7_ERR_FPGA_FILE_UNREADABLE);
    QTest::newRow("named pipe") << QByteArray() << "fifo" << int(KVZ7_ERR_FPGA_FILE_UNREADABLE);
    QTest::newRow("character device") << QByteArray() << "device" << int(KVZ7_ERR_FPGA_FILE_UNREADABLE);
    // The file exists but has no bytes, so the code is that of an invalid file and not of a
    // missing one.
    QTest::newRow("empty file") << QByteArray() << "file" << int(KVZ7_ERR_FPGA_FILE_INVALID);
    QTest::newRow("text file") << QByteArray("not a firmware image at all\n") << "file" << int(KVZ7_ERR_FPGA_FILE_INVALID);
    const auto img = kvzp::makeFirmwareImage(0x0101, 5000);
    QByteArray good(reinterpret_cast<const char *>(img.data()), int(img.size()));
    QByteArray corrupt = good;
    // Flips one bit and keeps the length, so a look at the size alone would not find it.
    corrupt[100] = char(corrupt[100] ^ 0x40);
    QTest::newRow("corrupt image") << corrupt << "file" << int(KVZ7_ERR_FPGA_FILE_INVALID);
    // Here the bytes that are left are right, but the last ten are gone.
    QTest::newRow("truncated image") << good.left(good.size() - 10) << "file" << int(KVZ7_ERR_FPGA_FILE_INVALID);
}

void tst_CrateServer::firmwareFailures()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, kind);
    QFETCH(int, rc);
    QString path = dir.filePath(QStringLiteral("case.rbf"));
    // The directory is shared between rows, and the file of an earlier row would spoil the
    // "missing" case.
    QFile::remove(path);
    if (kind == QLatin1String("file")) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content);
    } else if (kind == QLatin1String("dir")) {
        path = dir.filePath(QStringLiteral("adir"));
        QVERIFY(QDir().mkpath(path));
    } else if (kind == QLatin1String("nodir")) {
        path = dir.filePath(QStringLiteral("no/such/dir/fw.rbf"));
    } else if (kind == QLatin1String("fifo")) {
        path = dir.filePath(QStringLiteral("pipe.rbf"));
        // mkfifo fails when the name already exists.
        QFile::remove(path);
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    } else if (kind == QLatin1String("device")) {
        // Reading this device never comes to an end, so the library has to refuse it for what it
        // is before reading the content.
        path = QStringLiteral("/dev/zero");
    }
    Kvz7TestModule m;
    QCOMPARE(m.open(EmulatorProcess::demoCrate(), 3), KVZ7_OK);
    // A library that opens the pipe waits for a writer: one comes after 5 s, so that such a
    // library fails the time check below instead of hanging the test.
    std::atomic<bool> called{false};
    // The thread takes its variables by reference, so it has to be joined before they go. In rows
    // without a pipe its loop ends at once.
    std::thread writer([&] {
        QElapsedTimer since;
        since.start();
        while (!called && kind == QLatin1String("fifo")) {
            if (since.elapsed() >= 5000) {
                // With O_NONBLOCK the open fails at once while nobody has the pipe open for
                // reading, so the writer cannot get stuck itself and tries again after 20 ms.
                const int w = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_NONBLOCK);
                if (w >= 0) {
                    ::close(w);
                    return;
                }
            }
            QThread::msleep(20);
        }
    });
    Progress p;
    QElapsedTimer t;
    t.start();
    const int32_t got = KVZ7_LoadFPGA(&m.h, path.toUtf8().constData(), &Progress::callback, &p);
    const qint64 took = t.elapsed();
    // The flag ends the writer's loop. The join comes before the checks because a failing QCOMPARE
    // returns from the function, and destroying a thread that is still joinable ends the whole
    // process.
    called = true;
    writer.join();
    QCOMPARE(got, rc);
    QVERIFY2(took < 2000, qPrintable(QString::number(took)));
    QVERIFY(p.reports.empty()); // checked before anything was sent
    // The module had no firmware before, and a refused file must not make it look loaded.
    QCOMPARE(KVZ7_FPGAIsLoaded(&m.h), KVZ7_ERR_FPGA_NOT_LOADED);
}

void tst_CrateServer::firmwareRefusedByModule()
{
    Kvz7TestModule m;
    QCOMPARE(m.open(EmulatorProcess::demoCrate(), 2), KVZ7_OK);
    // Loads good firmware first, so that the checks below show a failed load takes the working
    // firmware away and does not fall back to it.
    QCOMPARE(m.ensureFirmware(), KVZ7_OK);
    QVERIFY(emu->setFault(EmulatorProcess::demoCrate(), 2, "fail_fpga", "1"));
    Progress p;
    // Unlike a bad file, this failure comes from the module, so some progress has already been
    // reported.
    QCOMPARE(KVZ7_LoadFPGA(&m.h, "", &Progress::callback, &p), KVZ7_ERR_FPGA_LOAD_FAILED);
    QVERIFY(!p.reports.empty());
    QVERIFY(p.reports.back().first < p.reports.back().second); // never reported complete
    QCOMPARE(KVZ7_FPGAIsLoaded(&m.h), KVZ7_ERR_FPGA_NOT_LOADED);
    QCOMPARE(m.configure(Kvz7TestModule::config(100)), KVZ7_ERR_FPGA_NOT_LOADED);
    QCOMPARE(KVZ7_Start(&m.h), KVZ7_ERR_FPGA_NOT_LOADED);
    QVERIFY(emu->clearFaults(EmulatorProcess::demoCrate(), 2));
    // With the fault cleared, a new load on the same open handle is enough to recover.
    QCOMPARE(KVZ7_LoadFPGA(&m.h, "", nullptr, nullptr), KVZ7_OK);
}

void tst_CrateServer::configurationChecks_data()
{
    QTest::addColumn<QString>("field");
    // One double column serves all fields: it holds the integers exactly and can also carry 10.5
    // and NaN.
    QTest::addColumn<double>("value");
    QTest::addColumn<int>("rc");
    QTest::newRow("FrameSize 0") << "FrameSize" << 0.0 << int(KVZ7_ERR_BAD_FRAME_SIZE);
    // The last row shows that 16776704, one less, is still accepted.
    QTest::newRow("FrameSize max + 1") << "FrameSize" << 16776705.0 << int(KVZ7_ERR_BAD_FRAME_SIZE);
    // The pre-history has to be shorter than the frame: 100 of 100 samples is refused, while
    // 16776703 of 16776704 passes in the last row.
    QTest::newRow("HistSize = FrameSize") << "HistSize" << 100.0 << int(KVZ7_ERR_BAD_HIST_SIZE);
    QTest::newRow("SyncMode 9") << "SyncMode" << 9.0 << int(KVZ7_ERR_BAD_SYNC_MODE);
    QTest::newRow("GroupMode 3") << "GroupMode" << 3.0 << int(KVZ7_ERR_BAD_GROUP_MODE);
    QTest::newRow("AdcFreqDiv 10") << "AdcFreqDiv" << 10.0 << int(KVZ7_ERR_BAD_ADC_FREQ_DIV);
    QTest::newRow("AdcDcmCnt 256") << "AdcDcmCnt" << 256.0 << int(KVZ7_ERR_BAD_ADC_DCM_CNT);
    QTest::newRow("FrameFreqDiv 2e9") << "FrameFreqDiv" << 2e9 << int(KVZ7_ERR_BAD_FRAME_FREQ_DIV);
    QTest::newRow("Flags 0x4") << "Flags" << 4.0 << int(KVZ7_ERR_BAD_FLAGS);
    QTest::newRow("IntfTransfRate 6") << "IntfTransfRate" << 6.0 << int(KVZ7_ERR_BAD_TRANSF_RATE);
    QTest::newRow("Range 5") << "Range" << 5.0 << int(KVZ7_ERR_BAD_RANGE);
    QTest::newRow("Mode 3") << "Mode" << 3.0 << int(KVZ7_ERR_BAD_MODE);
    QTest::newRow("DataBitMode 5") << "DataBitMode" << 5.0 << int(KVZ7_ERR_BAD_DATA_BIT_MODE);
    QTest::newRow("SyncLevelH 10.5 V") << "SyncLevelH" << 10.5 << int(KVZ7_ERR_BAD_SYNC_LEVEL);
    // NaN compares false with everything, so a check that only asks for values below -10 or above
    // 10 would let it through.
    QTest::newRow("SyncLevelL NaN") << "SyncLevelL" << double(NAN) << int(KVZ7_ERR_BAD_SYNC_LEVEL);
    QTest::newRow("no channel") << "Enabled" << 0.0 << int(KVZ7_ERR_NO_CHANNEL);
    QTest::newRow("test mode with a divider") << "TestDiv" << 1.0 << int(KVZ7_ERR_TEST_MODE_CONFIG);
    QTest::newRow("valid: largest values") << "Largest" << 0.0 << int(KVZ7_OK);
}

void tst_CrateServer::configurationChecks()
{
    QFETCH(QString, field);
    QFETCH(double, value);
    QFETCH(int, rc);
    Kvz7TestModule m;
    QCOMPARE(m.open(EmulatorProcess::demoCrate(), 2), KVZ7_OK);
    QCOMPARE(m.ensureFirmware(), KVZ7_OK);
    // A valid configuration first gives FrameWordCount a known value, 2 * 100 + 1 = 201, which a
    // refused one must leave alone.
    QCOMPARE(m.configure(Kvz7TestModule::config(100)), KVZ7_OK);
    const uint32_t wordsBefore = m.h.FrameWordCount;
    // Starts again from the valid configuration and changes what the row names, so the expected
    // code can come from that change alone.
    TKVZ7_CONFIG c = Kvz7TestModule::config(100);
    const auto u = uint32_t(value);
    if (field == "FrameSize") c.FrameSize = u;
    else if (field == "HistSize") c.HistSize = u;
    else if (field == "SyncMode") c.SyncMode = uint8_t(u);
    else if (field == "GroupMode") c.GroupMode = uint8_t(u);
    else if (field == "AdcFreqDiv") c.AdcFreqDiv = uint16_t(u);
    else if (field == "AdcDcmCnt") c.AdcDcmCnt = u;
    else if (field == "FrameFreqDiv") c.FrameFreqDiv = u;
    else if (field == "Flags") c.Flags = u;
    else if (field == "IntfTransfRate") c.IntfTransfRate = uint8_t(u);
    else if (field == "Range") c.Channels[1].Range = uint8_t(u);
    else if (field == "Mode") c.Channels[0].Mode = uint8_t(u);
    else if (field == "DataBitMode") c.Channels[1].DataBitMode = uint8_t(u);
    else if (field == "SyncLevelH") c.Channels[0].SyncLevelH = value;
    else if (field == "SyncLevelL") c.Channels[1].SyncLevelL = value;
    else if (field == "Enabled") c.Channels[0].Enabled = c.Channels[1].Enabled = 0;
    else if (field == "TestDiv") { c.Flags = KVZ7_FLAG_TEST_MODE; c.Channels[1].Enabled = 0; c.AdcDcmCnt = 1; }
    else if (field == "Largest") {
        // Puts these fields at the top of their ranges together, for example FrameFreqDiv one
        // below the refused 2e9, to show that the limits themselves are allowed.
        c.FrameSize = 16776704; c.HistSize = 16776703; c.SyncMode = 8; c.GroupMode = 0; c.AdcFreqDiv = 9;
        c.AdcDcmCnt = 255; c.FrameFreqDiv = 1999999999; c.Flags = 0x3; c.IntfTransfRate = 5;
        c.Channels[0].Range = 4; c.Channels[0].Mode = 2; c.Channels[0].DataBitMode = 4;
        c.Channels[0].SyncLevelL = -10.0; c.Channels[0].SyncLevelH = 10.0;
    }
    QCOMPARE(m.configure(c), rc);
    // The text is asked for KVZ7_OK as well.
    QVERIFY(QByteArray(KVZ7_GetErrorString(rc)).size() > 0);
    if (rc != KVZ7_OK)
        QCOMPARE(m.h.FrameWordCount, wordsBefore); // a refused configuration changes nothing
}

void tst_CrateServer::frameGeometry_data()
{
    QTest::addColumn<int>("frameSize");
    QTest::addColumn<bool>("both");
    QTest::addColumn<int>("syncMode");
    QTest::addColumn<int>("groupMode");
    QTest::addColumn<uint32_t>("flags");
    QTest::addColumn<int>("div");
    QTest::addColumn<int>("dcm");
    QTest::addColumn<uint32_t>("words");
    QTest::addColumn<double>("adcFreq");
    // Words are the frame size times the channels, plus one for the status word: 2 * 1000 + 1 =
    // 2001.
    QTest::newRow("two channels") << 1000 << true << 0 << 0 << 0u << 0 << 0 << 2001u << 10e6;
    // The dividers hold one less than their factor, so 4 and 3 give 10 MHz / (5 * 4) = 500 kHz.
    QTest::newRow("one channel, 5 x 4") << 1000 << false << 7 << 0 << 0u << 4 << 3 << 1001u << 500e3;
    QTest::newRow("continuous: no status word") << 500 << true << 8 << 0 << 0u << 1 << 0 << 1000u << 5e6;
    // The same sync mode as the row above, but the group mode brings the status word back: 2 * 500
    // + 1 = 1001.
    QTest::newRow("continuous slave: status word") << 500 << true << 8 << 2 << 0u << 0 << 0 << 1001u << 10e6;
    // One channel is enabled, yet test mode counts two words per sample: 2 * 300 + 1 = 601.
    QTest::newRow("test mode") << 300 << false << 0 << 0 << uint32_t(KVZ7_FLAG_TEST_MODE) << 0 << 0 << 601u << 10e6;
}

void tst_CrateServer::frameGeometry()
{
    QFETCH(int, frameSize);
    QFETCH(bool, both);
    QFETCH(int, syncMode);
    QFETCH(int, groupMode);
    QFETCH(uint32_t, flags);
    QFETCH(int, div);
    QFETCH(int, dcm);
    QFETCH(uint32_t, words);
    QFETCH(double, adcFreq);
    Kvz7TestModule m;
    QCOMPARE(m.open(EmulatorProcess::demoCrate(), 3), KVZ7_OK);
    QCOMPARE(m.ensureFirmware(), KVZ7_OK);
    TKVZ7_CONFIG c = Kvz7TestModule::config(uint32_t(frameSize), both);
    c.SyncMode = uint8_t(syncMode);
    c.GroupMode = uint8_t(groupMode);
    c.Flags = flags;
    c.AdcFreqDiv = uint16_t(div);
    c.AdcDcmCnt = uint32_t(dcm);
    // 1 MHz / (999 + 1) is 1000 Hz. The rows expect this same value at ADC rates from 500 kHz to
    // 10 MHz, so the frame rate does not depend on the ADC dividers.
    c.FrameFreqDiv = 999;
    QCOMPARE(m.configure(c), KVZ7_OK);
    QCOMPARE(m.h.FrameWordCount, words);
    QCOMPARE(double(m.h.AdcFreq), adcFreq);
    QCOMPARE(double(m.h.FrameFreq), 1000.0);
}

void tst_CrateServer::refusedConfiguration()
{
    Kvz7TestModule m;
    QCOMPARE(m.open(EmulatorProcess::demoCrate(), 2), KVZ7_OK);
    QCOMPARE(m.ensureFirmware(), KVZ7_OK);
    // The library itself accepts this configuration, as the last check shows, so the refusal comes
    // from the module. A fault that names a field gives that field's own code.
    QVERIFY(emu->setFault(EmulatorProcess::demoCrate(), 2, "refuse_config", "IntfTransfRate"));
    QCOMPARE(m.configure(Kvz7TestModule::config(100)), KVZ7_ERR_BAD_TRANSF_RATE);
    // A refusal by number gives the general code instead.
    QVERIFY(emu->setFault(EmulatorProcess::demoCrate(), 2, "refuse_config", "-16"));
    QCOMPARE(m.configure(Kvz7TestModule::config(100)), KVZ7_ERR_BAD_CONFIG);
    // Switches the refusal off, and the same configuration passes.
    QVERIFY(emu->setFault(EmulatorProcess::demoCrate(), 2, "refuse_config", "none"));
    QCOMPARE(m.configure(Kvz7TestModule::config(100)), KVZ7_OK);
}

void tst_CrateServer::emulatorOptions_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("config");
    // The first three rows give bad arguments, the others a bad configuration with good arguments.
    QTest::newRow("another address") << QStringList{"--address", "0.0.0.0"} << QString();
    QTest::newRow("bad port") << QStringList{"--port", "70000"} << QString();
    QTest::newRow("unknown option") << QStringList{"--frobnicate"} << QString();
    QTest::newRow("config not JSON") << QStringList{} << QString("{crates: nope");
    QTest::newRow("config slot 17") << QStringList{}
                                    << QString(R"({"crates":[{"serial":"C1","modules":[{"slot":17,"serial":"M"}]}]})");
    QTest::newRow("config duplicate crate")
        << QStringList{} << QString(R"({"crates":[{"serial":"C1"},{"serial":"C1"}]})");
    QTest::newRow("config unknown signal")
        << QStringList{}
        << QString(R"({"crates":[{"serial":"C1","modules":[{"slot":1,"serial":"M","channels":[{"signal":"saw"}]}]}]})");
}

void tst_CrateServer::emulatorOptions()
{
    QFETCH(QStringList, args);
    QFETCH(QString, config);
    // Ends the emulator that init started. cleanup then finds none and has no exit to check.
    emu.reset();
    EmulatorProcess bad(args, config);
    QVERIFY(!bad.start(5000));
    // start can also fail by running out of time, so this makes sure that the process has really
    // ended.
    QVERIFY(!bad.isRunning());
    QVERIFY(!bad.standardError().isEmpty()); // it says why
}

void tst_CrateServer::endpointOverride_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<int>("port");
    // The null array stands for a variable that is not set. Rows that expect 11111 are those where
    // the value is not used and the default port stays.
    QTest::newRow("unset") << QByteArray() << 11111;
    QTest::newRow("a port") << QByteArray("127.0.0.1:23456") << 23456;
    QTest::newRow("another host") << QByteArray("10.1.2.3:23456") << 11111;
    QTest::newRow("no port") << QByteArray("127.0.0.1:") << 11111;
    QTest::newRow("port 0") << QByteArray("127.0.0.1:0") << 11111;
    // One more than 16 bits can hold; cutting it down would give 0 and not the default.
    QTest::newRow("port too large") << QByteArray("127.0.0.1:65536") << 11111;
    // The whole text after the colon has to be a number, so the leading 80 is not taken.
    QTest::newRow("not a number") << QByteArray("127.0.0.1:80x") << 11111;
    QTest::newRow("largest port") << QByteArray("127.0.0.1:65535") << 65535;
}

void tst_CrateServer::endpointOverride()
{
    QFETCH(QByteArray, value);
    QFETCH(int, port);
    const QByteArray saved = qgetenv("KVZ_SERVER_ENDPOINT");
    // isNull tells the row for an unset variable apart from one that would set an empty text.
    if (value.isNull())
        qunsetenv("KVZ_SERVER_ENDPOINT");
    else
        qputenv("KVZ_SERVER_ENDPOINT", value);
    TKVZ h;
    QCOMPARE(KVZ_Init(&h), KVZ_OK);
    // KVZ_Init has read the variable by now. It is put back before the checks because a failing
    // QCOMPARE leaves the function at once.
    qputenv("KVZ_SERVER_ENDPOINT", saved);
    QCOMPARE(int(h.ServerPort), port);
    // The variable can move the port but not the host, even in the row that names another one.
    QCOMPARE(h.ServerIp, uint32_t(KVZ_DEFAULT_SERVER_IP));
    QCOMPARE(h.Session, 0u);
}

QTEST_GUILESS_MAIN(tst_CrateServer)
#include "tst_CrateServer.moc"
