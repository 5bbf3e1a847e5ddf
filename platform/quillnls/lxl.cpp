// Set-up of the service: an environment of memory hooks, its root and the global context.
#include "quillnls.h"

namespace {

// lxinitc stamps this mark and lxlterm tests it, so ending a zeroed record, or ending the same one
// twice, does nothing.
constexpr uint32_t kGlobalMagic = 0x4C58474Cu;

} // namespace

extern "C" {

int lxldini(lxlenv *env) {
    if (!env || !env->hooks.alloc || !env->hooks.release)
        return 1;
    return 0;
}

lxlroot *lxlinit(lxlenv *env) {
    if (lxldini(env))
        return nullptr;
    auto *root = static_cast<lxlroot *>(env->hooks.alloc(env->hooks.alloc_context, sizeof(lxlroot)));
    if (root)
        root->env = env;
    return root;
}

int lxinitc(lxglo *glo, lxlroot *root, lxlenv *env) {
    if (!glo || !root || !env)
        return 1;
    glo->root = root;
    glo->env = env;
    glo->status = LXG_OK;
    glo->magic = kGlobalMagic;
    return 0;
}

int lxinitown(lxglo *glo, lxlenv *env) {
    if (!glo || lxldini(env))
        return 1;
    // The root lies inside the record, so glo->root points into glo itself: a copied or moved
    // record would still refer to the old place.
    glo->own_root.env = env;
    return lxinitc(glo, &glo->own_root, env);
}

void lxlterm(lxglo *glo) {
    if (!glo || glo->magic != kGlobalMagic)
        return;
    // The address tells the two kinds of root apart: only one from outside the record goes to the
    // release hook.
    if (glo->root && glo->env && glo->root != &glo->own_root)
        glo->env->hooks.release(glo->env->hooks.release_context, glo->root);
    *glo = lxglo{};
}

} // extern "C"
