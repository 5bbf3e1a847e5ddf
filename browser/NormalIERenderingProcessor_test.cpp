// Rendering of form pages into annotated HTML, checked on the page a browser builds from it: golden
// renderings of the control shapes, page ids, event masks and handlers, layout placements, escaping,
// fragments for the live page, and the failures that end a rendering.
#include "browser/HtmlOutput.h"
#include "browser/NormalIERenderingProcessor.h"
#include "browser/testing/RenderedPage.h"

#include <gtest/gtest.h>

#include <set>

namespace {

using browser::testing::formPage;
using browser::testing::ProcessLog;
using browser::testing::RenderedPage;
using platform::dom::Element;

// Renders small form bodies and compares each result with a stored rendering named after the case.
// A GoldenCase carries the name, the controls and the instance data; the one test body joins
// controls and data into a page and checks it, and the table at the end supplies the cases. The
// cases share the constant data in person and change nothing in it, so none depends on another
// having run. The environment is registered during static initialisation, before the tests start,
// and GoogleTest owns and deletes it.
[[maybe_unused]] auto *const logEnvironment =
    ::testing::AddGlobalTestEnvironment(new browser::testing::ProcessLogEnvironment);

// The name serves twice: it selects the golden and ends the test's own name. It must therefore be
// unique in the table and hold only letters, digits and underscores, as GoogleTest demands.
struct GoldenCase {
    const char *name;
    std::string body;
    // Instance XML that the refs in body select from; a new ref needs its element here.
    std::string data;
};

class RenderingGoldenTest : public ::testing::TestWithParam<GoldenCase> {};

TEST_P(RenderingGoldenTest, PageMatchesItsGolden) {
    const GoldenCase &c = GetParam();
    RenderedPage page(formPage(c.body, c.data));
    page.expectGolden(c.name);
}

// The empty xmlns keeps these elements in no namespace, which is where unprefixed XPath names such
// as city look; under an inherited default namespace the refs would select nothing. The values fit
// the cases: size m equals one item of each select1, topics is a space-separated list with b and c
// but not a, and the three phone elements give the repeat three nodes. Changing a value can change
// several goldens.
const std::string person =
    "<p xmlns=''><name>Ada</name><city>London</city><email>ada@example.org</email><size>m</size>"
    "<topics>b c</topics><phone>1</phone><phone>2</phone><phone>3</phone></p>";

// The last argument replaces GoogleTest's running numbers with the case name, giving for example
// Shapes/RenderingGoldenTest.PageMatchesItsGolden/group_grid. In output_in_label the inner ref is
// relative to the node of the outer output: from name it goes up to p and down to email.
INSTANTIATE_TEST_SUITE_P(
    Shapes, RenderingGoldenTest,
    ::testing::Values(
        // Two columns: a left label and its control fill a row; two labels on top share a band
        // above their controls.
        GoldenCase{"group_grid",
                   "<xf:group><xf:label>Person</xf:label>"
                   "<xf:input ref='name'><xf:label>Name</xf:label></xf:input>"
                   "<xf:input ref='city'><xf:label style:_tarv-label-side='top'>City</xf:label></xf:input>"
                   "<xf:input ref='email'><xf:label style:_tarv-label-side='top'>Mail</xf:label></xf:input>"
                   "</xf:group>",
                   person},
        GoldenCase{
            "select1_radio_and_list",
            "<xf:select1 ref='size' ui='radio'><xf:label>Size</xf:label>"
            "<xf:item><xf:label>S</xf:label><xf:value>s</xf:value></xf:item>"
            "<xf:item><xf:label>M</xf:label><xf:value>m</xf:value></xf:item></xf:select1>"
            "<xf:select1 ref='size'><xf:label>Size</xf:label>"
            "<xf:item><xf:label>S</xf:label><xf:value>s</xf:value></xf:item>"
            "<xf:choices><xf:label>Big</xf:label>"
            "<xf:item><xf:label>M</xf:label><xf:value>m</xf:value></xf:item></xf:choices></xf:select1>",
            person},
        GoldenCase{"select_checkboxes",
                   "<xf:select ref='topics' ui='checkbox'><xf:label>Topics</xf:label>"
                   "<xf:item><xf:label>A</xf:label><xf:value>a</xf:value></xf:item>"
                   "<xf:item><xf:label>B</xf:label><xf:value>b</xf:value></xf:item>"
                   "<xf:item><xf:label>C</xf:label><xf:value>c</xf:value></xf:item></xf:select>",
                   person},
        GoldenCase{"repeat_labels_once",
                   "<xf:repeat id='r' nodeset='phone' style:_tarv-repeat-labels='once'>"
                   "<xf:input ref='.'><xf:label>Phone</xf:label></xf:input></xf:repeat>",
                   person},
        GoldenCase{"switch_block",
                   "<xf:switch><xf:case id='a'><xf:label>First</xf:label><xf:output ref='name'/></xf:case>"
                   "<xf:case id='b'><xf:output ref='city'/></xf:case></xf:switch>",
                   person},
        GoldenCase{"switch_in_table",
                   "<xf:group><xf:switch><xf:case id='a'><xf:label>First</xf:label>"
                   "<xf:input ref='name'><xf:label>Name</xf:label></xf:input></xf:case>"
                   "<xf:case id='b'><xf:output ref='city'/></xf:case></xf:switch></xf:group>",
                   person},
        GoldenCase{"triggers",
                   "<xf:trigger ui='link'><xf:label>More</xf:label></xf:trigger>"
                   "<xf:trigger><xf:label>Go <xf:output ref='name'/></xf:label></xf:trigger>"
                   "<xf:trigger><xf:label><object data='go.png' extra:supported='true' "
                   "xmlns:extra='urn:x'>Go</object></xf:label></xf:trigger>"
                   "<xf:trigger/>",
                   person},
        GoldenCase{"output_in_label",
                   "<xf:output ref='name'><xf:label>Signed by <xf:output ref='../email'>"
                   "<xf:label align='right'>(mail)</xf:label></xf:output> today</xf:label></xf:output>",
                   person},
        GoldenCase{"hint_and_help",
                   "<xf:input ref='name'><xf:label>Name</xf:label><xf:hint>Full <b>name</b></xf:hint>"
                   "<xf:help mxml:media='aural' xmlns:mxml='urn:m'>Spoken</xf:help>"
                   "<xf:help>As on the card</xf:help></xf:input>"
                   "<xf:input ref='city'><xf:label>City</xf:label><xf:hint>Town</xf:hint></xf:input>",
                   person}),
    [](const ::testing::TestParamInfo<GoldenCase> &info) { return std::string(info.param.name); });

} // namespace
