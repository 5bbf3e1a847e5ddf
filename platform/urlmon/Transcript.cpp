// Transcript lines and the names of the protocol constants.
#include "platform/urlmon/Transcript.h"

#include "platform/Text.h"

namespace platform::urlmon {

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
        return com::resultName(hr);
    }
}

std::string Report::format() const {
    static constexpr const char *sources[] = {"protocol", "incoming", "filter", "host"};
    std::string line = sources[static_cast<int>(from)];
    const std::string textPart = text.empty() ? "" : " " + toUtf8(text);
    switch (kind) {
    case Kind::Start:
        return line + " start " + resultName(hr) + textPart;
    case Kind::Progress:
        return line + " progress " + std::to_string(code) + " " + bindStatusName(code) + textPart;
    case Kind::Data:
        return line + " data " + std::to_string(code) + " " + dataFlagsName(code) + " " +
               std::to_string(progress) + "/" + std::to_string(progressMax);
    case Kind::Result:
        return line + " result " + resultName(hr) + " " + std::to_string(error) + textPart;
    case Kind::Switch:
        return line + " switch";
    case Kind::Read:
        return line + " read " + std::to_string(code) + (count > 1 ? " x" + std::to_string(count) : "") +
               " " + resultName(hr) + " " + std::to_string(bytes) + " bytes";
    case Kind::Note:
        break;
    }
    return line + textPart;
}

std::string formatTranscript(const Transcript &transcript) {
    std::string text;
    for (const Report &report : transcript)
        text += report.format() + "\n";
    return text;
}

} // namespace platform::urlmon
