// The first start (no window geometry stored): a window that fits the screen, with the graphs
// taking most of it and every panel readable. Later starts restore what the user left.
#include "OscMainWindow.h"
#include "ui_OscMainWindow.h"

#include "NQTableWidget.h"
#include "SignalParamsPanel.h"

#include <QHeaderView>
#include <QStyle>
#include <QScrollBar>
#include <QTimer>
#include <QTreeWidget>

#include <algorithm>

namespace {
// Share of the screen's available area the window takes, and of its height: the configuration
// panel runs the full height and needs it for the module tree, the graphs need the width.
constexpr double FirstStartAreaShare = 0.85;
constexpr double FirstStartHeightShare = 0.95;
// Log lines shown at first start.
constexpr int FirstStartLogRows = 5;
// Rows of the parameters table shown at first start (two modules of two channels).
constexpr int FirstStartParamRows = 4;
} // namespace

QRect OscMainWindow::firstStartGeometry(const QRect &available)
{
    const double w = FirstStartAreaShare / FirstStartHeightShare;
    QRect r(QPoint(0, 0), QSize(int(available.width() * w), int(available.height() * FirstStartHeightShare)));
    r.moveCenter(available.center());
    return r;
}

void OscMainWindow::applyFirstStartLayout(const QRect &available)
{
    const QRect g = firstStartGeometry(available);
    resize(g.size().expandedTo(minimumSizeHint()));
    move(g.topLeft());
    // Log lines are wanted from the first start on, under the parameters table.
    ui->logPanel->show();
    splitDockWidget(sigParamsPanel, ui->logPanel, Qt::Vertical);
    // The parameters table's columns are fitted to the first figures shown (fitFirstStartColumns).
    fitColumnsPending = true;
    // Dock sizes need the window's final size: set them once it is shown and laid out.
    sizeDocksPending = true;
    if (isVisible())
        showEvent(nullptr);
}

void OscMainWindow::showEvent(QShowEvent *event)
{
    if (event)
        QMainWindow::showEvent(event);
    if (sizeDocksPending) {
        sizeDocksPending = false;
        QTimer::singleShot(0, this, &OscMainWindow::sizeFirstStartDocks);
    }
}

void OscMainWindow::fitFirstStartColumns()
{
    if (!fitColumnsPending)
        return;
    fitColumnsPending = false;
    // Titles and figures decide the widths, so that every column can be seen side by side; the
    // user's own widths are stored from the first close on.
    QTableWidget *table = sigParamsPanel->table();
    QHeaderView *header = table->horizontalHeader();
    // Titles with a unit ("SINAD, дБ") may take two lines, so that a column is only as wide as its
    // figures or the longest word of its title.
    header->setDefaultAlignment(Qt::Alignment(int(Qt::AlignCenter) | int(Qt::TextWordWrap)));
    header->setTextElideMode(Qt::ElideNone);
    table->resizeColumnsToContents();
    const QFontMetrics fm = header->fontMetrics();
    const int padding = 2 * header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header) + 6;
    int lines = 1;
    for (int c = 0; c < table->columnCount(); ++c) {
        const QTableWidgetItem *item = table->horizontalHeaderItem(c);
        if (!item)
            continue;
        int words = 0;
        for (const QString &word : item->text().split(QLatin1Char(' '), Qt::SkipEmptyParts))
            words = std::max(words, fm.horizontalAdvance(word));
        // What the cells need, as the view itself measures them (its delegate: text, check mark,
        // margins; cell widgets): a hand-made estimate from the table's font metrics came out
        // wider than the cells and kept titles from wrapping.
        // (public in QAbstractItemView, where QTableView overrides it).
        const int contents = static_cast<const QAbstractItemView *>(table)->sizeHintForColumn(c);
        const int width = std::max(contents, words + padding);
        if (width < header->sectionSize(c)) {
            header->resizeSection(c, width);
            lines = 2;
        }
    }
    header->setMinimumHeight(lines * fm.lineSpacing() + 2 * fm.descent() + 8);
    table->resizeRowsToContents();
    // The taller header and rows change the panel's height.
    if (isVisible())
        sizeFirstStartDocks();
}

void OscMainWindow::fitConfigPanelWidth()
{
    // The configuration panel: as wide as its contents (module tree entries included), no wider.
    QTreeWidget *tree = ui->devTree;
    const int treeWidth = tree->header()->minimumSectionSize()
                          + tree->verticalScrollBar()->sizeHint().width() + 2 * tree->frameWidth() + 4;
    const int configWidth = std::max(ui->configPanel->minimumSizeHint().width(),
                                     treeWidth + 2 * ui->dockWidgetContents->layout()->contentsMargins().left() + 8);
    if (ui->configPanel->width() < configWidth)
        resizeDocks({ui->configPanel}, {configWidth}, Qt::Horizontal);
}

void OscMainWindow::sizeFirstStartDocks()
{
    fitConfigPanelWidth();

    // The bottom panels: the parameters table with its header and rows, the log with a few lines;
    // the graphs get the rest.
    QTableWidget *table = sigParamsPanel->table();
    const int rowHeight = table->verticalHeader()->defaultSectionSize();
    const int tableHeight = std::max(table->horizontalHeader()->sizeHint().height(),
                                     table->horizontalHeader()->minimumHeight())
                            + FirstStartParamRows * rowHeight
                            + table->horizontalScrollBar()->sizeHint().height() + 2 * table->frameWidth();
    const int paramsHeight = tableHeight + (sigParamsPanel->height() - table->height());
    // Dock title and frame around the log's rows of one text line each.
    const int logHeight = FirstStartLogRows * (fontMetrics().lineSpacing() + 6)
                          + (sigParamsPanel->height() - table->height()) + 12;
    resizeDocks({sigParamsPanel, ui->logPanel}, {paramsHeight, logHeight}, Qt::Vertical);
}
