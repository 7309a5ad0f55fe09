/*
 * Turns the command line of the recorder into a RecorderOptions, or into an error text. parse()
 * answers help and version first, then checks the output file, the module list, the run length and
 * the optional acquisition settings, stopping at the first mistake. Frequencies in hertz become
 * the integer dividers of the hardware through adcDividers() and frameDivider(), which both rest
 * on exactDivider() and refuse a frequency they cannot hit exactly instead of rounding it. The
 * options are meant for use only when parse() returns Run, since an error leaves them partly
 * filled.
 */
#include "RecorderOptions.h"

#include "kvz7api.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>

#include <cmath>
#include <cstdio>

namespace {

// A count n of clock periods that hz stands for: clock / hz, when that is an integer (to a part in
// 10^9, so that "--adc-freq 3333333.333333333" still means 3).
bool exactDivider(double clock, double hz, qint64 *n)
{
    // Zero, negative, infinite and NaN frequencies stop here, before the division.
    if (!std::isfinite(hz) || hz <= 0.0)
        return false;
    const double q = clock / hz;
    const double r = std::round(q);
    // The tolerance is relative to r. At a 10 MHz clock, 4 MHz gives q = 2.5, which is 0.5 away
    // from its rounded value and is refused. The lower limit rejects frequencies far above the
    // clock, and the upper one rejects huge quotients such as those of tiny frequencies.
    if (r < 1.0 || r > 4e9 || std::abs(q - r) > 1e-9 * r)
        return false;
    *n = static_cast<qint64>(r);
    return true;
}

} // namespace

// Splits the total division n into a clock divider and a decimation whose product is exactly n.
// div and dcm are written only on success.
bool RecorderCommandLine::adcDividers(double hz, int *div, int *dcm)
{
    qint64 n = 0;
    if (!exactDivider(AdcClockHz, hz, &n))
        return false;
    // The largest divider that fits wins, which keeps the decimation smallest. With limits of 10
    // and 256, n = 12 fails for 10 down to 7 and gives 6 and 2; n = 257 is prime, so only d = 1
    // divides it, and 257 exceeds the decimation limit, so the frequency is refused.
    for (int d = MaxAdcFreqDiv; d >= 1; --d) {
        if (n % d == 0 && n / d <= MaxAdcDcm) {
            *div = d;
            *dcm = static_cast<int>(n / d);
            return true;
        }
    }
    return false;
}

bool RecorderCommandLine::frameDivider(double hz, int *div)
{
    // n is compared with the limit only after exactDivider() has filled it in. At a 1 MHz clock
    // the result is also the frame period in microseconds: 250 Hz gives 4000.
    qint64 n = 0;
    if (!exactDivider(FrameClockHz, hz, &n) || n > MaxFrameFreqDiv)
        return false;
    *div = static_cast<int>(n);
    return true;
}

RecorderCommandLine::Outcome RecorderCommandLine::parse(const QStringList &arguments)
{
    // Starting from fresh options and an empty error lets the same object parse again without
    // values left from the previous call.
    opts = RecorderOptions{};
    error.clear();

    QCommandLineParser p;
    p.setApplicationDescription(
        tr("Записывает кадры модулей KVZ7 в файл HDF5 без окна программы.\n"
           "Без --module записываются все найденные модули KVZ7. Нужно задать либо --frames, "
           "либо --duration.\nКоды завершения: 0 - запись окончена, 1 - ошибка сбора данных или "
           "записи, 2 - неверные параметры."));
    const QCommandLineOption help = p.addHelpOption();
    const QCommandLineOption version = p.addVersionOption();
    const QCommandLineOption out({QStringLiteral("o"), QStringLiteral("out")},
                                 tr("Файл записи (HDF5); не должен существовать."), tr("ФАЙЛ"));
    const QCommandLineOption module({QStringLiteral("m"), QStringLiteral("module")},
                                    tr("Серийный номер модуля для записи (можно повторять)."),
                                    tr("НОМЕР"));
    const QCommandLineOption frames({QStringLiteral("n"), QStringLiteral("frames")},
                                    tr("Записать N кадров каждого модуля."), QStringLiteral("N"));
    const QCommandLineOption duration({QStringLiteral("d"), QStringLiteral("duration")},
                                      tr("Записывать в течение заданного числа секунд."),
                                      tr("СЕКУНДЫ"));
    const QCommandLineOption frameSize(QStringLiteral("frame-size"),
                                       tr("Отсчётов в кадре каждого канала."), QStringLiteral("N"));
    const QCommandLineOption adcFreq(QStringLiteral("adc-freq"),
                                     tr("Частота отсчётов АЦП, Гц: 10 МГц, делённые на целое "
                                        "число (делитель 1..10 на децимацию 1..256)."),
                                     tr("ГЦ"));
    const QCommandLineOption frameFreq(QStringLiteral("frame-freq"),
                                       tr("Частота кадров, Гц (периодический и программный "
                                          "запуск): 1 МГц, делённый на целое число."),
                                       tr("ГЦ"));
    const QCommandLineOption sync(QStringLiteral("sync"),
                                  tr("Запуск кадров: software (программный), periodic "
                                     "(периодический, по умолчанию) или continuous (непрерывный "
                                     "сбор)."),
                                  tr("РЕЖИМ"));
    const QCommandLineOption settings(QStringLiteral("settings"),
                                      tr("Взять настройки модулей из настроек окна kvz7-osc; "
                                         "параметры командной строки их уточняют."));
    p.addOptions({out, module, frames, duration, frameSize, adcFreq, frameFreq, sync, settings});

    // parse() only reports problems, whereas QCommandLineParser::process() would exit the program
    // by itself; the caller thus decides the exit code.
    if (!p.parse(arguments)) {
        error = p.errorText();
        return Error;
    }
    // Help and version come before the checks for required options, so that they work without
    // --out or a run length.
    if (p.isSet(help)) {
        std::fputs(qPrintable(p.helpText()), stdout);
        return Exit;
    }
    if (p.isSet(version)) {
        std::printf("%s %s\n", qPrintable(QCoreApplication::applicationName()),
                    qPrintable(QCoreApplication::applicationVersion()));
        return Exit;
    }
    if (!p.positionalArguments().isEmpty()) {
        error = tr("Лишние аргументы: %1").arg(p.positionalArguments().join(QLatin1Char(' ')));
        return Error;
    }
    // An option given twice where one value is meant is a mistake, not a choice of the last one.
    for (const QCommandLineOption *o : {&out, &frames, &duration, &frameSize, &adcFreq, &frameFreq, &sync}) {
        // --module is left out of the list because it may be repeated, and --settings because it
        // carries no value. constLast() picks the long name, so -o given twice is reported as
        // --out.
        if (p.values(*o).size() > 1) {
            error = tr("Параметр --%1 задан несколько раз").arg(o->names().constLast());
            return Error;
        }
    }

    opts.outPath = p.value(out);
    if (opts.outPath.isEmpty()) {
        error = tr("Не задан файл записи (--out)");
        return Error;
    }
    const QFileInfo outInfo(opts.outPath);
    if (!outInfo.absoluteDir().exists()) {
        error = tr("Нет папки %1 для файла записи").arg(outInfo.absolutePath());
        return Error;
    }
    // The recorder relies on this refusal: when the session fails to start, it deletes the file at
    // this path.
    if (QFileInfo::exists(opts.outPath)) {
        error = tr("Файл %1 уже существует; запись его не заменяет").arg(opts.outPath);
        return Error;
    }
    opts.modules = p.values(module);
    for (const QString &s : std::as_const(opts.modules)) {
        if (s.trimmed().isEmpty()) {
            error = tr("Пустой серийный номер в --module");
            return Error;
        }
    }
    // A serial given twice counts once, so an absent module is named only once in the error.
    opts.modules.removeDuplicates();

    // Equality catches both mistakes at once: neither option given, or both.
    if (p.isSet(frames) == p.isSet(duration)) {
        error = tr("Нужно задать ровно одно из --frames и --duration");
        return Error;
    }
    bool ok = false;
    if (p.isSet(frames)) {
        // Zero is refused because the recorder reads frames == 0 as a run limited by duration.
        opts.frames = p.value(frames).toULongLong(&ok);
        if (!ok || opts.frames == 0) {
            error = tr("--frames: нужно целое число больше 0, а не \"%1\"").arg(p.value(frames));
            return Error;
        }
    } else {
        opts.durationS = p.value(duration).toDouble(&ok);
        // Up to a year: the run's timer counts milliseconds in an int.
        if (!ok || !std::isfinite(opts.durationS) || opts.durationS <= 0.0
            || opts.durationS > 365.0 * 86400.0) {
            error = tr("--duration: нужно число секунд больше 0, а не \"%1\"").arg(p.value(duration));
            return Error;
        }
    }
    if (p.isSet(frameSize)) {
        const int n = p.value(frameSize).toInt(&ok);
        if (!ok || n < 1 || n > int(KVZ7_MAX_FRAME_SIZE)) {
            error = tr("--frame-size: нужно целое число от 1 до %1, а не \"%2\"")
                        .arg(KVZ7_MAX_FRAME_SIZE)
                        .arg(p.value(frameSize));
            return Error;
        }
        opts.frameSize = n;
    }
    if (p.isSet(adcFreq)) {
        int div = 0, dcm = 0;
        // Text that is not a number converts to 0, which adcDividers() refuses already; ok is read
        // after the conversion has set it.
        if (!adcDividers(p.value(adcFreq).toDouble(&ok), &div, &dcm) || !ok) {
            error = tr("--adc-freq: частота \"%1\" Гц не получается делением 10 МГц на делитель "
                       "1..10 и децимацию 1..256")
                        .arg(p.value(adcFreq));
            return Error;
        }
        // Both halves are stored together, since the recorder reads the decimation whenever the
        // divider is present.
        opts.adcFreqDiv = div;
        opts.adcDcm = dcm;
    }
    if (p.isSet(frameFreq)) {
        int div = 0;
        if (!frameDivider(p.value(frameFreq).toDouble(&ok), &div) || !ok) {
            error = tr("--frame-freq: частота \"%1\" Гц не получается делением 1 МГц на целое "
                       "число от 1 до %2")
                        .arg(p.value(frameFreq))
                        .arg(MaxFrameFreqDiv);
            return Error;
        }
        opts.frameFreqDiv = div;
    }
    // Without --sync the mode stays unset, which leaves the stored mode of each module in force
    // with --settings and periodic starts without it.
    if (p.isSet(sync)) {
        const QString s = p.value(sync);
        if (s == QLatin1String("software"))
            opts.syncMode = KVZ7_SYNC_SOFTWARE;
        else if (s == QLatin1String("periodic"))
            opts.syncMode = KVZ7_SYNC_PERIODIC;
        else if (s == QLatin1String("continuous"))
            opts.syncMode = KVZ7_SYNC_CONTINUOUS;
        else {
            error = tr("--sync: нужно software, periodic или continuous, а не \"%1\"").arg(s);
            return Error;
        }
    }
    opts.useSettings = p.isSet(settings);
    return Run;
}
