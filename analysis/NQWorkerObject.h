#pragma once

#include "NQModuleId.h"

#include <QObject>
#include <QVariant>

class QKvz7;

// The module worker as seen by code that keeps the worker-based calls of the original interface
// (the analysis's processChData/frameProcessed, the parameters panel's calls) without depending on
// the device library: the worker is only forward-declared there, and these adapters reach it as the
// QObject it is. The worker derives from QObject through single, non-virtual inheritance (QThread),
// so its QObject part starts at its own address; the worker asserts this, and its tests check it.
namespace NQWorkerObject {

inline QObject *object(QKvz7 *dev)
{
    return reinterpret_cast<QObject *>(dev);
}

// obj as a worker, or null when it is none.
inline QKvz7 *worker(QObject *obj)
{
    return obj && obj->inherits("QKvz7") ? reinterpret_cast<QKvz7 *>(obj) : nullptr;
}

// The identity the worker publishes in its "moduleId" property (a null identity for a null dev).
inline NQModuleId moduleId(QKvz7 *dev)
{
    QObject *obj = object(dev);
    return obj ? obj->property("moduleId").value<NQModuleId>() : NQModuleId{};
}

} // namespace NQWorkerObject
