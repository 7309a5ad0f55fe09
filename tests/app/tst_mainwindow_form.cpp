// The main window's form on its own: object names and types, ranges, texts, order, icons and the
// connections the form makes.
#include "FormHost.h"
#include "ui_OscMainWindow.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QImage>
#include <QImageReader>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QTreeWidget>
#include <QtTest>

#include <memory>

// Checks the generated form against expected values written out in the tests, without the real
// main window behind it. Before each test, and each data row of a test, init() builds a new host,
// lets setupUi() fill it and empties the list of recorded slot calls. Tests reach widgets through
// the ui pointers or by object name through obj(), and seen() and seenRows() turn widgets into
// strings so that a whole panel can be compared at once. Slots ending in _data supply the rows
// that the slot of the same name reads with QFETCH.
class TestMainWindowForm : public QObject
{
    Q_OBJECT

private:
    // Owns the widgets, which setupUi() puts under it as children. Declared ahead of ui, so even
    // plain member destruction would drop ui first.
    std::unique_ptr<FormHost> host;
    // Holds plain pointers into the host's object tree and owns none of the widgets, so it must
    // not be used once the host is gone.
    std::unique_ptr<Ui::OscMainWindow> ui;

    // Looks an object up by name and type and gives null when either does not match, so callers
    // verify the result before using it. With the default T it finds actions, menus and widgets
    // alike, as texts() needs.
    template <class T = QObject>
    T *obj(const QString &name) const
    {
        // findChild() searches descendants only, so the window's own name has to be answered here.
        if (name == QLatin1String("OscMainWindow"))
            return qobject_cast<T *>(host.get());
        return host->findChild<T *>(name);
    }

    // Turns a menu's or tool bar's actions into names in their order. A separator becomes "|", so
    // its position is compared along with the rest.
    static QStringList actionNames(const QList<QAction *> &actions)
    {
        QStringList names;
        for (const QAction *a : actions)
            names.append(a->isSeparator() ? QStringLiteral("|") : a->objectName());
        return names;
    }

    // What a user reads on a control: its text or shown value, its check state, and whether it is
    // greyed out. A plain container reads as its children, left to right.
    static QString seen(QWidget *w)
    {
        // The group box and the tree are matched before the layout branch. A group box has a
        // layout of its own and would otherwise be spelled out as its children instead of its
        // title. QAbstractSpinBox covers both the whole-number and the decimal boxes, and its
        // text() includes the suffix.
        QString text;
        if (auto *label = qobject_cast<QLabel *>(w))
            text = label->text();
        else if (auto *check = qobject_cast<QCheckBox *>(w))
            text = QLatin1String(check->isChecked() ? "[x] " : "[ ] ") + check->text();
        else if (auto *button = qobject_cast<QPushButton *>(w))
            text = QLatin1Char('<') + button->text() + QLatin1Char('>');
        else if (auto *spin = qobject_cast<QAbstractSpinBox *>(w))
            text = spin->text();
        else if (auto *combo = qobject_cast<QComboBox *>(w))
            text = combo->currentText();
        else if (auto *group = qobject_cast<QGroupBox *>(w))
            text = QLatin1Char('[') + group->title() + QLatin1Char(']');
        else if (qobject_cast<QTreeWidget *>(w))
            text = QStringLiteral("(tree)");
        else if (QLayout *layout = w->layout()) {
            // Example: the container of frameFreq and setFrameFreq reads as "1.0000 Гц
            // <Установить>" in a locale with a decimal point.
            QStringList parts;
            for (int i = 0; i < layout->count(); ++i) {
                // An item without a widget, such as a spacer or a nested layout, gives null here
                // and is left out.
                if (QWidget *child = layout->itemAt(i)->widget())
                    parts.append(seen(child));
            }
            // Returns before the enabled check below. A disabled container still shows up, because
            // Qt disables its children with it and each child adds its own mark.
            return parts.join(QLatin1Char(' '));
        }
        // A widget of none of the kinds above, and without a layout, reads as an empty string.
        return w->isEnabled() ? text : text + QStringLiteral(" (disabled)");
    }

    // The rows of a form as a user reads them, top to bottom: each row's controls as seen(), the
    // label column first. Also checks that the rows do stand in that order on the screen and that
    // every control is visible.
    static QStringList seenRows(QFormLayout *form)
    {
        // A failed check returns a one-entry list naming the control instead of the rows, so the
        // caller's comparison fails and prints the reason.
        QStringList rows;
        // Starts at -1 so that a first control at the very top, y = 0, still passes. It carries
        // over from row to row, which is what makes the check cover the whole form.
        int lastTop = -1;
        for (int r = 0; r < form->rowCount(); ++r) {
            QStringList parts;
            // Widgets already listed for this row. Without it a spanning check box would be read
            // more than once.
            QList<QWidget *> inRow;
            // The order of the roles fixes the order of the text: label, then field, as in "Размер
            // кадра | 1".
            for (auto role :
                 {QFormLayout::LabelRole, QFormLayout::FieldRole, QFormLayout::SpanningRole}) {
                QLayoutItem *item = form->itemAt(r, role);
                // A spanning item answers for every role of its row.
                if (!item || !item->widget() || inRow.contains(item->widget()))
                    continue;
                QWidget *w = item->widget();
                inRow.append(w);
                // isVisible() is true only when the ancestors are shown as well, so the window has
                // to be on screen before this helper is called.
                if (!w->isVisible())
                    return {QStringLiteral("hidden: ") + seen(w)};
                // Window coordinates give one common scale, whichever container the control sits
                // in.
                const int top = w->mapTo(w->window(), QPoint(0, 0)).y();
                // Equal tops are fine, since a label and its field may share one: 40 after 40
                // passes, 39 after 40 is reported.
                if (top < lastTop)
                    return {QStringLiteral("out of order: ") + seen(w)};
                lastTop = top;
                parts.append(seen(w));
            }
            // Rows without a widget leave no entry. formLayout_7 uses row numbers 0 to 12 with 7
            // empty, so it yields 12 entries, not 13.
            if (!parts.isEmpty())
                rows.append(parts.join(QStringLiteral(" | ")));
        }
        return rows;
    }

private slots:
    // Qt Test calls this before each test function and each data row, so changes a test makes to
    // the form never reach the next one.
    void init()
    {
        host = std::make_unique<FormHost>();
        ui = std::make_unique<Ui::OscMainWindow>();
        ui->setupUi(host.get());
        // Has to come after setupUi(): the connection tests compare the complete list, so it may
        // hold only calls caused by the test itself.
        host->calls.clear();
    }
    void cleanup()
    {
        // The pointers go before the widgets they refer to.
        ui.reset();
        host.reset();
    }

    // Checks the window frame and where its large parts sit, before the other tests look inside
    // them.
    void windowItself()
    {
        QCOMPARE(host->objectName(), QStringLiteral("OscMainWindow"));
        QCOMPARE(host->size(), QSize(1202, 984));
        QCOMPARE(host->windowTitle(), QStringLiteral("MainWindow"));
        QCOMPARE(ui->menubar->geometry(), QRect(0, 0, 1202, 19));
        QCOMPARE(host->centralWidget(), ui->centralwidget);
        // The form leaves the central widget bare. The assembled window gives it a vertical layout
        // with the three graphs.
        QVERIFY(ui->centralwidget->layout() == nullptr);
        // Searches for the bar instead of calling statusBar(), which would create one when there
        // is none.
        QVERIFY(host->findChild<QStatusBar *>() == nullptr);
        QCOMPARE(host->dockWidgetArea(ui->configPanel), Qt::RightDockWidgetArea);
        QCOMPARE(host->dockWidgetArea(ui->logPanel), Qt::BottomDockWidgetArea);
        QCOMPARE(host->toolBarArea(ui->toolBar), Qt::TopToolBarArea);
        QCOMPARE(ui->configPanel->minimumSize(), QSize(489, 656));
        QCOMPARE(ui->configPanel->widget(), ui->dockWidgetContents);
        // The log dock's content widget is the one named logLayout; the layout inside it is
        // verticalLayout.
        QCOMPARE(ui->logPanel->widget(), ui->logLayout);
        QCOMPARE(ui->logLayout->layout(), ui->verticalLayout);
        // Empty in the form; the assembled window puts the log engine's widget here as the only
        // item.
        QCOMPARE(ui->verticalLayout->count(), 0);
        // The expected margin is read from the style in use, so the check holds under any style as
        // long as the form sets no margin of its own.
        const int def = host->style()->pixelMetric(QStyle::PM_LayoutLeftMargin);
        QCOMPARE(ui->verticalLayout->contentsMargins().left(), def);
    }

    void objectTypes_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("className");
        QTest::addColumn<QString>("parentName");
        // Each row is object name, exact class name and name of the parent object. A widget placed
        // by a layout has the widget carrying that layout as its parent, not the layout: FrameSize
        // belongs to groupBox_4, not to formLayout_7.
        const char *rows[][3] = {
            {"centralwidget", "QWidget", "OscMainWindow"},
            {"menubar", "QMenuBar", "OscMainWindow"},
            {"menu", "QMenu", "menubar"},
            {"menu_2", "QMenu", "menubar"},
            {"menu_3", "QMenu", "menubar"},
            {"toolBar", "QToolBar", "OscMainWindow"},
            {"configPanel", "QDockWidget", "OscMainWindow"},
            {"dockWidgetContents", "QWidget", "configPanel"},
            {"groupBox_4", "QGroupBox", "dockWidgetContents"},
            {"label_8", "QLabel", "groupBox_4"},
            {"FrameSize", "QSpinBox", "groupBox_4"},
            {"label_9", "QLabel", "groupBox_4"},
            {"HistSize", "QSpinBox", "groupBox_4"},
            {"label_10", "QLabel", "groupBox_4"},
            {"AdcFreqDiv", "QSpinBox", "groupBox_4"},
            {"label_11", "QLabel", "groupBox_4"},
            {"AdcDcm", "QSpinBox", "groupBox_4"},
            {"label_12", "QLabel", "groupBox_4"},
            {"FrameFreqDiv", "QSpinBox", "groupBox_4"},
            {"label_3", "QLabel", "groupBox_4"},
            {"intfTransfRate", "QComboBox", "groupBox_4"},
            {"keepaliveStatusSend", "QCheckBox", "groupBox_4"},
            {"writeAutoSusp", "QCheckBox", "groupBox_4"},
            {"afcCorrect", "QCheckBox", "groupBox_4"},
            {"zeroOffsCor", "QCheckBox", "groupBox_4"},
            {"showCodes", "QCheckBox", "groupBox_4"},
            {"testMode", "QCheckBox", "groupBox_4"},
            {"label_18", "QLabel", "dockWidgetContents"},
            {"groupBox", "QGroupBox", "dockWidgetContents"},
            {"label", "QLabel", "groupBox"},
            {"widget", "QWidget", "groupBox"},
            {"adcFreq", "QDoubleSpinBox", "widget"},
            {"setAdcFreq", "QPushButton", "widget"},
            {"label_2", "QLabel", "groupBox"},
            {"widget_2", "QWidget", "groupBox"},
            {"frameFreq", "QDoubleSpinBox", "widget_2"},
            {"setFrameFreq", "QPushButton", "widget_2"},
            {"devTree", "QTreeWidget", "dockWidgetContents"},
            {"logPanel", "QDockWidget", "OscMainWindow"},
            {"logLayout", "QWidget", "logPanel"},
        };
        // The object name doubles as the row's tag, so a failure names the object at once.
        for (const auto &r : rows)
            QTest::newRow(r[0]) << QString::fromLatin1(r[0]) << QString::fromLatin1(r[1])
                                << QString::fromLatin1(r[2]);
    }
    void objectTypes()
    {
        QFETCH(QString, name);
        QFETCH(QString, className);
        QFETCH(QString, parentName);
        // Searches with no class filter and wants exactly one hit, which catches a second object
        // of the same name as well as a missing one.
        const QList<QObject *> found = host->findChildren<QObject *>(name);
        QCOMPARE(found.size(), 1);
        // Compares the class name itself, since a cast would also accept a derived class.
        QCOMPARE(QString::fromLatin1(found.first()->metaObject()->className()), className);
        // Guards the next line, which reads the parent's name.
        QVERIFY(found.first()->parent());
        QCOMPARE(found.first()->parent()->objectName(), parentName);
    }

    // Fixes the exact cell of each widget. Row numbers have gaps, which emptyRows() covers, and
    // afcCorrect stands in the label column while the other check boxes span their rows.
    void layouts_data()
    {
        QTest::addColumn<QString>("layout");
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("role");
        QTest::addColumn<QString>("widget");
        const auto L = QFormLayout::LabelRole;
        const auto F = QFormLayout::FieldRole;
        const auto S = QFormLayout::SpanningRole;
        // The role is kept as the enum in the table and passed as an int, because the test column
        // is an int.
        struct Row { const char *layout; int row; QFormLayout::ItemRole role; const char *widget; };
        const Row rows[] = {
            {"formLayout", 0, S, "groupBox_4"}, {"formLayout", 2, L, "label_18"},
            {"formLayout", 3, S, "groupBox"}, {"formLayout", 4, S, "devTree"},
            {"formLayout_7", 0, L, "label_8"}, {"formLayout_7", 0, F, "FrameSize"},
            {"formLayout_7", 1, L, "label_9"}, {"formLayout_7", 1, F, "HistSize"},
            {"formLayout_7", 2, L, "label_10"}, {"formLayout_7", 2, F, "AdcFreqDiv"},
            {"formLayout_7", 3, L, "label_11"}, {"formLayout_7", 3, F, "AdcDcm"},
            {"formLayout_7", 4, L, "label_12"}, {"formLayout_7", 4, F, "FrameFreqDiv"},
            {"formLayout_7", 5, L, "label_3"}, {"formLayout_7", 5, F, "intfTransfRate"},
            {"formLayout_7", 6, S, "keepaliveStatusSend"}, {"formLayout_7", 8, S, "writeAutoSusp"},
            {"formLayout_7", 9, L, "afcCorrect"}, {"formLayout_7", 10, S, "zeroOffsCor"},
            {"formLayout_7", 11, S, "showCodes"}, {"formLayout_7", 12, S, "testMode"},
            {"formLayout_2", 2, L, "label"}, {"formLayout_2", 2, F, "widget"},
            {"formLayout_2", 4, L, "label_2"}, {"formLayout_2", 4, F, "widget_2"},
        };
        // Builds tags such as "formLayout_7:FrameSize", so a failing row names both the layout and
        // the widget.
        for (const Row &r : rows)
            QTest::addRow("%s:%s", r.layout, r.widget) << QString::fromLatin1(r.layout) << r.row
                                                       << int(r.role)
                                                       << QString::fromLatin1(r.widget);
    }
    void layouts()
    {
        QFETCH(QString, layout);
        QFETCH(int, row);
        QFETCH(int, role);
        QFETCH(QString, widget);
        auto *form = host->findChild<QFormLayout *>(layout);
        QVERIFY(form);
        // Set explicitly in the form, because the default growth policy of a form layout depends
        // on the style.
        QCOMPARE(form->fieldGrowthPolicy(), QFormLayout::AllNonFixedFieldsGrow);
        QWidget *w = obj<QWidget>(widget);
        QVERIFY(w);
        // getWidgetPosition() reports row -1 for a widget that is not in this layout.
        int gotRow = -1;
        QFormLayout::ItemRole gotRole;
        form->getWidgetPosition(w, &gotRow, &gotRole);
        // The row is compared ahead of the role on purpose: for a widget outside the layout the
        // role is not filled in, and a failed QCOMPARE leaves the function before it is read.
        QCOMPARE(gotRow, row);
        QCOMPARE(int(gotRole), role);
    }

    // The complement of layouts(): the row numbers skipped there must exist and hold nothing.
    void emptyRows()
    {
        // Rows without any item: 1 of the panel, 7 of the general group, 0, 1, 3 of the computed one.
        const std::pair<QFormLayout *, int> empty[] = {{ui->formLayout, 1}, {ui->formLayout_7, 7},
                                                       {ui->formLayout_2, 0}, {ui->formLayout_2, 1},
                                                       {ui->formLayout_2, 3}};
        for (const auto &[form, row] : empty) {
            // itemAt() also gives null past the last row, so without this check the three below
            // would pass for a row that does not exist.
            QVERIFY(row < form->rowCount());
            QVERIFY(!form->itemAt(row, QFormLayout::LabelRole));
            QVERIFY(!form->itemAt(row, QFormLayout::FieldRole));
            QVERIFY(!form->itemAt(row, QFormLayout::SpanningRole));
        }
    }

    // Compares what is on screen, in order, rather than single properties. A moved, hidden,
    // disabled or retitled control changes the text and fails here.
    void panelAsTheUserReadsIt()
    {
        // seenRows() needs real visibility and final positions, so the window is shown and waited
        // for first.
        host->show();
        QVERIFY(QTest::qWaitForWindowExposed(host.get()));
        // The panel: the general group, the heading of the module tree, the computed values, the tree.
        QCOMPARE(seenRows(ui->formLayout),
                 (QStringList{QStringLiteral("[Общие настройки]"), QStringLiteral("Параметры модулей"),
                              QStringLiteral("[Рассчитанные значения]"), QStringLiteral("(tree)")}));
        // Labelled values come first as "label | value", then the check boxes, which carry their
        // own text. The shown values are the form's own start values, and the combo box reads as
        // its first entry.
        QCOMPARE(seenRows(ui->formLayout_7),
                 (QStringList{QStringLiteral("Размер кадра | 1"),
                              QStringLiteral("Размер предыстории | 0"),
                              QStringLiteral("Делитель частоты АЦП | 1"),
                              QStringLiteral("Коэффициент прореживания | 1"),
                              QStringLiteral("Дел. частоты  период. сбора | 1"),
                              QStringLiteral("Скорость выдачи в интерфейс | 500 КСлов/c"),
                              QStringLiteral("[ ] Разрешение периодеческой посылки статуса"),
                              QStringLiteral("[ ] Автоматическая приостановка записи"),
                              QStringLiteral("[ ] Коррекция АЧХ"),
                              QStringLiteral("[ ] Измерение и коррекция смещения нуля"),
                              QStringLiteral("[ ] Отображать в кодах АЦП"),
                              QStringLiteral("[ ] Тестовый режим")}));
        // The count is checked before at() is used, so the loop below stays within the list.
        const QStringList computed = seenRows(ui->formLayout_2);
        QCOMPARE(computed.size(), 2);
        // Each computed value with its button; the value itself depends on the locale.
        const QString computedLabels[] = {QStringLiteral("Частота сбора АЦП | "),
                                          QStringLiteral("Частота следования кадров | ")};
        // Only the start and end of each row are compared. For "Частота сбора АЦП | 10000000.00 Гц
        // <Установить>" the number in between is skipped. A disabled button would fail the end
        // check, because seen() appends its mark after the bracket.
        for (int i = 0; i < 2; ++i) {
            const QString &row = computed.at(i);
            QVERIFY2(row.startsWith(computedLabels[i]), qPrintable(row));
            QVERIFY2(row.endsWith(QStringLiteral(" <Установить>")), qPrintable(row));
        }
        // Each value stands beside its own label: the label the layout gives for the field.
        const std::pair<QWidget *, const char *> labelled[] = {
            {ui->FrameSize, "Размер кадра"}, {ui->HistSize, "Размер предыстории"},
            {ui->AdcFreqDiv, "Делитель частоты АЦП"}, {ui->AdcDcm, "Коэффициент прореживания"},
            {ui->FrameFreqDiv, "Дел. частоты  период. сбора"},
            {ui->intfTransfRate, "Скорость выдачи в интерфейс"}};
        // seenRows() proves only that label and field share a row; this asks the layout for the
        // label it pairs with each field.
        for (const auto &[field, text] : labelled) {
            auto *label = qobject_cast<QLabel *>(ui->formLayout_7->labelForField(field));
            QVERIFY(label);
            QCOMPARE(label->text(), QString::fromUtf8(text));
        }
    }

    // children() lists objects in the order they were added to the parent, which differs from the
    // rows on screen: showCodes and testMode come before afcCorrect here, but stand below it in
    // rows 11 and 12 against row 9.
    void childOrderOfCheckBoxes()
    {
        QStringList order;
        for (QObject *o : ui->groupBox_4->children()) {
            if (qobject_cast<QCheckBox *>(o))
                order.append(o->objectName());
        }
        QCOMPARE(order, (QStringList{"keepaliveStatusSend", "writeAutoSusp", "showCodes", "testMode",
                                     "afcCorrect", "zeroOffsCor"}));
        // The form ticks none of the boxes. The assembled window ticks some of them later from its
        // settings.
        for (QCheckBox *box : ui->groupBox_4->findChildren<QCheckBox *>())
            QVERIFY2(!box->isChecked(), qPrintable(box->objectName()));
    }

    // HistSize is the one box that may be 0; the others start at 1. Each start value equals the
    // box's minimum.
    void spinBoxes_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("minimum");
        QTest::addColumn<int>("maximum");
        QTest::addColumn<int>("value");
        QTest::newRow("FrameSize") << "FrameSize" << 1 << 16776704 << 1;
        QTest::newRow("HistSize") << "HistSize" << 0 << 16776704 << 0;
        QTest::newRow("AdcFreqDiv") << "AdcFreqDiv" << 1 << 10 << 1;
        QTest::newRow("AdcDcm") << "AdcDcm" << 1 << 256 << 1;
        QTest::newRow("FrameFreqDiv") << "FrameFreqDiv" << 1 << 2000000000 << 1;
    }
    // Checks the limits as properties first and then by stepping past both ends.
    void spinBoxes()
    {
        QFETCH(QString, name);
        QFETCH(int, minimum);
        QFETCH(int, maximum);
        QFETCH(int, value);
        auto *box = obj<QSpinBox>(name);
        QVERIFY(box);
        QCOMPARE(box->minimum(), minimum);
        QCOMPARE(box->maximum(), maximum);
        QCOMPARE(box->singleStep(), 1);
        QCOMPARE(box->value(), value);
        QCOMPARE(box->sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
        QCOMPARE(box->sizePolicy().verticalPolicy(), QSizePolicy::Fixed);
        QCOMPARE(box->sizePolicy().horizontalStretch(), 0);
        QCOMPARE(box->sizePolicy().verticalStretch(), 0);
        // Values past the ends are clamped, not wrapped.
        box->setValue(maximum);
        // For AdcDcm, one step up from 256 stays at 256; a wrapping box would jump to 1.
        box->stepBy(1);
        QCOMPARE(box->value(), maximum);
        box->setValue(minimum);
        // The same at the lower end: one step down from 1 stays at 1 instead of going to 256.
        box->stepBy(-1);
        QCOMPARE(box->value(), minimum);
    }

    // The expected text is built with the locale of the machine running the test, so a decimal
    // comma or point both pass.
    void frequencyBoxes_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("decimals");
        QTest::addColumn<double>("maximum");
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("button");
        // A spin box writes its value in the locale without digit grouping.
        QLocale locale;
        // Changes this local copy only, not the application's default locale. Without it many
        // locales would expect 1e7 as "10,000,000.00", which the box does not show.
        locale.setNumberOptions(QLocale::OmitGroupSeparator);
        QTest::newRow("adcFreq") << "adcFreq" << 2 << 1e7 << 1e7
                                 << locale.toString(1e7, 'f', 2) + QStringLiteral(" Гц")
                                 << "setAdcFreq";
        // Four decimals turn 1.0 into "1.0000 Гц", or "1,0000 Гц" with a decimal comma.
        QTest::newRow("frameFreq") << "frameFreq" << 4 << 1e6 << 1.0
                                   << locale.toString(1.0, 'f', 4) + QStringLiteral(" Гц")
                                   << "setFrameFreq";
    }
    void frequencyBoxes()
    {
        QFETCH(QString, name);
        QFETCH(int, decimals);
        QFETCH(double, maximum);
        QFETCH(double, value);
        QFETCH(QString, shown);
        QFETCH(QString, button);
        auto *box = obj<QDoubleSpinBox>(name);
        QVERIFY(box);
        QCOMPARE(box->decimals(), decimals);
        QCOMPARE(box->minimum(), 0.0);
        QCOMPARE(box->maximum(), maximum);
        QCOMPARE(box->value(), value);
        QCOMPARE(box->suffix(), QStringLiteral(" Гц"));
        // text() is the complete display, number and suffix, so decimals and suffix are also
        // checked as they appear together.
        QCOMPARE(box->text(), shown);
        auto *b = obj<QPushButton>(button);
        QVERIFY(b);
        QCOMPARE(b->text(), QStringLiteral("Установить"));
        // 16777215 is Qt's default maximum size of a widget, so only the width is limited, to 100.
        QCOMPARE(b->maximumSize(), QSize(100, 16777215));
        // The box and its button share a small container whose layout is checked as a whole: two
        // items, the box first.
        auto *row = qobject_cast<QHBoxLayout *>(box->parentWidget()->layout());
        QVERIFY(row);
        // Layout margins default to the style's, so zero has to be set in the form.
        QCOMPARE(row->contentsMargins(), QMargins(0, 0, 0, 0));
        QCOMPARE(row->count(), 2);
        QCOMPARE(row->itemAt(0)->widget(), box);
        QCOMPARE(row->itemAt(1)->widget(), b);
    }

    // The middle column names the Qt property that holds the text: "title" for menus and group
    // boxes, "windowTitle" for docks and the tool bar, "text" for labels and check boxes.
    void texts_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("property");
        QTest::addColumn<QString>("text");
        // Texts are compared character by character, so the double space in the label_12 row
        // counts.
        const char *rows[][3] = {
            {"menu", "title", "Сбор данных"},
            {"menu_2", "title", "Модуль"},
            {"menu_3", "title", "Окна"},
            {"toolBar", "windowTitle", "toolBar"},
            {"configPanel", "windowTitle", "Настройки модулей"},
            {"logPanel", "windowTitle", "Журнал"},
            {"groupBox_4", "title", "Общие настройки"},
            {"groupBox", "title", "Рассчитанные значения"},
            {"label_8", "text", "Размер кадра"},
            {"label_9", "text", "Размер предыстории"},
            {"label_10", "text", "Делитель частоты АЦП"},
            {"label_11", "text", "Коэффициент прореживания"},
            {"label_12", "text", "Дел. частоты  период. сбора"},
            {"label_3", "text", "Скорость выдачи в интерфейс"},
            {"label_18", "text", "Параметры модулей"},
            {"label", "text", "Частота сбора АЦП"},
            {"label_2", "text", "Частота следования кадров"},
            {"keepaliveStatusSend", "text", "Разрешение периодеческой посылки статуса"},
            {"writeAutoSusp", "text", "Автоматическая приостановка записи"},
            {"afcCorrect", "text", "Коррекция АЧХ"},
            {"zeroOffsCor", "text", "Измерение и коррекция смещения нуля"},
            {"showCodes", "text", "Отображать в кодах АЦП"},
            {"testMode", "text", "Тестовый режим"},
        };
        for (const auto &r : rows)
            QTest::newRow(r[0]) << QString::fromLatin1(r[0]) << QString::fromLatin1(r[1])
                                << QString::fromUtf8(r[2]);
    }
    void texts()
    {
        QFETCH(QString, name);
        QFETCH(QString, property);
        QFETCH(QString, text);
        QObject *o = obj(name);
        QVERIFY(o);
        // An unknown property name gives an invalid value, which reads as an empty string. No
        // expected text is empty, so a wrong name fails rather than passes.
        QCOMPARE(o->property(property.toLatin1().constData()).toString(), text);
    }

    void transferRates()
    {
        // Fastest first; the last letter is the Latin "c".
        const QStringList expected = {"500 КСлов/c", "200 КСлов/c", "100 КСлов/c",
                                      "50 КСлов/c", "25 КСлов/c", "10 КСлов/c"};
        // The count comes first, so the loop cannot miss surplus entries at the end of the list.
        QCOMPARE(ui->intfTransfRate->count(), expected.size());
        for (int i = 0; i < expected.size(); ++i)
            QCOMPARE(ui->intfTransfRate->itemText(i), expected.at(i));
        // The Cyrillic letter looks the same on screen, so the character code is checked on its
        // own.
        QVERIFY(ui->intfTransfRate->itemText(0).endsWith(QLatin1Char('c')));
        QCOMPARE(ui->intfTransfRate->currentIndex(), 0);
    }

    void actions_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shortcut");
        QTest::addColumn<QString>("icon");
        QTest::addColumn<bool>("checkable");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QString>("toolTip");
        // An empty shortcut or icon means the action has none. A null tip means the form sets
        // none, and the tooltip is then expected to equal the text, as QAction derives it.
        struct A { const char *name, *text, *shortcut, *icon; bool checkable, enabled; const char *tip; };
        // Stop, frame start and firmware loading begin disabled. The assembled window still has
        // them that way on its first start.
        const A rows[] = {
            {"actionStart", "Запуск сбора", "Ctrl+R", "start.png", false, true, nullptr},
            {"actionStop", "Останов сбора", "Ctrl+S", "stop.png", false, false, nullptr},
            {"actionFrameStart", "Программный запуск кадра", "Ctrl+F", "startFrame.png", false, false, nullptr},
            {"actionLoadFPGA", "Загрузка прошивки ПЛИС", "", "", false, false, nullptr},
            {"actionRefreshDevList", "Обновить список устройтсв", "", "refresh.png", false, true, nullptr},
            {"actionSetADC", "Обновить настройки АЦП", "", "updateAdcCfg.png", false, true, nullptr},
            {"actionShowDevCfgPanel", "Настройки модулей", "", "", true, true, "Показать панель с настройками модулей"},
            {"actionShowSigParamPanel", "Параметры сигналов", "", "", true, true, "Показать панель с параметрами сигналов"},
            {"actionShowLogPanel", "Журнал", "", "", true, true, "Показать панель с журналом"},
            {"actionShowHist", "Гистограмма", "", "", true, true, nullptr},
            {"actionShowTimeSig", "Временной график", "", "", true, true, nullptr},
            {"actionShowFFT", "Спектр сигнала", "", "", true, true, nullptr},
            {"actionShowDin", "Значения дополнительного бита", "", "", true, true, "Отображение значения бита Sync"},
            {"actionAutoupAdcCfg", "Автоматически обновлять настройки АЦП", "", "", true, true, nullptr},
        };
        for (const A &a : rows)
            QTest::newRow(a.name) << QString::fromLatin1(a.name) << QString::fromUtf8(a.text)
                                  << QString::fromLatin1(a.shortcut) << QString::fromLatin1(a.icon)
                                  << a.checkable << a.enabled
                                  << (a.tip ? QString::fromUtf8(a.tip) : QString::fromUtf8(a.text));
    }
    void actions()
    {
        QFETCH(QString, name);
        QFETCH(QString, text);
        QFETCH(QString, shortcut);
        QFETCH(QString, icon);
        QFETCH(bool, checkable);
        QFETCH(bool, enabled);
        QFETCH(QString, toolTip);
        auto *a = obj<QAction>(name);
        QVERIFY(a);
        QCOMPARE(a->parent(), host.get());
        QCOMPARE(a->text(), text);
        // An empty string makes an empty key sequence, which equals the one of an action without a
        // shortcut.
        QCOMPARE(a->shortcut(), QKeySequence(shortcut));
        QCOMPARE(a->isCheckable(), checkable);
        // Holds for the checkable ones too: the form marks no view as shown, and the assembled
        // window sets these states itself.
        QVERIFY(!a->isChecked());
        QCOMPARE(a->isEnabled(), enabled);
        QCOMPARE(a->toolTip(), toolTip);
        // Both directions are covered: an action with an icon name must have an icon, and one
        // without must not.
        QCOMPARE(a->icon().isNull(), icon.isEmpty());
        if (!icon.isEmpty()) {
            // The icon comes from the resource file of that name.
            const QImage fromFile(QStringLiteral(":/icons/") + icon);
            // Without this a missing file could slip through, as both sides of the comparison
            // below would be equally blank.
            QVERIFY(!fromFile.isNull());
            const QSize s(32, 32);
            // Both sides go through QIcon at 32 by 32 and into one pixel format, so they differ
            // only if the pictures differ. The files themselves are 128 or 256 pixels wide and are
            // scaled the same way on both sides.
            QCOMPARE(a->icon().pixmap(s).toImage().convertToFormat(QImage::Format_ARGB32),
                     QIcon(QStringLiteral(":/icons/") + icon)
                         .pixmap(s)
                         .toImage()
                         .convertToFormat(QImage::Format_ARGB32));
        }
    }

    void actionOrderAmongChildren()
    {
        QStringList order;
        for (QObject *o : host->children()) {
            // Only direct children of the window are visited, and actions without a name are
            // passed over.
            if (auto *a = qobject_cast<QAction *>(o); a && !a->objectName().isEmpty())
                order.append(a->objectName());
        }
        // Only the first fourteen named actions are fixed. Others may follow them, but none may
        // come in between.
        QCOMPARE(order.mid(0, 14),
                 (QStringList{"actionStart", "actionStop", "actionFrameStart", "actionLoadFPGA",
                              "actionRefreshDevList", "actionSetADC", "actionShowDevCfgPanel",
                              "actionShowSigParamPanel", "actionShowLogPanel", "actionShowHist",
                              "actionShowTimeSig", "actionShowFFT", "actionShowDin",
                              "actionAutoupAdcCfg"}));
    }

    void menusAndToolBar()
    {
        QStringList menus;
        // A menu stands in the bar as an action that refers to it, so the name is read from the
        // menu. A plain action in the bar would appear under its own name and break the
        // comparison.
        for (QAction *a : ui->menubar->actions())
            menus.append(a->menu() ? a->menu()->objectName() : a->objectName());
        QCOMPARE(menus, (QStringList{"menu", "menu_2", "menu_3"}));
        QCOMPARE(actionNames(ui->menu->actions()),
                 (QStringList{"actionStart", "actionStop", "actionFrameStart"}));
        // The menu order is independent of the creation order: refresh comes before firmware
        // loading here, but after it among the window's children.
        QCOMPARE(actionNames(ui->menu_2->actions()),
                 (QStringList{"actionRefreshDevList", "actionLoadFPGA", "actionSetADC",
                              "actionAutoupAdcCfg"}));
        QCOMPARE(actionNames(ui->menu_3->actions()),
                 (QStringList{"actionShowDevCfgPanel", "actionShowSigParamPanel",
                              "actionShowLogPanel", "|", "actionShowTimeSig", "actionShowDin",
                              "actionShowFFT"}));
        // Six entries with the separator. The assembled window appends four more, so its refresh
        // action is still expected at index 5.
        QCOMPARE(actionNames(ui->toolBar->actions()),
                 (QStringList{"actionStart", "actionStop", "actionFrameStart", "actionSetADC", "|",
                              "actionRefreshDevList"}));
        // The histogram toggle is in no menu and no tool bar.
        QVERIFY(ui->actionShowHist->associatedObjects().isEmpty());
    }

    void contextMenuOfDocksAndToolBar()
    {
        // createPopupMenu() hands ownership to the caller and gives null when there is nothing to
        // list.
        std::unique_ptr<QMenu> menu(host->createPopupMenu());
        QVERIFY(menu);
        QStringList texts;
        for (QAction *a : menu->actions()) {
            if (!a->isSeparator())
                texts.append(a->text());
        }
        // The entries carry the window titles of the docks and the tool bar. They are looked up
        // singly, so further entries or another order would not fail the test.
        QVERIFY2(texts.contains(QStringLiteral("Настройки модулей")), qPrintable(texts.join('|')));
        QVERIFY(texts.contains(QStringLiteral("Журнал")));
        QVERIFY(texts.contains(QStringLiteral("toolBar")));
    }

    void moduleTree()
    {
        QTreeWidget *t = ui->devTree;
        QCOMPARE(t->columnCount(), 1);
        // This header text is never seen, because the header is hidden as the next line checks.
        QCOMPARE(t->headerItem()->text(0), QStringLiteral("1"));
        QVERIFY(t->isHeaderHidden());
        QCOMPARE(t->editTriggers(), QAbstractItemView::NoEditTriggers);
        QCOMPARE(t->selectionMode(), QAbstractItemView::NoSelection);
        QCOMPARE(t->verticalScrollMode(), QAbstractItemView::ScrollPerPixel);
        QCOMPARE(t->minimumSize(), QSize(0, 100));
        QCOMPARE(t->sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
        QCOMPARE(t->sizePolicy().verticalPolicy(), QSizePolicy::MinimumExpanding);
        QCOMPARE(t->sizePolicy().horizontalStretch(), 0);
        // With the MinimumExpanding policy, the stretch of 100 lets the tree take up spare height
        // in the panel.
        QCOMPARE(t->sizePolicy().verticalStretch(), 100);
        QCOMPARE(t->topLevelItemCount(), 0);
    }

    // Lists the recorded calls in the order they must arrive. Qt runs the slots of one signal in
    // the order they were connected, so for FrameFreqDiv swapping the two connections would fail.
    // An empty list means that the change must reach no recorded slot.
    void connectionsOfTheForm_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("calls");
        QTest::newRow("FrameFreqDiv") << "FrameFreqDiv"
                                      << QStringList{"paramsChanged", "onAdcSetChanged"};
        QTest::newRow("AdcFreqDiv") << "AdcFreqDiv" << QStringList{"paramsChanged"};
        QTest::newRow("AdcDcm") << "AdcDcm" << QStringList{"paramsChanged"};
        QTest::newRow("FrameSize") << "FrameSize" << QStringList{};
        QTest::newRow("HistSize") << "HistSize" << QStringList{};
    }
    void connectionsOfTheForm()
    {
        QFETCH(QString, name);
        QFETCH(QStringList, calls);
        auto *box = obj<QSpinBox>(name);
        QVERIFY(box);
        // setValue() signals only a real change. All five boxes start below their maximum, so
        // adding 1 always is one: 0 to 1 for HistSize, 1 to 2 for the rest.
        box->setValue(box->value() + 1);
        QCOMPARE(host->calls, calls);
    }

    void otherControlsReachNoExplicitSlot()
    {
        // Each control is moved away from its start value so that its signal does fire: index 0 to
        // 3, boxes from clear to ticked, 1e7 to 5 and 1 to 5.
        ui->intfTransfRate->setCurrentIndex(3);
        for (QCheckBox *box : ui->groupBox_4->findChildren<QCheckBox *>())
            box->toggle();
        ui->adcFreq->setValue(5);
        ui->frameFreq->setValue(5);
        QCOMPARE(host->calls, QStringList{});
    }

    // One size per file is enough, because the pictures are square.
    void iconFiles_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("size");
        QTest::newRow("start") << "start.png" << 128;
        QTest::newRow("stop") << "stop.png" << 256;
        QTest::newRow("startFrame") << "startFrame.png" << 256;
        QTest::newRow("refresh") << "refresh.png" << 128;
        QTest::newRow("updateAdcCfg") << "updateAdcCfg.png" << 128;
    }
    void iconFiles()
    {
        QFETCH(QString, file);
        QFETCH(int, size);
        QImageReader reader(QStringLiteral(":/icons/") + file);
        QCOMPARE(reader.format(), QByteArray("png"));
        const QImage img = reader.read();
        // A file that cannot be decoded gives a null image; the reader's error text then says why.
        QVERIFY2(!img.isNull(), qPrintable(reader.errorString()));
        QCOMPARE(img.size(), QSize(size, size));
        QVERIFY(img.hasAlphaChannel());
        // With 32 bits per pixel and an alpha channel, the alpha values read below are the
        // picture's own.
        QCOMPARE(img.depth(), 32);
        // Artwork, not a blank square: transparent corners, opaque pixels in the middle.
        QCOMPARE(qAlpha(img.pixel(0, 0)), 0);
        // Samples every fourth pixel in both directions. A 128-pixel icon gives 32 x 32 = 1024
        // samples and needs more than 1024 / 5 = 204 opaque ones; a 256-pixel icon gives 4096 and
        // needs more than 819.
        int opaque = 0;
        for (int y = 0; y < size; y += 4) {
            for (int x = 0; x < size; x += 4)
                opaque += qAlpha(img.pixel(x, y)) == 255;
        }
        QVERIFY(opaque > (size / 4) * (size / 4) / 5);
    }
};

// Supplies main() with a QApplication, which widgets need. The moc output is included after it
// because the Q_OBJECT class is defined in this source and not in a header.
QTEST_MAIN(TestMainWindowForm)
#include "tst_mainwindow_form.moc"
