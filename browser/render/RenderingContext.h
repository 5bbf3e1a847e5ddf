// The state of one rendering call: the element being written and its node, the flags the control
// writers share, and one frame per open container (group, repeat or case in a container).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <xercesc/dom/DOMNode.hpp>

namespace browser {

class ControllableNode;
class ControllableNodeFactory;
class NormalIEAnnotationInfo;
class NormalIERenderingProcessor;
class TarvLayoutProcessor;

class RenderingContext {
public:
    virtual ~RenderingContext() = default;

    int32_t browserId = 0;
    xercesc::DOMNode *node = nullptr;
    ControllableNode *control = nullptr;
    uint8_t flag = 1;
    bool hasOwnClass = false;
    bool readOnly = false;
    bool anchorMode = false;
    char16_t anchorKind = u' ';
    NormalIERenderingProcessor *processor = nullptr;
    TarvLayoutProcessor *layout = nullptr;
    ControllableNodeFactory *nodeFactory = nullptr;
};

// One open container.
struct RenderingFrame {
    int32_t sections = 0;
    NormalIEAnnotationInfo *annotation = nullptr;
    uint16_t firstRowState = 0; // 0, 1 first row being written, 2 the first row opened nested sections
    int32_t rowCount = 0;
    int32_t labelMode = 0;
    char16_t repeatLabels = u'a';
    uint64_t startPosition = 0;
    // Where the repeat's first row began, while it is written into the repeat's own section: when
    // the row turns out to hold sections, a section of the row's own is opened there.
    std::optional<uint64_t> rowStart;
    // The container element's class, id and style (without layout properties), read once.
    bool read = false;
    std::optional<std::u16string> className, id, style;
    // The container's node, for its state when its section is opened again.
    ControllableNode *control = nullptr;

    void clear() { *this = RenderingFrame(); }
};

class NormalIERenderingContext : public RenderingContext {
public:
    // Containers nest at most this deep; frame 0 stays empty.
    static constexpr unsigned MAX_DEPTH = 14;

    bool headSeen = false;
    bool bodySeen = false;
    bool inRepeatRow = false;
    ControllableNode *reproducer = nullptr;
    bool caseFragment = false;
    // The repeat row rendered alone, while it is being written.
    ControllableNode *fragmentRow = nullptr;
    bool sectionIds = true;
    unsigned depth = 0;
    RenderingFrame frames[MAX_DEPTH + 1];
};

} // namespace browser
