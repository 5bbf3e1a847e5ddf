// The Java-engine build's application of the engine's instructions to the live page, and its
// question for a text.
#include "browser/java/JavaBrowserController.h"

#include "platform/Text.h"
#include "store/log/Log.h"
#include "xforms/common/XFEType.h"

namespace browser {

using platform::com::HRESULT;
using Failure = BrowserControllerException;

namespace {

const char16_t *const PI = u"BC::BrowserController->processInstructions: ";

// The level is checked here, but the text has already been put together by the caller. Code that
// runs once per instruction should therefore test the level before it builds its line.
void log(const std::u16string &text, store::LogLevel level = store::LogLevel::DEBUG3) {
    store::Log &log = store::Log::instance();
    if (log.isEnabled(level))
        log.write(level, text);
}

// The words of a kind in the log lines and its failure code; none for a kind not applied.
struct KindWords {
    const char16_t *words;
    int32_t code;
};

// This decides which kinds are applied at all: one without an entry is dropped by
// processInstructions() before its switch. The five message kinds share one wording and one code,
// so a failure does not tell them apart.
std::optional<KindWords> wordsOf(ActionCode kind) {
    switch (kind) {
    case ActionCode::DISPLAY:
        return KindWords{u"display", JavaBrowserController::DISPLAY};
    case ActionCode::HIDE:
        return KindWords{u"hide", JavaBrowserController::HIDE};
    case ActionCode::VALUE_CHANGE:
        return KindWords{u"value change", Failure::VALUE_CHANGE};
    case ActionCode::ATTR_CHANGE:
        return KindWords{u"attribute change", Failure::ATTRIBUTE_CHANGE};
    case ActionCode::REPLACE:
        return KindWords{u"replace", Failure::REPLACE};
    case ActionCode::INSERT:
        return KindWords{u"insert", Failure::INSERT};
    case ActionCode::DELETE:
        return KindWords{u"delete", Failure::DELETE};
    case ActionCode::VIEW_CHILDLIST:
        return KindWords{u"view children list", Failure::VIEW_CHILDREN};
    case ActionCode::FOCUS:
        return KindWords{u"focus", Failure::FOCUS};
    case ActionCode::MOD_MSG:
    case ActionCode::MODLESS_MSG:
    case ActionCode::HINT_MSG:
    case ActionCode::HELP_MSG:
    case ActionCode::ALERT_MSG:
        return KindWords{u"set message", Failure::MESSAGE};
    case ActionCode::NAVIGATE:
        return KindWords{u"navigation", Failure::NAVIGATION_INSTRUCTION};
    case ActionCode::DOCRENDER:
        return KindWords{u"next document rendering", Failure::NEXT_DOCUMENT};
    default:
        return std::nullopt;
    }
}

} // namespace

// Works through the list in order and stops at the first failure by throwing; what was applied
// before it stays on the page. The result is that of the last page call that succeeded, or 0 when
// no call was made.
HRESULT JavaBrowserController::processInstructions(InstructionList &instructions,
                                                   NormalIERenderingProcessor *processor,
                                                   DOMManipulator *manipulator, InstructionOutcome &outcome) {
    // focusedId is not reset here: it keeps the caller's value unless a focus or next document
    // instruction succeeds.
    outcome.changed = false;
    outcome.focusEventPending = false;
    // Whatever happens, no instruction outlives this call.
    struct Clear {
        // Holds a reference to the caller's list, so the destructor empties that very list on a
        // normal return, on the early one and when an exception passes through.
        InstructionList &list;
        ~Clear() { list.clear(); }
    } clear{instructions};
    log(std::u16string(PI) + u"Enter browser instructions processing.");
    // Comes before the manipulator is looked at, so an empty list succeeds even with a null or
    // foreign manipulator.
    if (instructions.empty()) {
        log(std::u16string(PI) + u"Finish browser instructions processing with no instruction processed.");
        return 0;
    }
    // Gives null both for a null manipulator and for one of another build; either one ends the
    // call with an exception before any instruction is applied.
    auto *page = dynamic_cast<JavaDOMManipulator *>(manipulator);
    if (!page)
        throw Failure::of(Failure::NO_DOM_MANIPULATOR);
    HRESULT last = 0;
    // Trace lines are made only when they are written: a repeat bound again brings thousands.
    const bool tracing = store::Log::instance().isEnabled(store::LogLevel::DEBUG3);
    for (auto &slot : instructions) {
        // Ownership moves out of the list, so each instruction is freed at the end of its own
        // round, also when the round is left by continue or by an exception.
        std::unique_ptr<BrowserInstruction> instruction = std::move(slot);
        if (!instruction)
            continue;
        const ActionCode kind = instruction->getAction();
        const std::optional<KindWords> words = wordsOf(kind);
        if (!words)
            continue; // kinds without an effect on the page are dropped
        const std::u16string name = words->words;
        // Never returns normally, and the code after its calls relies on that, for instance by
        // using a pointer just found to be null. With a reason the line reads "Fail to process
        // value change instruction due to null value."
        const auto fail = [&](const std::u16string &why = u"") -> void {
            // The insert kind's line ends without the full stop.
            log(std::u16string(PI) + u"Fail to process " + name + u" instruction" +
                (why.empty() ? (kind == ActionCode::INSERT ? u"" : u".") : u" " + why + u"."));
            throw Failure::of(words->code);
        };
        // Only negative results are failures. Zero and positive ones are kept as the result so
        // far.
        const auto check = [&](HRESULT hr) {
            if (hr < 0)
                fail();
            last = hr;
        };
        ControllableNode *node = instruction->getActionNode();
        const auto required = [&](ControllableNode *n) {
            if (!n) {
                log(std::u16string(PI) + u"Null controllable node for current browser instruction.",
                    store::LogLevel::ERROR);
                fail();
            }
            return n;
        };
        // Rendering needs both a root and a processor, so a null processor is harmful only to the
        // kinds that have to produce markup.
        const auto subtree = [&](xercesc::DOMNode *root) {
            if (!root || !processor) {
                log(std::u16string(PI) + u"Null subtree node for current browser instruction.",
                    store::LogLevel::ERROR);
                fail();
            }
            return renderSubtree(*processor, root);
        };
        // Called before the instruction is applied, so the observer also hears of one that then
        // fails. Dropped kinds do not get this far.
        if (observer())
            observer()(*instruction);
        if (tracing)
            log(std::u16string(PI) + u"Enter " + name + u" instruction processing.");
        switch (kind) {
        case ActionCode::DISPLAY:
        case ActionCode::HIDE:
            required(node);
            // The node is marked before the page is touched; if the page call fails, the node
            // keeps the new state.
            node->setHidden(kind == ActionCode::HIDE);
            check(page->setVisible(node->getAnnotation(), kind == ActionCode::DISPLAY));
            break;
        case ActionCode::VALUE_CHANGE: {
            required(node);
            // The node's present value wins over the one the instruction carries, which is used
            // only when the node has none. The pointer refers to a value held elsewhere, so
            // nothing here may free the instruction before setValue() has run.
            const std::u16string *value = node->getValue();
            if (!value && instruction->getValue())
                value = &*instruction->getValue();
            if (!value)
                fail(u"due to null value");
            // A node without an annotation is passed over without an error, and the result so far
            // stays as it was.
            if (AnnotationInfo *annotation = node->getAnnotation())
                check(page->setValue(annotation, value));
            break;
        }
        case ActionCode::ATTR_CHANGE:
            required(node);
            // Both lists are needed; with one missing the instruction does nothing and does not
            // count as a failure.
            if (instruction->getChangedAttributes() && instruction->getChangedAttributeValues())
                check(page->changeAttributes(node->getAnnotation(), instruction->getChangedAttributes(),
                                             instruction->getChangedAttributeValues()));
            break;
        case ActionCode::REPLACE: {
            required(node);
            ControllableNode *old = required(instruction->getOldCaseNode());
            // A case that already has an annotation is swapped in without markup. One that has
            // none is rendered first and its markup handed over.
            if (node->getAnnotation()) {
                check(page->replaceCase(old->getAnnotation(), node->getAnnotation(), true, nullptr));
            } else {
                // Must come before subtree(), so that the case is no longer marked hidden while it
                // is being rendered.
                node->setHidden(false);
                const std::u16string html = subtree(node->getDOMNode());
                check(page->replaceCase(old->getAnnotation(), node->getAnnotation(), !node->isReproducer(),
                                        &html));
            }
            break;
        }
        case ActionCode::INSERT: {
            required(node);
            // The repeat is reached through the new row, and a row without one is a failure. A
            // repeat without an annotation is not: the row is then left unwritten.
            ControllableNode *repeat = required(node->getReproducer());
            if (AnnotationInfo *annotation = repeat->getAnnotation()) {
                const std::u16string html = subtree(node->getDOMNode());
                // The position is converted to unsigned, so a negative one would wrap: -1 becomes
                // 4294967295.
                check(page->insertHTML(annotation, static_cast<uint32_t>(instruction->getIntValue()), &html));
            }
            break;
        }
        case ActionCode::DELETE: {
            required(node);
            ControllableNode *repeat = required(node->getReproducer());
            if (AnnotationInfo *annotation = repeat->getAnnotation()) {
                // When rows share grid rows, a single item cannot be taken out of the page by its
                // index. The other branch needs just the index and no rendering.
                if (annotation->kind & AnnotationInfo::ROWS_SHARE_GRID_ROWS) {
                    // The converted page no longer holds the row: the repeat written again leaves it out.
                    const std::u16string html = subtree(repeat->getDOMNode());
                    // Position 0 goes with the markup of the whole repeat here, unlike the insert
                    // kind, which sends a single row and its own position.
                    check(page->insertHTML(annotation, 0, &html));
                } else {
                    check(page->deleteRepeatItem(annotation,
                                                 static_cast<uint32_t>(instruction->getIntValue())));
                }
            }
            break;
        }
        case ActionCode::VIEW_CHILDLIST: {
            required(node);
            if (AnnotationInfo *annotation = node->getAnnotation()) {
                // The same split as for delete: a repeat with shared grid rows is written again as
                // a whole, and any other only has its range of visible children changed.
                if (annotation->kind & AnnotationInfo::ROWS_SHARE_GRID_ROWS) {
                    const std::u16string html = subtree(node->getDOMNode());
                    check(page->insertHTML(annotation, 0, &html));
                } else {
                    check(page->showChildRange(annotation, instruction->getViewStartChildIndex(),
                                               instruction->getViewChildrenNo()));
                }
            }
            break;
        }
        case ActionCode::FOCUS: {
            required(node);
            AnnotationInfo *annotation = node->getAnnotation();
            // Zero stands for a node without an annotation, both in the trace line and in the
            // outcome.
            const int32_t id = annotation ? annotation->id : 0;
            if (tracing)
                log(std::u16string(PI) + u"New focus is set for element: " +
                    platform::widenLatin1(std::to_string(id)) + u".");
            // Set before the page call, so a focus that fails still reports a change, while
            // focusedId is updated only after success.
            outcome.changed = true;
            check(page->setFocus(annotation, outcome.focusEventPending));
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
            // Only an alert treats an empty text as missing. A hint with an empty message still
            // passes that empty text on, not null.
            const bool ownText = kind != ActionCode::ALERT_MSG || !message.empty();
            // The node is optional here, unlike in most other kinds: a message without one is
            // shown with a null annotation.
            check(page->showMessage(node ? node->getAnnotation() : nullptr, kind,
                                    ownText ? &message : nullptr));
            break;
        }
        case ActionCode::NAVIGATE:
            if (!instruction->getNavigationUrl())
                fail(u"due to null url");
            check(page->navigate(*instruction->getNavigationUrl()));
            break;
        case ActionCode::DOCRENDER: {
            xercesc::DOMNode *root = instruction->getDocumentNode();
            // Tested before anything is reset, so a missing root leaves the state of the current
            // page alone. It throws directly because its log line differs from the one fail()
            // writes.
            if (!root) {
                log(std::u16string(PI) + u"Ignore next document rendering due to empty root node.");
                throw Failure::of(words->code);
            }
            // Page and processor are both cleared before the new document is rendered, so that
            // rendering does not start from what the previous document left behind.
            page->resetPage();
            if (processor)
                processor->reset();
            const std::u16string html = subtree(root);
            check(page->writeDocument(html));
            outcome.changed = true;
            outcome.focusedId = 0;
            break;
        }
        // Not reached, since wordsOf() has already filtered the kinds. A new kind needs an entry
        // there as well as a case here; with only the entry it would be traced as processed and do
        // nothing.
        default:
            break;
        }
        if (tracing)
            log(std::u16string(PI) + u"Finish " + name + u" instruction processing.");
    }
    log(std::u16string(PI) + u"Finish browser instructions processing.");
    return last;
}

bool JavaBrowserController::prompt(RuntimeState *state, const std::u16string &question,
                                   std::u16string &answer) {
    auto *page = state ? dynamic_cast<JavaDOMManipulator *>(state->manipulator.get()) : nullptr;
    if (!page)
        throw BrowserControllerException::of(BrowserControllerException::NO_DOM_MANIPULATOR);
    // The page works on a copy, so that neither a failure nor a cancel can alter the caller's
    // answer.
    std::u16string text = answer;
    bool cancelled = false;
    // Failure is tested before the cancel flag, so a question that could not be shown is not taken
    // for a cancelled one.
    if (page->prompt(question, text, cancelled) < 0) {
        log(u"BC::BrowserController->prompt: Failure to display a prompt message by dom manipulator.");
        throw BrowserControllerException::of(PROMPT_CALL);
    }
    if (cancelled)
        return false;
    answer = std::move(text);
    return true;
}

} // namespace browser
