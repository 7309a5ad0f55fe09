#pragma once

#include "NQChFrameParams.h"

#include <QObject>
#include <QProcess>
#include <QQueue>
#include <QSet>
#include <QString>

// Plans the FFT sizes the analysis meets with a thorough planner, outside this process: for each
// frame size whose cached plan is only an estimate, it runs the planner program (kvz7-fft-plan) as
// a child process at the lowest priority, which writes the plan into the wisdom file. FFTW planning
// is serialised by one lock, and MEASURE takes seconds to minutes for large sizes: done in here, it
// would stall every analysis thread that meets a new size while it runs.
//
// Plans already cached by the running process are not replaced: the thorough plan of a size is
// used from the next start on, when the wisdom file is loaded before the first analysis.
//
// One child at a time; sizes are queued in the order met and each is handled once per run. A child
// that fails or crashes is logged (qWarning) and its size is not tried again in this run. The child
// is killed when this process ends (PR_SET_PDEATHSIG) or when the object is destroyed.
//
// GUI thread: construction and every call; the analysis lanes reach noteFrame() queued.
class FftPlanner : public QObject
{
    Q_OBJECT
public:
    // program: the planner executable; wisdomPath: the file it writes (FftWisdom::defaultPath()).
    FftPlanner(QString program, QString wisdomPath, QObject *parent = nullptr);
    // Kills a running child and waits for it.
    ~FftPlanner() override;

    // kvz7-fft-plan beside the running program (an installed or a built tree alike).
    static QString defaultProgram();

    // A child is running.
    bool isBusy() const { return process != nullptr; }
    // Sizes waiting for their turn (not counting the running one).
    int queued() const { return static_cast<int>(waiting.size()); }

public slots:
    // Notes the sizes of both channels of an analysed frame.
    void noteFrame(const NQChFrameParams &ch1, const NQChFrameParams &ch2);
    // Notes one FFT size: queued for planning if the process has not met it yet and its cached plan
    // is less thorough than MEASURE (an estimate, or no plan yet).
    void noteSize(int n);

signals:
    // A child was started for size n.
    void planStarted(int n);
    // The child for size n ended; ok: it exited with 0.
    void planFinished(int n, bool ok);

private:
    void startNext();
    void onFinished(int exitCode, QProcess::ExitStatus status);
    void onError(QProcess::ProcessError error);
    void finish(bool ok, const QString &reason);

    QString program;
    QString wisdomPath;
    QSet<int> seen;
    QQueue<int> waiting;
    QProcess *process = nullptr; // the running child, a child object of this
    int running = 0; // the size of the running child
};
