/*
 * Builds the registers a simulated drive starts with from a parsed model description. The loader
 * reads the model and passes it to one builder, which serves the addresses the model describes,
 * lays the values of its "sim" object over them, and then adds motions and faults. A later step
 * replaces the value an earlier one gave the same address, so the order of the steps decides what
 * is served. Small helpers turn JSON values and version texts into words and throw on bad input;
 * the loader puts the description's path in front of their messages.
 */
#include "corvane/drivesim/StationImage.h"

#include "corvane/drivesim/Fault.h"
#include "corvane/invgen/ModelDescription.h"

#include <stdexcept>

namespace corvane::drivesim {

namespace {

// Default motions are slow: one period of the wave takes this long.
constexpr int defaultPeriodMs = 20000;

// A number of the "sim" object: a JSON integer or a "0x…" text.
long simNumber(const nlohmann::json& v, const std::string& path)
{
    // A fraction such as 5.0 is not an integer to the JSON library and ends in the throw below.
    if (v.is_number_integer())
        return v.get<long>();
    if (v.is_string()) {
        // A text that does not parse falls through to the throw below, so the message names the
        // "sim" path like the others.
        try {
            return parseNumber(v.get<std::string>(), path);
        } catch (const std::invalid_argument&) {
        }
    }
    throw std::runtime_error("sim." + path + ": not a number");
}

std::uint16_t simAddress(const nlohmann::json& v, const std::string& path)
{
    const long a = simNumber(v, path);
    // Checked while still a long: after the cast 0x10000 would pass as address 0.
    if (a < 0 || a > 0xFFFF)
        throw std::runtime_error("sim." + path + ": address out of 0 to 0xFFFF");
    return static_cast<std::uint16_t>(a);
}

// JSON object keys are always text; wrapping one as a JSON string gives it the same parsing and
// range check as an address value.
std::uint16_t simAddressText(const std::string& text, const std::string& path)
{
    return simAddress(nlohmann::json(text), path);
}

// "1.02" read as the hex digits 0x102.
std::uint16_t dataFileVersionWord(const std::string& text)
{
    unsigned v = 0;
    for (char c : text) {
        if (c == '.')
            continue;
        if (c < '0' || c > '9')
            throw std::runtime_error("data-file version \"" + text + "\" is not M.mm");
        // Each digit takes four bits: "1.02" goes 0x1, 0x10, 0x102. The minor part needs its
        // leading zero, since "1.2" gives 0x12.
        v = v << 4 | static_cast<unsigned>(c - '0');
    }
    return static_cast<std::uint16_t>(v);
}

// "1.03" as 103.
std::uint16_t codeVersionWord(const std::string& text)
{
    const std::size_t dot = text.find('.');
    if (dot == std::string::npos)
        throw std::runtime_error("code version \"" + text + "\" is not M.mm");
    // Both parts are read as numbers, so "1.3" and "1.03" both give 103. parseNumber's
    // std::invalid_argument is left to loadStationImage to convert.
    const long major = parseNumber(text.substr(0, dot), "code version");
    const long minor = parseNumber(text.substr(dot + 1), "code version");
    return static_cast<std::uint16_t>(major * 100 + minor);
}

MotionKind motionKind(const std::string& text, const std::string& path)
{
    if (text == "wave")
        return MotionKind::Wave;
    if (text == "tagged")
        return MotionKind::Tagged;
    if (text == "constant")
        return MotionKind::Constant;
    throw std::runtime_error("sim." + path + ": kind \"" + text
                             + "\" is not wave, tagged or constant");
}

WriteLimit writeLimit(const invgen::Param& p)
{
    WriteLimit l;
    l.min = p.min;
    l.max = p.max;
    // Decides how accepts() reads a written word: with display 0, 0xFFFF is checked as -1,
    // otherwise as 65535.
    l.signed16 = p.display == 0;
    l.zeroPasses = (p.attribute & 0x4) != 0;
    l.readOnly = (p.attribute & 0x1) != 0;
    return l;
}

StationImage imageFromModel(const invgen::Model& m)
{
    StationImage image;
    image.description = m.model + " " + m.codeVersion;
    const nlohmann::json& sim = m.sim;
    // The fallback covers an absent key only; a key with a malformed value still throws. A "sim"
    // that is not an object contains no key, so every fallback applies.
    const auto simValue = [&](const char* key, long fallback) {
        return sim.contains(key) ? simNumber(sim[key], key) : fallback;
    };

    // What the model describes.
    for (const invgen::Group& g : m.groups) {
        for (const invgen::Param& p : g.params) {
            image.set(static_cast<std::uint16_t>(p.address), p.defaultValue);
            image.limits[static_cast<std::uint16_t>(p.address)] = writeLimit(p);
        }
    }
    // The 0 matters less than the entry itself: an address without one answers exception 2.
    for (const invgen::CommonItem& c : m.common)
        image.set(static_cast<std::uint16_t>(c.address), 0);
    for (const std::int32_t a : {m.io.inputStatus, m.io.outputStatus}) {
        if (a > 0)
            image.set(static_cast<std::uint16_t>(a), 0);
    }
    for (const invgen::TripTable* t : {&m.trips, &m.warnings}) {
        if (t->codeAddress > 0)
            image.set(static_cast<std::uint16_t>(t->codeAddress), 0);
        for (const std::int32_t a : t->words)
            image.set(static_cast<std::uint16_t>(a), 0);
        for (const invgen::TripData& d : t->data)
            image.set(static_cast<std::uint16_t>(d.address), 0);
    }
    // Without a positive address the optional stays empty, so address 0 is never taken for a code
    // register.
    if (m.trips.codeAddress > 0)
        image.tripCodeAddress = static_cast<std::uint16_t>(m.trips.codeAddress);
    if (m.warnings.codeAddress > 0)
        image.warningCodeAddress = static_cast<std::uint16_t>(m.warnings.codeAddress);
    // The drive starts stopped, with no trip or warning bits set.
    image.set(statusWordAddress, 0);
    image.set(runCommandAddress, 0);

    // What only a drive has.
    if (sim.contains("registers")) {
        // A list has to be refused here, because items() would give its indices as keys and they
        // would pass as addresses 0, 1, 2.
        if (!sim["registers"].is_object())
            throw std::runtime_error("sim.registers: not an object");
        for (const auto& [key, value] : sim["registers"].items()) {
            const std::string path = "registers." + key;
            // Replaces a parameter's default but leaves its limits in force; the value itself is
            // not checked against them.
            image.set(simAddressText(key, path), static_cast<int>(simNumber(value, path)));
        }
    }
    // Set after "registers", so these fixed addresses take their values from here even if that
    // object lists them.
    image.set(0, static_cast<int>(simValue("address0", 0)));
    image.set(modelCodeAddress, m.modelCode);
    image.set(capacityAddress, static_cast<int>(simValue("capacity", 0)));
    image.set(voltageAddress, static_cast<int>(simValue("voltage", 0)));
    image.set(dataFileVersionAddress, dataFileVersionWord(m.version));
    if (sim.contains("keypadVersionWord")) {
        // A keypad: its version word where a drive has its code version, and
        // the parameters also at group number × 256 + code + 4096.
        image.set(codeVersionAddress, static_cast<int>(simValue("keypadVersionWord", 0)));
        for (const invgen::Group& g : m.groups) {
            for (const invgen::Param& p : g.params) {
                // Group 2, code 5 gives 512 + 5 + 4096 = 0x1205. The limits are entered again
                // because they are looked up by address.
                const auto address = static_cast<std::uint16_t>(g.number * 256 + p.code + 4096);
                image.set(address, p.defaultValue);
                image.limits[address] = writeLimit(p);
            }
        }
    } else {
        image.set(codeVersionAddress, codeVersionWord(m.codeVersion));
    }
    if (m.poleWordAddress > 0) {
        image.poleWordAddress = static_cast<std::uint16_t>(m.poleWordAddress);
        // Overrides the default of a parameter at the same address. Without "poleWord" the value
        // is 4 + 256 = 0x104.
        image.set(*image.poleWordAddress, static_cast<int>(simValue("poleWord", defaultPoleWord)));
    }

    // The key's presence alone turns off the derived motions below, so an empty list gives a drive
    // on which nothing moves.
    if (sim.contains("motions")) {
        if (!sim["motions"].is_array())
            throw std::runtime_error("sim.motions: not a list");
        for (std::size_t i = 0; i < sim["motions"].size(); ++i) {
            const nlohmann::json& j = sim["motions"][i];
            const std::string path = "motions[" + std::to_string(i) + "]";
            if (!j.is_object() || !j.contains("address"))
                throw std::runtime_error("sim." + path + ": needs an address");
            Motion mo;
            mo.address = simAddress(j["address"], path + ".address");
            if (j.contains("kind")) {
                if (!j["kind"].is_string())
                    throw std::runtime_error("sim." + path + ".kind: not a text");
                mo.kind = motionKind(j["kind"].get<std::string>(), path + ".kind");
            }
            // A wave given neither bound stays at 0; a constant uses min alone.
            mo.min = j.contains("min") ? static_cast<int>(simNumber(j["min"], path + ".min")) : 0;
            mo.max = j.contains("max") ? static_cast<int>(simNumber(j["max"], path + ".max")) : 0;
            mo.periodMs = j.contains("periodMs")
                ? static_cast<int>(simNumber(j["periodMs"], path + ".periodMs"))
                : defaultPeriodMs;
            // Applies to every kind, even those that do not use the period.
            if (mo.periodMs <= 0)
                throw std::runtime_error("sim." + path + ".periodMs: must be above 0");
            image.motions.push_back(mo);
        }
    } else {
        // The monitor items (flag 0x08 at 0x300 or above) move within their
        // gauge range, the terminal words over their offered bits.
        for (const invgen::CommonItem& c : m.common) {
            if ((c.flags & 0x08) && c.address >= 0x300)
                image.motions.push_back({static_cast<std::uint16_t>(c.address), MotionKind::Wave,
                                         c.gaugeMin, c.gaugeMax, defaultPeriodMs});
        }
        const auto terminalWord = [&](std::int32_t address, std::int32_t bits) {
            // 8 bits give a wave from 0 to 255. The cap at 16 keeps the top at 0xFFFF and the
            // shift within an int.
            if (address > 0 && bits > 0)
                image.motions.push_back({static_cast<std::uint16_t>(address), MotionKind::Wave, 0,
                                         (1 << std::min(bits, 16)) - 1, defaultPeriodMs});
        };
        terminalWord(m.io.inputStatus, m.io.inputBits);
        terminalWord(m.io.outputStatus, m.io.outputBits);
    }

    if (sim.contains("faults")) {
        if (!sim["faults"].is_array())
            throw std::runtime_error("sim.faults: not a list");
        for (std::size_t i = 0; i < sim["faults"].size(); ++i) {
            const nlohmann::json& j = sim["faults"][i];
            const std::string path = "sim.faults[" + std::to_string(i) + "]";
            if (!j.is_string())
                throw std::runtime_error(path + ": not a text");
            try {
                // Parsed only to reject a bad text with its index at load time; the image keeps
                // the text itself.
                Fault::parse(j.get<std::string>());
            } catch (const std::invalid_argument& e) {
                throw std::runtime_error(path + ": " + e.what());
            }
            image.faults.push_back(j.get<std::string>());
        }
    }
    return image;
}

} // namespace

StationImage loadStationImage(const std::filesystem::path& description,
                              const std::string& codeVersion)
{
    // Outside the try, so an exception from readModel leaves as it was thrown, without the prefix
    // added below.
    const invgen::Model model = invgen::readModel(description, codeVersion);
    try {
        return imageFromModel(model);
    } catch (const std::exception& e) {
        // Turns JSON library errors and std::invalid_argument into the std::runtime_error callers
        // are promised.
        throw std::runtime_error(description.string() + ": " + e.what());
    }
}

} // namespace corvane::drivesim
