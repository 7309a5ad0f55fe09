// ux_screenshots: takes pictures of the main window against the emulator's demo crate, as a new user meets it: an
// empty settings store (first start, default settings) except the list of the two demo modules, so
// that the selection dialog chooses them. Writes PNG files into the directory given as the first
// argument. Run under a real display server (xvfb-run), with QT_SCALE_FACTOR for high-DPI pictures.
//   first-start.png     acquisition running at the default settings
//   samples-65536.png   after a change to 65536 samples per frame
//   cursors.png         the same with the cursors on the time graph and the mouse over it
#include "AcqTestSupport.h"
#include "EmulatorProcess.h"
#include "NQGraphWgt.h"
#include "OscMainWindow.h"
#include "OscMainWindowTestAccess.h"
#include "SignalParamsPanel.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>

namespace {
// Runs acquisition for a while; with software frame start (the default synchronisation) the
// frames are asked for as the user would, with the frame start button.
void acquire(Ui::OscMainWindow *ui, int ms)
{
    ui->actionStart->trigger();
    for (int t = 0; t < ms; t += 250) {
        if (ui->actionFrameStart->isEnabled())
            ui->actionFrameStart->trigger();
        QTest::qWait(250);
    }
}
} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QString outDir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::currentPath();
    QDir().mkpath(outDir);
    QTemporaryDir store;
    AcqTestSupport::useStoreIn(store);
    AcqTestSupport::rememberModules({QStringLiteral("KVZ7-0201"), QStringLiteral("KVZ7-0202")});
    EmulatorProcess emu;
    if (!emu.start()) {
        std::fprintf(stderr, "ux_screenshots: %s\n", qPrintable(emu.errorString()));
        return 1;
    }
    OscMainWindow w;
    w.show();
    AcqTestSupport::chooseModules(w);
    OscMainWindowTestAccess a(w);
    Ui::OscMainWindow *ui = a.ui();
    QTest::qWait(300);

    acquire(ui, 2000);
    w.grab().save(outDir + QStringLiteral("/first-start.png"));
    std::printf("ux_screenshots: time graph %dx%d, config panel %dx%d, tree %dx%d, params %d, log %d\n",
                a.timeGraph()->width(), a.timeGraph()->height(), ui->configPanel->width(),
                ui->configPanel->height(), ui->devTree->width(), ui->devTree->height(),
                a.sigParamsPanel()->height(), ui->logPanel->height());
    {
        const DevCfgUi *d = a.devUis().at(0);
        const QRect m = d->chUi[0].modeBox->geometry();
        const QRect box = d->chUi[0].enBox->rect();
        QWidget *settings = d->chUi[0].enBox->parentWidget();
        std::printf("ux_screenshots: mode combo %d..%d (hint %d) in channel box 0..%d; settings %d wide "
                    "(hint %d, min %d), tree column %d, viewport %d\n",
                    m.left(), m.right(), d->chUi[0].modeBox->sizeHint().width(), box.width(),
                    settings->width(), settings->sizeHint().width(), settings->minimumSizeHint().width(),
                    ui->devTree->columnWidth(0), ui->devTree->viewport()->width());
    }
    ui->actionStop->trigger();

    ui->FrameSize->setValue(65536);
    acquire(ui, 2500);
    w.grab().save(outDir + QStringLiteral("/samples-65536.png"));

    NQGraphWgt *time = a.timeGraph();
    time->setCursorsVisible(true);
    const QRect area = time->plotArea();
    auto *plot = time->findChild<QWidget *>(QString(), Qt::FindDirectChildrenOnly);
    if (plot)
        QTest::mouseMove(plot, area.center() + QPoint(area.width() / 8, 0));
    QTest::qWait(600);
    w.grab().save(outDir + QStringLiteral("/cursors.png"));
    ui->actionStop->trigger();
    QTest::qWait(300);
    w.close();
    std::printf("ux_screenshots: pictures in %s, window %dx%d\n", qPrintable(outDir), w.width(),
                w.height());
    return 0;
}
