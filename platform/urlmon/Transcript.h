// What a binding showed the browser, call by call: every report of the protocol, filter and
// incoming protocol, every read and the host's own steps, each printable as one line.
#pragma once

#include "platform/urlmon/UrlMon.h"

#include <cstdint>
#include <string>
#include <vector>

namespace platform::urlmon {

struct Report {
    // Who made the call: the protocol bound for the address, the network protocol under a MIME
    // filter, the MIME filter, or the host itself.
    enum class From { Protocol, Incoming, Filter, Host };
    enum class Kind { Start, Progress, Data, Result, Switch, Read, Note };

    From from = From::Host;
    Kind kind = Kind::Note;
    // Progress: the status; Data: the flags; Read: the size asked for.
    uint32_t code = 0;
    uint32_t progress = 0;
    uint32_t progressMax = 0;
    // Start, Result and Read: the result code.
    HRESULT hr = 0;
    // Result: the error number.
    uint32_t error = 0;
    // Progress and Result text, notes.
    std::u16string text;
    // Read: consecutive reads of one size with one result are one entry; bytes is their total.
    uint32_t count = 0;
    uint64_t bytes = 0;

    // "protocol progress 22 VERIFIEDMIMETYPEAVAILABLE text/html", "filter read 7 x3 S_OK 21 bytes" ...
    std::string format() const;
};

using Transcript = std::vector<Report>;

std::string formatTranscript(const Transcript &transcript);

} // namespace platform::urlmon
