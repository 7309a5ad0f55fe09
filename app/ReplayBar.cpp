/*
 * Builds a row of replay controls and turns what the user does with them into signals. Buttons,
 * keys and slider emit requests, and the owner answers through the setters. Those that move the
 * slider block its signals, so that an answer does not come back as a new request. setPlaying()
 * lets them through, because icon, text and playToggled all hang on the play action's toggled
 * signal. The checked state of that action is the bar's only record of whether the replay plays.
 */
#include "ReplayBar.h"

#include <QAction>
#include <QCheckBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QSlider>
#include <QStyle>
#include <QToolButton>

#include <limits>

namespace {
// The button takes icon, text, enabled and checked state from the action and follows its later
// changes, so callers change just the action.
QToolButton *buttonFor(QAction *action, QWidget *parent)
{
    auto *b = new QToolButton(parent);
    b->setDefaultAction(action);
    b->setAutoRaise(true);
    return b;
}
} // namespace

ReplayBar::ReplayBar(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("replayBar"));
    back = new QAction(style()->standardIcon(QStyle::SP_MediaSeekBackward), tr("Предыдущий кадр"), this);
    back->setObjectName(QStringLiteral("actionReplayBack"));
    back->setShortcut(QKeySequence(Qt::Key_Left));
    play = new QAction(style()->standardIcon(QStyle::SP_MediaPlay), tr("Воспроизведение"), this);
    play->setObjectName(QStringLiteral("actionReplayPlay"));
    play->setCheckable(true);
    forward = new QAction(style()->standardIcon(QStyle::SP_MediaSeekForward), tr("Следующий кадр"), this);
    forward->setObjectName(QStringLiteral("actionReplayForward"));
    forward->setShortcut(QKeySequence(Qt::Key_Right));
    closeRec = new QAction(tr("Закрыть запись"), this);
    closeRec->setObjectName(QStringLiteral("actionReplayClose"));
    // The keys step while the window is active, wherever the focus is, except in a widget that
    // uses them itself (a text field, a spin box).
    for (QAction *a : {back, play, forward})
        a->setShortcutContext(Qt::WindowShortcut);
    // Qt finds an action's shortcut through the widgets it was added to; the bar itself carries
    // these three, not only their buttons.
    addAction(back);
    addAction(play);
    addAction(forward);

    frameSlider = new QSlider(Qt::Horizontal, this);
    frameSlider->setObjectName(QStringLiteral("replaySlider"));
    frameSlider->setMinimumWidth(300);
    // The slider's own keys would move by one as well; the window's Left/Right do it already.
    frameSlider->setFocusPolicy(Qt::ClickFocus);
    infoLabel = new QLabel(this);
    infoLabel->setObjectName(QStringLiteral("replayInfo"));
    // Room for 48 digits, so that the slider beside it keeps its width while shorter texts change.
    infoLabel->setMinimumWidth(infoLabel->fontMetrics().horizontalAdvance(QLatin1Char('0')) * 48);
    fastBox = new QCheckBox(tr("Как можно быстрее"), this);
    fastBox->setObjectName(QStringLiteral("replayFastest"));
    fastBox->setToolTip(tr("Воспроизводить без пауз, а не в темпе записи"));

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(4, 2, 4, 2);
    layout->addWidget(buttonFor(back, this));
    layout->addWidget(buttonFor(play, this));
    layout->addWidget(buttonFor(forward, this));
    layout->addWidget(frameSlider, 10);
    layout->addWidget(infoLabel);
    layout->addWidget(fastBox);
    auto *closeButton = new QToolButton(this);
    closeButton->setDefaultAction(closeRec);
    closeButton->setToolButtonStyle(Qt::ToolButtonTextOnly);
    layout->addWidget(closeButton);

    connect(frameSlider, &QSlider::valueChanged, this,
            [this](int v) { emit positionRequested(quint64(v)); });
    connect(back, &QAction::triggered, this, [this] { emit stepRequested(-1); });
    connect(forward, &QAction::triggered, this, [this] { emit stepRequested(+1); });
    // Runs for a click and for setPlaying() alike. Icon and text name what the next press does.
    connect(play, &QAction::toggled, this, [this](bool on) {
        play->setIcon(style()->standardIcon(on ? QStyle::SP_MediaPause : QStyle::SP_MediaPlay));
        play->setText(on ? tr("Пауза") : tr("Воспроизведение"));
        emit playToggled(on);
    });
    connect(fastBox, &QCheckBox::toggled, this, &ReplayBar::fastestToggled);
    connect(closeRec, &QAction::triggered, this, &ReplayBar::closeRequested);
}

void ReplayBar::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange) {
        back->setText(tr("Предыдущий кадр"));
        play->setText(play->isChecked() ? tr("Пауза") : tr("Воспроизведение"));
        forward->setText(tr("Следующий кадр"));
        closeRec->setText(tr("Закрыть запись"));
        fastBox->setText(tr("Как можно быстрее"));
        fastBox->setToolTip(tr("Воспроизводить без пауз, а не в темпе записи"));
    }
    QWidget::changeEvent(event);
}

void ReplayBar::setFrameCount(quint64 frames)
{
    // A shorter range can pull the value down, which would go out as a request for a frame.
    const QSignalBlocker block(frameSlider);
    const quint64 top = frames > 0 ? frames - 1 : 0;
    // The slider counts in int, so the range is cut at its largest value. 100 frames give the
    // range 0 to 99 and a page step of 99 / 20 = 4; 10 frames give 9 / 20 = 0, raised to 1.
    frameSlider->setRange(0, int(std::min<quint64>(top, std::numeric_limits<int>::max())));
    frameSlider->setPageStep(std::max(1, frameSlider->maximum() / 20));
}

void ReplayBar::setPosition(quint64 index)
{
    const QSignalBlocker block(frameSlider);
    // Compared as quint64 before the cast, so a huge index ends at the last position instead of
    // turning negative.
    frameSlider->setValue(int(std::min<quint64>(index, quint64(frameSlider->maximum()))));
}

int ReplayBar::position() const
{
    return frameSlider->value();
}

void ReplayBar::setInfo(const QString &text)
{
    infoLabel->setText(text);
}

QString ReplayBar::info() const
{
    return infoLabel->text();
}

void ReplayBar::setPlaying(bool playing)
{
    // Emits toggled only if the state changes, so a repeated call is silent.
    play->setChecked(playing);
}

bool ReplayBar::isPlaying() const
{
    return play->isChecked();
}

bool ReplayBar::fastest() const
{
    return fastBox->isChecked();
}
