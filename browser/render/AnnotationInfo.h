// What the renderer leaves on a rendered node: its page ids, its kind of container, its repeat
// layout, its help, hint and alert texts and its own style. The browser controller and the DOM
// manipulator find and restyle page elements through it; and the renderer's exception.
#pragma once

#include "store/base/Exception.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace browser {

class AnnotationInfo {
public:
    // Kinds, and the repeat layout bits added to a repeat group's kind.
    static constexpr uint16_t KIND_CONTROL = 1;
    static constexpr uint16_t KIND_CONTAINER = 2;
    static constexpr uint16_t KIND_OUTER_SWITCH = 6;
    static constexpr uint16_t KIND_REPEAT = 0x12;
    static constexpr uint16_t ROWS_END_GRID_ROWS = 0x20;
    static constexpr uint16_t ROWS_SHARE_GRID_ROWS = 0x40;
    static constexpr uint16_t ROWS_HOLD_SECTIONS = 0x80;

    AnnotationInfo() = default;
    virtual ~AnnotationInfo() = default;
    virtual std::unique_ptr<AnnotationInfo> clone() const {
        return std::unique_ptr<AnnotationInfo>(new AnnotationInfo(*this));
    }

    int32_t id = 0;
    int32_t labelId = 0;
    uint8_t flag = 1;
    uint16_t kind = 0;
    int32_t rowCount = 0;
    char16_t repeatLabels = u'a';
    int32_t firstIndex = 0;
    int32_t shownCount = 0;
    // HTML texts of the node's help, hint and alert.
    std::optional<std::u16string> help;
    std::optional<std::u16string> hint;
    std::optional<std::u16string> alert;
    int32_t reserved = -1;
    // The element's own style text without layout properties.
    std::optional<std::u16string> style;

protected:
    AnnotationInfo(const AnnotationInfo &) = default;
    AnnotationInfo &operator=(const AnnotationInfo &) = default;
};

class NormalIEAnnotationInfo : public AnnotationInfo {
public:
    NormalIEAnnotationInfo() = default;
    std::unique_ptr<AnnotationInfo> clone() const override {
        return std::unique_ptr<AnnotationInfo>(new NormalIEAnnotationInfo(*this));
    }
    // Adds to the section count of every enclosing container.
    void addSections(int32_t count) {
        for (NormalIEAnnotationInfo *a : ancestors)
            a->sections += count;
    }

    int32_t sections = 0;
    int32_t groupId = 0;
    // A table repeat's elements per item once known (0 before): insertion, deletion and the window
    // of shown items all take this one size.
    int32_t itemSize = 0;
    // The enclosing containers' annotations, outermost first; not owned. Containers keep their
    // annotation for the life of the page, so these stay valid.
    std::vector<NormalIEAnnotationInfo *> ancestors;

private:
    NormalIEAnnotationInfo(const NormalIEAnnotationInfo &) = default;
};

class BrowserControlRenderingException : public store::Exception {
public:
    static constexpr int32_t UNKNOWN = 0;
    static constexpr int32_t NO_ROOT = 1;           // no page
    static constexpr int32_t BAD_XML_TREE = 2;      // no head or body
    static constexpr int32_t BAD_CONTROL_TREE = 3;  // a repeat row without its repeat
    static constexpr int32_t STREAM_FAILED = 4;     // the output failed
    static constexpr int32_t ANNOTATION_FAILED = 5; // a row fragment without its repeat

    BrowserControlRenderingException(int32_t code, std::u16string message)
        : store::Exception(code, std::move(message)) {}
    // The exception with the fixed message of its code (0 to 5).
    static BrowserControlRenderingException of(int32_t code);
};

} // namespace browser
