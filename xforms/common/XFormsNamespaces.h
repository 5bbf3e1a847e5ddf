// The namespace URIs and prefixes the engine recognises or writes into a page, in one place so that the
// engine and the browser integration agree on them.
#pragma once

namespace xforms {

// The XForms vocabulary a page is written in.
inline constexpr const char16_t *XFORMS_NAMESPACE = u"http://www.w3.org/2002/xforms";
// XML Events attributes (event, phase, propagate, defaultAction, observer, target ...).
inline constexpr const char16_t *XML_EVENTS_NAMESPACE = u"http://www.w3.org/2001/xml-events";
// The system's annotation namespace: the engine writes `velto-id` into it and the renderer reads it back.
inline constexpr const char16_t *ANNOTATION_NAMESPACE = u"urn:tarvex:hlbw-internal:xfp.1.0";
inline constexpr const char16_t *ANNOTATION_PREFIX = u"tarvex-velto-xfp";
// Namespace of the client's own `save` extension action.
inline constexpr const char16_t *CLIENT_NAMESPACE = u"urn:tarvex:hlbw-internal:client.1.0";
// Namespace of the temporary-variable extensions `addAttribute` and `annotate`.
inline constexpr const char16_t *TEMPVAR_NAMESPACE = u"urn:tarvex:hlbw-internal:tempvar.1.0";
inline constexpr const char16_t *TEMPVAR_PREFIX = u"_tarvXC";
// Style hints written by the renderer.
inline constexpr const char16_t *STYLE_NAMESPACE = u"urn:tarvex:hlbw-internal:style.1.0";
inline constexpr const char16_t *XMLNS_NAMESPACE = u"http://www.w3.org/2000/xmlns/";
// xsi:type and the other schema-instance attributes of instance data.
inline constexpr const char16_t *XSI_NAMESPACE = u"http://www.w3.org/2001/XMLSchema-instance";
// The namespace the prefix `xml` is bound to in every XML document, declared or not (xml:lang ...).
inline constexpr const char16_t *XML_NAMESPACE = u"http://www.w3.org/XML/1998/namespace";

// The numeric element id attribute, in the annotation namespace.
inline constexpr const char16_t *VELTO_ID_ATTRIBUTE = u"velto-id";
// DOM user-data keys: the element object of a page element, its event target, the document's dispatcher.
inline constexpr const char16_t *XFORMS_USER_DATA_KEY = u"xforms-document-user-data-key";
inline constexpr const char16_t *EVENT_TARGET_USER_DATA_KEY = u"dom-event-target-pointer";
inline constexpr const char16_t *EVENT_HELPER_USER_DATA_KEY = u"deh_callbackptr";

} // namespace xforms
