// Change records: type names and the text and XML forms.
#include "xforms/host/ChangeInstruction.h"

#include "xforms/common/WideStringStream.h"
#include "xforms/common/XMLEscape.h"

namespace xforms {

namespace {
// Renders a change record as a log sentence or an XML element, both taking the type's name from
// this table with the type number as index. The table must therefore keep the order of the Type
// enum. Both forms are written to the record's single text_ buffer and returned by reference, so
// the second call on a record overwrites the first result. changeListToXml copies each element out
// as it goes.
const char16_t *const typeNames[] = {
    u"set-value",          u"show",           u"hide",           u"addnode",           u"removenode",
    u"set-selected",       u"set-unselected", u"show-msg-modal", u"show-msg-modeless", u"show-msg-ephemeral",
    u"value-is-invalid",   u"value-is-valid", u"set-readonly",   u"set-readwrite",     u"set-required",
    u"set-optional",       u"set-enabled",    u"set-disabled",   u"show-help",         u"show-hint",
    u"set-repeat-current", u"setfocus",
};
} // namespace

ChangeInstruction::ChangeInstruction(int32_t type, int32_t target, bool canIgnore)
    : type_(type), target_(target), index_(0), canIgnore_(canIgnore) {}

ChangeInstruction::ChangeInstruction(int32_t type, int32_t target, int32_t index, bool canIgnore)
    : type_(type), target_(target), index_(index), canIgnore_(canIgnore) {}

ChangeInstruction::ChangeInstruction(int32_t type, int32_t target, std::u16string value)
    : type_(type), target_(target), value_(std::move(value)), index_(0), canIgnore_(false) {}

const char16_t *ChangeInstruction::typeName(int32_t type) {
    // The bound is written by hand, so a new type needs a table entry and a higher bound; until
    // then its code reads as "set-value".
    return type >= 0 && type <= 21 ? typeNames[type] : typeNames[0];
}

const std::u16string &ChangeInstruction::toString() {
    WideStringStream s;
    s << u"Instruction Type: " << typeName(type_);
    // Other types leave their value out of the sentence, although toXml() writes it: a
    // show-msg-modal holding "Saved" logs only its type and target. The value is quoted raw here,
    // without escaping.
    if (type_ == SET_VALUE || type_ == SET_REPEAT_CURRENT)
        s << u" - '" << value_ << u"'";
    s << u" on target " << target_;
    // Zero means no index, so a record built with index 0 looks the same as one built without.
    if (index_ != 0)
        s << u" on index " << index_;
    if (canIgnore_)
        s << u" [canIgnore]";
    text_ = s.str();
    return text_;
}

const std::u16string &ChangeInstruction::toXml() {
    WideStringStream s;
    s << u"<change " << u"target='" << target_ << u"'" << u" type='" << typeName(type_) << u"'";
    if (index_ != 0)
        s << u" index='" << index_ << u"'";
    if (!value_.empty())
        s << u">" << escapeXml(value_) << u"</change>";
    else
        s << u"/>";
    text_ = s.str();
    return text_;
}

std::u16string changeListToXml(const std::vector<ChangeInstruction *> &list) {
    std::u16string out = u"\t<changelist>\n";
    // The pointers are borrowed and must not be null. toXml() also replaces the text buffer of
    // each record listed.
    for (ChangeInstruction *c : list)
        out += u"\t\t" + c->toXml() + u"\n";
    out += u"\t</changelist>\n";
    return out;
}

} // namespace xforms
