/*
 * Draws a round lamp and runs its flashes with one single-shot timer. blink() lights the lamp and
 * starts the first phase; each timeout enters blinkOff(), which starts the dark phase, ends the
 * flash or begins the pending one. The button's checked state serves both as the phase and as the
 * choice of lens colours in paintEvent().
 */
#include "QLedIndicator.h"

#include <QPainter>
#include <QRadialGradient>
#include <QTimer>

QLedIndicator::QLedIndicator(int size, QWidget *parent)
    : QAbstractButton(parent),
      m_onColor1(0, 255, 0),
      m_offColor1(0, 28, 0),
      m_onColor2(0, 192, 0),
      m_offColor2(0, 128, 0),
      phaseTimer(new QTimer(this))
{
    setMinimumSize(size, size);
    setCheckable(true);
    phaseTimer->setSingleShot(true);
    connect(phaseTimer, &QTimer::timeout, this, &QLedIndicator::blinkOff);
}

QLedIndicator::~QLedIndicator() = default;

void QLedIndicator::startPhase()
{
    phaseTimer->start(m_blinkInterval);
}

void QLedIndicator::blink()
{
    // Requests during a flash collapse into one flag. At 200 ms, a flash begun at 0 goes dark at
    // 200 and ends at 400; calls at 50 and 150 together add one flash from 400 to 800.
    if (m_blinking) {
        m_blinkPending = true;
        return;
    }
    m_blinking = true;
    setChecked(true);
    startPhase();
}

void QLedIndicator::blinkOff()
{
    if (isChecked()) {
        setChecked(false);
        startPhase(); // the dark phase
        return;
    }
    m_blinking = false;
    if (m_blinkPending) {
        m_blinkPending = false;
        m_blinking = true;
        setChecked(true);
        startPhase();
    }
}

void QLedIndicator::resizeEvent(QResizeEvent *event)
{
    QAbstractButton::resizeEvent(event);
    update();
}

void QLedIndicator::paintEvent(QPaintEvent *)
{
    // Drawn in a 1000 x 1000 square centred on the widget, scaled to the smaller side.
    const int side = qMin(width(), height());
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(width() / 2, height() / 2);
    // In a 40 x 24 widget the side is 24 and the scale 0.024, so the 800-unit lens is 19.2 pixels
    // wide.
    painter.scale(side / 1000.0, side / 1000.0);
    painter.setPen(QPen(Qt::black, 1));

    const QColor light(224, 224, 224);
    const QColor dark(28, 28, 28);

    auto gradient = [](QPointF centre, const QColor &c0, const QColor &c1) {
        // The radius exceeds the farthest point of the outer ring, about 1207 units from its
        // corner centre, so the shading runs across the whole disc without reaching c1.
        QRadialGradient g(centre, 1500, centre);
        g.setColorAt(0, c0);
        g.setColorAt(1, c1);
        return g;
    };

    // Outer ring lit from the top left, inner ring from the bottom right: a recessed bezel.
    painter.setBrush(gradient(QPointF(-500, -500), light, dark));
    painter.drawEllipse(QRectF(-500, -500, 1000, 1000));
    painter.setBrush(gradient(QPointF(500, 500), light, dark));
    painter.drawEllipse(QRectF(-450, -450, 900, 900));

    if (isChecked())
        painter.setBrush(gradient(QPointF(-500, -500), m_onColor1, m_onColor2));
    else
        painter.setBrush(gradient(QPointF(500, 500), m_offColor1, m_offColor2));
    painter.drawEllipse(QRectF(-400, -400, 800, 800));
}
