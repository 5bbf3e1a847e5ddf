// Content-model matching child by child against the matcher over the whole list: for each model
// with one path, every list of children up to five long over its names is accepted by both or by
// neither, and each child is given the same particle; models with more than one path are not
// flattened.
#include "xml/schema/valid/lsxcm.h"

#include "xml/schema/base/lsxmodel.h"
#include "xml/schema/load/lsxresolve.h"
#include "xml/testing/lsxtestctx.h"

#include "quillxsd/lsx.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "tests/support/TempDir.h"

namespace {

// Checks the one-pass content walk against the whole-list matcher by brute force. The fixture
// writes a schema to a temporary file, loads and resolves it, and returns the particles of its
// element r; it also builds one document holding every child list to try. The first test plans the
// steps once per model, then runs both matchers on each r of that document and compares verdicts
// and matched particles. The second test only asks the planner and expects a refusal. Particles,
// plan and child nodes are borrowed from the context, the steps vector and the document, so these
// must outlive the matching.
const char kHead[] = "<xs:schema xmlns:xs='http://www.w3.org/2001/XMLSchema'>";

// Joins by adjacent string literals, so model must itself be a literal; global components such as
// groups go in front of ROOT as further literals.
#define ROOT(model) "<xs:element name='r'><xs:complexType>" model "</xs:complexType></xs:element>"

class ContentWalkTest : public ::testing::Test {
protected:
    // The particles of the global element r of the schema (a schema body), loaded into ctx.
    const std::vector<lsxcp *> &load(lsxctx *ctx, const std::string &body) {
        // A new number for each call keeps a second load in the same test from overwriting the
        // first file.
        std::string path = (dir / ("s" + std::to_string(++files) + ".xsd")).string();
        // The stream is a temporary: it is flushed and closed at the end of this statement, before
        // LsxLoad opens the file.
        std::ofstream(path) << kHead << body << "</xs:schema>";
        EXPECT_EQ(LsxLoad(ctx, LsxTextFromUtf8(ctx, path), nullptr, nullptr), 0u) << body;
        xsd *s = LsxSchemaOf(ctx, "");
        // Static because the function returns a reference, which must stay valid on the failure
        // path too.
        static const std::vector<lsxcp *> none;
        // The count test comes before operator[], which would otherwise insert an empty entry for
        // r.
        if (!s || LsxResolveSchema(ctx, s) || !s->elementsByName.count("r") ||
            !s->elementsByName["r"]->type) {
            ADD_FAILURE() << body;
            return none;
        }
        return s->elementsByName["r"]->type->particles;
    }

    // A document of one <r> per list of names up to five long.
    xmlctx *lists(const std::vector<std::string> &names) {
        // The empty list is the first entry, so content without children is tried as well.
        std::vector<std::string> all{""};
        // Entries from up to to are the lists of the previous length, and each is extended by
        // every name. Two names give 1+2+4+8+16+32 = 63 lists, three give 364 and four give 1365.
        for (size_t from = 0, length = 0; length < 5; ++length) {
            // Taken before the loop, since all grows while it is being read.
            size_t to = all.size();
            for (size_t i = from; i < to; ++i)
                for (const std::string &n : names)
                    all.push_back(all[i] + "<" + n + "/>");
            from = to;
        }
        std::string text = "<all>";
        for (const std::string &kids : all)
            text += "<r>" + kids + "</r>";
        text += "</all>";
        uint32_t err = 0;
        // The caller owns the document and ends it with LpxTerminate.
        xmlctx *doc = LpxInitEncoded(&err, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                     nullptr, nullptr, nullptr, nullptr, nullptr);
        EXPECT_EQ(LpxBufferParse(doc, reinterpret_cast<const uint8_t *>(text.data()), text.size(), nullptr,
                                 nullptr, nullptr, 0),
                  0u);
        return doc;
    }

    testsupport::TempDir dir;
    int files = 0;
};

TEST_F(ContentWalkTest, EveryListIsMatchedAsTheWholeListMatcherMatchesIt) {
    const struct {
        const char *name;
        const char *schema;
        std::vector<std::string> names;
    } models[] = {
        {"optional and repeated elements",
         ROOT("<xs:sequence><xs:element name='a'/><xs:element name='b' minOccurs='0'/>"
              "<xs:element name='c' minOccurs='0' maxOccurs='unbounded'/></xs:sequence>"),
         {"a", "b", "c"}},
        {"bounded repetitions and a repeated choice",
         ROOT("<xs:sequence><xs:element name='a' minOccurs='2' maxOccurs='3'/><xs:choice minOccurs='0' "
              "maxOccurs='2'><xs:element name='b'/><xs:element name='c' maxOccurs='2'/></xs:choice>"
              "<xs:element name='x' minOccurs='0'/></xs:sequence>"),
         {"a", "b", "c", "x"}},
        {"a choice of runs with a least number",
         ROOT("<xs:choice minOccurs='2' maxOccurs='3'><xs:element name='a' minOccurs='2' maxOccurs='2'/>"
              "<xs:element name='b' minOccurs='0'/></xs:choice>"),
         {"a", "b"}},
        {"nested sequences and a group",
         "<xs:group name='g'><xs:sequence><xs:element name='a'/><xs:element name='b' minOccurs='0'/>"
         "</xs:sequence></xs:group>" ROOT(
             "<xs:sequence><xs:group ref='g'/><xs:sequence><xs:choice><xs:element name='c'/>"
             "<xs:element name='x' minOccurs='0'/></xs:choice></xs:sequence>"
             "<xs:element name='a' minOccurs='0'/></xs:sequence>"),
         {"a", "b", "c", "x"}},
        {"a wildcard after an element",
         ROOT("<xs:sequence><xs:element name='a'/><xs:any processContents='skip' minOccurs='0' "
              "maxOccurs='2'/></xs:sequence>"),
         {"a", "b"}},
        {"a substitution group",
         "<xs:element name='h'/><xs:element name='m' substitutionGroup='h'/>"
         "<xs:element name='n' substitutionGroup='h' abstract='true'/>" ROOT(
             "<xs:sequence><xs:element ref='h' maxOccurs='unbounded'/><xs:element name='b' "
             "minOccurs='0'/></xs:sequence>"),
         {"h", "m", "n", "b"}},
        {"an element that may not occur",
         ROOT("<xs:sequence><xs:element name='a' minOccurs='0' maxOccurs='0'/><xs:element name='b' "
              "maxOccurs='2'/></xs:sequence>"),
         {"a", "b"}},
    };
    for (const auto &model : models) {
        // Every schema here declares r in no namespace, so each model gets a context of its own.
        lsxtest::SchemaContext ctx;
        const std::vector<lsxcp *> &particles = load(ctx, model.schema);
        std::vector<lsxstep> steps;
        ASSERT_TRUE(LsxPlanContent(particles, steps)) << model.name;
        // Must precede the counter below, whose name hides this method.
        xmlctx *doc = lists(model.names);
        size_t accepted = 0, lists = 0;
        for (xmlnode *r = LpxGetFirstChild(LpxGetDocumentElement(doc)); r;
             r = LpxGetNextSibling(r), ++lists) {
            std::vector<const xmlnode *> kids;
            std::string shown;
            for (xmlnode *k = LpxGetFirstChild(r); k; k = LpxGetNextSibling(k)) {
                kids.push_back(k);
                shown += std::string(LsxTextBytes(ctx, LpxGetNodeLocal(k))) + " ";
            }
            std::vector<lsxmatch> assign;
            size_t stuck = 0;
            const bool whole = LsxMatchContent(ctx, particles, kids, assign, stuck);
            // A walk carries its position in the model, so each r starts a new one; the steps are
            // shared.
            LsxContentWalk walk(ctx, steps);
            bool walked = true;
            for (size_t i = 0; i < kids.size() && walked; ++i) {
                lsxmatch m;
                walked = walk.next(LsxTextBytes(ctx, LpxGetNodeLocal(kids[i])),
                                   LsxTextBytes(ctx, LpxGetNodeNamespace(kids[i])), m);
                // assign is read only when the whole list matched; for a refused list the walk may
                // still take some leading children.
                if (walked && whole) {
                    EXPECT_EQ(m.decl, assign[i].decl) << model.name << ": " << shown << i;
                    EXPECT_EQ(m.any, assign[i].any) << model.name << ": " << shown << i;
                }
            }
            // Children that were all taken can still be too few: a single a, where minOccurs is 2,
            // is refused only here. For an empty list this call alone decides.
            walked = walked && walk.end();
            EXPECT_EQ(walked, whole) << model.name << ": " << shown;
            // In the first model 9 of the 364 lists fit: a with up to four c, or a b with up to
            // three c. The count guards against two matchers that agree merely by refusing or
            // accepting everything.
            accepted += whole;
        }
        // Each model accepts some of the lists and refuses others.
        EXPECT_GT(accepted, 0u) << model.name;
        EXPECT_LT(accepted, lists) << model.name;
        // Only now, as kids pointed into the document throughout the loop.
        LpxTerminate(doc);
    }
}

TEST_F(ContentWalkTest, ModelsWithMoreThanOnePathAreNotFlattened) {
    // In turn: a sequence repeated as a whole, an all group, a sequence as a branch of a choice,
    // and an optional group reference. A group referred to exactly once, or a choice between plain
    // elements, does flatten, as the models of the test above show.
    const char *models[] = {
        ROOT("<xs:sequence maxOccurs='2'><xs:element name='a'/></xs:sequence>"),
        ROOT("<xs:all><xs:element name='a'/><xs:element name='b'/></xs:all>"),
        ROOT(
            "<xs:choice><xs:sequence><xs:element name='a'/></xs:sequence><xs:element name='b'/></xs:choice>"),
        "<xs:group name='g'><xs:sequence><xs:element name='a'/></xs:sequence></xs:group>" ROOT(
            "<xs:sequence><xs:group ref='g' minOccurs='0'/></xs:sequence>"),
    };
    for (const char *model : models) {
        lsxtest::SchemaContext ctx;
        std::vector<lsxstep> steps;
        EXPECT_FALSE(LsxPlanContent(load(ctx, model), steps)) << model;
    }
}

} // namespace
