// The module tree: one branch per module in use with its description, indicators and settings.
#include "OscMainWindow.h"
#include "ui_OscMainWindow.h"

#include "ChannelEnableBox.h"
#include "Kvz7Constants.h"
#include "NQGraphWgt.h"
#include "QLedIndicator.h"
#include "SignalParamsPanel.h"
#include "TreeWheelGuard.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QTreeWidget>
#include <QTreeWidgetItem>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

namespace {
constexpr int ModuleLedSize = 15;
constexpr double SyncLevelLimit = 10.0; // volts, both directions
constexpr int ChannelColumnStretch = 20;

// Called before the boxes are connected to anything, so the automatic selection of the first item
// on filling triggers no slot. A box therefore starts at index 0 until readDevSettings puts the
// stored choice in.
QComboBox *makeCombo(QWidget *parent, const QStringList &items)
{
    auto *box = new QComboBox(parent);
    box->addItems(items);
    // Never narrower than its longest item: a cut "Открытый…" hides which input is in use.
    box->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    // The hint is read after the items are added and the policy is set, as both decide it; taken
    // earlier, it would not cover the longest text.
    box->setMinimumWidth(box->sizeHint().width());
    return box;
}

// Texts of the module tree, in the current language. The lists give the combo boxes their items
// at creation and their texts again after a language change (same count, same order).
QString trTree(const char *text)
{
    // The context must match the one in the QT_TRANSLATE_NOOP marks below, because the lookup goes
    // by context and source text together. Without a translation the source text itself comes
    // back.
    return QCoreApplication::translate("OscMainWindow", text);
}

// One item per entry of Kvz7::RangeFullScaleV, in table order, so a box index is also an index
// into that table. The 'g' format with six digits drops trailing zeros: a full scale of 0.5 reads
// "+/- 0.5 В".
QStringList rangeItems()
{
    QStringList items;
    for (double fullScale : Kvz7::RangeFullScaleV)
        items.append(trTree(QT_TRANSLATE_NOOP("OscMainWindow", "+/- %0 В"))
                         .arg(QString::number(fullScale, 'g', 6)));
    return items;
}

// The order is part of the stored settings: channelSettings handles this box by index, so moving
// an entry would give saved configurations another meaning. Add new entries at the end.
QStringList modeItems()
{
    return {trTree(QT_TRANSLATE_NOOP("OscMainWindow", "Открытый вход")),
            trTree(QT_TRANSLATE_NOOP("OscMainWindow", "Закрытый вход")),
            trTree(QT_TRANSLATE_NOOP("OscMainWindow", "Собственный ноль"))};
}

// Stored by index like the modes. The default that channelSettings names for this box is 1, which
// is the SYNC input here, not the first entry.
QStringList dataBitItems()
{
    return {trTree(QT_TRANSLATE_NOOP("OscMainWindow", "Нуль")),
            trTree(QT_TRANSLATE_NOOP("OscMainWindow", "Вход SYNC")),
            trTree(QT_TRANSLATE_NOOP("OscMainWindow", "Канал АЦП 1")),
            trTree(QT_TRANSLATE_NOOP("OscMainWindow", "Канал АЦП 2")),
            trTree(QT_TRANSLATE_NOOP("OscMainWindow", "Внутр. событие"))};
}

// Stored by index under "sync mode" in moduleSettings, whose default 0 is the internal, software
// start. Inserting an entry in the middle would shift the saved choices after it.
QStringList syncModeItems()
{
    return {trTree(QT_TRANSLATE_NOOP("OscMainWindow", "Внутренняя (программная)")),
            trTree(QT_TRANSLATE_NOOP("OscMainWindow", "Канал 1 (фронт)")),
            trTree(QT_TRANSLATE_NOOP("OscMainWindow", "Канал 1 (спад)")),
            trTree(QT_TRANSLATE_NOOP("OscMainWindow", "Канал 2 (фронт)")),
            trTree(QT_TRANSLATE_NOOP("OscMainWindow", "Канал 2 (спад)")),
            trTree(QT_TRANSLATE_NOOP("OscMainWindow", "SYNC IN (фронт)")),
            trTree(QT_TRANSLATE_NOOP("OscMainWindow", "SYNC IN (спад)")),
            trTree(QT_TRANSLATE_NOOP("OscMainWindow", "Периодический")),
            trTree(QT_TRANSLATE_NOOP("OscMainWindow", "Непрерывный сбор"))};
}

// Default index 0 in moduleSettings means that the module does not work in a group.
QStringList groupModeItems()
{
    return {trTree(QT_TRANSLATE_NOOP("OscMainWindow", "Откл.")),
            trTree(QT_TRANSLATE_NOOP("OscMainWindow", "Мастер")),
            trTree(QT_TRANSLATE_NOOP("OscMainWindow", "Подчиненный (slave)"))};
}

// Turns the zero-based channel index into the number shown to the user: c = 0 gives "Канал 1". The
// space before the number belongs to the source text, so a translation has to keep it.
QString channelTitle(int c)
{
    return trTree(QT_TRANSLATE_NOOP("OscMainWindow", "Канал ")) + QString::number(c + 1);
}

// Labels of the rows of channel 1 (channel 2 has none), in the order of its widgets.
QStringList channelRowLabels()
{
    return {trTree(QT_TRANSLATE_NOOP("OscMainWindow", "Диапазон")),
            trTree(QT_TRANSLATE_NOOP("OscMainWindow", "Режим")),
            trTree(QT_TRANSLATE_NOOP("OscMainWindow", "Ниж. ур. синхр.")),
            trTree(QT_TRANSLATE_NOOP("OscMainWindow", "Верх. ур. синхр.")),
            trTree(QT_TRANSLATE_NOOP("OscMainWindow", "Спец. бит"))};
}

// Position 0 goes to syncModeBox and position 1 to groupModeBox, both in addDevice and in
// retranslateDevice; change all three together.
QStringList syncRowLabels()
{
    return {trTree(QT_TRANSLATE_NOOP("OscMainWindow", "Режим синхронизации")),
            trTree(QT_TRANSLATE_NOOP("OscMainWindow", "Работа в группе"))};
}

QString syncBoxTitle()
{
    return trTree(QT_TRANSLATE_NOOP("OscMainWindow", "Настройки синхронизации"));
}

// Overwrites the texts in place instead of refilling the box, which would lose the current index.
// The loop stops at the shorter of the two counts, so surplus texts are ignored and surplus items
// keep their old text.
void setItemTexts(QComboBox *box, const QStringList &texts)
{
    for (int i = 0; i < texts.size() && i < box->count(); ++i)
        box->setItemText(i, texts.at(i));
    // As wide as its longest item again (see makeCombo).
    box->setMinimumWidth(0);
    box->setMinimumWidth(box->sizeHint().width());
}

// The label that a form layout shows beside `field`.
void setRowLabel(QWidget *field, const QString &text)
{
    // A field whose parent has no form layout yields null here and the call does nothing. That is
    // the case for channel 2, whose box uses a plain column, so callers need not tell the channels
    // apart.
    auto *form = field->parentWidget() ? qobject_cast<QFormLayout *>(field->parentWidget()->layout())
                                       : nullptr;
    if (auto *label = form ? qobject_cast<QLabel *>(form->labelForField(field)) : nullptr)
        label->setText(text);
}
} // namespace

// Sets the two lit colours and the two dark ones of an indicator. Any palette other than Red takes
// the green branch.
void OscMainWindow::setLedPalette(QLedIndicator *led, LedPalette palette)
{
    if (palette == LedPalette::Red) {
        led->setOnColor1(QColor(255, 0, 0));
        led->setOnColor2(QColor(192, 0, 0));
        led->setOffColor1(QColor(28, 0, 0));
        led->setOffColor2(QColor(128, 0, 0));
    } else {
        led->setOnColor1(QColor(0, 255, 0));
        led->setOnColor2(QColor(0, 192, 0));
        led->setOffColor1(QColor(0, 28, 0));
        led->setOffColor2(QColor(0, 128, 0));
    }
}

// Builds the module's widgets detached, hands them to the tree, connects the worker, loads the
// settings and only then appends the record to devUis. Until that append devUis.size() is the
// index of the new module, and the analysis lane, the settings and the plot numbers rely on it.
void OscMainWindow::addDevice(QKvz7 *dev)
{
    if (!dev)
        return;
    // Holds the record until release() passes it to devUis as a raw pointer. The record lives on
    // the heap, so its address stays the same through that step.
    auto rec = std::make_unique<DevCfgUi>(dev);
    // Items and widgets are held here until the tree takes them over.
    auto descrItem = std::make_unique<QTreeWidgetItem>();

    auto header = std::make_unique<QWidget>();
    auto *headerLayout = new QHBoxLayout(header.get());
    auto *descrLabel = new QLabel(dev->description(), header.get());
    headerLayout->addWidget(descrLabel);
    headerLayout->addStretch(10);
    rec->statusLed = new QLedIndicator(ModuleLedSize, header.get());
    rec->frameLed = new QLedIndicator(ModuleLedSize, header.get());
    rec->frameErrLed = new QLedIndicator(ModuleLedSize, header.get());
    for (QLedIndicator *led : {rec->statusLed, rec->frameLed, rec->frameErrLed}) {
        led->setEnabled(false); // they only display
        headerLayout->addWidget(led);
    }
    // The label follows later changes of the description by itself; retranslateDevice also sets it
    // anew after a language change.
    connect(dev, &QKvz7::devDescrChanged, descrLabel, &QLabel::setText);
    setLedPalette(rec->frameErrLed, LedPalette::Red);

    auto cfgItem = std::make_unique<QTreeWidgetItem>();
    auto settings = std::make_unique<QWidget>();
    auto *grid = new QGridLayout;

    for (int c = 0; c < 2; ++c) {
        DevChCfgUi &ch = rec->chUi[c];
        ch.enBox = new ChannelEnableBox(channelTitle(c), settings.get());
        ch.rangeBox = makeCombo(ch.enBox, rangeItems());
        ch.modeBox = makeCombo(ch.enBox, modeItems());
        ch.dataBitModeBox = makeCombo(ch.enBox, dataBitItems());
        ch.syncLevelLBox = new QDoubleSpinBox(ch.enBox);
        ch.syncLevelLBox->setMinimum(-SyncLevelLimit);
        ch.syncLevelLBox->setMaximum(SyncLevelLimit);
        ch.syncLevelHBox = new QDoubleSpinBox(ch.enBox);
        ch.syncLevelHBox->setMinimum(-SyncLevelLimit);
        ch.syncLevelHBox->setMaximum(SyncLevelLimit);

        // The second box has no labels: it lines up beside the first one.
        if (c == 0) {
            // The rows must follow the order of channelRowLabels, and the column of the second
            // channel uses the same widget order so that equal controls stand side by side.
            auto *form = new QFormLayout(ch.enBox);
            const QStringList labels = channelRowLabels();
            form->addRow(labels.at(0), ch.rangeBox);
            form->addRow(labels.at(1), ch.modeBox);
            form->addRow(labels.at(2), ch.syncLevelLBox);
            form->addRow(labels.at(3), ch.syncLevelHBox);
            form->addRow(labels.at(4), ch.dataBitModeBox);
        } else {
            auto *column = new QVBoxLayout(ch.enBox);
            for (QWidget *w : std::initializer_list<QWidget *>{ch.rangeBox, ch.modeBox,
                                                               ch.syncLevelLBox, ch.syncLevelHBox,
                                                               ch.dataBitModeBox})
                column->addWidget(w);
        }
        grid->addWidget(ch.enBox, 0, c);

        connect(ch.enBox, &QGroupBox::toggled, this, &OscMainWindow::onAdcSetChanged);
        connect(ch.rangeBox, &QComboBox::currentIndexChanged, this, &OscMainWindow::onAdcSetChanged);
        connect(ch.modeBox, &QComboBox::currentIndexChanged, this, &OscMainWindow::onAdcSetChanged);
        connect(ch.syncLevelLBox, &QDoubleSpinBox::valueChanged, this,
                &OscMainWindow::onAdcSetChanged);
        connect(ch.syncLevelHBox, &QDoubleSpinBox::valueChanged, this,
                &OscMainWindow::onAdcSetChanged);
    }
    // Only the first column gets a stretch factor, so spare width goes to channel 1, whose box
    // also has to hold the row labels.
    grid->setColumnStretch(0, ChannelColumnStretch);

    auto *syncBox = new QGroupBox(syncBoxTitle(), settings.get());
    auto *syncForm = new QFormLayout(syncBox);
    rec->syncModeBox = makeCombo(syncBox, syncModeItems());
    rec->groupModeBox = makeCombo(syncBox, groupModeItems());
    const QStringList syncLabels = syncRowLabels();
    syncForm->addRow(syncLabels.at(0), rec->syncModeBox);
    syncForm->addRow(syncLabels.at(1), rec->groupModeBox);
    // Second grid row, one row high and two columns wide: the synchronisation applies to the
    // module, not to one channel.
    grid->addWidget(syncBox, 1, 0, 1, 2);
    settings->setLayout(grid);

    // The wheel scrolls the tree unless the user clicked into a control first.
    auto *wheelGuard = ui->devTree->findChild<TreeWheelGuard *>(QString(), Qt::FindDirectChildrenOnly);
    // Made with the first module and found again as a direct child of the tree for later ones, so
    // the modules share one guard.
    if (!wheelGuard)
        wheelGuard = new TreeWheelGuard(ui->devTree);
    // The search is recursive and so reaches the controls inside the group boxes, but it sees only
    // what exists by now: a control created further down would stay unguarded. The double spin
    // boxes match through their base class QAbstractSpinBox.
    for (QWidget *w : settings->findChildren<QWidget *>()) {
        if (qobject_cast<QComboBox *>(w) || qobject_cast<QAbstractSpinBox *>(w))
            wheelGuard->guard(w);
    }

    // The raw pointers are taken before release() empties the owners. An item must be in the tree
    // before setItemWidget, which needs a valid index for it; hence each item is added first and
    // its widget set next.
    rec->descrItem = descrItem.get();
    rec->cfgItem = cfgItem.get();
    ui->devTree->addTopLevelItem(descrItem.release());
    ui->devTree->setItemWidget(rec->descrItem, 0, header.release());
    rec->descrItem->addChild(cfgItem.release());
    ui->devTree->setItemWidget(rec->cfgItem, 0, settings.release());
    // Opens the new branch, and also any branch of another module that the user had collapsed.
    ui->devTree->expandAll();
    // The single column is as wide as the widest entry needs, indentation included: the tree
    // scrolls sideways rather than squeezing the controls (the view itself gives an item widget
    // only what is left of the column after the indentation, whatever its minimum size).
    QTreeWidget *tree = ui->devTree;
    // Goes over all modules, as the widest entry may belong to an earlier one. A top entry is
    // indented once, its child twice. With an indentation of 20, a header of 200 and settings of
    // 400 need max(220, 440) = 440: a viewport of 300 then scrolls, while one of 600 gets a column
    // of 600.
    int needed = 0;
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        QTreeWidgetItem *top = tree->topLevelItem(i);
        if (QWidget *w = tree->itemWidget(top, 0))
            needed = std::max(needed, w->minimumSizeHint().width() + tree->indentation());
        for (int k = 0; k < top->childCount(); ++k) {
            if (QWidget *w = tree->itemWidget(top->child(k), 0))
                needed = std::max(needed, w->minimumSizeHint().width() + 2 * tree->indentation());
        }
    }
    tree->header()->setStretchLastSection(true);
    tree->header()->setMinimumSectionSize(needed);
    tree->header()->resizeSection(0, std::max(needed, tree->viewport()->width()));
    // On a first start the panel widens to show the entries whole; stored layouts are the user's.
    if (firstStart)
        fitConfigPanelWidth();

    connect(dev, &QKvz7::error, this, &OscMainWindow::onError);
    // The records describe themselves: the analysis needs nothing of the worker. A module's
    // frames all go to one lane, so that they stay in order.
    connect(dev, &QKvz7::frameRecvd, &analysis.laneFor(devUis.size()), &SignalProcessing::analyseFrame);
    connect(dev, &QKvz7::loadFpgaStart, this, &OscMainWindow::onLoadFpgaStart);
    connect(dev, &QKvz7::loadFpgaProgr, this, &OscMainWindow::onLoadFpgaProgr);
    connect(dev, &QKvz7::loadFpgaStop, this, &OscMainWindow::onLoadFpgaDone);

    // The size is still the index this module is about to get, the number writeSettings later puts
    // into its "DevCfg" group name.
    readDevSettings(devUis.size(), rec.get());

    session.addModule(dev);

    // Taken before the append, so it is the module's own index. Each module owns two plot numbers,
    // 2 * pos and 2 * pos + 1: the third module has pos 2 and plots 4 and 5. showReplayFrame
    // numbers the plots of a recording the same way.
    const int pos = devUis.size();
    devUis.append(rec.release());
    // Has to follow the append, since the budget is divided by the number of modules including the
    // new one; the earlier modules get a smaller share here.
    applyFrameBudget();
    sigParamsPanel->addModule(dev->moduleId());
    for (int c = 0; c < 2; ++c) {
        for (NQGraphWgt *g : std::as_const(graphs))
            g->setPlotName(2 * pos + c, curveName(dev->serial(), c));
    }
}

// Bytes to whole MiB, with the remainder dropped: 1073741824 bytes give 1024. readSettings uses
// the result when no budget is stored.
int OscMainWindow::defaultFrameBudgetMiB()
{
    return static_cast<int>(FramesInFlight::defaultMaxBytes() >> 20);
}

// Splits the common budget evenly and must run again whenever the number of modules or the budget
// changes.
void OscMainWindow::applyFrameBudget()
{
    // Without modules there is nothing to set, and the division below would be by zero.
    if (devUis.isEmpty())
        return;
    // Widened before the shift, because 2048 MiB in bytes no longer fits a 32-bit int. With 1024
    // MiB and three modules each gets 1073741824 / 3 = 357913941 bytes; the remainder is left
    // unused.
    const qint64 share = (qint64(frameBudgetMiB) << 20) / devUis.size();
    for (DevCfgUi *d : std::as_const(devUis))
        d->dev->setMaxBytesInFlight(share);
}

// Applies the same text lists that addDevice used to the existing widgets, so the order of the
// lists must suit both.
void OscMainWindow::retranslateDevice(DevCfgUi *d)
{
    // Texts only: indices, values and check states stay, and no signal reports a change.
    if (QWidget *header = ui->devTree->itemWidget(d->descrItem, 0)) {
        // Finds the description label by type, as the record keeps no pointer to it; addDevice
        // creates it as the first child of the header.
        if (auto *label = header->findChild<QLabel *>())
            label->setText(d->dev->description());
    }
    const QStringList labels = channelRowLabels();
    for (int c = 0; c < 2; ++c) {
        DevChCfgUi &ch = d->chUi[c];
        // The blockers last until the end of this pass of the loop. The spin boxes need none, as
        // only the labels beside them change.
        const QSignalBlocker blockers[] = {QSignalBlocker(ch.enBox), QSignalBlocker(ch.rangeBox),
                                           QSignalBlocker(ch.modeBox),
                                           QSignalBlocker(ch.dataBitModeBox)};
        ch.enBox->setTitle(channelTitle(c));
        setItemTexts(ch.rangeBox, rangeItems());
        setItemTexts(ch.modeBox, modeItems());
        setItemTexts(ch.dataBitModeBox, dataBitItems());
        // Must list the widgets in the order of channelRowLabels and have as many entries, five,
        // because the loop below runs over the labels and indexes this array.
        QWidget *const fields[] = {ch.rangeBox, ch.modeBox, ch.syncLevelLBox, ch.syncLevelHBox,
                                   ch.dataBitModeBox};
        for (int r = 0; r < labels.size(); ++r)
            setRowLabel(fields[r], labels.at(r));
    }
    // These two blockers hold to the end of the function and so cover both text changes below.
    const QSignalBlocker syncBlock(d->syncModeBox);
    const QSignalBlocker groupBlock(d->groupModeBox);
    setItemTexts(d->syncModeBox, syncModeItems());
    setItemTexts(d->groupModeBox, groupModeItems());
    // The group box is reached as the parent that addDevice gave to syncModeBox. Moving the combo
    // box into another container would leave the title untranslated.
    if (auto *box = qobject_cast<QGroupBox *>(d->syncModeBox->parentWidget()))
        box->setTitle(syncBoxTitle());
    const QStringList syncLabels = syncRowLabels();
    setRowLabel(d->syncModeBox, syncLabels.at(0));
    setRowLabel(d->groupModeBox, syncLabels.at(1));
}
