/*
 * Drives one module through the library: session, firmware, configuration and start, with results
 * turned into log messages and signals. setADC() opens the session and loads the firmware when
 * needed, whereas startModule() does neither, so those steps must come first. The flags opened,
 * fpgaLoaded and sessionLost record how far the module has got and decide what open() and
 * reconnect() still have to do. Operations return 0 on success and an error code otherwise.
 */
#include "QKvz7.h"

#include <QCoreApplication>
#include <QVariantList>

namespace {

// Library progress report of a firmware load; runs on the thread that called KVZ7_LoadFPGA.
void fpgaProgress(void *context, quint32 /*ignored*/, quint32 done, quint32 total)
{
    // The context is the worker that loadFPGA() passed as this.
    auto *dev = static_cast<QKvz7 *>(context);
    if (!dev)
        return;
    // A report with nothing done yet opens the progress display, so receivers learn the total
    // before the first progress value.
    if (done == 0) {
        emit dev->loadFpgaStart(total);
        // The load blocks the calling thread, so its events are delivered by hand to keep the
        // display moving. Other slots of that thread can therefore run in the middle of a load.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
    emit dev->loadFpgaProgr(done, total);
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

} // namespace

// slotIndex counts from 0, but slotNumber, used in the texts and in KVZ7_Open, counts from 1:
// index 0 is slot 1.
QKvz7::QKvz7(int slotIndex, const QString &crateSerial, const QString &crateName, QObject *parent)
    : QThread(parent), slotNumber(slotIndex + 1), crateSer(crateSerial), crateTypeName(crateName)
{
    // Code that holds the worker only as a forward-declared pointer hands it on as a QObject at the
    // same address (single, non-virtual inheritance through QThread).
    Q_ASSERT(static_cast<const void *>(static_cast<QObject *>(this)) == static_cast<const void *>(this));
}

QKvz7::~QKvz7()
{
    // Destroying a QThread that still runs aborts the program, so the loop is asked to stop and
    // waited for without a time limit.
    if (isRunning()) {
        requestStop();
        wait();
    }
}

// ---------------------------------------------------------------------------------------------
// Texts

QString QKvz7::serial() const
{
    return module.serial();
}

QString QKvz7::name() const
{
    return serial() % tr(", Слот ") % QString::number(slotNumber);
}

NQModuleId QKvz7::moduleId() const
{
    return NQModuleId{serial(), crateSer, slotNumber};
}

QString QKvz7::description() const
{
    QString text = name() % tr(", верcии прош.: PLD = ") % QString::number(module.fields().PldVersion);
    if (fpgaLoaded.load())
        text += tr(", ПЛИС = ") % QString::number(module.fields().FpgaVersion);
    return text;
}

QString QKvz7::crateText() const
{
    return crateTypeName % QStringLiteral(" (") % crateSer % QStringLiteral(")");
}

QString QKvz7::errorText(qint32 err)
{
    // These codes are the program's own and are answered here; other codes go to the library for
    // their text.
    switch (err) {
    case ErrTestCounter:
        return tr("Ошибка тестового счетчика");
    case ErrStatusTimeout:
        return tr("Не было статусов от модуля за заданный интервал");
    case ErrFrameSize:
        return tr("Неверный размер принятого кадра!");
    default:
        break;
    }
    const char *text = KVZ7_GetErrorString(err);
    return text ? QString::fromLocal8Bit(text) : QString();
}

// ---------------------------------------------------------------------------------------------
// Reporting

void QKvz7::reportMessage(QxtLogger::LogLevel lvl, QString message)
{
    QxtLogger::getInstance()->log(lvl, QVariantList{QVariant(name() % QStringLiteral(": ") % message)});
}

void QKvz7::reportError(QString message, int err)
{
    // The log line gets the error text appended, while the signal carries the bare message and the
    // code, so a receiver can build its own text with errorText().
    reportMessage(QxtLogger::ErrorLevel, message % QStringLiteral(":") % errorText(err));
    emit error(message, err);
}

// ---------------------------------------------------------------------------------------------
// Operations

qint32 QKvz7::open()
{
    // On a session already open this only reads the firmware state again and announces the
    // description.
    if (!opened.load()) {
        const qint32 res = openSession();
        if (res == 0)
            sessionLost = false;
        if (res != 0) {
            emit error(tr("Ошибка открытия модуля"), res);
            emit devDescrChanged(description());
            return res;
        }
    }
    opened = true;
    // The library answers 0 when the firmware is loaded; any other code counts as not loaded.
    fpgaLoaded = KVZ7_FPGAIsLoaded(module.get()) == 0;
    emit devDescrChanged(description());
    return 0;
}

qint32 QKvz7::openSession()
{
    const QByteArray crate = crateSer.toUtf8();
    const qint32 res = KVZ7_Open(module.get(), ServerAddress, ServerPort, crate.constData(),
                                 static_cast<quint16>(slotNumber));
    // Only a successful open updates the serial number, so a failed attempt keeps the last one
    // known.
    if (res == 0)
        module.refreshSerial();
    return res;
}

qint32 QKvz7::reconnect()
{
    // A session that still answers is left alone, even if the answer is an error such as missing
    // firmware; only the codes in isServerLost() count as a loss.
    if (opened.load()) {
        // Any cheap request tells whether the session still reaches the server.
        if (!isServerLost(KVZ7_FPGAIsLoaded(module.get())))
            return 0;
        // The dead session is released so that the handle can be opened again.
        KVZ7_Close(module.get());
        opened = false;
        fpgaLoaded = false;
        sessionLost = true;
        reportMessage(QxtLogger::WarningLevel,
                      tr("Связь с сервером крейтов была потеряна, модуль открывается заново"));
    }
    // A module that is closed without having lost its session stays closed.
    if (!sessionLost)
        return 0;
    const qint32 res = openSession();
    // sessionLost stays set, so the next call tries again. Unlike open(), this path emits no error
    // signal, which leaves the reporting to the caller.
    if (res != 0)
        return res;
    sessionLost = false;
    opened = true;
    fpgaLoaded = KVZ7_FPGAIsLoaded(module.get()) == 0;
    emit devDescrChanged(description());
    return 0;
}

bool QKvz7::isServerLost(qint32 err)
{
    return err == KVZ7_ERR_SERVER_UNREACHABLE || err == KVZ7_ERR_CONNECTION_LOST
        || err == KVZ7_ERR_TIMEOUT;
}

qint32 QKvz7::close()
{
    const qint32 res = KVZ7_Close(module.get());
    if (res == 0)
        opened = false;
    return res;
}

qint32 QKvz7::setADC(const TKVZ7_CONFIG &cfg)
{
    // cfg goes into the handle only after opening and loading have succeeded; if either fails, the
    // method returns before touching Config.
    if (!opened.load()) {
        const qint32 res = open();
        if (res != 0)
            return res;
    }
    if (KVZ7_FPGAIsLoaded(module.get()) != 0) {
        const qint32 res = loadFPGA(QString());
        if (res != 0)
            return res;
    }
    // The receive loop reads the guarded copy, refreshed right after the library has applied
    // the record; no lock is held across the library's I/O.
    module.get()->Config = cfg;
    const qint32 res = KVZ7_SetADC(module.get());
    // Refreshed on failure too, because Config has already been overwritten and the copies must
    // match the handle.
    module.refreshSnapshot();
    if (res != 0) {
        reportError(tr("Ошибка установки настроек АЦП"), res);
        return res;
    }
    reportMessage(QxtLogger::InfoLevel, tr("Установлены настройки модуля"));
    return 0;
}

qint32 QKvz7::loadFPGA(const QString &fileName)
{
    qint32 res = 0;
    if (!opened.load())
        res = open();
    if (res == 0) {
        reportMessage(QxtLogger::InfoLevel, tr("Начата загрузка ПЛИС"));
        // This array must outlive the load, since the library gets a pointer into it.
        const QByteArray file = fileName.toUtf8();
        res = KVZ7_LoadFPGA(module.get(), file.constData(), &fpgaProgress, this);
    }
    // Emitted for every outcome, even when open() failed and no start was announced, so a progress
    // display can always finish.
    emit loadFpgaStop(res);
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    if (res != 0) {
        reportError(tr("Ошибка загрузки прошивки ПЛИС"), res);
    } else {
        reportMessage(QxtLogger::InfoLevel, tr("Загрузка ПЛИС завершена"));
        fpgaLoaded = true;
        emit devDescrChanged(description());
    }
    return res;
}

qint32 QKvz7::startModule()
{
    // Cleared before the start: a request left from an earlier run must not end this one, and one
    // made during the start is kept.
    stopRequest = false;
    const qint32 res = KVZ7_Start(module.get());
    if (res != 0)
        reportError(tr("Ошибка запуска модуля"), res);
    else
        reportMessage(QxtLogger::InfoLevel, tr("Запущен сбор данных"));
    return res;
}

qint32 QKvz7::measZeroOffset()
{
    const qint32 res = KVZ7_MeasAdcZeroOffset(module.get(), 0);
    if (res != 0)
        reportError(tr("Ошибка измерения собственного нуля"), res);
    else
        reportMessage(QxtLogger::InfoLevel, tr("Успешно завершено измерение собственного нуля"));
    return res;
}

qint32 QKvz7::frameStart()
{
    return KVZ7_FrameStart(module.get());
}

void QKvz7::requestStop()
{
    // Only sets the flag and returns at once; whoever needs the thread finished must also wait().
    stopRequest = true;
}

// ---------------------------------------------------------------------------------------------
// State

QKvz7::AdcSnapshot QKvz7::adcSnapshot() const
{
    return module.snapshot();
}

int QKvz7::procFlags() const
{
    int flags = 0;
    // The sense is inverted: volts are the default and adcCodes turns them off. With adcCodes and
    // zeroOffsCorrection false and afcCorrection true, the result is ProcFlagVolts |
    // ProcFlagAfcCorrection.
    if (!adcCodes.load())
        flags |= ProcFlagVolts;
    if (afcCorrection.load())
        flags |= ProcFlagAfcCorrection;
    if (zeroOffsCorrection.load())
        flags |= ProcFlagZeroOffsCorrection;
    return flags;
}
