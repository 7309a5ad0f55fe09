#pragma once

#include <QAbstractButton>
#include <QColor>

class QTimer;

// A small round lamp: a bezel of two shaded rings around a glowing lens. A checkable button whose
// checked state is the lamp's on/off state; each state has two colours (the lens's highlight and its
// body). blink() flashes it once: lit for blinkInterval ms, then dark for blinkInterval ms; requests
// made during a flash add exactly one more flash after it. GUI thread only.
class QLedIndicator : public QAbstractButton
{
    Q_OBJECT
    Q_PROPERTY(QColor onColor1 READ onColor1 WRITE setOnColor1)
    Q_PROPERTY(QColor onColor2 READ onColor2 WRITE setOnColor2)
    Q_PROPERTY(QColor offColor1 READ offColor1 WRITE setOffColor1)
    Q_PROPERTY(QColor offColor2 READ offColor2 WRITE setOffColor2)

public:
    // size: the minimum width and height in pixels. Starts unchecked, green, interval 200 ms.
    explicit QLedIndicator(int size, QWidget *parent = nullptr);
    ~QLedIndicator() override;

    QColor onColor1() const { return m_onColor1; }
    QColor onColor2() const { return m_onColor2; }
    QColor offColor1() const { return m_offColor1; }
    QColor offColor2() const { return m_offColor2; }

    int blinkInterval() const { return m_blinkInterval; }
    // A flash is running (lit or dark phase).
    bool isBlinking() const { return m_blinking; }
    // Another flash was requested while one was running.
    bool isBlinkPending() const { return m_blinkPending; }

public slots:
    // The colours show at the next repaint; setting them does not repaint by itself.
    void setOnColor1(QColor c) { m_onColor1 = c; }
    void setOffColor1(QColor c) { m_offColor1 = c; }
    void setOnColor2(QColor c) { m_onColor2 = c; }
    void setOffColor2(QColor c) { m_offColor2 = c; }
    // Length of each phase of a flash in ms; applies from the next phase started.
    void setBlinkInterval(int ms) { m_blinkInterval = ms; }
    // Requests one flash.
    void blink();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private slots:
    // End of a phase: a lit lamp goes dark for another interval; a dark one ends the flash or starts
    // the pending one.
    void blinkOff();

private:
    void startPhase();

    QColor m_onColor1;
    QColor m_offColor1;
    QColor m_onColor2;
    QColor m_offColor2;
    int m_blinkInterval = 200;
    bool m_blinking = false;
    bool m_blinkPending = false;
    QTimer *phaseTimer; // child of this; one phase at a time
};
