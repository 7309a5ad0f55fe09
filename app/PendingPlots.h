#pragma once

#include "NQChFrameParams.h"

#include <QMap>

// The newest display data of every plot index between two redraws.
//
// Frames may arrive far faster than the graphs can be redrawn. Every frame is counted at once, but
// what it shows is only remembered here: a newer record replaces an older one, so at most one frame
// per plot is held (and its arrays kept alive) until the next redraw. Taking the entries yields the
// same picture as plotting every frame in turn would have left:
//   - a record of size 0 clears the plot on all graphs (and forgets the curves queued before it),
//     but leaves the panel's figures alone;
//   - a record with samples replaces the time and extra-bit curves and the figures, and the
//     spectrum curve only when it carries a spectrum (short frames have none).
class PendingPlots
{
public:
    struct Entry
    {
        NQModuleId module;       // module the plot belongs to
        int ch = 0;              // channel index of the module, 0 or 1
        // Figures of a record that a later empty record took off the graphs: the panel still
        // shows them. Only the figures are kept (no arrays).
        NQChFrameParams figuresBeforeClear;
        bool hasFiguresBeforeClear = false;
        bool clearFirst = false; // clear the plot before drawing latest
        NQChFrameParams latest;  // newest record with samples, drawn as a whole
        bool hasLatest = false;
        // Newest spectrum since the clear when latest carries none (a short frame); kept so that the
        // spectrum graph shows what it would have shown had every frame been drawn.
        NQChFrameParams olderSpectrum;
    };

    // Remembers what rec (channel ch of module) shows on plot index plot.
    void add(const NQModuleId &module, int plot, int ch, const NQChFrameParams &rec);
    // Forgets what is queued for one plot (the plot is being cleared or its module released).
    void drop(int plot);
    // Hands over every queued entry, by plot index in increasing order, and forgets them.
    QMap<int, Entry> take();

private:
    QMap<int, Entry> entries;
};
