#include "AppLanguage.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QPointer>
#include <QTranslator>

namespace {
// Owned by the application object (their parent): they go with it, never after it.
QPointer<QTranslator> appTranslator;
QPointer<QTranslator> qtTranslator;
AppLanguage::Language currentLanguage = AppLanguage::Russian;
bool qtLoaded = true;

void removeTranslator(QPointer<QTranslator> &t)
{
    if (!t)
        return;
    QCoreApplication::removeTranslator(t);
    delete t.data();
}
} // namespace

QString AppLanguage::code(Language language)
{
    return language == English ? QStringLiteral("en") : QStringLiteral("ru");
}

AppLanguage::Language AppLanguage::fromCode(const QString &code)
{
    return code == QLatin1String("en") ? English : Russian;
}

bool AppLanguage::apply(Language language)
{
    // Load first, so that a failure leaves the present language installed.
    std::unique_ptr<QTranslator> app;
    if (language == English) {
        app = std::make_unique<QTranslator>();
        if (!app->load(QStringLiteral(":/i18n/kvz7-osc_en.qm")))
            return false;
    }
    std::unique_ptr<QTranslator> qt;
    if (language == Russian) {
        qt = std::make_unique<QTranslator>();
        if (!qt->load(QLocale(QLocale::Russian), QStringLiteral("qtbase"), QStringLiteral("_"),
                      QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
            qt.reset();
    }

    // Each change of the translator list sends LanguageChange to every widget; one change would
    // do, but the texts come out the same after the last one.
    removeTranslator(appTranslator);
    removeTranslator(qtTranslator);
    if (app) {
        app->setParent(QCoreApplication::instance());
        appTranslator = app.release();
        QCoreApplication::installTranslator(appTranslator);
    }
    qtLoaded = language == English || qt;
    if (qt) {
        qt->setParent(QCoreApplication::instance());
        qtTranslator = qt.release();
        QCoreApplication::installTranslator(qtTranslator);
    }
    currentLanguage = language;
    return true;
}

AppLanguage::Language AppLanguage::current()
{
    return currentLanguage;
}

bool AppLanguage::qtTranslationLoaded()
{
    return qtLoaded;
}
