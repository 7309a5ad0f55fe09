#pragma once

#include <QList>
#include <QString>

class QKvz7;

// Finds every KVZ7 module in every crate the crate server knows.
//
// Returns new workers, in crate-list order and within a crate in slot order; the caller owns
// them. Each was opened once and closed again, so its serial number and firmware versions are
// known. A server or crate that cannot be reached or queried contributes nothing; a module that
// cannot be opened is logged and left out. GUI thread.
QList<QKvz7 *> discoverModules();

// Crate type name of a CrateType code; empty for an unknown code.
QString crateTypeName(quint8 crateType);
