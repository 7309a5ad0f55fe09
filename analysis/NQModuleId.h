#pragma once

#include <QMetaType>
#include <QString>

// Who a frame comes from: enough to name a module in the window and to group its frames, without
// holding its worker. A default identity (empty serial) names no module.
struct NQModuleId
{
    QString serial;      // module serial number, e.g. "KVZ7-0201"
    QString crateSerial; // serial of the crate the module sits in
    qint32 slot = 0;     // crate slot, 1..16; 0 = unknown

    bool isNull() const { return serial.isEmpty() && crateSerial.isEmpty() && slot == 0; }
    friend bool operator==(const NQModuleId &, const NQModuleId &) = default;
};

// Identities order by crate, then slot, then serial (a stable order for tables and files).
inline bool operator<(const NQModuleId &a, const NQModuleId &b)
{
    if (a.crateSerial != b.crateSerial)
        return a.crateSerial < b.crateSerial;
    if (a.slot != b.slot)
        return a.slot < b.slot;
    return a.serial < b.serial;
}

inline size_t qHash(const NQModuleId &id, size_t seed = 0)
{
    return qHashMulti(seed, id.serial, id.crateSerial, id.slot);
}

Q_DECLARE_METATYPE(NQModuleId)
