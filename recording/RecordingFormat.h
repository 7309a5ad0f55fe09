#pragma once

// Names and version of the recording layout (docs/recording-format.md). Readers outside the project
// rely on them: any change of meaning raises formatVersion.
namespace RecordingFormat {

inline constexpr char formatName[] = "kvz7-osc recording";
inline constexpr int formatVersion = 1;

inline constexpr char modulesGroup[] = "modules";
inline constexpr char channelSet[2][4] = {"ch1", "ch2"};
inline constexpr char dataBitSet[] = "databit";
inline constexpr char frameNumberSet[] = "frame_number";
inline constexpr char timeSet[] = "time_ns";
inline constexpr char statusSet[] = "status";
inline constexpr char fullScaleSet[] = "full_scale_v";
inline constexpr char sampleCountSet[] = "sample_count";
inline constexpr char procFlagsSet[] = "proc_flags";

// status = Result | Flags << 16 (the byte layout of TKVZ7_FRAME_STATUS read as a little-endian uint32).
inline constexpr unsigned statusValue(int result, unsigned flags)
{
    return (static_cast<unsigned>(result) & 0xFFu) | ((flags & 0xFFFFu) << 16);
}

} // namespace RecordingFormat
