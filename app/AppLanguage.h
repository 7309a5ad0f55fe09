#pragma once

#include <QString>

// The language of the user interface. Russian is the language of the source texts and the default;
// English comes from the translation built into the program (":/i18n/kvz7-osc_en.qm").
//
// apply() installs the translators on the application object. Qt then sends every widget a
// QEvent::LanguageChange, on which each window and panel sets its texts again (changeEvent).
// Qt's own texts (dialog buttons, context menus of edit fields) follow through the qtbase
// translation that Debian installs with qt6-translations-l10n: with Russian chosen the program loads
// qtbase_ru.qm, with English Qt's built-in English texts stay.
//
// GUI thread only; a QApplication must exist.
class AppLanguage
{
public:
    enum Language { Russian = 0, English = 1 };

    // Settings value of a language ("ru", "en") and back; an unknown value gives Russian.
    static QString code(Language language);
    static Language fromCode(const QString &code);

    // Installs the translators of `language` (removing those of the language before).
    // Returns false when the program's English translation cannot be loaded: the interface then
    // stays Russian and current() says so. A missing Qt translation is not an error (Qt's own
    // texts then stay in Qt's English); qtTranslationLoaded() tells.
    static bool apply(Language language);

    // The language installed by the last successful apply() (Russian before any).
    static Language current();

    // Whether Qt's own translation for the current language is in use (always true for English,
    // whose texts Qt carries itself).
    static bool qtTranslationLoaded();
};
