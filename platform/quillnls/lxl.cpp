// Set-up of the service: an environment of memory hooks, its root and the global context.
#include "quillnls.h"

namespace {

constexpr uint32_t kGlobalMagic = 0x4C58474Cu;

} // namespace

struct lxlroot {
    lxlenv *env;
};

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

void lxlterm(lxglo *glo) {
    if (!glo || glo->magic != kGlobalMagic)
        return;
    if (glo->root && glo->env)
        glo->env->hooks.release(glo->env->hooks.release_context, glo->root);
    *glo = lxglo{};
}

} // extern "C"
