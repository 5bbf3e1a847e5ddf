// A host held in memory, for engine tests and under the command-line runner's folder host: log
// records kept, pages, entities, instances and texts served from a URL-to-text map, submissions,
// loads and saves recorded.
#pragma once

#include "xforms/host/HostPlatformInterface.h"

#include <ctime>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace xforms {

struct LogRecord {
    std::u16string source;
    std::u16string message;
    int32_t level;
};

struct HostCall {
    std::u16string operation; // "submitReplaceAll", "loadDocument", "saveDocument" ...
    xercesc::DOMElement *element;
    std::u16string data; // the serialised instance of a submission
};

class MemoryHost : public HostPlatformInterface {
public:
    explicit MemoryHost(int32_t level = 8);
    ~MemoryHost() override;

    // Serves text (UTF-8, or the encoding its declaration names) under an absolute URL.
    void addDocument(const std::u16string &url, std::string text);
    // The saved data every processor started from now on is given (a reopened form); empty: none.
    void setSavedInstance(std::string text) { savedInstance_ = std::move(text); }
    // resolveEntity throws HostPlatformException for this URL (empty: for every URL).
    void failResolve(const std::u16string &url) { failing_.insert(url); }
    // The time now() gives from now on, instead of the system clock's.
    void setClock(std::time_t when) { clock_ = when; }
    std::time_t now() override { return clock_ ? *clock_ : HostPlatformInterface::now(); }

    // Every message at or below the host's level, the pending stream included.
    const std::vector<LogRecord> &records();
    // Whether a record contains text (at the given level, or at any level when level < 0).
    bool hasLog(std::u16string_view text, int32_t level = -1);
    // System ids asked of resolveEntity, in order, as the parser passed them.
    const std::vector<std::u16string> &resolved() const { return resolved_; }
    const std::vector<std::u16string> &savedTexts() const { return saved_; }
    // Whether savedTexts keeps what the engine saves (it does unless told otherwise).
    void setKeepsSavedTexts(bool keep) { keepsSaved_ = keep; }
    bool keepsSavedTexts() const override { return keepsSaved_; }
    const std::vector<HostCall> &calls() const { return calls_; }

    xercesc::InputSource *resolveEntity(const XMLCh *const publicId, const XMLCh *const systemId) override;
    void logMessage(const std::u16string &source, const std::u16string &message, LogLevel level) override;
    void logStream(const char16_t *source, WideStringStream &message, LogLevel level) override;
    void log(const char16_t *source, const char16_t *message, LogLevel level) override;
    WideStringStream &beginLogMessage(const std::u16string &source, int32_t flag, LogLevel level) override;
    WideStringStream &beginLog(const char16_t *source, int32_t flag, LogLevel level) override;
    void logString(const char16_t *source, const std::u16string &message, LogLevel level) override;
    std::u16string saveToFile(const std::u16string &text) override;
    xercesc::DOMDocument *loadInstance(const std::u16string &url, xercesc::DOMElement *instance) override;
    xercesc::DOMDocument *loadResetInstance(const std::u16string &url,
                                            xercesc::DOMElement *instance) override;
    std::u16string readText(const char16_t *url) override;
    void submitReplaceNone(xercesc::DOMElement *submission, xercesc::DOMNode *instanceRoot) override;
    void submitReplaceAll(xercesc::DOMElement *submission, xercesc::DOMNode *instanceRoot) override;
    void submitReplaceInstance(xercesc::DOMElement *submission, xercesc::DOMNode *instanceRoot) override;
    void hook(void *, void *) override {}
    void loadDocument(xercesc::DOMElement *load) override;
    void saveDocument(xercesc::DOMElement *save, XFormsDocument *document) override;
    xercesc::DOMDocument *loadSavedInstance() override;

protected:
    // The bytes behind an absolute URL, or none.
    virtual std::optional<std::string> fetch(const std::u16string &url);
    // Called for each message kept.
    virtual void emit(const LogRecord &record);
    // A URL without a scheme is taken relative to the folder of the first document resolved.
    std::u16string absolute(const std::u16string &url) const;

private:
    void flush();
    void keep(const std::u16string &source, const std::u16string &message, LogLevel level);
    xercesc::DOMDocument *parseDocument(const std::string &bytes, const std::u16string &url);
    void recordSubmit(const char16_t *operation, xercesc::DOMElement *submission, xercesc::DOMNode *root);

    std::map<std::u16string, std::string> documents_;
    std::map<std::u16string, std::string> resetCopies_;
    std::string savedInstance_;
    std::set<std::u16string> failing_;
    std::optional<std::time_t> clock_;
    std::u16string base_;
    std::vector<LogRecord> records_;
    std::vector<std::u16string> resolved_;
    std::vector<std::u16string> saved_;
    bool keepsSaved_ = true;
    std::vector<HostCall> calls_;
    bool pending_ = false;
    std::u16string pendingSource_;
    LogLevel pendingLevel_ = LogLevel::ERROR;
    WideStringStream stream_;
};

} // namespace xforms
