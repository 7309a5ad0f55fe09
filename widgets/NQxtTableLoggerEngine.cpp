/*
 * Keeps log records in memory and shows those at or above the current level as coloured rows of a
 * table. writeFormatted() joins the parts of a record, moves to the engine's thread if needed,
 * stores the record and passes it to showEntry(), which filters it and adds the row. A change of
 * level or colours goes through applyLevel(), which empties the table and runs the stored records
 * through showEntry() again. The widgets are held by guarded pointers because the container's
 * owner may destroy them first, while the menu actions belong to the engine.
 */
#include "NQxtTableLoggerEngine.h"

#include "NQTableWidget.h"

#include <QAction>
#include <QEvent>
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
    // The order of this list matters: pickLevelColors() assigns colours by position, levelActions
    // stores positions in it, and showEntry() falls back to the last entry for a level that is not
    // listed.
    levels = {
        {QxtLogger::TraceLevel, QColor(Qt::gray), QString()},
        {QxtLogger::DebugLevel, QColor(Qt::black), QString()},
        {QxtLogger::InfoLevel, QColor(Qt::darkGreen), QString()},
        {QxtLogger::WarningLevel, QColor(Qt::darkYellow), QString()},
        {QxtLogger::ErrorLevel, QColor(Qt::red), QString()},
        {QxtLogger::CriticalLevel, QColor(Qt::darkRed), QString()},
    };
    for (LevelInfo &l : levels)
        l.name = levelName(l.level);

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
    levelMenu = menu->addMenu(tr("Уровень лога"));
    for (int i = 0; i < levels.size(); ++i) {
        // Owned by the engine, so that they outlive a container destroyed by its owner.
        auto *act = new QAction(levels.at(i).name, this);
        levelMenu->addAction(act);
        act->setCheckable(true);
        // A starting level equal to none of the six leaves every action unchecked, yet it still
        // filters the records by its value.
        act->setChecked(levels.at(i).level == curLevel);
        levelActions.insert(act, i);
        connect(act, &QAction::triggered, this, &NQxtTableLoggerEngine::lvlActTriggered);
    }

    if (clearButton)
        connect(clearButton, &QPushButton::clicked, this, &NQxtTableLoggerEngine::clear);
    connect(clearAction, &QAction::triggered, this, &NQxtTableLoggerEngine::clear);
    connect(table, &QWidget::customContextMenuRequested, this,
            &NQxtTableLoggerEngine::showContextMenu);
    // Installed once the menus and actions exist, since a language or palette event reaching the
    // filter uses them. The call after it replaces the classic colours straight away when the
    // panel starts on a dark base; no records are stored yet, so a rebuild adds no rows.
    table->installEventFilter(this);
    pickLevelColors();
}

QString NQxtTableLoggerEngine::levelName(int level)
{
    switch (level) {
    case QxtLogger::TraceLevel:
        return tr("Трассировка");
    case QxtLogger::DebugLevel:
        return tr("Отладка");
    case QxtLogger::InfoLevel:
        return tr("Информация");
    case QxtLogger::WarningLevel:
        return tr("Предупреждения");
    case QxtLogger::ErrorLevel:
        return tr("Ошибки");
    default:
        return tr("Критические ошибки");
    }
}

void NQxtTableLoggerEngine::retranslate()
{
    if (clearButton)
        clearButton->setText(tr("X"));
    clearAction->setText(tr("Очистить"));
    if (levelMenu)
        levelMenu->setTitle(tr("Уровень лога"));
    // The names must be refreshed before the action loop, which copies each text from levels
    // through the position stored for the action.
    for (LevelInfo &l : levels)
        l.name = levelName(l.level);
    for (auto it = levelActions.cbegin(); it != levelActions.cend(); ++it)
        it.key()->setText(levels.at(it.value()).name);
}

void NQxtTableLoggerEngine::pickLevelColors()
{
    if (!table)
        return;
    const QColor base = table->palette().color(QPalette::Base);
    // Lightness runs from 0 to 255: a base of (30, 30, 30) has lightness 30 and counts as dark,
    // while white with 255 counts as light.
    const bool dark = base.lightness() < 128;
    // Light bases: the classic colours. Dark bases: lighter ones, each with a contrast ratio of
    // at least 4 against a near-black background.
    const QColor light[] = {QColor(Qt::gray), QColor(Qt::black), QColor(Qt::darkGreen),
                            QColor(Qt::darkYellow), QColor(Qt::red), QColor(Qt::darkRed)};
    const QColor onDark[] = {QColor(0x9a, 0x9a, 0x9a), table->palette().color(QPalette::Text),
                             QColor(0x6c, 0xd0, 0x6c), QColor(0xe0, 0xc0, 0x40),
                             QColor(0xff, 0x66, 0x66), QColor(0xff, 0x3f, 0xa0)};
    bool changed = false;
    // The bound of 6 is the length of both colour arrays, which follow the order of levels.
    for (qsizetype i = 0; i < levels.size() && i < 6; ++i) {
        const QColor c = dark ? onDark[i] : light[i];
        // Rows are rebuilt only if some level's colour differs, so a palette change that leads to
        // the same six colours costs no redraw of the whole log.
        changed = changed || levels[i].color != c;
        levels[i].color = c;
    }
    if (changed)
        applyLevel(curLevel); // redraws the rows in the new colours
}

bool NQxtTableLoggerEngine::eventFilter(QObject *watched, QEvent *event)
{
    // The event type first: the table's own destruction passes events through this filter too,
    // when the object is no longer an NQTableWidget and QPointer::data() must not be asked.
    const QEvent::Type type = event->type();
    if ((type == QEvent::LanguageChange || type == QEvent::PaletteChange) && watched == table.data()) {
        if (type == QEvent::LanguageChange)
            retranslate();
        else
            pickLevelColors();
    }
    // The event is passed on rather than consumed, so the table still handles its own language or
    // palette change.
    return QObject::eventFilter(watched, event);
}

// Deleting the container in the destructor body also destroys the table, the button and the menus
// inside it, while the members that eventFilter() reads still exist. The actions are children of
// the engine and go later, with the QObject base.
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
    // An empty function is ignored and the present clock stays, because calling an empty
    // std::function throws and writeFormatted() calls the clock for each record it stores.
    if (clock)
        now = std::move(clock);
}

void NQxtTableLoggerEngine::writeFormatted(QxtLogger::LogLevel level,
                                           const QList<QVariant> &messages)
{
    QString text;
    for (const QVariant &m : messages)
        text += m.toString();
    // The parts are already joined here, so a single string crosses threads. The queued call
    // enters this method again in the engine's thread, skips this branch and stores the record.
    // The clock is read there, so a record handed over carries the time of its handling, not of
    // the original call.
    if (QThread::currentThread() != thread()) {
        // Called around the logging facility from another thread: the widgets are touched only
        // in ours.
        QMetaObject::invokeMethod(
            this, [this, level, text] { writeFormatted(level, {text}); }, Qt::QueuedConnection);
        return;
    }
    // Stored before the level is looked at, so a record hidden now appears when the level is
    // lowered later.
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
    // Read before the row is added, because a new row can raise the maximum. A reader who has
    // scrolled up keeps the position; a view already at the end follows the new records.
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
    // Clicking the action that is already checked unchecks it, and this loop checks it again, so
    // the actions act as an exclusive choice. setChecked() does not emit triggered, so
    // lvlActTriggered() is not entered again from here.
    for (auto it = levelActions.cbegin(); it != levelActions.cend(); ++it)
        it.key()->setChecked(levels.at(it.value()).level == lvl);
    if (!table)
        return;
    // Painting is held back while the rows are refilled, and the flag stops showEntry() from
    // scrolling for each record. Both are restored before the single scroll to the end.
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
    // The lookup is checked first because value() returns 0 for an unknown action, which would
    // silently choose the first level.
    if (!act || !levelActions.contains(act))
        return;
    applyLevel(levels.at(levelActions.value(act)).level);
}
