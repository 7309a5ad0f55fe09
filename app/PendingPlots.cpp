#include "PendingPlots.h"

#include <utility>

namespace {
// The record's figures without its arrays.
NQChFrameParams figuresOf(NQChFrameParams rec)
{
    rec.data.reset();
    rec.din.reset();
    rec.spectrum.reset();
    rec.spectrum_avg.reset();
    rec.spectrum_peak.reset();
    rec.spectrum_min.reset();
    return rec;
}

// Only the spectrum of the record (and what describes it).
NQChFrameParams spectrumOf(NQChFrameParams rec)
{
    rec.data.reset();
    rec.din.reset();
    return rec;
}
} // namespace

void PendingPlots::add(const NQModuleId &module, int plot, int ch, const NQChFrameParams &rec)
{
    Entry &e = entries[plot];
    if (e.module != module) {
        // A different module now holds this plot index: nothing queued for the old one applies.
        e = Entry{};
        e.module = module;
    }
    e.ch = ch;
    if (rec.size == 0) {
        // Clearing wipes every curve queued so far; the figures in the panel stay.
        if (e.hasLatest) {
            e.figuresBeforeClear = figuresOf(e.latest);
            e.hasFiguresBeforeClear = true;
        }
        e.clearFirst = true;
        e.latest = NQChFrameParams{};
        e.hasLatest = false;
        e.olderSpectrum = NQChFrameParams{};
        return;
    }
    if (rec.spectrum)
        e.olderSpectrum = NQChFrameParams{};
    else if (e.hasLatest && e.latest.spectrum)
        e.olderSpectrum = spectrumOf(e.latest);
    e.latest = rec;
    e.hasLatest = true;
}

void PendingPlots::drop(int plot)
{
    entries.remove(plot);
}

QMap<int, PendingPlots::Entry> PendingPlots::take()
{
    return std::exchange(entries, {});
}
