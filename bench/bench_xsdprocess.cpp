// Schema validation as a whole process: lsxtool validate against xmllint --schema over the same
// generated schema and 20 MB instance of customers and orders (named types, an xsi:type extension,
// a choice, facets, a list, a union, element and attribute defaults), each program started as a
// user starts it, in three interleaved rounds; the wall time and peak resident memory of each run,
// their medians and ratios. Both programs must find the instance valid.
#include "bench/BenchMain.h"
#include "bench/BenchProcess.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The text starts right after the opening parenthesis because an XML declaration must be the very
// first thing in a document. The default namespace lets unprefixed names such as zip refer to the
// schema's own types. makeInstance must write values that fit these facets, so a change here may
// need one there: a discount of 5.00 is accepted through amount, while none is accepted only
// through the enumeration in the union.
const char kSchema[] = R"(<?xml version="1.0"?>
<xs:schema xmlns:xs="http://www.w3.org/2001/XMLSchema" targetNamespace="urn:shop" xmlns="urn:shop"
           elementFormDefault="qualified">
  <xs:simpleType name="customerId">
    <xs:restriction base="xs:string"><xs:pattern value="C[0-9]{6}"/></xs:restriction>
  </xs:simpleType>
  <xs:simpleType name="email">
    <xs:restriction base="xs:string">
      <xs:pattern value="[a-z0-9.]+@[a-z0-9]+\.[a-z]{2,4}"/><xs:maxLength value="64"/>
    </xs:restriction>
  </xs:simpleType>
  <xs:simpleType name="country">
    <xs:restriction base="xs:token">
      <xs:enumeration value="DE"/><xs:enumeration value="FR"/><xs:enumeration value="NL"/>
      <xs:enumeration value="GB"/><xs:enumeration value="US"/>
    </xs:restriction>
  </xs:simpleType>
  <xs:simpleType name="zip">
    <xs:restriction base="xs:string"><xs:length value="5"/><xs:pattern value="[0-9]+"/></xs:restriction>
  </xs:simpleType>
  <xs:simpleType name="amount">
    <xs:restriction base="xs:decimal">
      <xs:minInclusive value="0"/><xs:totalDigits value="10"/><xs:fractionDigits value="2"/>
    </xs:restriction>
  </xs:simpleType>
  <xs:simpleType name="quantity">
    <xs:restriction base="xs:positiveInteger"><xs:maxInclusive value="9999"/></xs:restriction>
  </xs:simpleType>
  <xs:simpleType name="sku">
    <xs:restriction base="xs:token"><xs:pattern value="[A-Z]{3}-[0-9]{5}"/></xs:restriction>
  </xs:simpleType>
  <xs:simpleType name="tags">
    <xs:list itemType="xs:NMTOKEN"/>
  </xs:simpleType>
  <xs:simpleType name="discount">
    <xs:union memberTypes="amount">
      <xs:simpleType>
        <xs:restriction base="xs:token"><xs:enumeration value="none"/></xs:restriction>
      </xs:simpleType>
    </xs:union>
  </xs:simpleType>
  <xs:complexType name="address">
    <xs:sequence>
      <xs:element name="street" type="xs:string"/>
      <xs:element name="city" type="xs:string"/>
      <xs:element name="zip" type="zip"/>
      <xs:element name="country" type="country" default="DE"/>
    </xs:sequence>
  </xs:complexType>
  <xs:complexType name="businessAddress">
    <xs:complexContent>
      <xs:extension base="address">
        <xs:sequence>
          <xs:element name="company" type="xs:string"/>
          <xs:element name="vatId" type="xs:string" minOccurs="0"/>
        </xs:sequence>
      </xs:extension>
    </xs:complexContent>
  </xs:complexType>
  <xs:complexType name="customer">
    <xs:sequence>
      <xs:element name="name" type="xs:string"/>
      <xs:element name="email" type="email"/>
      <xs:element name="address" type="address"/>
      <xs:choice>
        <xs:element name="phone" type="xs:string"/>
        <xs:element name="fax" type="xs:string"/>
      </xs:choice>
      <xs:element name="tags" type="tags" minOccurs="0"/>
    </xs:sequence>
    <xs:attribute name="id" type="customerId" use="required"/>
    <xs:attribute name="since" type="xs:date"/>
    <xs:attribute name="tier" default="standard">
      <xs:simpleType>
        <xs:restriction base="xs:token">
          <xs:enumeration value="standard"/><xs:enumeration value="gold"/>
          <xs:enumeration value="platinum"/>
        </xs:restriction>
      </xs:simpleType>
    </xs:attribute>
  </xs:complexType>
  <xs:complexType name="line">
    <xs:sequence>
      <xs:element name="sku" type="sku"/>
      <xs:element name="description" type="xs:string"/>
      <xs:element name="quantity" type="quantity"/>
      <xs:element name="price" type="amount"/>
    </xs:sequence>
    <xs:attribute name="discount" type="discount" default="none"/>
  </xs:complexType>
  <xs:complexType name="order">
    <xs:sequence>
      <xs:element name="date" type="xs:dateTime"/>
      <xs:element name="line" type="line" maxOccurs="unbounded"/>
      <xs:element name="total" type="amount"/>
    </xs:sequence>
    <xs:attribute name="id" type="xs:ID" use="required"/>
    <xs:attribute name="customer" type="customerId" use="required"/>
    <xs:attribute name="status" default="open">
      <xs:simpleType>
        <xs:restriction base="xs:token">
          <xs:enumeration value="open"/><xs:enumeration value="paid"/><xs:enumeration value="shipped"/>
        </xs:restriction>
      </xs:simpleType>
    </xs:attribute>
  </xs:complexType>
  <xs:element name="shop">
    <xs:complexType>
      <xs:sequence>
        <xs:element name="customers">
          <xs:complexType>
            <xs:sequence><xs:element name="customer" type="customer" maxOccurs="unbounded"/></xs:sequence>
          </xs:complexType>
        </xs:element>
        <xs:element name="orders">
          <xs:complexType>
            <xs:sequence><xs:element name="order" type="order" maxOccurs="unbounded"/></xs:sequence>
          </xs:complexType>
        </xs:element>
      </xs:sequence>
    </xs:complexType>
  </xs:element>
</xs:schema>
)";

// These must stay within the enumeration of the country type. Entry 0 is never written out: a
// customer whose index is divisible by 5 gets an empty country element, which takes the default
// DE.
const char *const kCountries[] = {"DE", "FR", "NL", "GB", "US"};
// Each entry is pasted straight after the preceding attribute, so it brings its own leading space.
// An empty entry leaves the attribute out and makes the validator supply the default, standard.
const char *const kTiers[] = {"", " tier=\"gold\"", "", " tier=\"platinum\""};
// The empty entry works as in kTiers and gives a third of the orders the default status, open.
const char *const kStatus[] = {"", " status=\"paid\"", " status=\"shipped\""};

// A valid instance of about the given size: a fifth customers, the rest orders of one to four lines.
std::string makeInstance(size_t bytes) {
    std::string d = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                    "<shop xmlns=\"urn:shop\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">\n"
                    "<customers>\n";
    // One buffer serves every record. snprintf cuts off whatever exceeds 1023 characters, which
    // would leave broken XML, so a longer record needs a larger buffer.
    char buf[1024];
    size_t customers = 0;
    // For 20971520 bytes the customers stop once the text reaches 4194304, overshooting by less
    // than one record. The orders take their customer number modulo this count, so the size asked
    // for must leave room for at least one customer.
    for (; d.size() < bytes / 5; ++customers) {
        size_t i = customers;
        // The company element belongs only to the derived type, so this flag must control both the
        // xsi:type attribute and the element. Extension appends to the base sequence, which is why
        // company follows country.
        const bool business = i % 3 == 0;
        // Customer 9 shows the choices: a business address, a since date, tier gold, 10 Long
        // Street, Town 9, zip 00009, country US, a phone and tags. The padding to six and five
        // digits is what the id and zip patterns demand. The temporary string behind the country
        // lives until the call has finished, so its pointer stays valid.
        std::snprintf(buf, sizeof buf,
                      "  <customer id=\"C%06zu\"%s%s>\n"
                      "    <name>Customer number %zu</name>\n"
                      "    <email>customer.%zu@example.com</email>\n"
                      "    <address%s>\n"
                      "      <street>%zu Long Street</street>\n"
                      "      <city>Town %zu</city>\n"
                      "      <zip>%05zu</zip>\n"
                      "      %s\n"
                      "%s"
                      "    </address>\n"
                      "    %s\n"
                      "%s"
                      "  </customer>\n",
                      i, i % 2 ? " since=\"2019-05-17\"" : "", kTiers[i % 4], i, i,
                      business ? " xsi:type=\"businessAddress\"" : "", i % 200 + 1, i % 977, i % 100000,
                      i % 5 == 0 ? "<country/>"
                                 : (std::string("<country>") + kCountries[i % 5] + "</country>").c_str(),
                      business ? "      <company>Company &amp; Sons</company>\n" : "",
                      i % 2 ? "<phone>+49 30 1234567</phone>" : "<fax>+49 30 7654321</fax>",
                      i % 4 == 1 ? "    <tags>new frequent export</tags>\n" : "");
        d += buf;
    }
    d += "</customers>\n<orders>\n";
    // The size is tested only between orders, so the last one is always complete and the text ends
    // slightly above the size asked for.
    for (size_t i = 0; d.size() < bytes; ++i) {
        // Order ids are of type xs:ID: they must be unique and may not begin with a digit, hence
        // the letter o. Days run from 1 to 28 and minutes from 0 to 59, so each date is valid.
        // Order 31 is dated 2024-03-04T10:31:00Z and has status paid.
        std::snprintf(
            buf, sizeof buf,
            "  <order id=\"o%zu\" customer=\"C%06zu\"%s>\n    <date>2024-03-%02zuT10:%02zu:00Z</date>\n", i,
            i % customers, kStatus[i % 3], i % 28 + 1, i % 60);
        d += buf;
        const size_t lines = 1 + i % 4;
        for (size_t l = 0; l < lines; ++l) {
            std::snprintf(buf, sizeof buf,
                          "    <line%s>\n      <sku>%c%c%c-%05zu</sku>\n"
                          "      <description>Article %zu, size %zu</description>\n"
                          "      <quantity>%zu</quantity>\n      <price>%zu.%02zu</price>\n    </line>\n",
                          l % 3 == 0   ? ""
                          : l % 3 == 1 ? " discount=\"5.00\""
                                       : " discount=\"none\"",
                          'A' + static_cast<char>(i % 26), 'A' + static_cast<char>(l % 26),
                          'A' + static_cast<char>((i + l) % 26), (i * 7 + l) % 100000, i * 4 + l, l + 36,
                          1 + (i + l) % 20, 3 + (i * 13 + l) % 500, (i + l) % 100);
            d += buf;
        }
        // The total is not the sum of the lines; the schema asks only for a valid amount. Order 31
        // gets 41.31.
        std::snprintf(buf, sizeof buf, "    <total>%zu.%02zu</total>\n  </order>\n", 10 + i % 3000, i % 100);
        d += buf;
    }
    return d + "</orders>\n</shop>\n";
}

// The schema and the instance, as files of a folder kept for the run.
struct Files {
    fs::path dir = fs::temp_directory_path() / ("bench_xsdprocess-" + std::to_string(getpid()));
    std::string schema, instance;
    size_t bytes = 0;
    // The files are complete once the constructor returns, since each temporary stream closes at
    // the end of its statement. The programs started later can therefore read them in full.
    Files() {
        fs::create_directories(dir);
        schema = (dir / "shop.xsd").string();
        instance = (dir / "shop.xml").string();
        std::ofstream(schema) << kSchema;
        std::string text = makeInstance(20u << 20);
        // The real length is kept for the report, which divides by 1e6, so 20 times 2^20 bytes
        // appear as 21.0 MB.
        bytes = text.size();
        std::ofstream(instance) << text;
    }
    // The folder goes when the object leaves the benchmark's scope, so no program may still be
    // using the files then.
    ~Files() { fs::remove_all(dir); }
};

struct Run {
    double seconds = 0;
    double peakMB = 0;
};

// One run of a program that must succeed (exit 0: the instance is valid).
Run timed(const std::vector<std::string> &args) {
    // The clock is read around the whole call, so starting the program counts as well as its work.
    // A steady clock is not moved by adjustments of the system time.
    auto t0 = std::chrono::steady_clock::now();
    rusage usage = bench::runProgram(args);
    Run r;
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    // Linux gives ru_maxrss in kilobytes, so 204800 becomes 200. These megabytes are units of 2^20
    // bytes, unlike those of the instance size in the report.
    r.peakMB = static_cast<double>(usage.ru_maxrss) / 1024.0;
    return r;
}

// The vector is taken by value, so sorting leaves the caller's samples in order. Of 1.9, 1.2 and
// 1.4 it returns 1.4; an even count gives the upper of the two middle values, and an empty vector
// gives 0.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// The benchmark fills this by position, so the order of the fields must match that list. done
// stays false until a benchmark has finished measuring.
struct Result {
    double ours = 0, peer = 0, oursMB = 0, peerMB = 0;
    size_t bytes = 0;
    bool done = false;
};
Result result;

// The first number in the file is the load average over one minute. If the file cannot be read,
// the result is 0.
double loadAverage() {
    double load = 0;
    std::ifstream("/proc/loadavg") >> load;
    return load;
}

double loadAtRun = 0;

// Data passes from the generated files through the timed runs to the medians, which go both to the
// library's counters and to result for the closing table.
void BM_ValidateWholeProcessVsXmllint(benchmark::State &state) {
    Files files;
    // The two programs take their files in opposite order: here the instance comes first, while
    // xmllint takes the schema as the value of its option. With --noout xmllint does not print the
    // document back, which would add output to its time.
    const std::vector<std::string> ours = {TVX_LSXTOOL, "validate", files.instance, files.schema};
    const std::vector<std::string> peer = {"xmllint", "--noout", "--schema", files.schema, files.instance};
    std::vector<double> ourTimes, peerTimes, ourPeaks, peerPeaks;
    // The load is sampled before the first round, so the work of the measured programs is not in
    // it. The report shows it to help judge how quiet the machine was.
    loadAtRun = loadAverage();
    for (auto _ : state) {
        // Alternating the programs spreads a slow drift of the machine over both, where running
        // one after the other in blocks would burden only one of them.
        for (int round = 0; round < 3; ++round) {
            Run a = timed(ours);
            Run b = timed(peer);
            ourTimes.push_back(a.seconds);
            peerTimes.push_back(b.seconds);
            ourPeaks.push_back(a.peakMB);
            peerPeaks.push_back(b.peakMB);
        }
    }
    result = {median(ourTimes), median(peerTimes), median(ourPeaks), median(peerPeaks), files.bytes, true};
    state.counters["ours_s"] = result.ours;
    state.counters["xmllint_s"] = result.peer;
    // A ratio below 1 means that lsxtool was faster; the memory ratio reads the same way.
    state.counters["time_ratio"] = result.ours / result.peer;
    state.counters["ours_MB"] = result.oursMB;
    state.counters["xmllint_MB"] = result.peerMB;
    state.counters["memory_ratio"] = result.oursMB / result.peerMB;
}
// The count is fixed at one because the rounds inside already repeat the work. Otherwise the
// library could call the function again to choose a count, and each call would generate the files
// anew.
BENCHMARK(BM_ValidateWholeProcessVsXmllint)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char **argv) {
    return bench::runThenPrint(argc, argv, [] {
        // A filter on the command line can leave the benchmark out. Then there is nothing to show,
        // and the ratios below would divide zero by zero.
        if (!result.done)
            return;
        std::printf(
            "\nvalidate %.1f MB of customers and orders, whole process, medians of 3 interleaved rounds "
            "(load %.1f)\n",
            static_cast<double>(result.bytes) / 1e6, loadAtRun);
        std::printf("%-34s %10s %10s %8s\n", "", "lsxtool", "xmllint", "ratio");
        std::printf("%-34s %10.3f %10.3f %8.2f\n", "wall time, s", result.ours, result.peer,
                    result.ours / result.peer);
        std::printf("%-34s %10.1f %10.1f %8.2f\n", "peak resident memory, MB", result.oursMB, result.peerMB,
                    result.oursMB / result.peerMB);
    });
}
