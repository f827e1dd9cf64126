/*
 * Writes the WAV, bank.json and inst.json of a minimal bank into a temporary folder, at its root
 * or under a subfolder given by rel.
 */
#pragma once
// A small bank folder that loads without error: one asset, one instrument with one
// zone, one preset.

#include <string>
#include <vector>

#include "tests/shell/banks/bank_fixture.h"
#include "tests/shell/banks/wav_writer.h"

namespace proctest {

inline void writeValidBank(const banktest::TempFolder& folder, const std::string& rel = "") {
    const std::string base = rel.empty() ? "" : rel + "/";
    // The same bytes go into the file and into assetEntry, so the table entry is built from what
    // was written.
    const std::vector<unsigned char> wav = banktest::rampWav(64);
    folder.write(base + "samples/a.wav", wav);
    folder.write(base + "bank.json",
                 "{\"format\":\"halvo-sound-pack/v1\",\"id\":\"bank-1\",\"version\":\"1.0\",\"name\":\"Test Bank\","
                 "\"assetTable\":[" +
                     banktest::assetEntry("a", "samples/a.wav", wav) +
                     "],\"instruments\":[{\"id\":\"inst-1\",\"name\":\"Gongs\",\"document\":\"inst.json\"}]}");
    folder.write(base + "inst.json",
                 "{\"format\":\"halvo-sampler-instrument/v1\",\"zones\":[{\"id\":\"z1\",\"assetId\":\"a\"}]}");
}

}  // namespace proctest
