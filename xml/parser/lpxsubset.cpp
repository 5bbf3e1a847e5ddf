// DTD subsets: the internal subset of a document type declaration and external subsets, with
// their markup declarations, parameter entities and conditional sections. The declarations are
// recorded in the DTD model (lpxdtd.cpp). Not built yet: a document whose document type declaration
// has a subset to read is refused with an internal error rather than read without its declarations.
#include "lpxparser.h"

namespace quillxml {

template <class U> int Parser<U>::internalSubset() {
    return LpxErrMsg(ctx_, LPXERR_INTERNAL, "DTD subsets are not supported");
}

template <class U> int Parser<U>::externalSubset() {
    return LpxErrMsg(ctx_, LPXERR_INTERNAL, "DTD subsets are not supported");
}

template class Parser<uint8_t>;
template class Parser<lxuchar>;

} // namespace quillxml
