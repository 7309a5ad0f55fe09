#pragma once
// Test fixture: runs kvz-crate-emulator on a free loopback port for the lifetime of the object.
//
//   EmulatorProcess emu;                         // demo crate, or: EmulatorProcess emu({}, json)
//   QVERIFY2(emu.start(), qPrintable(emu.errorString()));
//   ... KVZ7_Open(..., EmulatorProcess::demoCrate(), 2) ...  // KVZ_SERVER_ENDPOINT is set
//   emu.setFault(EmulatorProcess::demoCrate(), 2, "drop_after_words", "500");
//
// start() sets KVZ_SERVER_ENDPOINT=127.0.0.1:PORT in this process so that the module libraries
// reach this emulator; the destructor stops the emulator and restores the variable. Fault names
// and values are those of the emulator's control channel (platform/crate-emulator/README.md).
// The emulator is killed when the thread that started it ends (PR_SET_PDEATHSIG), so a test
// process that dies leaves no emulator behind.

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <memory>

class QTemporaryFile;

class EmulatorProcess
{
public:
    // extraArgs go to the emulator's command line (e.g. "--unthrottled"); a non-empty
    // configText is written to a temporary file and passed with --config.
    explicit EmulatorProcess(const QStringList &extraArgs = {}, const QString &configText = {});
    ~EmulatorProcess();
    EmulatorProcess(const EmulatorProcess &) = delete;
    EmulatorProcess &operator=(const EmulatorProcess &) = delete;

    // Starts the emulator and waits (up to timeoutMs) for its port. False with errorString().
    bool start(int timeoutMs = 10000);
    bool isRunning() const;
    quint16 port() const { return listenPort; }
    QString endpoint() const; // "127.0.0.1:PORT"
    // Process id of the running emulator, 0 when none runs.
    qint64 processId() const;
    QString errorString() const { return lastError; }
    // What the emulator wrote on stderr so far (use --verbose in extraArgs for a log).
    QByteArray standardError();

    // Sends one control line and returns the emulator's answer line ("ok ..." or "error ...").
    QString control(const QString &line, int timeoutMs = 5000);
    // "fault CRATE SLOT NAME VALUE"; true when the emulator answered "ok".
    bool setFault(const QString &crate, int slot, const QString &name, const QString &value);
    bool clearFaults(const QString &crate, int slot);

    // Stops the emulator (SIGTERM, then kill); also done by the destructor.
    void stop();
    // After stop(): whether the emulator ended by itself with exit code 0 on the SIGTERM (a
    // crash, a kill or a sanitizer report at exit all make this false).
    bool exitedCleanly() const { return cleanExit; }

    static QString executablePath();
    // The demo crate: serial and the slots of its two KVZ7 modules (its third module is of
    // another type, in slot 6).
    static QString demoCrate() { return QStringLiteral("CR000117"); }
    static int demoSlot1() { return 2; }
    static int demoSlot2() { return 3; }

private:
    QString readLine(int timeoutMs);

    QStringList args;
    QString config;
    std::unique_ptr<QTemporaryFile> configFile;
    std::unique_ptr<QProcess> process;
    QByteArray outBuffer;
    QByteArray errBuffer;
    quint16 listenPort = 0;
    QString lastError;
    bool hadEndpoint = false;
    bool cleanExit = false;
    QByteArray savedEndpoint;
};
