// Language and theme of the main window: the menus that choose them, the stored choice, and the
// texts set again when the language changes.
#include "OscMainWindow.h"
#include "ui_OscMainWindow.h"

#include "NQGraphWgt.h"
#include "QxtLogger.h"
#include "RecordingControl.h"
#include "ReplayControl.h"
#include "SpectrumControl.h"

#include <QAction>
#include <QActionGroup>
#include <QCoreApplication>
#include <QEvent>
#include <QMenu>
#include <QProgressDialog>
#include <QSettings>
#include <QSignalBlocker>

namespace {
const QString GroupKey = QStringLiteral("MainWindow");
const QString LanguageKey = QStringLiteral("language");
const QString ThemeKey = QStringLiteral("theme");

void storeChoice(const QString &key, const QString &value)
{
    QSettings s;
    s.beginGroup(GroupKey);
    s.setValue(key, value);
    s.endGroup();
    s.sync();
}
} // namespace

bool OscMainWindow::applyStoredLanguageAndTheme()
{
    QSettings::setDefaultFormat(QSettings::IniFormat);
    QSettings s;
    s.beginGroup(GroupKey);
    const auto language = AppLanguage::fromCode(s.value(LanguageKey).toString());
    const auto theme = AppTheme::fromCode(s.value(ThemeKey).toString());
    s.endGroup();
    // A translation that cannot be loaded leaves Russian; the log tells once the window exists.
    const bool applied = AppLanguage::apply(language);
    AppTheme::apply(theme);
    return applied;
}

void OscMainWindow::setupLanguageAndThemeMenus()
{
    ui->menu_3->addSeparator();

    languageMenu = ui->menu_3->addMenu(QString());
    languageMenu->setObjectName(QStringLiteral("menuLanguage"));
    languageGroup = new QActionGroup(this);
    for (const auto &[name, language] :
         {std::pair{"actionLanguageRussian", AppLanguage::Russian},
          std::pair{"actionLanguageEnglish", AppLanguage::English}}) {
        auto *action = new QAction(this);
        action->setObjectName(QString::fromLatin1(name));
        action->setCheckable(true);
        action->setChecked(AppLanguage::current() == language);
        action->setData(int(language));
        languageGroup->addAction(action);
        languageMenu->addAction(action);
        connect(action, &QAction::triggered, this, [this, language = language] {
            chooseLanguage(language);
        });
    }

    themeMenu = ui->menu_3->addMenu(QString());
    themeMenu->setObjectName(QStringLiteral("menuTheme"));
    themeGroup = new QActionGroup(this);
    for (const auto &[name, theme] : {std::pair{"actionThemeLight", AppTheme::Light},
                                      std::pair{"actionThemeDark", AppTheme::Dark}}) {
        auto *action = new QAction(this);
        action->setObjectName(QString::fromLatin1(name));
        action->setCheckable(true);
        action->setChecked(AppTheme::current() == theme);
        action->setData(int(theme));
        themeGroup->addAction(action);
        themeMenu->addAction(action);
        connect(action, &QAction::triggered, this, [this, theme = theme] { chooseTheme(theme); });
    }
}

void OscMainWindow::chooseLanguage(AppLanguage::Language language)
{
    if (!AppLanguage::apply(language)) {
        QxtLogger::getInstance()->warning(
            tr("Перевод интерфейса не загружен, язык остаётся прежним"));
    } else {
        storeChoice(LanguageKey, AppLanguage::code(language));
        // Written after the change, so in the new language. Records and figures are texts made
        // when they arrived: they are not rewritten.
        QxtLogger::getInstance()->info(
            tr("Язык интерфейса изменён; записи журнала, сделанные раньше, остаются на прежнем "
               "языке, значения на панели параметров сменят язык со следующим кадром"));
        if (!AppLanguage::qtTranslationLoaded()) {
            QxtLogger::getInstance()->info(
                tr("Перевод стандартных текстов Qt не найден (пакет qt6-translations-l10n): "
                   "кнопки диалогов останутся на английском"));
        }
    }
    // The check marks show what is in force, also after a failure.
    for (QAction *action : languageGroup->actions())
        action->setChecked(action->data().toInt() == int(AppLanguage::current()));
}

void OscMainWindow::chooseTheme(AppTheme::Theme theme)
{
    AppTheme::apply(theme);
    storeChoice(ThemeKey, AppTheme::code(theme));
    applyGraphTheme();
    for (QAction *action : themeGroup->actions())
        action->setChecked(action->data().toInt() == int(AppTheme::current()));
}

void OscMainWindow::applyGraphTheme()
{
    const NQGraphWgt::Theme theme =
        AppTheme::current() == AppTheme::Dark ? NQGraphWgt::DarkTheme : NQGraphWgt::LightTheme;
    for (NQGraphWgt *g : std::as_const(graphs))
        g->setTheme(theme);
}

void OscMainWindow::retranslateWindow()
{
    setWindowTitle(QCoreApplication::applicationName() + QStringLiteral(" - ")
                   + QCoreApplication::applicationVersion());
    fpgaProgress->setLabelText(tr("Загрузка прошивки ПЛИС"));
    if (recording)
        recording->retranslate();
    if (replay)
        replay->retranslate();
    for (DevCfgUi *d : std::as_const(devUis))
        retranslateDevice(d);
    // Axis titles (the time graph keeps volts or codes, as its last frame had them) and curve names.
    setAxisUnits(!timeGraph->yAxisUnit().unit.isEmpty());
    for (int i = 0; i < devUis.size(); ++i) {
        for (int c = 0; c < 2; ++c) {
            for (NQGraphWgt *g : std::as_const(graphs))
                g->setPlotName(2 * i + c, curveName(devUis.at(i)->dev->serial(), c));
        }
    }
    if (spectrumControl)
        spectrumControl->retranslate(); // its menus and the holds' names, after the rows' names
    if (textsReady) { // a language change, not the constructor: show the new titles now
        for (NQGraphWgt *g : std::as_const(graphs))
            g->graphUpdate();
    }

    // The language menu carries both names, so that it can be found in either language.
    languageMenu->setTitle(tr("Язык / Language"));
    // Each language is named in itself.
    for (QAction *action : languageGroup->actions()) {
        action->setText(action->data().toInt() == AppLanguage::English ? tr("English")
                                                                        : tr("Русский"));
    }
    themeMenu->setTitle(tr("Тема"));
    for (QAction *action : themeGroup->actions())
        action->setText(action->data().toInt() == AppTheme::Dark ? tr("Тёмная") : tr("Светлая"));
}

void OscMainWindow::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange && textsReady) {
        // The form refills the rate box: its choice is kept, and nobody hears a change.
        const int rate = ui->intfTransfRate->currentIndex();
        {
            const QSignalBlocker block(ui->intfTransfRate);
            ui->retranslateUi(this);
            ui->intfTransfRate->setCurrentIndex(rate);
        }
        retranslateWindow();
    }
    QMainWindow::changeEvent(event);
}
