#pragma once

#include <QWidget>

class QAction;
class QCheckBox;
class QLabel;
class QSlider;

// The controls of a replayed recording: a frame slider with the frame's number and time, play and
// pause, "as fast as possible" instead of the recorded pace, one frame back and forward (also the
// Left and Right keys while the window is active), and closing the recording. It only shows and
// asks; the replay decides. GUI thread only.
class ReplayBar : public QWidget
{
    Q_OBJECT

public:
    explicit ReplayBar(QWidget *parent = nullptr);

    // Frames 0 .. frames - 1 on the slider.
    void setFrameCount(quint64 frames);
    // Moves the slider without asking for the frame again.
    void setPosition(quint64 index);
    int position() const;
    void setInfo(const QString &text);
    QString info() const;
    void setPlaying(bool playing);
    bool isPlaying() const;
    bool fastest() const;

    QSlider *slider() const { return frameSlider; }
    QAction *playAction() const { return play; }
    QAction *stepBackAction() const { return back; }
    QAction *stepForwardAction() const { return forward; }
    QAction *closeAction() const { return closeRec; }

protected:
    // LanguageChange: the buttons' and the check box's texts in the new language.
    void changeEvent(QEvent *event) override;

signals:
    void positionRequested(quint64 index); // the user moved the slider
    void stepRequested(int delta);          // -1 or +1
    void playToggled(bool playing);
    void fastestToggled(bool fastest);
    void closeRequested();

private:
    QSlider *frameSlider = nullptr;
    QLabel *infoLabel = nullptr;
    QCheckBox *fastBox = nullptr;
    QAction *play = nullptr;
    QAction *back = nullptr;
    QAction *forward = nullptr;
    QAction *closeRec = nullptr;
};
