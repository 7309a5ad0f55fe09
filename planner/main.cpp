// kvz7-fft-plan: plans FFT sizes with FFTW_MEASURE (or PATIENT) and adds the plans to the wisdom
// file, which the application and later runs of this program import.
//
// Exit codes: 0 every size planned and the wisdom written; 1 bad options; 2 a size could not be
// planned (the others are still written); 3 the wisdom file could not be written.
#include "FftWisdom.h"
#include "nmath.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>

#include <cstdio>

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("kvz7-fft-plan", text);
}

void error(const QString &text)
{
    std::fprintf(stderr, "kvz7-fft-plan: %s\n", qPrintable(text));
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Nevalt"));
    QCoreApplication::setApplicationName(QStringLiteral("kvz7-fft-plan"));
    QCoreApplication::setApplicationVersion(QStringLiteral(KVZ_FFT_PLAN_VERSION));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        tr("Планирует БПФ заданных размеров тщательным планировщиком FFTW и сохраняет "
           "результат в файл мудрости (wisdom), которым пользуются следующие запуски."));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption wisdomOption(
        QStringLiteral("wisdom"), tr("Файл мудрости (по умолчанию %1).").arg(FftWisdom::defaultPath()),
        tr("файл"), FftWisdom::defaultPath());
    const QCommandLineOption effortOption(QStringLiteral("effort"),
                                          tr("Тщательность: measure (по умолчанию) или patient."),
                                          tr("уровень"), QStringLiteral("measure"));
    parser.addOption(wisdomOption);
    parser.addOption(effortOption);
    parser.addPositionalArgument(QStringLiteral("size"), tr("Размеры БПФ (число отсчётов кадра)."),
                                 QStringLiteral("size..."));
    parser.process(app); // --help, --version and unknown options end here

    const QString effortName = parser.value(effortOption);
    int effort = -1;
    if (effortName == QLatin1String("measure"))
        effort = NMATH_PLAN_MEASURE;
    else if (effortName == QLatin1String("patient"))
        effort = NMATH_PLAN_PATIENT;
    if (effort < 0) {
        error(tr("Неизвестная тщательность «%1»: measure или patient").arg(effortName));
        return 1;
    }
    const QString path = parser.value(wisdomOption);
    if (path.isEmpty()) {
        error(tr("Не задан файл мудрости, и система не называет папку кэша"));
        return 1;
    }
    const QStringList args = parser.positionalArguments();
    if (args.isEmpty()) {
        error(tr("Не заданы размеры БПФ"));
        return 1;
    }
    QList<int> sizes;
    for (const QString &a : args) {
        bool ok = false;
        const int n = a.toInt(&ok);
        if (!ok || n < 1) {
            error(tr("Неверный размер БПФ «%1»: нужно целое число не меньше 1").arg(a));
            return 1;
        }
        sizes.append(n);
    }

    // Sizes already in the file are taken from it in a moment instead of being planned again. A
    // file that is not wisdom is a damaged cache: it is replaced by what is planned now.
    if (QFileInfo::exists(path) && !FftWisdom::load(path))
        error(tr("Файл «%1» не является мудростью FFTW и будет заменён").arg(path));

    int rc = 0;
    for (const int n : sizes) {
        const int planned = nmath_prepare_fft(n, effort);
        if (planned != NMATH_OK) {
            error(tr("Не удалось спланировать БПФ размера %1 (код %2)").arg(n).arg(planned));
            rc = 2;
        }
    }
    // Another run may have written the file while this one planned: its sizes are kept as well.
    // The export itself replaces the file atomically (temporary file, then rename).
    if (QFileInfo::exists(path))
        FftWisdom::load(path);
    if (!FftWisdom::save(path)) {
        error(tr("Не удалось записать файл мудрости «%1»").arg(path));
        return 3;
    }
    return rc;
}
