#include "FrameMetaTypes.h"

#include "NQChFrameParams.h"
#include "QKvz7.h"

#include <QMetaType>

void registerFrameMetaTypes()
{
    // Registered under the names the signal signatures spell, so that queued connections made by
    // name find them too.
    qRegisterMetaType<NQChFrameParams>("NQChFrameParams");
    qRegisterMetaType<TKVZ7_FRAME_STATUS>("TKVZ7_FRAME_STATUS");
    qRegisterMetaType<QKvz7 *>("QKvz7*");
}
