#pragma once

#include "NQChFrameParams.h"
#include "NQModuleId.h"
#include "ReceiveLoop.h"

#include <memory>

// Splits a converted frame into the two channel records and stamps both with what the frame is.
//
// Sample i goes to the record of its information entry's channel, its extra bit (bit 0 of DataBit)
// as 0 or 1 beside it. Arrays: FrameSize doubles (data) and bytes (din) per channel; in test mode
// 2 x FrameSize for the first record and none for the second. A sample of another channel or
// beyond its record's arrays is left out. Every array of a frame shares the frame's ticket
// (FramesInFlight), so the frame counts in flight until its last array goes.
// Memory: the first channel's samples stay in the frame's conversion buffer (moved to its front,
// the rest given back), the second's are copied once.
class ChannelSplit
{
public:
    // Bytes of the arrays of one frame with samples of this configuration: its samples and extra
    // bits, and the spectra the analysis adds to it on the way.
    static qint64 frameBytes(const TKVZ7_CONFIG &cfg);
    // Test mode: whether the counter in the upper 16 bits of the words (0..63948, then 0) skips.
    static bool counterMismatch(const quint32 *words, qint32 count);
    static bool testMode(const TKVZ7_CONFIG &cfg);

    // Both records of frame number `number` of `module`: channel, identity, number, receipt
    // times, sample period, range, full scale, input mode, conversions and status; no arrays.
    static void stamp(NQChFrameParams rec[2], const ReceivedFrame &frame, const NQModuleId &module,
                      quint64 number);
    // Fills the arrays with the frame's samples, taking over the frame's values buffer; false when
    // memory is short (the records then have no arrays).
    static bool fill(NQChFrameParams rec[2], const ReceivedFrame &frame,
                     const std::shared_ptr<const void> &ticket);
    // A thinned frame: no samples; the first record's din is a one-element token that only holds
    // the ticket.
    static void thin(NQChFrameParams rec[2], const std::shared_ptr<const void> &ticket);
};
