// lsxtool: the schema processor's developer tool. "--version" prints the processor's version;
// "pattern" compiles a pattern facet and tells for each value whether it matches; "value" checks
// values against a built-in datatype and prints their canonical forms; "load" loads schema
// documents, "dump" prints what a loaded schema holds per namespace. Messages are written to
// standard error exactly as the processor reports them.
#include "lsxbuilt.h"
#include "lsxctx.h"
#include "lsxerr.h"
#include "lsxpat.h"
#include "lsxtext.h"
#include "lsxvalue.h"
#include "quillxsd/lsx.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

int usage() {
    std::fprintf(stderr, "usage: lsxtool --version\n"
                         "       lsxtool pattern PATTERN VALUE...\n"
                         "       lsxtool value TYPE VALUE...\n"
                         "       lsxtool load [--allow-network] SCHEMA...\n"
                         "       lsxtool dump [--allow-network] SCHEMA\n");
    return 2;
}

// Loads each schema in one context, in order: exit 0 when all loaded, 1 when one failed (its
// messages, with file and line, on standard error), 2 for bad usage. dump prints, per namespace,
// the counts of the components loaded.
int loadSchemas(lsxctx *sctx, int argc, char **argv, bool dump) {
    int first = 2;
    if (std::strcmp(argv[2], "--allow-network") == 0) {
        LsxAllowNetwork(sctx, 1);
        first = 3;
    }
    if (first >= argc || (dump && argc - first != 1)) {
        LsxTerminate(sctx);
        return usage();
    }
    int status = 0;
    for (int i = first; i < argc; ++i) {
        std::fflush(stdout);
        if (LsxLoad(sctx, reinterpret_cast<const lpxtext *>(argv[i]), nullptr, nullptr))
            status = 1;
    }
    if (dump && status == 0) {
        for (const xsd *s : sctx->schemas) {
            if (s->flags & 0x1)
                continue;
            std::printf("%s\ttypes %zu\telements %zu\tgroups %zu\tattributeGroups %zu\tattributes %zu\n",
                        s->target.empty() ? "(no namespace)" : s->target.c_str(), s->types.size(),
                        s->elements.size(), s->groups.size(), s->attributeGroups.size(),
                        s->attributes.size());
        }
    }
    LsxTerminate(sctx);
    return status;
}

// Exit codes: 0 every value matched or was valid, 1 some did not, 2 bad usage, 3 the pattern or the
// type was refused (its message on standard error), 4 the processor could not start.
int run(int argc, char **argv) {
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("%s\n", LsxVersion());
        return 0;
    }
    bool load = argc >= 3 && std::strcmp(argv[1], "load") == 0;
    bool dump = argc >= 3 && std::strcmp(argv[1], "dump") == 0;
    if (argc < 3 ||
        (std::strcmp(argv[1], "pattern") != 0 && std::strcmp(argv[1], "value") != 0 && !load && !dump))
        return usage();
    uint32_t err = 0;
    xmlctx *x = LpxInitEncoded(&err, nullptr, nullptr, "UTF8", nullptr, nullptr, nullptr, nullptr, nullptr,
                               nullptr, nullptr, nullptr, nullptr);
    if (!x) {
        std::fprintf(stderr, "lsxtool: the parser context could not be made (error %u)\n", err);
        return 4;
    }
    lsxctx *sctx = LsxInitialize(x, &err);
    if (!sctx) {
        LpxTerminate(x);
        std::fprintf(stderr, "lsxtool: the schema context could not be made (error %u)\n", err);
        return 4;
    }
    if (load || dump)
        return loadSchemas(sctx, argc, argv, dump);
    int status = 0;
    const lpxtext *arg = reinterpret_cast<const lpxtext *>(argv[2]);
    if (std::strcmp(argv[1], "pattern") == 0) {
        LsxStartOperation(sctx);
        lsxpattern *p = LsxPatternCompile(sctx, arg);
        if (!p) {
            LsxEndOperation(sctx);
            status = 3;
        }
        for (int i = 3; p && i < argc; ++i) {
            bool m = LsxPatternMatch(sctx, p, reinterpret_cast<const lpxtext *>(argv[i]));
            std::printf("%s\t%s\n", m ? "match" : "no match", argv[i]);
            if (!m)
                status = 1;
        }
    } else {
        lsxtype *type = LsxBuiltinType(sctx, LsxBuiltinId(sctx, arg));
        if (!type) {
            LsxStartOperation(sctx);
            LsxError(sctx, 20, quillxml::DataText{arg});
            LsxEndOperation(sctx);
            status = 3;
        }
        for (int i = 3; type && i < argc; ++i) {
            LsxStartOperation(sctx);
            std::string canonical;
            uint32_t code = LsxValidateSimple(sctx, type, nullptr, argv[i], &canonical);
            std::fflush(stdout);
            LsxEndOperation(sctx);
            if (code) {
                std::printf("invalid\t%s\n", argv[i]);
                status = 1;
            } else {
                std::printf("valid\t%s\t%s\n", argv[i], canonical.c_str());
            }
        }
    }
    LsxTerminate(sctx);
    return status;
}

} // namespace

int main(int argc, char **argv) {
    return run(argc, argv);
}
