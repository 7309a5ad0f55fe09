/*
 * Turns JSON text into the crates, modules, signals and faults the emulator serves, offers a
 * built-in demo instead, and changes single faults by name. loadConfig() reads a file and hands
 * its text to parseConfig(), which walks crates, modules and channels through the helpers of the
 * unnamed namespace. A helper returns false with a message at the first bad value, and that ends
 * the whole parse. An absent optional key leaves the default from the header in place. Faults in
 * the JSON go through applyFault() as well, so names and limits are the same whichever way a fault
 * is set.
 */
#include "EmulatorConfig.h"

#include "kvz7api.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include <cmath>
#include <map>

namespace emu {

EmulatorConfig demoConfig()
{
    EmulatorConfig c;
    CrateSetup crate;
    crate.serial = "CR000117";
    crate.type = 21;
    ModuleSetup a;
    a.slot = 2;
    a.serial = "KVZ7-0201";
    // At the window's defaults (1000 samples at 10 MHz, 10 V range) every channel shows several
    // periods, none on an exact bin of the 10 kHz grid (so leakage and the window matter as they
    // would on a real input), harmonics well above the noise floor, and nothing near clipping.
    // The earlier demo signals are kept in configs/demo-classic.json for the tests that use them.
    a.channels[0] = {ChannelSignal::Sine, 47300.0, 1.0, 0.0, {-50.0, -56.0}, 0.0002};
    // A window of 1000 samples at 10 MHz lasts 100 us, so 31700 Hz gives 3.17 periods in it.
    a.channels[1] = {ChannelSignal::Square, 31700.0, 0.5, 0.1, {}, 0.0002};
    ModuleSetup b;
    b.slot = 3;
    b.serial = "KVZ7-0202";
    b.channels[0] = {ChannelSignal::Triangle, 37300.0, 2.0, 0.0, {}, 0.0005};
    // About 8.1 samples a period at 10 MHz; the second harmonic, 2469134 Hz, still lies below half
    // the sampling rate.
    b.channels[1] = {ChannelSignal::Sine, 1234567.0, 0.25, 0.0, {-80.0}, 0.0001};
    // Unlike a and b, which keep the default type 0xD2D2, this one sets its own type; its channels
    // stay at their defaults.
    ModuleSetup other;
    other.slot = 6;
    other.type = 0xA1A1;
    other.serial = "KVZ5-0007";
    crate.modules = {a, b, other};
    c.crates.push_back(crate);
    return c;
}

namespace {

// Names match in any letter case. An unknown name leaves k as it was, and a value that is not text
// matches no name either.
bool parseKind(const QString &s, ChannelSignal::Kind &k)
{
    static const std::map<QString, ChannelSignal::Kind> kinds = {
        {QStringLiteral("sine"), ChannelSignal::Sine},         {QStringLiteral("square"), ChannelSignal::Square},
        {QStringLiteral("triangle"), ChannelSignal::Triangle}, {QStringLiteral("dc"), ChannelSignal::Dc},
        {QStringLiteral("noise"), ChannelSignal::Noise}};
    auto it = kinds.find(s.toLower());
    if (it == kinds.end())
        return false;
    k = it->second;
    return true;
}

bool finite(const QJsonValue &v) { return v.isDouble() && std::isfinite(v.toDouble()); }

// An absent key is a success that leaves out alone, so callers load out with the default
// beforehand. A null or text value is not absent and is refused. Both limits are included, and out
// changes only when the value passes.
bool readNumber(const QJsonObject &o, const char *key, double &out, double lo, double hi, std::string &err)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isUndefined())
        return true;
    if (!finite(v) || v.toDouble() < lo || v.toDouble() > hi) {
        // std::to_string prints six decimals, so the limits of a slot read 1.000000..16.000000.
        err = std::string("\"") + key + "\" must be a number in " + std::to_string(lo) + ".." + std::to_string(hi);
        return false;
    }
    out = v.toDouble();
    return true;
}

// Unlike the numbers, a serial must be present. Its length counts UTF-8 bytes, not characters:
// eight two-byte letters make 16 bytes and are refused.
bool readSerial(const QJsonObject &o, std::string &out, std::string &err)
{
    const QJsonValue v = o.value(QLatin1String("serial"));
    if (!v.isString() || v.toString().isEmpty() || v.toString().toUtf8().size() > 15) {
        err = "\"serial\" must be a text of 1 to 15 bytes";
        return false;
    }
    out = v.toString().toStdString();
    return true;
}

// Changes ch in place, so keys left out keep the values ch came with. After a failure ch may be
// half changed; parseConfig() then drops the whole configuration.
bool readChannel(const QJsonObject &o, ChannelSignal &ch, std::string &err)
{
    if (o.contains(QLatin1String("signal")) && !parseKind(o.value(QLatin1String("signal")).toString(), ch.kind)) {
        err = "\"signal\" must be sine, square, triangle, dc or noise";
        return false;
    }
    if (!readNumber(o, "frequency", ch.frequency, 0.0, 1e9, err) ||
        !readNumber(o, "amplitude", ch.amplitude, 0.0, 100.0, err) ||
        !readNumber(o, "offset", ch.offset, -100.0, 100.0, err) ||
        !readNumber(o, "noise_rms", ch.noiseRms, 0.0, 100.0, err))
        return false;
    if (o.contains(QLatin1String("harmonics"))) {
        const QJsonValue hv = o.value(QLatin1String("harmonics"));
        if (!hv.isArray() || hv.toArray().size() > 32) {
            err = "\"harmonics\" must be a list of at most 32 levels in dBc";
            return false;
        }
        // The list replaces the levels ch had instead of adding to them; an empty list removes
        // them all.
        ch.harmonicsDbc.clear();
        for (const QJsonValue &h : hv.toArray()) {
            if (!finite(h) || h.toDouble() > 0.0) {
                err = "harmonic levels must be numbers <= 0 (dBc)";
                return false;
            }
            ch.harmonicsDbc.push_back(h.toDouble());
        }
    }
    return true;
}

// Brings each JSON value to the text form applyFault() takes, so true and 1 both arrive as "1".
// Faults before a bad one are already set in f when this fails.
bool readFaults(const QJsonObject &o, ModuleFaults &f, std::string &err)
{
    for (auto it = o.begin(); it != o.end(); ++it) {
        QString value;
        // Numbers are written with 17 digits because a shorter form would switch to an exponent:
        // 1048576 has to stay "1048576", as "1.04858e+06" is no whole number to applyFault().
        if (it.value().isBool())
            value = it.value().toBool() ? QStringLiteral("1") : QStringLiteral("0");
        else if (it.value().isDouble())
            value = QString::number(it.value().toDouble(), 'g', 17);
        else
            value = it.value().toString();
        if (!applyFault(f, it.key().toStdString(), value.toStdString(), err))
            return false;
    }
    return true;
}

bool readModule(const QJsonObject &o, ModuleSetup &m, std::string &err)
{
    double slot = 0;
    // readNumber() would accept a missing slot, so its presence is checked separately.
    if (!o.value(QLatin1String("slot")).isDouble()) {
        err = "a module needs \"slot\" 1..16";
        return false;
    }
    if (!readNumber(o, "slot", slot, 1, 16, err))
        return false;
    m.slot = uint16_t(slot);
    const QJsonValue t = o.value(QLatin1String("type"));
    if (t.isString()) {
        bool ok = false;
        // Base 0 takes the base from the prefix: "0xD2D2" and "53970" give the same type. JSON
        // numbers have no hexadecimal form, hence the text variant.
        const uint v = t.toString().toUInt(&ok, 0);
        if (!ok || v == 0 || v > 0xFFFF) {
            err = "\"type\" must be a module type code 1..0xFFFF";
            return false;
        }
        m.type = uint16_t(v);
    } else if (!t.isUndefined()) {
        double v = 0;
        if (!readNumber(o, "type", v, 1, 0xFFFF, err))
            return false;
        m.type = uint16_t(v);
    }
    if (!readSerial(o, m.serial, err))
        return false;
    // readNumber() works on doubles, so the integer fields pass through copies loaded with their
    // defaults. The ranges checked next also keep the casts back within each field's type.
    double fpga = m.fpgaVersion, pld = m.pldVersion, mem = double(m.memoryWords), period = m.statusPeriodMs;
    if (!readNumber(o, "fpga_version", fpga, 1, 0xFFFF, err) || !readNumber(o, "pld_version", pld, 0, 255, err) ||
        !readNumber(o, "memory_words", mem, 1024, 1 << 30, err) ||
        !readNumber(o, "status_period_ms", period, 10, 60000, err) ||
        !readNumber(o, "adc_noise_codes", m.adcNoiseCodes, 0.0, 1000.0, err))
        return false;
    m.fpgaVersion = uint16_t(fpga);
    m.pldVersion = uint8_t(pld);
    m.memoryWords = uint64_t(mem);
    m.statusPeriodMs = uint32_t(period);
    m.fpgaLoaded = o.value(QLatin1String("fpga_loaded")).toBool(false);
    if (o.contains(QLatin1String("zero_offset"))) {
        const QJsonArray z = o.value(QLatin1String("zero_offset")).toArray();
        // A value that is not a list becomes an empty array and fails on the size, before the
        // elements are looked at.
        if (z.size() != 2 || !finite(z[0]) || !finite(z[1]) || std::fabs(z[0].toDouble()) > 1000 ||
            std::fabs(z[1].toDouble()) > 1000) {
            err = "\"zero_offset\" must be two numbers (codes)";
            return false;
        }
        m.zeroOffset[0] = z[0].toDouble();
        m.zeroOffset[1] = z[1].toDouble();
    }
    if (o.contains(QLatin1String("sync_in"))) {
        const QJsonObject s = o.value(QLatin1String("sync_in")).toObject();
        if (!readNumber(s, "frequency", m.syncInFrequency, 0.001, 5e6, err) ||
            !readNumber(s, "duty", m.syncInDuty, 0.01, 0.99, err))
            return false;
    }
    if (o.contains(QLatin1String("channels"))) {
        // The position in the list is the channel number: a list of one entry sets channel 0 and
        // leaves channel 1 at its defaults.
        const QJsonArray chs = o.value(QLatin1String("channels")).toArray();
        if (chs.size() > 2) {
            err = "a KVZ7 has two channels";
            return false;
        }
        for (int i = 0; i < chs.size(); ++i)
            if (!readChannel(chs[i].toObject(), m.channels[i], err))
                return false;
    }
    if (o.contains(QLatin1String("faults")) && !readFaults(o.value(QLatin1String("faults")).toObject(), m.faults, err))
        return false;
    return true;
}

} // namespace

// Collects everything in cfg and assigns out at the very end, so a failed parse leaves the
// caller's configuration untouched.
bool parseConfig(const std::string &json, EmulatorConfig &out, std::string &error)
{
    QJsonParseError pe;
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(json), &pe);
    if (doc.isNull()) {
        error = "not valid JSON: " + pe.errorString().toStdString();
        return false;
    }
    // A root that is not an object, a missing "crates" and one that is not a list all give an
    // empty array here, and so the same message.
    const QJsonArray crates = doc.object().value(QLatin1String("crates")).toArray();
    if (crates.isEmpty() || crates.size() > 16) {
        error = "\"crates\" must list 1 to 16 crates";
        return false;
    }
    EmulatorConfig cfg;
    for (const QJsonValue &cv : crates) {
        const QJsonObject co = cv.toObject();
        CrateSetup crate;
        if (!readSerial(co, crate.serial, error))
            return false;
        if (crate.serial == "#SERVER_CONTROL") {
            error = "crate serial \"#SERVER_CONTROL\" is reserved";
            return false;
        }
        for (const CrateSetup &c : cfg.crates)
            if (c.serial == crate.serial) {
                error = "crate serial " + crate.serial + " used twice";
                return false;
            }
        double type = crate.type;
        if (!readNumber(co, "type", type, 0, 255, error))
            return false;
        crate.type = uint8_t(type);
        for (const QJsonValue &mv : co.value(QLatin1String("modules")).toArray()) {
            ModuleSetup m;
            if (!readModule(mv.toObject(), m, error)) {
                // Puts the crate in front of the helper's message, as in: crate CR000117: a module
                // needs "slot" 1..16.
                error = "crate " + crate.serial + ": " + error;
                return false;
            }
            // Slots run from 1 to 16 and may not repeat, which also limits a crate to 16 modules.
            for (const ModuleSetup &x : crate.modules)
                if (x.slot == m.slot) {
                    error = "crate " + crate.serial + ": slot " + std::to_string(m.slot) + " used twice";
                    return false;
                }
            crate.modules.push_back(m);
        }
        cfg.crates.push_back(crate);
    }
    out = cfg;
    return true;
}

bool loadConfig(const std::string &path, EmulatorConfig &out, std::string &error)
{
    QFile f(QString::fromStdString(path));
    if (!f.open(QIODevice::ReadOnly)) {
        error = "cannot read " + path + ": " + f.errorString().toStdString();
        return false;
    }
    // Checked before readAll(), so a huge file is not pulled into memory. The limit is 4194304
    // bytes, itself still accepted.
    if (f.size() > (4 << 20)) {
        error = path + " is too large for a configuration";
        return false;
    }
    return parseConfig(f.readAll().toStdString(), out, error);
}

// Changes the one named field of f; on an unknown name or a bad value f stays as it was.
bool applyFault(ModuleFaults &f, const std::string &name, const std::string &value, std::string &error)
{
    bool ok = false;
    const QString v = QString::fromStdString(value);
    const qlonglong n = v.toLongLong(&ok);
    // Relies on the conversion above: text that is not a whole number leaves ok false and fails
    // here whatever the limits.
    auto needNumber = [&](qlonglong lo, qlonglong hi) {
        if (!ok || n < lo || n > hi) {
            error = "fault " + name + " needs a number in " + std::to_string(lo) + ".." + std::to_string(hi);
            return false;
        }
        return true;
    };
    if (name == "refuse_open") {
        if (!needNumber(0, 1)) return false;
        f.refuseOpen = n != 0;
    } else if (name == "drop_after_words") {
        // -1 switches the fault off, while 0 breaks the connection before the first data word. The
        // 1 is widened first because an int cannot be shifted by 40.
        if (!needNumber(-1, qlonglong(1) << 40)) return false;
        f.dropAfterWords = n;
    } else if (name == "stall_status") {
        if (!needNumber(0, 1)) return false;
        f.stallStatus = n != 0;
    } else if (name == "wrong_size") {
        if (!needNumber(-1000000, 1000000)) return false;
        f.wrongSize = int32_t(n);
    } else if (name == "bad_status") {
        if (!needNumber(0, 3)) return false;
        f.badStatus = int32_t(n);
    } else if (name == "break_counter") {
        if (!needNumber(0, 1)) return false;
        f.breakCounter = n != 0;
    } else if (name == "fail_fpga") {
        if (!needNumber(0, 1)) return false;
        f.failFpga = n != 0;
    } else if (name == "refuse_config") {
        // A field name or a code.
        static const std::map<std::string, int32_t> fields = {
            {"none", 0},
            {"FrameSize", KVZ7_ERR_BAD_FRAME_SIZE},       {"HistSize", KVZ7_ERR_BAD_HIST_SIZE},
            {"SyncMode", KVZ7_ERR_BAD_SYNC_MODE},         {"GroupMode", KVZ7_ERR_BAD_GROUP_MODE},
            {"AdcFreqDiv", KVZ7_ERR_BAD_ADC_FREQ_DIV},    {"AdcDcmCnt", KVZ7_ERR_BAD_ADC_DCM_CNT},
            {"FrameFreqDiv", KVZ7_ERR_BAD_FRAME_FREQ_DIV}, {"Flags", KVZ7_ERR_BAD_FLAGS},
            {"IntfTransfRate", KVZ7_ERR_BAD_TRANSF_RATE}, {"Range", KVZ7_ERR_BAD_RANGE},
            {"Mode", KVZ7_ERR_BAD_MODE},                  {"DataBitMode", KVZ7_ERR_BAD_DATA_BIT_MODE},
            {"SyncLevel", KVZ7_ERR_BAD_SYNC_LEVEL}};
        // Field names are matched with their exact letter case. "none" stores 0, which
        // Module::setAdc() takes as no refusal; a plain 0 is not accepted as a code.
        auto it = fields.find(value);
        if (it != fields.end()) {
            f.refuseConfig = it->second;
        } else if (ok && n < 0 && n >= -0x7FFFFFFF) {
            f.refuseConfig = int32_t(n);
        } else {
            error = "fault refuse_config needs a field name (FrameSize, HistSize, ...) or a negative code";
            return false;
        }
    } else {
        error = "unknown fault " + name;
        return false;
    }
    return true;
}

} // namespace emu
