// NQAxisUnit: what one axis of a graph shows and in which unit, and how its numbers are written.
// The data of a plot are in "data units"; unitPerData turns them into the base unit (a time graph
// fed with milliseconds has base unit "с" and unitPerData 0.001). With siPrefix the numbers are
// written with the SI prefix that fits their size (мкс, кГц, МГц, ...); without (дБ, codes) as they
// are. GUI thread only (the prefixes go through tr()).
#pragma once

#include <QCoreApplication>
#include <QString>

class NQAxisUnit
{
    Q_DECLARE_TR_FUNCTIONS(NQAxisUnit)

public:
    QString title;        // what the axis shows, e.g. "Время"; empty: no axis title
    QString unit;         // base unit, e.g. "с"; empty: a plain number
    QString inverseUnit;  // unit of 1 / value (Гц for с); empty: "1/" + unit
    double unitPerData = 1.0;
    bool siPrefix = true;

    // Exponent, a multiple of 3 between -12 and 12, that brings magnitude (base units) into
    // 1 .. 1000. Zero or a non-finite magnitude gives 0.
    static int prefixExponent(double magnitude);
    // The prefix of an exponent from prefixExponent: "мк" for -6, "" for 0, "М" for 6.
    static QString prefix(int exponent);

    // Exponent used for an axis showing data lo .. hi: from the larger magnitude of the two ends;
    // 0 without siPrefix or without a unit.
    int axisExponent(double lo, double hi) const;
    // "title, <prefix>unit" for that exponent; just the title when there is no unit.
    QString axisTitle(int exponent) const;
    // Factor that turns a data value into the number written on a tick at that exponent.
    double tickFactor(int exponent) const;

    // A data value written with its own prefix and the unit: "12.5 мкс", "-3 дБ"; "—" when not
    // finite.
    QString format(double dataValue) const;
    // 1 / (a data difference) written in the inverse unit: "2 кГц"; "—" for 0 or not finite.
    QString formatInverse(double dataDelta) const;

private:
    static QString formatBase(double baseValue, const QString &unit, bool siPrefix);
};
