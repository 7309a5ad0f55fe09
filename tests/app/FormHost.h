#pragma once

#include <QMainWindow>
#include <QStringList>

// A bare main window carrying only the two slots the form connects to explicitly, so that the
// form can be examined without the rest of the application. Records every call in order.
class FormHost : public QMainWindow
{
    Q_OBJECT

public:
    QStringList calls;

public slots:
    void paramsChanged() { calls.append(QStringLiteral("paramsChanged")); }
    void onAdcSetChanged() { calls.append(QStringLiteral("onAdcSetChanged")); }
};
