#pragma once

#include <QPalette>
#include <QString>

// The colour theme of the whole application: the light theme is the platform's own style and
// palette as the program found them at its first apply(); the dark theme is the Fusion style with
// darkPalette(). Widgets follow through QEvent::PaletteChange; graphs are told explicitly by their
// owner (NQGraphWgt::setTheme), because their colours are not all palette roles.
//
// GUI thread only; a QApplication must exist.
class AppTheme
{
public:
    enum Theme { Light = 0, Dark = 1 };

    // Settings value of a theme ("light", "dark") and back; an unknown value gives Light.
    static QString code(Theme theme);
    static Theme fromCode(const QString &code);

    // Sets the application's style and palette for `theme`.
    static void apply(Theme theme);
    // The theme set by the last apply() (Light before any).
    static Theme current();

    // The palette of the dark theme: near-black bases, light text, a blue highlight; every active
    // text role has a contrast ratio of at least 4.5 against the background it is drawn on.
    static QPalette darkPalette();
};
