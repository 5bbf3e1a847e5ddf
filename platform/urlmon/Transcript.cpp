// Transcript lines and the names of the protocol constants.
#include "platform/urlmon/Transcript.h"

#include "platform/Text.h"

namespace platform::urlmon {

// Turns the recorded reports of a binding into text, one line for each. formatTranscript calls
// Report::format, which starts with the source, adds the fields that its kind uses and takes
// readable names from the functions for statuses, flags and results. Tests compare these lines
// literally, so a change of wording or spacing breaks them.
std::string bindStatusName(uint32_t status) {
    switch (status) {
    case BINDSTATUS_FINDINGRESOURCE:
        return "FINDINGRESOURCE";
    case BINDSTATUS_CONNECTING:
        return "CONNECTING";
    case BINDSTATUS_REDIRECTING:
        return "REDIRECTING";
    case BINDSTATUS_BEGINDOWNLOADDATA:
        return "BEGINDOWNLOADDATA";
    case BINDSTATUS_SENDINGREQUEST:
        return "SENDINGREQUEST";
    case BINDSTATUS_MIMETYPEAVAILABLE:
        return "MIMETYPEAVAILABLE";
    case BINDSTATUS_VERIFIEDMIMETYPEAVAILABLE:
        return "VERIFIEDMIMETYPEAVAILABLE";
    default:
        return "STATUS";
    }
}

std::string dataFlagsName(uint32_t flags) {
    static constexpr std::pair<uint32_t, const char *> names[] = {
        {BSCF_FIRSTDATANOTIFICATION, "FIRST"},
        {BSCF_INTERMEDIATEDATANOTIFICATION, "INTERMEDIATE"},
        {BSCF_LASTDATANOTIFICATION, "LAST"},
        {BSCF_DATAFULLYAVAILABLE, "FULL"}};
    std::string text;
    for (const auto &[bit, name] : names) {
        // Names follow the table's order: 14 gives "INTERMEDIATE|LAST|FULL". A bit outside the
        // table adds no name, but format prints the number as well.
        if (flags & bit) {
            if (!text.empty())
                text += '|';
            text += name;
        }
    }
    return text.empty() ? "NONE" : text;
}

std::string resultName(HRESULT hr) {
    switch (hr) {
    case INET_E_INVALID_URL:
        return "INET_E_INVALID_URL";
    case INET_E_CANNOT_CONNECT:
        return "INET_E_CANNOT_CONNECT";
    case INET_E_RESOURCE_NOT_FOUND:
        return "INET_E_RESOURCE_NOT_FOUND";
    case INET_E_DATA_NOT_AVAILABLE:
        return "INET_E_DATA_NOT_AVAILABLE";
    case INET_E_DOWNLOAD_FAILURE:
        return "INET_E_DOWNLOAD_FAILURE";
    case INET_E_UNKNOWN_PROTOCOL:
        return "INET_E_UNKNOWN_PROTOCOL";
    default:
        // The qualifier matters: without it the function would call itself without end.
        return com::resultName(hr);
    }
}

std::string Report::format() const {
    static constexpr const char *sources[] = {"protocol", "incoming", "filter", "host"};
    // Appended piece by piece: chains of operator+ on strings draw false overlap warnings from g++ 12.
    std::string line = sources[static_cast<int>(from)];
    auto add = [&line](const std::string &part) {
        line += ' ';
        line += part;
    };
    switch (kind) {
    case Kind::Start:
        add("start");
        add(resultName(hr));
        break;
    case Kind::Progress:
        add("progress");
        add(std::to_string(code));
        add(bindStatusName(code));
        break;
    case Kind::Data:
        add("data");
        add(std::to_string(code));
        add(dataFlagsName(code));
        add(std::to_string(progress));
        // Appended directly because add would put a blank before it; the result reads "5/5".
        line += '/';
        line += std::to_string(progressMax);
        break;
    case Kind::Result:
        add("result");
        add(resultName(hr));
        add(std::to_string(error));
        break;
    case Kind::Switch:
        add("switch");
        break;
    case Kind::Read:
        add("read");
        add(std::to_string(code));
        // A single read shows no count; three merged ones print as "read 7 x3 S_OK 21 bytes".
        if (count > 1) {
            line += " x";
            line += std::to_string(count);
        }
        add(resultName(hr));
        add(std::to_string(bytes));
        add("bytes");
        // Returns at once, so text is never added to a read line.
        return line;
    case Kind::Note:
        break;
    }
    // The test keeps a report without text from ending in a blank.
    if (!text.empty())
        add(toUtf8(text));
    return line;
}

std::string formatTranscript(const Transcript &transcript) {
    std::string text;
    for (const Report &report : transcript)
        text += report.format() + "\n";
    return text;
}

} // namespace platform::urlmon
