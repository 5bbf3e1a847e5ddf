// What a build of the client library adds to the pages the renderer writes: more head content, more
// children of the body after the help menu and the hint box, and content after an input control in
// its cell. The build's browser controller installs one for every page it renders; without one the
// pages are written as they stand.
#pragma once

namespace browser {

class HtmlOutput;
class NormalIERenderingContext;

class RenderingExtension {
public:
    virtual ~RenderingExtension() = default;

    // After the head's own style blocks and the event object.
    virtual void writeHead(NormalIERenderingContext &ctx, HtmlOutput &out) const = 0;
    // After the help menu and the hint box.
    virtual void writeBody(NormalIERenderingContext &ctx, HtmlOutput &out) const = 0;
    // After the element of the text input the context names.
    virtual void writeAfterInput(NormalIERenderingContext &ctx, HtmlOutput &out) const = 0;
};

} // namespace browser
