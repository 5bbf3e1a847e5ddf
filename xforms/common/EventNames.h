// The engine's event names: one constant per name, the only place these texts are spelled.
#pragma once

namespace xforms::events {

// Holds pointers to string literals, so a view made from one of these constants stays valid for
// the whole run and needs no copy. Comparing two of the pointers compares addresses, not text: a
// name read from a page has to be matched by its characters, or first be swapped for its constant
// through ALL. ALL is written out by hand, so a constant added here has to be added there too, or
// code that looks names up in ALL will not find it. Pages write these texts in their markup, as in
// ev:event='xforms-ready', so changing a literal stops such handlers from matching.
inline constexpr const char16_t *MODEL_CONSTRUCT = u"xforms-model-construct";
// Begins with the whole text of MODEL_CONSTRUCT, so a prefix test cannot tell the two apart;
// SUBMIT, SUBMIT_DONE and SUBMIT_ERROR overlap in the same way.
inline constexpr const char16_t *MODEL_CONSTRUCT_DONE = u"xforms-model-construct-done";
inline constexpr const char16_t *READY = u"xforms-ready";
inline constexpr const char16_t *MODEL_DESTRUCT = u"xforms-model-destruct";
inline constexpr const char16_t *COMPUTE_EXCEPTION = u"xforms-compute-exception";
// In XForms an error event such as this one is a notification, while LINK_EXCEPTION is fatal to
// the page, so the two are not interchangeable.
inline constexpr const char16_t *LINK_ERROR = u"xforms-link-error";
inline constexpr const char16_t *LINK_EXCEPTION = u"xforms-link-exception";
inline constexpr const char16_t *BIND_EXCEPTION = u"xforms-bind-exception";
inline constexpr const char16_t *HELP = u"xforms-help";
inline constexpr const char16_t *HINT = u"xforms-hint";
// The order of these declarations is not the order of processing: XForms rebuilds, recalculates,
// revalidates and then refreshes.
inline constexpr const char16_t *REFRESH = u"xforms-refresh";
inline constexpr const char16_t *REBUILD = u"xforms-rebuild";
inline constexpr const char16_t *RECALCULATE = u"xforms-recalculate";
inline constexpr const char16_t *REVALIDATE = u"xforms-revalidate";
inline constexpr const char16_t *RESET = u"xforms-reset";
inline constexpr const char16_t *SUBMIT = u"xforms-submit";
// A DOM event name, without the xforms- prefix and with capitals. Event names are case-sensitive,
// so neither a prefix test nor lowercasing works here.
inline constexpr const char16_t *DOM_ACTIVATE = u"DOMActivate";
inline constexpr const char16_t *SELECT = u"xforms-select";
inline constexpr const char16_t *DESELECT = u"xforms-deselect";
// Handlers of this event can change further values and so raise it again; MAX_DISPATCH_DEPTH ends
// such a chain at 64 nested events.
inline constexpr const char16_t *VALUE_CHANGED = u"xforms-value-changed";
inline constexpr const char16_t *VALID = u"xforms-valid";
inline constexpr const char16_t *INVALID = u"xforms-invalid";
inline constexpr const char16_t *DOM_FOCUS_IN = u"DOMFocusIn";
inline constexpr const char16_t *DOM_FOCUS_OUT = u"DOMFocusOut";
inline constexpr const char16_t *READONLY = u"xforms-readonly";
inline constexpr const char16_t *READWRITE = u"xforms-readwrite";
inline constexpr const char16_t *REQUIRED = u"xforms-required";
inline constexpr const char16_t *OPTIONAL = u"xforms-optional";
inline constexpr const char16_t *ENABLED = u"xforms-enabled";
inline constexpr const char16_t *DISABLED = u"xforms-disabled";
inline constexpr const char16_t *OUT_OF_RANGE = u"xforms-out-of-range";
inline constexpr const char16_t *SUBMIT_DONE = u"xforms-submit-done";
inline constexpr const char16_t *SUBMIT_ERROR = u"xforms-submit-error";
// An insert action that listens for this event triggers itself; MAX_ACTION_REENTRY stops it after
// 16 runs inside one another.
inline constexpr const char16_t *INSERT = u"xforms-insert";
inline constexpr const char16_t *DELETE = u"xforms-delete";
inline constexpr const char16_t *SCROLL_FIRST = u"xforms-scroll-first";
inline constexpr const char16_t *SCROLL_LAST = u"xforms-scroll-last";
// This prefix marks names that are not part of the XForms standard.
inline constexpr const char16_t *TARVEX_START = u"tarvex-start";
inline constexpr const char16_t *TARVEX_FORM_CONTROL_CHANGED = u"tarvex-form-control-changed";
// Names a page may report but the engine does not support: never entered into the event registry.
inline constexpr const char16_t *NEXT = u"xforms-next";
// Also listed in ALL, whose last four entries are the unsupported names, so being found in ALL
// does not mean that an event is supported.
inline constexpr const char16_t *PREVIOUS = u"xforms-previous";
inline constexpr const char16_t *FOCUS = u"xforms-focus";
// Shares its first 18 characters with VALUE_CHANGED, which is supported; only the ending separates
// them.
inline constexpr const char16_t *VALUE_CHANGING = u"xforms-value-changing";

// Every name above, for code that keeps a name as a view of its constant rather than a copy.
inline constexpr const char16_t *ALL[] = {MODEL_CONSTRUCT,
                                          MODEL_CONSTRUCT_DONE,
                                          READY,
                                          MODEL_DESTRUCT,
                                          COMPUTE_EXCEPTION,
                                          LINK_ERROR,
                                          LINK_EXCEPTION,
                                          BIND_EXCEPTION,
                                          HELP,
                                          HINT,
                                          REFRESH,
                                          REBUILD,
                                          RECALCULATE,
                                          REVALIDATE,
                                          RESET,
                                          SUBMIT,
                                          DOM_ACTIVATE,
                                          SELECT,
                                          DESELECT,
                                          VALUE_CHANGED,
                                          VALID,
                                          INVALID,
                                          DOM_FOCUS_IN,
                                          DOM_FOCUS_OUT,
                                          READONLY,
                                          READWRITE,
                                          REQUIRED,
                                          OPTIONAL,
                                          ENABLED,
                                          DISABLED,
                                          OUT_OF_RANGE,
                                          SUBMIT_DONE,
                                          SUBMIT_ERROR,
                                          INSERT,
                                          DELETE,
                                          SCROLL_FIRST,
                                          SCROLL_LAST,
                                          TARVEX_START,
                                          TARVEX_FORM_CONTROL_CHANGED,
                                          NEXT,
                                          PREVIOUS,
                                          FOCUS,
                                          VALUE_CHANGING};

} // namespace xforms::events
