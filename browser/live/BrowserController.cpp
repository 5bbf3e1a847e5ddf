// The runtime-state registry and the first rendering pass of a page.
#include "browser/live/BrowserController.h"

#include "platform/Text.h"
#include "store/io/BufferedStream.h"
#include "store/log/Log.h"
#include "store/pages/LocalPages.h"
#include "xforms/common/XFEType.h"

namespace browser {

using platform::com::HRESULT;

namespace {

// Checks the level before writing, but the caller has already built the text by then; callers with
// costly texts therefore test the level themselves first, as processInstructions does with its
// tracing flag.
void log(const std::u16string &text, store::LogLevel level = store::LogLevel::DEBUG3) {
    store::Log &log = store::Log::instance();
    if (log.isEnabled(level))
        log.write(level, text);
}

std::u16string number(int64_t n) {
    return platform::widenLatin1(std::to_string(n));
}

using Failure = BrowserControllerException;

// A plain character pointer, so it has to be wrapped in a std::u16string before another literal
// can be joined to it with +.
const char16_t *const PI = u"BC::BrowserController->processInstructions: ";

// The texts logged before a failure of each code.
std::u16string failureText(int32_t code, int32_t browserId) {
    // Built for every code, although the three texts about a missing state, processor or
    // manipulator do not use it.
    const std::u16string fail = std::u16string(PI) + u"Fail to process ";
    switch (code) {
    case Failure::NO_RUNTIME_STATE:
        return u"BC::BrowserController: Cannot retrieve runtime state for browser: " + number(browserId) +
               u".";
    case Failure::NO_RENDERING_PROCESSOR:
        return u"BC::BrowserController: Cannot retrieve rendering processor for browser: " +
               number(browserId) + u".";
    case Failure::NO_DOM_MANIPULATOR:
        return u"BC::BrowserController: Cannot retrieve DOM manipulator for browser: " + number(browserId) +
               u".";
    case Failure::VALUE_CHANGE:
        return fail + u"value change instruction.";
    case Failure::SELECT_INDEX:
        return fail + u"set select index instruction.";
    case Failure::FOCUS:
        return fail + u"focus instruction.";
    case Failure::INSERT:
        return fail + u"insert instruction";
    case Failure::DELETE:
        return fail + u"delete instruction.";
    case Failure::VIEW_CHILDREN:
        return fail + u"view children list instruction.";
    case Failure::REPLACE:
        return fail + u"replace instruction.";
    case Failure::NEXT_DOCUMENT:
        return fail + u"next document rendering instruction.";
    case Failure::MESSAGE:
        return fail + u"set message instruction.";
    case Failure::ATTRIBUTE_CHANGE:
        return fail + u"attribute change instruction.";
    case Failure::SET_READONLY:
        return fail + u"set readonly instruction.";
    case Failure::SET_READWRITE:
        return fail + u"set readwrite instruction.";
    case Failure::NAVIGATION_INSTRUCTION:
        return fail + u"navigation instruction.";
    default:
        // A code without a case above gives an empty text, which raise takes to mean that there is
        // nothing to log.
        return {};
    }
}

// Never returns, so a caller may use a pointer right after the null check that calls this. The
// browser id reaches the log only for the codes whose text names a browser; elsewhere the default
// 0 goes unused.
[[noreturn]] void raise(int32_t code, int32_t browserId = 0) {
    const std::u16string text = failureText(code, browserId);
    if (!text.empty())
        log(text);
    // The exception carries the code and a general message; which step failed is told only by the
    // text logged just before.
    throw BrowserControllerException::of(code);
}

// The values a trace line may show: a secret's never.
std::u16string shownValue(const ControllableNode *node, const std::u16string &value) {
    // The mask has a fixed length, so it does not give away how long the secret is. The node may
    // be null, because handleEvent traces before it knows whether the node exists.
    return node && node->getXFormsType() == xforms::TYPE_SECRET ? u"********" : value;
}

} // namespace

namespace {

// The text a rendering wrote into the stream, two bytes a character.
std::u16string textOf(store::BufferedStream &stream) {
    // The size is in bytes, not characters, hence the halving in the reserve below.
    const uint32_t size = stream.size();
    stream.rewind();
    // The data is asked for only when something was written; with size 0 the pointer stays null
    // and the loop never reads it.
    const unsigned char *bytes = size ? stream.getData() : nullptr;
    std::u16string text;
    text.reserve(size / 2);
    // Joins two bytes into one character, low byte first: 0x41 0x00 becomes 0x0041, the letter A.
    // Testing i + 1 keeps the second read inside the data, so with a size of 5 the pairs 0-1 and
    // 2-3 are read and byte 4 is dropped.
    for (uint32_t i = 0; i + 1 < size; i += 2)
        text.push_back(static_cast<char16_t>(bytes[i] | bytes[i + 1] << 8));
    return text;
}

} // namespace

// Renders through the page's own processor into memory instead of the page, so that
// processInstructions can hand the HTML to the manipulator as one string. Unlike render, it
// appends no terminating zero character.
std::u16string BrowserController::renderSubtree(NormalIERenderingProcessor &processor,
                                                xercesc::DOMNode *node) {
    store::BufferedStream stream;
    processor.generateAnnotatedHTML(node, stream);
    return textOf(stream);
}

std::u16string BrowserController::renderSelectItems(NormalIERenderingProcessor &processor,
                                                    ControllableNode *select) {
    store::BufferedStream stream;
    processor.generateSelectItemsHTML(select, stream);
    return textOf(stream);
}

// Keeps the code in the exception either way; only the message differs, one for code 0 and one
// shared by all other codes.
BrowserControllerException BrowserControllerException::of(int32_t code) {
    if (code == 0)
        return BrowserControllerException(
            0, u"An unknown error has occured within event-handling of BrowserControl.");
    return BrowserControllerException(
        code, u"Internal error occurs in BrowserControl. Please refer to log file for detailed message.");
}

// The static local is built on the first call, and the language guarantees a single construction
// even when several threads arrive together.
BrowserController &BrowserController::instance() {
    static BrowserController controller;
    return controller;
}

// Registers an empty state under the next id. The map owns it; the returned pointer is good until
// the id is removed or handed out again.
RuntimeState *BrowserController::newRuntimeState() {
    // Ids run from 1 to MAX_BROWSER_ID and then start over: after 41 comes 42, while after
    // MAX_BROWSER_ID the remainder is 0, which the next step turns into 1. So 0 is never handed
    // out.
    int32_t id = (lastId_ + 1) % (MAX_BROWSER_ID + 1);
    if (id == 0)
        id = 1;
    lastId_ = id;
    // An id handed out again belongs to the new page: whatever an old page left under it goes.
    auto &slot = states_[id];
    // Replacing the shared pointer drops only the map's share of an old state; an event still
    // running on that state holds a share of its own and can finish.
    slot = std::make_shared<RuntimeState>(id);
    return slot.get();
}

// Returns null for an unknown id. The pointer is borrowed from the map, so it does not keep the
// state alive the way the shared copy in handleEvent does.
RuntimeState *BrowserController::getRuntimeState(int32_t browserId) const {
    auto it = states_.find(browserId);
    return it == states_.end() ? nullptr : it->second.get();
}

// Gives up the map's share only: a handleEvent in progress keeps the state until it returns. An
// unknown id changes nothing.
void BrowserController::removeBrowser(int32_t browserId) {
    states_.erase(browserId);
}

void BrowserController::removeAllBrowsers() {
    // The last id is not reset, so new pages go on counting from where the old ones stopped.
    states_.clear();
}

// The state is registered first because the processor needs its browser id. The processor is kept
// in the state afterwards, since later events look up their nodes in it. No manipulator is set
// here, yet handleEvent cannot work without one.
RuntimeState *BrowserController::render(xercesc::DOMNode *root,
                                        std::unique_ptr<ControllableNodeFactory> nodeFactory,
                                        store::Stream &out) {
    log(u"BC::BrowserController->render: Enter initial rendering pass.");
    RuntimeState *state = newRuntimeState();
    auto processor = std::make_unique<NormalIERenderingProcessor>(state->browserId, std::move(nodeFactory));
    // Set before the HTML is generated, so that the first pass already runs with the extension in
    // place.
    processor->setExtension(extension_);
    log(u"BC::BrowserController->render: Generating HTML content.");
    processor->generateAnnotatedHTML(root, out);
    // Ends the page's text with one zero character, which is two bytes in the stream.
    const char16_t terminator = 0;
    uint32_t count = sizeof terminator;
    out.writeFully(&terminator, count);
    // The state receives the processor only once the page is written; if rendering throws, the
    // processor is destroyed with this function's locals.
    state->renderingProcessor = std::move(processor);
    log(u"BC::BrowserController->render: Finish initial rendering pass.");
    return state;
}

// Looks the node up by the id it has in the page's processor and copies the three texts from its
// annotation. An unknown browser, a page without a processor, an unknown node and a node without
// an annotation all end the same way, with three empty results.
void BrowserController::getNodeTexts(int32_t browserId, int32_t nodeId, std::optional<std::u16string> &hint,
                                     std::optional<std::u16string> &help,
                                     std::optional<std::u16string> &alert) const {
    // Cleared before the first early return, so that a caller reusing its variables never sees the
    // texts of an earlier node.
    hint.reset();
    help.reset();
    alert.reset();
    const RuntimeState *state = getRuntimeState(browserId);
    if (!state || !state->renderingProcessor)
        return;
    const ControllableNode *node = state->renderingProcessor->findNode(nodeId);
    const AnnotationInfo *annotation = node ? node->getAnnotation() : nullptr;
    if (!annotation)
        return;
    hint = annotation->hint;
    help = annotation->help;
    alert = annotation->alert;
}

// Passes one page event to its node and then applies the instructions that the node gives back. A
// failure on the way is shown as an error page when there is a manipulator to write it; otherwise
// the result is 1. Outcome stays as the caller left it when the node is unknown or when no
// manipulator was reached.
HRESULT BrowserController::handleEvent(int32_t browserId, int32_t nodeId, int32_t eventsMask,
                                       const std::u16string *value, const SelectValue *selection,
                                       InstructionOutcome &outcome) {
    const std::u16string HE = u"BC::BrowserController->handleEvent: ";
    RuntimeState *state = nullptr;
    DOMManipulator *manipulator = nullptr;
    NormalIERenderingProcessor *processor = nullptr;
    // A select event carries its data in selection; value is then neither traced nor stored in the
    // node.
    const bool select = (eventsMask & DOM_SELECT) != 0;
    std::u16string pageText;
    // The state and its engine stay while the event runs, whatever other threads do meanwhile.
    const auto found = states_.find(browserId);
    // This copy of the shared pointer is what keeps the state alive after removeBrowser. It is
    // declared before running and so destroyed after it, which means the state still exists when
    // the engine is told that the event has ended.
    const std::shared_ptr<RuntimeState> held = found == states_.end() ? nullptr : found->second;
    // Pairs eventBegins with eventEnds on every way out, early returns and exceptions included. It
    // stores the engine pointer itself, so both calls reach the same engine. A page without an
    // engine gets neither call.
    struct Running {
        PageEngine *engine;
        explicit Running(PageEngine *e) : engine(e) {
            if (engine)
                engine->eventBegins();
        }
        ~Running() {
            if (engine)
                engine->eventEnds();
        }
    } running{held ? held->engine : nullptr};
    // The inner try turns a failure of the event into an error page; the outer one catches what
    // goes wrong while that page is being made or written.
    try {
        try {
            log(HE + u"Enter event handling.");
            state = held.get();
            if (!state)
                raise(Failure::NO_RUNTIME_STATE, browserId);
            // Fetched before the processor is checked, because the handlers below need it: a page
            // lacking only its processor can still show an error page, while a missing state or
            // manipulator ends in 1.
            manipulator = state->manipulator.get();
            processor = state->renderingProcessor.get();
            if (!processor)
                raise(Failure::NO_RENDERING_PROCESSOR, browserId);
            if (!manipulator)
                raise(Failure::NO_DOM_MANIPULATOR, browserId);
            ControllableNode *node = processor->findNode(nodeId);
            // Tested here as well as inside log, so that the strings are not put together when
            // tracing is off.
            if (store::Log::instance().isEnabled(store::LogLevel::DEBUG3)) {
                // Values are trace output only, and a secret's never; no fixed-size buffer.
                log(HE + u"Start of value check below:");
                const std::u16string head = u"    (BWID = " + number(browserId) + u"),(CNode Id = " +
                                            number(nodeId) + u"),(Event Mask = " + number(eventsMask) + u")";
                if (!value || select)
                    log(head + u",(Updated Value = NULL)");
                else
                    log(head + u",(Updated Value = " + shownValue(node, *value) + u")");
                log(HE + u"End of value check above.");
            }
            // An event for a node this page does not have is ignored and counts as success.
            if (!node)
                return 0;
            // The node takes the new value before it handles the event, so that the handling
            // already works with what the user entered.
            if (value && !select)
                node->setValue(*value);
            log(HE + u"Calling ControllableNode->handleEvent.");
            InstructionList instructions;
            if (select) {
                // Stands in for a missing selection, as handleSelectEvent takes a reference and
                // cannot be given null.
                static const SelectValue none;
                node->handleSelectEvent(browserId, selection ? *selection : none, instructions);
            } else {
                node->handleEvent(browserId, eventsMask, instructions);
            }
            const HRESULT hr = processInstructions(instructions, processor, manipulator, outcome);
            log(HE + u"Finish event handling.");
            return hr;
        } catch (const store::Exception &e) {
            // Without a manipulator there is nothing to write an error page with. The result 1 is
            // not negative, so a caller testing for hr < 0 does not see it as a failure.
            if (!manipulator)
                return 1;
            pageText = store::createErrorPage(e.getMessage(), e.getCode());
        } catch (...) {
            if (!manipulator)
                return 1;
            const BrowserControllerException unknown = BrowserControllerException::of(Failure::UNKNOWN);
            pageText = store::createErrorPage(unknown.getMessage(), unknown.getCode());
        }
        // The old page and the processor's record of it are reset before the error page takes
        // their place, in the same order as for a next document.
        manipulator->resetPage();
        if (processor)
            processor->reset();
        // Overwrites whatever the instructions processed before the failure had reported: the page
        // is a new one and nothing in it has the focus.
        outcome.changed = true;
        outcome.focusedId = 0;
        return manipulator->writeDocument(pageText);
    } catch (...) {
        // The error page itself could not be written.
        return 1;
    }
}

// Applies the instructions strictly in list order and stops at the first failure by throwing; what
// was applied before stays on the page and the rest is dropped. The result is that of the last
// checked manipulator call, or 0 if there was none.
HRESULT BrowserController::processInstructions(InstructionList &instructions,
                                               NormalIERenderingProcessor *processor,
                                               DOMManipulator *manipulator, InstructionOutcome &outcome) {
    // The focused id is not reset here: it changes only with a focus instruction or a new
    // document.
    outcome.changed = false;
    outcome.focusEventPending = false;
    // Trace lines are made only when they are written: a repeat bound again brings thousands.
    const bool tracing = store::Log::instance().isEnabled(store::LogLevel::DEBUG3);
    log(std::u16string(PI) + u"Enter browser instructions processing.");
    if (instructions.empty()) {
        log(std::u16string(PI) + u"Finish browser instructions processing with no instruction processed.");
        return 0;
    }
    HRESULT last = 0;
    // Whatever happens, no instruction outlives this call.
    struct Clear {
        // Held by reference, so the destructor empties the caller's own list, also when an
        // exception leaves the function.
        InstructionList &list;
        ~Clear() { list.clear(); }
    } clear{instructions};
    // Only negative results are failures: a 1 passes and becomes the result so far. On failure the
    // instruction's own code is thrown and the manipulator's result is not kept.
    const auto check = [&](HRESULT hr, int32_t code) {
        if (hr < 0)
            raise(code);
        last = hr;
    };
    // Wraps renderSubtree with the checks shared by the instructions that need HTML. Both a
    // missing node and a missing processor raise the code of the calling instruction, but only the
    // missing node gets an extra log line.
    const auto subtree = [&](xercesc::DOMNode *node, int32_t code) {
        if (!node) {
            log(std::u16string(PI) + u"Null subtree node for current browser instruction.",
                store::LogLevel::ERROR);
            raise(code);
        }
        if (!processor)
            raise(code);
        return renderSubtree(*processor, node);
    };
    for (auto &slot : instructions) {
        // Takes the instruction out of its slot, so it is destroyed at the end of its own turn and
        // not with the whole list.
        std::unique_ptr<BrowserInstruction> instruction = std::move(slot);
        if (!instruction)
            continue;
        // The observer sees each instruction before its effect, including the kinds that are
        // dropped below.
        if (observer_)
            observer_(*instruction);
        const ActionCode action = instruction->getAction();
        ControllableNode *node = instruction->getActionNode();
        // Returns the checked node so that it can be used within an expression, as the code for
        // the old case and the repeat does.
        const auto required = [&](ControllableNode *n, int32_t code) {
            if (!n) {
                log(std::u16string(PI) + u"Null controllable node for current browser instruction.",
                    store::LogLevel::ERROR);
                raise(code);
            }
            return n;
        };
        // A null name marks a kind without an effect. A new kind therefore needs a case in both
        // switches: with one only in the second, it would be skipped before getting there.
        const char16_t *name = nullptr;
        switch (action) {
        case ActionCode::VALUE_CHANGE:
            name = u"value change";
            break;
        case ActionCode::VALUE_SELECT_CHANGE:
            name = u"set select index";
            break;
        case ActionCode::REPLACE:
            name = u"replace";
            break;
        case ActionCode::INSERT:
            name = u"insert";
            break;
        case ActionCode::DELETE:
            name = u"delete";
            break;
        case ActionCode::VIEW_CHILDLIST:
            name = u"view children list";
            break;
        case ActionCode::FOCUS:
            name = u"focus";
            break;
        case ActionCode::MOD_MSG:
        case ActionCode::MODLESS_MSG:
        case ActionCode::HINT_MSG:
        case ActionCode::HELP_MSG:
        case ActionCode::ALERT_MSG:
            name = u"set message";
            break;
        case ActionCode::ATTR_CHANGE:
            name = u"attribute change";
            break;
        case ActionCode::XFORMSCSS_CHANGE:
            name = u"xforms css change";
            break;
        case ActionCode::NAVIGATE:
            name = u"navigation";
            break;
        case ActionCode::DOCRENDER:
            name = u"next document rendering";
            break;
        default:
            break;
        }
        if (!name)
            continue; // kinds without an effect are dropped silently
        const char16_t *kindName = name;
        if (tracing)
            log(std::u16string(PI) + u"Enter " + kindName + u" instruction processing.");
        // Controls only the closing trace line; an instruction that gives up early clears it.
        bool finished = true;
        switch (action) {
        case ActionCode::VALUE_CHANGE: {
            required(node, Failure::VALUE_CHANGE);
            const std::u16string *value = node->getValue();
            AnnotationInfo *annotation = node->getAnnotation();
            // A missing value or annotation is no failure: the page is simply left alone. Only a
            // missing node raises.
            if (value && annotation) {
                if (tracing) {
                    log(std::u16string(PI) + u"Start of value check below:");
                    log(u"    (New Value = " + shownValue(node, *value) + u")");
                    log(std::u16string(PI) + u"End of value check above.");
                }
                check(manipulator->setValue(annotation, value), Failure::VALUE_CHANGE);
            }
            break;
        }
        case ActionCode::VALUE_SELECT_CHANGE: {
            required(node, Failure::VALUE_CHANGE);
            const SelectValue *selection = node->getSelectValue();
            // Checked before the annotation, so a null selection fails even for a node that has
            // nothing on the page to update.
            if (!selection) {
                log(std::u16string(PI) + u"Fail to process set select index instruction due to null value.",
                    store::LogLevel::ERROR);
                raise(Failure::VALUE_CHANGE);
            }
            if (AnnotationInfo *annotation = node->getAnnotation()) {
                // The list's items changed: the page's list is written anew, then its selection set.
                if (instruction->getItemsChanged()) {
                    if (!processor)
                        raise(Failure::SELECT_INDEX);
                    const std::u16string items = renderSelectItems(*processor, node);
                    check(manipulator->updateElement(annotation, &items, nullptr), Failure::SELECT_INDEX);
                }
                // Has to follow the rewriting of the items, since a selection made first would be
                // lost along with the old ones.
                check(manipulator->setListValue(annotation, selection), Failure::SELECT_INDEX);
            }
            break;
        }
        case ActionCode::REPLACE: {
            required(node, Failure::REPLACE);
            ControllableNode *old = required(instruction->getOldCaseNode(), Failure::REPLACE);
            AnnotationInfo *oldAnnotation = old->getAnnotation();
            // An annotation shows that the new case has been rendered before, so the two cases are
            // swapped without sending any HTML.
            if (node->getAnnotation()) {
                check(manipulator->replaceCase(oldAnnotation, node->getAnnotation(), true, nullptr),
                      Failure::REPLACE);
            } else {
                // Must come before the rendering: a case still marked hidden is not written.
                node->setHidden(false);
                const std::u16string html = subtree(node->getDOMNode(), Failure::REPLACE);
                // The annotation is read again on purpose: it was null before the rendering, and
                // the rendering is what can have given the node one.
                check(manipulator->replaceCase(oldAnnotation, node->getAnnotation(), !node->isReproducer(),
                                               &html),
                      Failure::REPLACE);
            }
            break;
        }
        case ActionCode::INSERT: {
            required(node, Failure::INSERT);
            // The instruction names the row, but the page is changed through the repeat's
            // annotation, so a row without a repeat is a failure. A repeat without an annotation
            // is passed over.
            ControllableNode *repeat = required(node->getReproducer(), Failure::INSERT);
            if (AnnotationInfo *annotation = repeat->getAnnotation()) {
                // Rows that share grid rows are never written alone: the repeat is written again.
                const bool whole = annotation->kind & AnnotationInfo::ROWS_SHARE_GRID_ROWS;
                const std::u16string html = subtree((whole ? repeat : node)->getDOMNode(), Failure::INSERT);
                // For a repeat written whole the index is 0 and the HTML is that of the repeat;
                // otherwise the index is the instruction's number and the HTML is that of the
                // single row.
                check(manipulator->insertHTML(
                          annotation, whole ? 0 : static_cast<uint32_t>(instruction->getIntValue()), &html),
                      Failure::INSERT);
            }
            break;
        }
        case ActionCode::DELETE: {
            required(node, Failure::DELETE);
            ControllableNode *repeat = required(node->getReproducer(), Failure::DELETE);
            if (AnnotationInfo *annotation = repeat->getAnnotation()) {
                if (annotation->kind & AnnotationInfo::ROWS_SHARE_GRID_ROWS) {
                    // Rendered from the DOM as it stands now, so the deleted row must already be
                    // out of the repeat's subtree or it would be written again.
                    const std::u16string html = subtree(repeat->getDOMNode(), Failure::DELETE);
                    check(manipulator->insertHTML(annotation, 0, &html), Failure::DELETE);
                } else {
                    check(manipulator->deleteRepeatItem(annotation,
                                                        static_cast<uint32_t>(instruction->getIntValue())),
                          Failure::DELETE);
                }
            }
            break;
        }
        case ActionCode::VIEW_CHILDLIST: {
            // Here the node is the repeat itself, not one of its rows, so no reproducer is looked
            // up.
            required(node, Failure::VIEW_CHILDREN);
            if (AnnotationInfo *annotation = node->getAnnotation()) {
                if (annotation->kind & AnnotationInfo::ROWS_SHARE_GRID_ROWS) {
                    const std::u16string html = subtree(node->getDOMNode(), Failure::VIEW_CHILDREN);
                    check(manipulator->insertHTML(annotation, 0, &html), Failure::VIEW_CHILDREN);
                } else {
                    // Passes a start index and a number of children, not a first and a last index.
                    check(manipulator->showChildRange(annotation, instruction->getViewStartChildIndex(),
                                                      instruction->getViewChildrenNo()),
                          Failure::VIEW_CHILDREN);
                }
            }
            break;
        }
        case ActionCode::FOCUS: {
            required(node, Failure::FOCUS);
            AnnotationInfo *annotation = node->getAnnotation();
            // An id of 0 means that the node has no annotation; the same 0 is reported as the
            // focused id.
            const int32_t id = annotation ? annotation->id : 0;
            if (tracing)
                log(std::u16string(PI) + u"New focus is set for element: " + number(id) + u".");
            // Set before the call, so the change is reported even if setting the focus fails; the
            // focused id follows only after success. With several focus instructions in one list,
            // the last one decides the id.
            outcome.changed = true;
            check(manipulator->setFocus(annotation, outcome.focusEventPending), Failure::FOCUS);
            outcome.focusedId = id;
            break;
        }
        case ActionCode::MOD_MSG:
        case ActionCode::MODLESS_MSG:
        case ActionCode::HINT_MSG:
        case ActionCode::HELP_MSG:
        case ActionCode::ALERT_MSG: {
            // An alert without a text of its own shows the control's alert text.
            const std::u16string &message = instruction->getMessage();
            // An empty text counts as missing for alerts only: an alert with an empty message
            // passes null, while a hint with an empty message passes that empty text. The node may
            // be null for all of these kinds.
            const bool ownText = action != ActionCode::ALERT_MSG || !message.empty();
            check(manipulator->showMessage(node ? node->getAnnotation() : nullptr, action,
                                           ownText ? &message : nullptr),
                  Failure::MESSAGE);
            break;
        }
        case ActionCode::ATTR_CHANGE:
            required(node, Failure::ATTRIBUTE_CHANGE);
            // Both lists are needed, names and values; if either is missing the instruction does
            // nothing and still counts as finished.
            if (instruction->getChangedAttributes() && instruction->getChangedAttributeValues())
                check(manipulator->changeAttributes(node->getAnnotation(),
                                                    instruction->getChangedAttributes(),
                                                    instruction->getChangedAttributeValues()),
                      Failure::ATTRIBUTE_CHANGE);
            break;
        case ActionCode::XFORMSCSS_CHANGE: {
            required(node, Failure::STYLE);
            AnnotationInfo *annotation = node->getAnnotation();
            if (!annotation || !processor) {
                // Nothing can be styled, but this is no failure: the loop goes on with the next
                // instruction.
                finished = false;
                break;
            }
            uint32_t mask = static_cast<uint32_t>(node->getStateBitMask());
            // A label keeps its control's read-only state, as the rendering wrote it.
            const uint32_t labelMask = mask;
            const uint32_t flags = instruction->getCssFlags();
            // Only an input has its element's read-only state switched, and by the flags of the
            // instruction, not by the node's mask. If both flags are set, read-only wins.
            if (node->getXFormsType() == xforms::TYPE_INPUT) {
                if (flags & CSS_READONLY)
                    check(manipulator->setReadOnly(annotation, true), Failure::SET_READONLY);
                else if (flags & CSS_READWRITE)
                    check(manipulator->setReadOnly(annotation, false), Failure::SET_READWRITE);
            } else if (mask & CSS_READONLY) {
                // For the other types the bit is taken out before the style is looked up, and the
                // remaining state bits stay. A mask of read-only plus one more state is looked up
                // with that other state alone.
                mask &= ~static_cast<uint32_t>(CSS_READONLY);
            } else if (mask & CSS_READWRITE) {
                mask &= ~static_cast<uint32_t>(CSS_READWRITE);
            }
            XFormsCssStyles &styles = processor->getCssStyles();
            // A missing style of its own is passed as an empty text. When the lookup yields
            // nothing, setStyle gets null.
            const auto style = styles.styleFor(mask, annotation->style.value_or(u""));
            check(manipulator->setStyle(annotation, style ? &*style : nullptr), Failure::STYLE);
            if (xercesc::DOMNode *label = node->getLabel()) {
                ControllableNode *labelNode = processor->getNodeFactory().getControllableNode(label);
                if (AnnotationInfo *labelAnnotation = labelNode ? labelNode->getAnnotation() : nullptr) {
                    // Uses the mask as it was before the read-only bits were removed, so a label
                    // and its control can get different styles from the same instruction.
                    const auto labelStyle = styles.styleFor(labelMask, labelAnnotation->style.value_or(u""));
                    check(manipulator->setStyle(labelAnnotation, labelStyle ? &*labelStyle : nullptr),
                          Failure::STYLE);
                }
            }
            break;
        }
        case ActionCode::NAVIGATE:
            if (!instruction->getNavigationUrl()) {
                log(std::u16string(PI) + u"Fail to process navigation instruction due to null url.");
                raise(Failure::NAVIGATION_INSTRUCTION);
            }
            check(manipulator->navigate(*instruction->getNavigationUrl()), Failure::NAVIGATION_INSTRUCTION);
            break;
        case ActionCode::DOCRENDER: {
            xercesc::DOMNode *root = instruction->getDocumentNode();
            if (!root) {
                log(std::u16string(PI) + u"Ignore next document rendering due to empty root node.");
                raise(Failure::NEXT_DOCUMENT);
            }
            // Both resets come before the rendering, because the new document is rendered through
            // the same processor; a reset afterwards would discard what that rendering left in it.
            manipulator->resetPage();
            if (processor)
                processor->reset();
            const std::u16string html = subtree(root, Failure::NEXT_DOCUMENT);
            check(manipulator->writeDocument(html), Failure::NEXT_DOCUMENT);
            // Reached only once the document is written; after a failure, handleEvent reports the
            // change itself together with its error page.
            outcome.changed = true;
            outcome.focusedId = 0;
            break;
        }
        default:
            break;
        }
        if (finished && tracing)
            log(std::u16string(PI) + u"Finish " + kindName + u" instruction processing.");
    }
    log(std::u16string(PI) + u"Finish browser instructions processing.");
    return last;
}

// Failures are thrown, so a returned false is the answer to the question and never a sign that the
// message could not be shown.
bool BrowserController::confirmMessage(RuntimeState *state, const std::u16string &question) {
    if (!state || !state->manipulator)
        raise(Failure::NO_DOM_MANIPULATOR, state ? state->browserId : 0);
    bool answer = false;
    if (state->manipulator->confirm(question, answer) < 0) {
        log(u"BC::BrowserController->confirmMessage: Failure to display a confirm message by dom "
            u"manipulator.");
        // Thrown directly instead of through raise, as the text for the log has just been written
        // here.
        throw BrowserControllerException::of(Failure::CONFIRM_CALL);
    }
    return answer;
}

void BrowserController::alert(RuntimeState *state, const std::u16string &message) {
    if (!state || !state->manipulator)
        raise(Failure::NO_DOM_MANIPULATOR, state ? state->browserId : 0);
    // The null annotation means that the message belongs to no control of the page.
    if (state->manipulator->showMessage(nullptr, ActionCode::MOD_MSG, &message) < 0) {
        log(u"BC::BrowserController->alert: Failure to display an alert message by dom manipulator.");
        throw BrowserControllerException::of(Failure::ALERT_CALL);
    }
}

// Does directly what a navigation instruction does, but reports a failure with a code of its own,
// NAVIGATE_CALL, and by an exception that the caller has to handle.
void BrowserController::navigate(RuntimeState *state, const std::u16string &url) {
    if (!state || !state->manipulator)
        raise(Failure::NO_DOM_MANIPULATOR, state ? state->browserId : 0);
    if (state->manipulator->navigate(url) < 0) {
        log(u"BC::BrowserController->navigate: Failure to navigate to an url by dom manipulator.");
        throw BrowserControllerException::of(Failure::NAVIGATE_CALL);
    }
}

} // namespace browser
