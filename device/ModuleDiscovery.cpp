/*
 * Walks from the server's control connection to its crate list and from each crate to its slots,
 * and turns each KVZ7 module that opens into a worker. A crate's connection stays open while its
 * modules are tried, and the server's is closed last. Failures are local: a bad crate or module is
 * passed over and the search goes on.
 */
#include "ModuleDiscovery.h"

#include "QKvz7.h"
#include "kvzapi.h"

#include <cstring>
#include <memory>

namespace {

// Prepares a connection handle for the crate (or the server) named serial; true when open.
// A failed open leaves nothing to close.
bool openConnection(TKVZ &kvz, const char *serial)
{
    KVZ_Init(&kvz);
    std::memset(kvz.CrateSerial, 0, sizeof kvz.CrateSerial);
    // The field was cleared first, so zeros follow a shorter serial, and the bound keeps a longer
    // one from running past the field.
    std::memcpy(kvz.CrateSerial, serial, strnlen(serial, sizeof kvz.CrateSerial));
    kvz.Channel = 0;
    return KVZ_Open(&kvz) == KVZ_OK;
}

void addCrateModules(TKVZ &crate, const QString &serial, QList<QKvz7 *> &found)
{
    TKVZ_CRATE_INFO info{};
    uint16_t modules[KVZ_SLOTS] = {};
    if (KVZ_GetCrateInfo(&crate, &info) != KVZ_OK || KVZ_GetCrateModules(&crate, modules) != KVZ_OK)
        return;
    const QString typeName = crateTypeName(info.CrateType);
    for (int i = 0; i < KVZ_SLOTS; ++i) {
        if (modules[i] != KVZ_MODULE_TYPE_KVZ7)
            continue;
        // The pointer owns the worker until release() hands it to the list; a module that fails to
        // open is deleted at the end of this pass.
        auto dev = std::make_unique<QKvz7>(i, serial, typeName);
        const qint32 res = dev->open();
        // The worker keeps its own copy of the serial number, so the messages below can still name
        // the module after closing.
        dev->close();
        if (res == 0) {
            dev->reportMessage(QxtLogger::InfoLevel, QStringLiteral("Найден новый модуль"));
            found.append(dev.release());
        } else {
            dev->reportError(QStringLiteral("Не удалось открыть найденный модуль!"), res);
        }
    }
}

} // namespace

QString crateTypeName(quint8 crateType)
{
    switch (crateType) {
    case KVZ_CRATE_TYPE_CA:
        return QStringLiteral("KVZ-CA");
    case KVZ_CRATE_TYPE_CB:
        return QStringLiteral("KVZ-CB");
    case KVZ_CRATE_TYPE_CC:
        return QStringLiteral("KVZ-CC");
    case KVZ_CRATE_TYPE_CD:
        return QStringLiteral("KVZ-CD");
    default:
        return QString();
    }
}

QList<QKvz7 *> discoverModules()
{
    QList<QKvz7 *> found;
    TKVZ server{};
    if (!openConnection(server, KVZ_SERVER_CONTROL_SERIAL))
        return found;
    char crates[KVZ_MAX_CRATES][KVZ_SERIAL_LEN] = {};
    if (KVZ_GetCrates(&server, crates) != KVZ_OK) {
        KVZ_Close(&server);
        return found;
    }
    for (const auto &entry : crates) {
        // The array starts zeroed, so an unfilled entry is empty. It is skipped rather than ending
        // the loop, so a gap does not hide later crates.
        if (entry[0] == '\0')
            continue;
        // The library promises NUL-terminated serials; never read past the entry anyway.
        char serial[KVZ_SERIAL_LEN + 1] = {};
        std::memcpy(serial, entry, KVZ_SERIAL_LEN);
        TKVZ crate{};
        if (!openConnection(crate, serial))
            continue;
        addCrateModules(crate, QString::fromUtf8(serial), found);
        KVZ_Close(&crate);
    }
    KVZ_Close(&server);
    return found;
}
