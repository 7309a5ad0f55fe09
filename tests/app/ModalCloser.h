#pragma once

#include <QApplication>
#include <QMessageBox>
#include <QStringList>
#include <QTimer>

// Closes every message box that becomes modal while it lives and remembers it as
// "<icon>|<title>|<text>" (icon: I information, W warning, C critical, Q question, N none).
// Other modal windows (the firmware progress dialog) are left alone.
class ModalCloser : public QObject
{
public:
    ModalCloser()
    {
        timer.setInterval(0);
        connect(&timer, &QTimer::timeout, this, [this] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box || !box->isVisible())
                return;
            const char *icons = "NIWCQ";
            boxes.append(QString(QLatin1Char(icons[box->icon()])) + QLatin1Char('|')
                         + box->windowTitle() + QLatin1Char('|') + box->text());
            box->done(QMessageBox::Ok);
        });
        timer.start();
    }

    QStringList boxes;

private:
    QTimer timer;
};
