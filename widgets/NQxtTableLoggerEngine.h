#pragma once

#include "QxtLoggerEngine.h"

#include <QColor>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class NQTableWidget;
class QAction;
class QFrame;
class QMenu;
class QPushButton;

// The log panel: a log engine that shows every record as a coloured row (time, message) of a table.
// It keeps every record it receives, shows those at or above its current level, and offers a
// context menu to clear the table and to choose the level.
//
// Lives in the GUI thread; QxtLogger delivers records from other threads here, and a record
// written to it directly from another thread is handed over to its thread before it is shown. The container widget
// logWidget() has no parent: the owner places it in a layout, which then owns it. If it is never
// placed anywhere, the engine deletes it. The engine keeps working (storing records) when the widget
// has already been destroyed by its new owner.
//
// The table's LanguageChange sets the menu texts again; its PaletteChange picks the level
// colours that read on the new background (the given ones on a light base, lighter ones on a dark
// base) and redraws the rows. Records already shown keep the language they were written in.
class NQxtTableLoggerEngine : public QObject, public QxtLoggerEngine
{
    Q_OBJECT

public:
    // level: the initial level (any value, usually a QxtLogger::LogLevel); clearButton: show a small
    // "X" button above the table that clears it.
    NQxtTableLoggerEngine(int level, QObject *parent = nullptr, bool clearButton = false);
    ~NQxtTableLoggerEngine() override;

    void initLoggerEngine() override;
    void killLoggerEngine() override;
    bool isInitialized() const override;
    void writeFormatted(QxtLogger::LogLevel level, const QList<QVariant> &messages) override;

    // The container of the table (and the button row); null once its owner destroyed it.
    QFrame *logWidget() const;
    // The current level: rows are shown for records whose level value is at least this.
    int logLevel() const { return curLevel; }

    // Access for the owner and for checks.
    NQTableWidget *tableWidget() const;
    QMenu *contextMenu() const;
    QAction *clearMenuAction() const { return clearAction; }
    qsizetype entryCount() const { return entries.size(); }

    // The source of the arrival time of records (default QDateTime::currentDateTime).
    void setClock(std::function<QDateTime()> clock);

public slots:
    // Forgets every record and removes every row.
    void clear();
    // Sets the level, checks the matching level action and rebuilds the rows from the kept records.
    void setLogLevel(QxtLogger::LogLevel lvl);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private slots:
    void showContextMenu(QPoint point);
    void lvlActTriggered();

private:
    struct LogEntry
    {
        QDateTime time;
        int level;
        QString message;
    };
    struct LevelInfo
    {
        int level;
        QColor color;
        QString name;
    };

    void showEntry(const LogEntry &entry);
    static QString levelName(int level);
    // Names of the levels and menu texts in the current language.
    void retranslate();
    // Level colours for the table's present background.
    void pickLevelColors();
    void applyLevel(int lvl);

    QPointer<QPushButton> clearButton;
    QPointer<NQTableWidget> table;
    QAction *clearAction;
    QPointer<QMenu> menu;
    QPointer<QMenu> levelMenu;
    QPointer<QFrame> container;
    QHash<QAction *, int> levelActions;
    QList<LogEntry> entries;
    int curLevel;
    QList<LevelInfo> levels;
    std::function<QDateTime()> now;
    bool rebuilding = false; // applyLevel() is refilling the table
};
