/*
 * Switches the whole application between the platform's look and a dark one. The first call to
 * apply() records the platform's style and palette before changing anything, and a later return
 * from dark to light restores them from that record. The state is global to the process and
 * unguarded.
 */
#include "AppTheme.h"

#include <QApplication>
#include <QStyle>
#include <QStyleFactory>

namespace {
AppTheme::Theme currentTheme = AppTheme::Light;
bool saved = false;
// The style is kept by name, not by pointer, because QApplication deletes the old style object
// when another is set.
QString lightStyle;
QPalette lightPalette;
} // namespace

QString AppTheme::code(Theme theme)
{
    return theme == Dark ? QStringLiteral("dark") : QStringLiteral("light");
}

AppTheme::Theme AppTheme::fromCode(const QString &code)
{
    return code == QLatin1String("dark") ? Dark : Light;
}

void AppTheme::apply(Theme theme)
{
    // Must happen once and before the first setStyle(): a later reading could record Fusion and
    // the dark palette as the light theme.
    if (!saved) {
        // What the platform gave us is the light theme.
        lightStyle = QApplication::style()->name();
        lightPalette = QApplication::palette();
        saved = true;
    }
    if (theme == Dark) {
        QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
        // Set after the style, so that these colours have the last word.
        QApplication::setPalette(darkPalette());
    } else if (currentTheme == Dark) {
        // Reached only when leaving dark; going from light to light touches neither style nor
        // palette.
        QApplication::setStyle(QStyleFactory::create(lightStyle));
        QApplication::setPalette(lightPalette);
    }
    // Updated last, since the branch above still needs the previous theme.
    currentTheme = theme;
}

AppTheme::Theme AppTheme::current()
{
    return currentTheme;
}

QPalette AppTheme::darkPalette()
{
    const QColor window(0x2d, 0x2d, 0x30);
    const QColor base(0x1e, 0x1e, 0x1e);
    const QColor text(0xe6, 0xe6, 0xe6);
    const QColor disabledText(0x80, 0x80, 0x80);
    QPalette p;
    // Without a colour group, setColor() fills the active, inactive and disabled groups alike. The
    // disabled overrides at the end therefore have to come after these calls.
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::AlternateBase, window);
    p.setColor(QPalette::ToolTipBase, QColor(0x3c, 0x3c, 0x40));
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::PlaceholderText, QColor(0x9a, 0x9a, 0x9a));
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, QColor(0x3a, 0x3a, 0x3e));
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::BrightText, QColor(0xff, 0x60, 0x60));
    p.setColor(QPalette::Light, QColor(0x50, 0x50, 0x55));
    p.setColor(QPalette::Midlight, QColor(0x44, 0x44, 0x48));
    p.setColor(QPalette::Mid, QColor(0x30, 0x30, 0x33));
    p.setColor(QPalette::Dark, QColor(0x1a, 0x1a, 0x1c));
    p.setColor(QPalette::Shadow, QColor(0x0a, 0x0a, 0x0a));
    p.setColor(QPalette::Highlight, QColor(0x2f, 0x65, 0xca));
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::Link, QColor(0x6c, 0xa8, 0xff));
    p.setColor(QPalette::LinkVisited, QColor(0xb0, 0x8c, 0xff));
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, disabledText);
    // Disabled fields a shade off the window, so that their frames and check boxes still show.
    p.setColor(QPalette::Disabled, QPalette::Base, QColor(0x35, 0x35, 0x38));
    return p;
}
