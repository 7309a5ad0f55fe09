#include "NQxtTableLoggerEngine.h"

#include "NQTableWidget.h"

#include <QAction>
#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QThread>
#include <QVBoxLayout>

NQxtTableLoggerEngine::NQxtTableLoggerEngine(int level, QObject *parent, bool withClearButton)
    : QObject(parent),
      curLevel(level),
      now([] { return QDateTime::currentDateTime(); })
{
    levels = {
        {QxtLogger::TraceLevel, QColor(Qt::gray), tr("Трассировка")},
        {QxtLogger::DebugLevel, QColor(Qt::black), tr("Отладка")},
        {QxtLogger::InfoLevel, QColor(Qt::darkGreen), tr("Информация")},
        {QxtLogger::WarningLevel, QColor(Qt::darkYellow), tr("Предупреждения")},
        {QxtLogger::ErrorLevel, QColor(Qt::red), tr("Ошибки")},
        {QxtLogger::CriticalLevel, QColor(Qt::darkRed), tr("Критические ошибки")},
    };

    container = new QFrame;
    container->setLineWidth(0);
    container->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    auto *vbox = new QVBoxLayout(container);
    vbox->setContentsMargins(0, 0, 0, 0);
    vbox->setSpacing(0);
    auto *buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(0);
    buttons->addStretch(3);
    if (withClearButton) {
        clearButton = new QPushButton(tr("X"));
        clearButton->setFixedHeight(17);
        buttons->addWidget(clearButton);
    }
    vbox->addLayout(buttons);

    table = new NQTableWidget(0, 2);
    table->horizontalHeader()->hide();
    table->verticalHeader()->hide();
    table->horizontalHeader()->setStretchLastSection(true);
    // One line per record: a long message scrolls sideways instead of wrapping to a tall row.
    table->setWordWrap(false);
    table->setColumnWidth(0, 90);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setContextMenuPolicy(Qt::CustomContextMenu);
    vbox->addWidget(table);

    clearAction = new QAction(QApplication::style()->standardIcon(QStyle::SP_DialogResetButton),
                              tr("Очистить"), this);
    menu = new QMenu(container);
    menu->addAction(clearAction);
    QMenu *levelMenu = menu->addMenu(tr("Уровень лога"));
    for (int i = 0; i < levels.size(); ++i) {
        // Owned by the engine, so that they outlive a container destroyed by its owner.
        auto *act = new QAction(levels.at(i).name, this);
        levelMenu->addAction(act);
        act->setCheckable(true);
        act->setChecked(levels.at(i).level == curLevel);
        levelActions.insert(act, i);
        connect(act, &QAction::triggered, this, &NQxtTableLoggerEngine::lvlActTriggered);
    }

    if (clearButton)
        connect(clearButton, &QPushButton::clicked, this, &NQxtTableLoggerEngine::clear);
    connect(clearAction, &QAction::triggered, this, &NQxtTableLoggerEngine::clear);
    connect(table, &QWidget::customContextMenuRequested, this,
            &NQxtTableLoggerEngine::showContextMenu);
}

NQxtTableLoggerEngine::~NQxtTableLoggerEngine()
{
    // Leave the facility before anything of ours goes, so that no record arrives half-way.
    detachFromLogger();
    // A container that nobody took over is still ours.
    if (container && !container->parent())
        delete container.data();
}

void NQxtTableLoggerEngine::initLoggerEngine() {}
void NQxtTableLoggerEngine::killLoggerEngine() {}
bool NQxtTableLoggerEngine::isInitialized() const { return true; }

QFrame *NQxtTableLoggerEngine::logWidget() const
{
    return container.data();
}

NQTableWidget *NQxtTableLoggerEngine::tableWidget() const
{
    return table.data();
}

QMenu *NQxtTableLoggerEngine::contextMenu() const
{
    return menu.data();
}

void NQxtTableLoggerEngine::setClock(std::function<QDateTime()> clock)
{
    if (clock)
        now = std::move(clock);
}

void NQxtTableLoggerEngine::writeFormatted(QxtLogger::LogLevel level,
                                           const QList<QVariant> &messages)
{
    QString text;
    for (const QVariant &m : messages)
        text += m.toString();
    if (QThread::currentThread() != thread()) {
        // Called around the logging facility from another thread: the widgets are touched only
        // in ours.
        QMetaObject::invokeMethod(
            this, [this, level, text] { writeFormatted(level, {text}); }, Qt::QueuedConnection);
        return;
    }
    entries.append({now(), int(level), text});
    showEntry(entries.constLast());
}

void NQxtTableLoggerEngine::showEntry(const LogEntry &entry)
{
    if (entry.level < curLevel || !table)
        return;
    const LevelInfo *info = &levels.constLast();
    for (const LevelInfo &l : levels) {
        if (l.level == entry.level) {
            info = &l;
            break;
        }
    }

    QScrollBar *bar = table->verticalScrollBar();
    const bool atBottom = bar->value() == bar->maximum();

    const int row = table->rowCount();
    table->setRowCount(row + 1);
    auto *msgItem = new QTableWidgetItem(entry.message);
    msgItem->setToolTip(entry.message);
    auto *timeItem = new QTableWidgetItem(entry.time.toString(QStringLiteral("H:mm:ss")));
    const QBrush brush(info->color, Qt::SolidPattern);
    msgItem->setForeground(brush);
    timeItem->setForeground(brush);
    table->setItem(row, 0, timeItem);
    table->setItem(row, 1, msgItem);
    table->resizeRowToContents(row);

    // While rebuilding, the view is scrolled once at the end instead.
    if (atBottom && !rebuilding)
        table->scrollToBottom();
}

void NQxtTableLoggerEngine::clear()
{
    entries.clear();
    if (table)
        table->setRowCount(0);
}

void NQxtTableLoggerEngine::setLogLevel(QxtLogger::LogLevel lvl)
{
    applyLevel(int(lvl));
}

void NQxtTableLoggerEngine::applyLevel(int lvl)
{
    curLevel = lvl;
    for (auto it = levelActions.cbegin(); it != levelActions.cend(); ++it)
        it.key()->setChecked(levels.at(it.value()).level == lvl);
    if (!table)
        return;
    table->setUpdatesEnabled(false);
    rebuilding = true;
    table->setRowCount(0);
    for (const LogEntry &e : std::as_const(entries))
        showEntry(e);
    rebuilding = false;
    table->setUpdatesEnabled(true);
    table->scrollToBottom();
}

void NQxtTableLoggerEngine::showContextMenu(QPoint point)
{
    // The table reports the position in its viewport's coordinates.
    if (menu && table)
        menu->popup(table->viewport()->mapToGlobal(point));
}

void NQxtTableLoggerEngine::lvlActTriggered()
{
    auto *act = qobject_cast<QAction *>(sender());
    if (!act || !levelActions.contains(act))
        return;
    applyLevel(levels.at(levelActions.value(act)).level);
}
