#pragma once

#include "NQChFrameParams.h"
#include "kvz7api.h"

#include <QList>
#include <QString>
#include <QStringList>

class NQGraphWgt;
class OscMainWindow;
class QKvz7;
class QLedIndicator;
class QTemporaryDir;

// Helpers shared by the main window's acquisition, display, settings and load tests: a private
// settings store, reaching the window's widgets by object name, calling its private slots the way
// its connections do, and making channel records.
class AcqTestSupport
{
public:
    // Application identity as the program sets it, and a settings store inside dir.
    static void useStoreIn(const QTemporaryDir &dir);
    // The store's file.
    static QString storeFile();
    // The modules chosen last time (written to the store now), so that the selection dialog
    // offers them checked.
    static void rememberModules(const QStringList &serials);
    // Module discovery as the user starts it, the selection dialog accepted as offered; returns what
    // the box closer saw meanwhile (see stopClosingBoxes()).
    static QStringList chooseModules(OscMainWindow &w);

    // addDevice(dev) as module discovery calls it; the window owns dev from then on.
    static void addModule(OscMainWindow &w, QKvz7 *dev);
    // onFrameRecv as the analysis delivers a frame.
    static void sendFrame(OscMainWindow &w, QKvz7 *dev, const NQChFrameParams &ch1,
                          const NQChFrameParams &ch2, TKVZ7_FRAME_STATUS status);
    static bool invoke(OscMainWindow &w, const char *slot);

    static NQGraphWgt *graph(OscMainWindow &w, const QString &name);
    // Text of a cell of the parameters panel ("" for an empty cell).
    static QString cell(OscMainWindow &w, int row, int column);
    // statusLed, frameLed, frameErrLed of the module at position i of the tree.
    static QList<QLedIndicator *> moduleLeds(OscMainWindow &w, int i);
    static QLedIndicator *toolBarLed(OscMainWindow &w);

    // A channel record of `size` samples, all of value `tag`, with figures avg = tag, rms = tag / 2;
    // with a spectrum of size / 2 + 1 points when `spectrum` is set. size 0 gives an empty record.
    static NQChFrameParams record(int ch, int size, bool spectrum, double tag);
    // A channel that carried no samples in a good frame: size 0, arrays allocated (as the worker
    // sends a disabled channel).
    static NQChFrameParams emptyChannel(int ch, int capacity = 16);
    static TKVZ7_FRAME_STATUS status(quint8 result, quint16 flags = 0);

    // Closes every modal message box that opens from now on, remembering each one's title and text
    // ("title|text"), and accepts every other modal dialog ("dialog|class name"); stopped by
    // stopClosingBoxes(), which returns what was seen.
    static void startClosingBoxes();
    static QStringList stopClosingBoxes();
    // What the box closer has seen so far, while it goes on closing.
    static QStringList closedBoxes();
};
