/*
 * Drives an OscMainWindow from tests without a user or a device. Settings go to an INI store under
 * a temporary directory, which has to be set up before code opens its default QSettings. Modules
 * and frames are pushed into the window by invoking its slots by name, and results are read back
 * from its child widgets. Modal boxes are dismissed by one shared timer, whose log of texts lasts
 * from one start to the next.
 */
#include "AcqTestSupport.h"

#include "NQGraphWgt.h"
#include "NQTableWidget.h"
#include "OscMainWindow.h"
#include "QLedIndicator.h"
#include "SignalParamsPanel.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QMessageBox>
#include <QProgressDialog>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolBar>
#include <QTreeWidget>

#include <memory>

namespace {
// Created on the first start and then reused; qApp owns it, so the pointer must not be used after
// the application object is gone.
QTimer *boxCloser = nullptr;
QStringList boxTexts;
} // namespace

void AcqTestSupport::useStoreIn(const QTemporaryDir &dir)
{
    QCoreApplication::setOrganizationName(QStringLiteral("Nevalt"));
    QCoreApplication::setApplicationName(QStringLiteral("kvz7-osc"));
    QCoreApplication::setApplicationVersion(QStringLiteral("1.0.0"));
    QSettings::setDefaultFormat(QSettings::IniFormat);
    // QSettings applies a new path only to objects created afterwards, so this has to run before
    // the window under test opens its settings.
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir.path());
}

QString AcqTestSupport::storeFile()
{
    return QSettings().fileName();
}

void AcqTestSupport::rememberModules(const QStringList &serials)
{
    QSettings s;
    // Passing the size writes it even for an empty list, which is then stored as an array of size
    // 0.
    s.beginWriteArray(QStringLiteral("last_devs"), int(serials.size()));
    for (int i = 0; i < serials.size(); ++i) {
        s.setArrayIndex(i);
        s.setValue(QStringLiteral("serial"), serials.at(i));
    }
    s.endArray();
    // Writes the entries to the file at once, so they can be read from disk as soon as this
    // returns.
    s.sync();
}

QStringList AcqTestSupport::chooseModules(OscMainWindow &w)
{
    // Has to run first: a modal box opened inside the next call blocks it, and only the timer
    // firing in that box's own event loop lets it return.
    startClosingBoxes();
    w.getDevList();
    return stopClosingBoxes();
}

void AcqTestSupport::addModule(OscMainWindow &w, QKvz7 *dev)
{
    // The slot is found by its name and argument types at run time, so renaming it still compiles
    // but the call then does nothing except print a warning.
    QMetaObject::invokeMethod(&w, "addDevice", Qt::DirectConnection, Q_ARG(QKvz7 *, dev));
}

void AcqTestSupport::sendFrame(OscMainWindow &w, QKvz7 *dev, const NQChFrameParams &ch1,
                               const NQChFrameParams &ch2, TKVZ7_FRAME_STATUS status)
{
    QMetaObject::invokeMethod(&w, "onFrameRecv", Qt::DirectConnection, Q_ARG(QKvz7 *, dev),
                              Q_ARG(NQChFrameParams, ch1), Q_ARG(NQChFrameParams, ch2),
                              Q_ARG(TKVZ7_FRAME_STATUS, status));
}

bool AcqTestSupport::invoke(OscMainWindow &w, const char *slot)
{
    return QMetaObject::invokeMethod(&w, slot, Qt::DirectConnection);
}

NQGraphWgt *AcqTestSupport::graph(OscMainWindow &w, const QString &name)
{
    return w.findChild<NQGraphWgt *>(name);
}

QString AcqTestSupport::cell(OscMainWindow &w, int row, int column)
{
    auto *panel = w.findChild<SignalParamsPanel *>();
    if (!panel)
        return QStringLiteral("<no panel>");
    QTableWidgetItem *item = panel->table()->item(row, column);
    return item ? item->text() : QString();
}

QList<QLedIndicator *> AcqTestSupport::moduleLeds(OscMainWindow &w, int i)
{
    auto *tree = w.findChild<QTreeWidget *>(QStringLiteral("devTree"));
    // A missing tree or an index past the last module gives an empty list rather than a crash.
    if (!tree || i >= tree->topLevelItemCount())
        return {};
    QWidget *header = tree->itemWidget(tree->topLevelItem(i), 0);
    return header ? header->findChildren<QLedIndicator *>() : QList<QLedIndicator *>{};
}

QLedIndicator *AcqTestSupport::toolBarLed(OscMainWindow &w)
{
    auto *bar = w.findChild<QToolBar *>(QStringLiteral("toolBar"));
    return bar ? bar->findChild<QLedIndicator *>() : nullptr;
}

// Every sample equals tag, so a test can tell records apart. With size 8 and a spectrum there are
// 5 points, from -100 to -96, and df is 1 / (8 * 1e-5) = 12500.
NQChFrameParams AcqTestSupport::record(int ch, int size, bool spectrum, double tag)
{
    NQChFrameParams r;
    r.ch = ch;
    r.size = size;
    if (size == 0)
        return r;
    r.data = NQFrameArray(size);
    r.din = NQFrameBits(size);
    for (int i = 0; i < size; ++i) {
        r.data[i] = tag;
        r.din[i] = i % 2;
    }
    r.dt = 1e-5;
    if (spectrum) {
        r.spectrum_size = size / 2 + 1;
        r.spectrum = NQFrameArray(r.spectrum_size);
        for (int i = 0; i < r.spectrum_size; ++i)
            r.spectrum[i] = -100.0 + i;
        r.df = 1.0 / (size * r.dt);
    }
    r.avg = tag;
    r.rms = tag / 2;
    r.freq = 1000.0;
    return r;
}

// Allocates the buffers but leaves size as constructed, so capacity shows only in the allocation.
NQChFrameParams AcqTestSupport::emptyChannel(int ch, int capacity)
{
    NQChFrameParams r;
    r.ch = ch;
    r.data = NQFrameArray(capacity);
    r.din = NQFrameBits(capacity);
    return r;
}

TKVZ7_FRAME_STATUS AcqTestSupport::status(quint8 result, quint16 flags)
{
    TKVZ7_FRAME_STATUS s{};
    s.Result = result;
    s.Flags = flags;
    return s;
}

void AcqTestSupport::startClosingBoxes()
{
    boxTexts.clear();
    if (!boxCloser) {
        boxCloser = new QTimer(qApp);
        QObject::connect(boxCloser, &QTimer::timeout, [] {
            // Handles one box per tick; a box under another gets its turn once it becomes the
            // active modal widget. Progress dialogs are neither logged nor closed.
            QWidget *modal = QApplication::activeModalWidget();
            if (auto *box = qobject_cast<QMessageBox *>(modal)) {
                boxTexts.append(box->windowTitle() + QLatin1Char('|') + box->text());
                box->done(QMessageBox::Ok);
            } else if (auto *dialog = qobject_cast<QDialog *>(modal);
                       dialog && !qobject_cast<QProgressDialog *>(modal)) {
                // Any other dialog (the module selection) is accepted as it stands.
                boxTexts.append(QStringLiteral("dialog|") + QString::fromLatin1(dialog->metaObject()->className()));
                dialog->accept();
            }
        });
    }
    boxCloser->start(10);
}

QStringList AcqTestSupport::closedBoxes()
{
    return boxTexts;
}

QStringList AcqTestSupport::stopClosingBoxes()
{
    // The texts survive the stop and are cleared only by the next start.
    if (boxCloser)
        boxCloser->stop();
    return boxTexts;
}
