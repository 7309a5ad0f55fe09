/*
 * Builds the input and the expected values for the recording tests. module() makes a module
 * description, frame() derives both channel records from it, and sample(), timeNs() and
 * frameFlags() are pure functions, so a test can compute the same values again after reading a
 * file. readWithH5py() gives the independent view: it runs a Python script on the finished or
 * growing file and hands back its JSON.
 */
#pragma once

#include "NQChFrameParams.h"
#include "RecordingModule.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStringList>

#include <cmath>
#include <numbers>
#include <utility>

// Frames of a known sine for the recording tests: every sample is a function of module, channel,
// frame number and index, so a test can say exactly what a file must hold.
namespace RecordingFixture {

// The two channels differ in range, mode and sync levels, so a mix-up between them shows in a
// comparison. The sample rate of 1.25e6 must stay equal to the constant in sample().
inline RecordingModule module(const QString &serial, int frameSize, bool ch2 = true, bool dataBit = true)
{
    TKVZ7_CONFIG c{};
    c.Channels[0].Enabled = 1;
    c.Channels[0].Range = KVZ7_RANGE_5V;
    c.Channels[0].Mode = KVZ7_MODE_DC;
    c.Channels[0].DataBitMode = dataBit ? KVZ7_DATABIT_CH1 : KVZ7_DATABIT_ZERO;
    c.Channels[0].SyncLevelL = -0.25;
    c.Channels[0].SyncLevelH = 0.5;
    c.Channels[1].Enabled = ch2 ? 1 : 0;
    c.Channels[1].Range = KVZ7_RANGE_2V;
    c.Channels[1].Mode = KVZ7_MODE_AC;
    c.Channels[1].DataBitMode = dataBit ? KVZ7_DATABIT_CH2 : KVZ7_DATABIT_ZERO;
    c.Channels[1].SyncLevelL = -1.5;
    c.Channels[1].SyncLevelH = 1.75;
    c.FrameSize = uint32_t(frameSize);
    c.HistSize = uint32_t(frameSize / 4);
    c.SyncMode = KVZ7_SYNC_PERIODIC;
    c.GroupMode = KVZ7_GROUP_OFF;
    c.AdcFreqDiv = 1;
    c.AdcDcmCnt = 3;
    c.FrameFreqDiv = 999;
    c.Flags = KVZ7_FLAG_STATUS_WORDS;
    c.IntfTransfRate = 2;
    return RecordingModule::fromConfig({serial, QStringLiteral("CR-0042"), 3}, c, 1.25e6);
}

inline double fullScale(int ch) { return ch == 0 ? 5.0 : 2.0; }

inline double sample(int ch, quint64 frame, int i)
{
    // Frames start 1000 samples apart whatever the frame size. One sine period is 1.25e6 / 31250 =
    // 40 samples.
    const double t = (double(frame) * 1000.0 + i) / 1.25e6;
    // The phase of 0.7 and the offset of 0.01 V apply to channel 1 alone, so its curve differs
    // from channel 0 in more than scale.
    return 0.8 * fullScale(ch) * std::sin(2.0 * std::numbers::pi * 31250.0 * t + 0.7 * ch) + 0.01 * ch;
}

inline qint64 timeNs(quint64 frame) { return 1'797'000'000'000'000'000LL + qint64(frame) * 1'000'000; }
inline quint32 frameFlags(quint64 frame) { return frame % 5 == 0 ? KVZ7_FRAME_SYNC_SKIPPED : 0u; }

// The two channel records of frame `number` as the worker gives them (volts, or ADC codes).
inline std::pair<NQChFrameParams, NQChFrameParams> frame(const RecordingModule &m, quint64 number,
                                                         bool codes = false)
{
    NQChFrameParams p[2];
    for (int c = 0; c < 2; ++c) {
        NQChFrameParams &r = p[c];
        r.module = m.id;
        r.ch = c;
        r.frame_number = number;
        r.time_ns = timeNs(number);
        r.mono_ns = qint64(number) * 1'000'000;
        r.range = m.config.Channels[c].Range;
        r.full_scale_v = fullScale(c);
        r.mode = m.config.Channels[c].Mode;
        r.proc_flags = (codes ? 0 : ProcFlagVolts) | ProcFlagAfcCorrection;
        r.frame_flags = frameFlags(number);
        r.dt = 1.0 / m.sampleRateHz;
        // A disabled channel still carries its identity, times and flags, but gets no samples.
        if (!m.config.Channels[c].Enabled)
            continue;
        const int n = m.frameSize();
        r.size = n;
        r.data = NQFrameArray(n);
        r.din = NQFrameBits(n);
        for (int i = 0; i < n; ++i) {
            const double v = sample(c, number, i);
            // In codes mode a value of 2.5 V on the 5 V channel becomes half of
            // KVZ7_FULL_SCALE_CODES, rounded to a whole code.
            r.data[i] = codes ? std::round(v / fullScale(c) * KVZ7_FULL_SCALE_CODES) : v;
            // The bit follows the voltage in both modes, so it does not depend on the rounding of
            // codes.
            r.din[i] = v > 0.0 ? 1 : 0;
        }
    }
    return {p[0], p[1]};
}

// h5read.py's JSON of a file; empty object and *error set when Python or h5py fail.
inline QJsonObject readWithH5py(const QString &path, const QStringList &extra, QString *error)
{
    QProcess py;
    py.start(QStringLiteral(KVZ_SYSTEM_PYTHON), QStringList{QStringLiteral(KVZ_H5READ_SCRIPT), path} + extra);
    // waitForFinished() is also false when Python could not be started, so that case ends here
    // too.
    if (!py.waitForFinished(60000) || py.exitStatus() != QProcess::NormalExit || py.exitCode() != 0) {
        *error = QStringLiteral("h5py failed: ") + QString::fromUtf8(py.readAllStandardError());
        return {};
    }
    QJsonParseError pe{};
    const QJsonDocument doc = QJsonDocument::fromJson(py.readAllStandardOutput(), &pe);
    // A script that exits with 0 but prints something else must not pass for an empty recording.
    if (pe.error != QJsonParseError::NoError) {
        *error = QStringLiteral("bad JSON from h5read.py: ") + pe.errorString();
        return {};
    }
    return doc.object();
}

} // namespace RecordingFixture
