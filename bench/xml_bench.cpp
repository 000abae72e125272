// The XML binding on a conference layout of 1,000 panes (about 100 KB):
// parsing with the generated SetLayout document against expat with empty
// handlers on the same bytes (target: at most 3 times expat), reading every
// pane through the getters (no target), and writing the bound tree against
// libxml2's xmlDocDumpMemory (its formatting variant) on a tree of the same
// shape (target: at most 2 times libxml2).

#include <benchmark/benchmark.h>
#include <expat.h>
#include <libxml/tree.h>

#include <string>

#include "Libxml2Reference.h"
#include "RatioReporter.h"
#include "zor/webapi/csta/CstaExt2016.h"

namespace {

namespace x2016 = com::zelvane::conference::cstaExt::x2016::NS;

constexpr int kPanes = 1000;

// Built on the first call and kept for the life of the process. The parse benchmarks fetch it
// ahead of their loops, so building it is not timed and both read the same bytes.
const std::string& layoutText() {
    static const std::string text = [] {
        std::string t = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<SetLayout xmlns=\"" +
                        std::string(x2016::kNamespace) +
                        "\">\n<ConferenceId>conference-0042</ConferenceId>\n"
                        "<CallId>call-0007</CallId>\n<LogicalWidth>1920</LogicalWidth>\n"
                        "<LogicalHeight>1080</LogicalHeight>\n<Tagging>true</Tagging>\n"
                        "<AutoLayout>false</AutoLayout>\n<Panes>\n";
        for (int i = 0; i < kPanes; ++i) {
            const std::string n = std::to_string(i);
            // % and * bind equally from left to right, so this is (i % 30) * 36. Pane 31 gives t
            // 36, r 128, b 72, l 64. The largest step, 29, ends at r 1920 and b 1080, exactly the
            // logical size. buildLayout and buildLibxml2Layout repeat these formulas and must
            // change with them.
            t += " <P><RC><t>" + std::to_string(i % 30 * 36) + "</t><r>" +
                 std::to_string(i % 30 * 64 + 64) + "</r><b>" + std::to_string(i % 30 * 36 + 36) +
                 "</b><l>" + std::to_string(i % 30 * 64) + "</l></RC><C>participant-" + n +
                 "</C><CC>caption " + n + "</CC></P>\n";
        }
        return t + "</Panes>\n</SetLayout>\n";
    }();
    return text;
}

void BM_BindingParse(benchmark::State& state) {
    const std::string& text = layoutText();
    for (auto _ : state) {
        x2016::SetLayoutDocument doc = x2016::SetLayoutDocument::Factory::parse(text);
        // Keeps a failed parse from being reported as a fast one. SkipWithError does not leave the
        // loop by itself, hence the break.
        if (!doc.getSetLayout().hasContents()) {
            state.SkipWithError("layout did not parse");
            break;
        }
        benchmark::DoNotOptimize(doc);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

// Expat still tokenizes, checks and calls back for each element and text run, but nothing is
// stored, so this is the floor for a parse that builds no tree.
void XMLCALL onStart(void*, const XML_Char*, const XML_Char**) {}
void XMLCALL onEnd(void*, const XML_Char*) {}
void XMLCALL onText(void*, const XML_Char*, int) {}

void BM_ExpatParse(benchmark::State& state) {
    const std::string& text = layoutText();
    for (auto _ : state) {
        // The NS variant resolves namespaces and reports names as URI, space, local name. A parser
        // handles one document unless it is reset, so creating and freeing it belongs to the timed
        // work, as the document's lifetime does in BM_BindingParse.
        XML_Parser parser = XML_ParserCreateNS(nullptr, ' ');
        XML_SetElementHandler(parser, onStart, onEnd);
        XML_SetCharacterDataHandler(parser, onText);
        const XML_Status status =
            XML_Parse(parser, text.data(), static_cast<int>(text.size()), XML_TRUE);
        // Freed before the status is looked at, so the error path leaks nothing.
        XML_ParserFree(parser);
        if (status != XML_STATUS_OK) {
            state.SkipWithError("expat refused the layout");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_ReadPanes(benchmark::State& state) {
    // Parsed once outside the loop: the timing covers the getters alone.
    const x2016::SetLayoutDocument doc = x2016::SetLayoutDocument::Factory::parse(layoutText());
    for (auto _ : state) {
        const x2016::SetLayoutDocument_SetLayout layout = doc.getSetLayout();
        unsigned long sum = layout.getLogicalWidth() + layout.getLogicalHeight();
        std::size_t texts = 0;
        for (const x2016::PaneType& pane : layout.getPanes().getPArray()) {
            const x2016::RectType rect = pane.getRC();
            // The sums give each value read a use, so the compiler can't drop the getters. A pane
            // at step k adds 200 * k + 100, for example 300 for pane 31.
            sum += rect.getT() + rect.getR() + rect.getB() + rect.getL();
            texts += pane.getC().size() + pane.getCC().size();
        }
        benchmark::DoNotOptimize(sum);
        benchmark::DoNotOptimize(texts);
    }
}

// Builds through the setters the same layout that layoutText spells out, so the serialize
// benchmark does not depend on the parser.
x2016::SetLayoutDocument buildLayout() {
    x2016::PanesType panes;
    for (int i = 0; i < kPanes; ++i) {
        const unsigned long k = static_cast<unsigned long>(i % 30);
        x2016::RectType rect;
        rect.setT(k * 36).setR(k * 64 + 64).setB(k * 36 + 36).setL(k * 64);
        panes.addP(x2016::PaneType()
                       .setRC(rect)
                       .setC("participant-" + std::to_string(i))
                       .setCC("caption " + std::to_string(i)));
    }
    x2016::SetLayoutDocument doc;
    doc.setSetLayout(x2016::SetLayoutDocument_SetLayout()
                         .setConferenceId("conference-0042")
                         .setCallId("call-0007")
                         .setLogicalWidth(1920)
                         .setLogicalHeight(1080)
                         .setTagging(true)
                         .setAutoLayout(false)
                         .setPanes(panes));
    return doc;
}

void BM_BindingSerialize(benchmark::State& state) {
    const x2016::SetLayoutDocument doc = buildLayout();
    std::size_t bytes = 0;
    for (auto _ : state) {
        // A new string each time, so growing the output buffer is part of the measured cost.
        std::string out;
        doc.serialize(out);
        bytes = out.size();
        benchmark::DoNotOptimize(out);
    }
    // Reported here and in BM_Libxml2Dump, so that the two output sizes can be compared; a ratio
    // of times means little if they drift apart.
    state.counters["bytes"] = static_cast<double>(bytes);
}

// The same tree as the binding builds: every element declares the
// namespace itself (the binding places each element with its own default
// declaration), written indented as the binding writes.
xmlNodePtr addElement(xmlNodePtr parent, const char* name, const std::string* text = nullptr) {
    xmlNodePtr node = xmlNewNode(nullptr, BAD_CAST name);
    // A null prefix makes this the default declaration, written as xmlns="..." on the node;
    // xmlSetNs then puts the node itself into that namespace.
    xmlSetNs(node, xmlNewNs(node, BAD_CAST x2016::kNamespace, nullptr));
    // Containers pass no text and so get no text child. That matters for the output, as libxml2
    // does not indent the content of an element that has text among its children.
    if (text != nullptr) {
        xmlNodeAddContent(node, BAD_CAST text->c_str());
    }
    // Without a parent the node comes back unattached and the caller has to place it;
    // buildLibxml2Layout does so for the root. An attached node is freed with its tree.
    return parent != nullptr ? xmlAddChild(parent, node) : node;
}

// The callers' temporary strings live until this call returns, which is long enough because
// libxml2 copies the content.
xmlNodePtr addText(xmlNodePtr parent, const char* name, const std::string& text) {
    return addElement(parent, name, &text);
}

// The caller owns the document and releases the whole tree with xmlFreeDoc.
xmlDocPtr buildLibxml2Layout() {
    xmlDocPtr doc = xmlNewDoc(BAD_CAST "1.0");
    xmlNodePtr root = addElement(nullptr, "SetLayout");
    // Attached before the children are added, so each of them takes over the document pointer from
    // its parent as it is linked in.
    xmlDocSetRootElement(doc, root);
    addText(root, "ConferenceId", "conference-0042");
    addText(root, "CallId", "call-0007");
    addText(root, "LogicalWidth", "1920");
    addText(root, "LogicalHeight", "1080");
    addText(root, "Tagging", "true");
    addText(root, "AutoLayout", "false");
    xmlNodePtr panes = addElement(root, "Panes");
    for (int i = 0; i < kPanes; ++i) {
        const unsigned long k = static_cast<unsigned long>(i % 30);
        xmlNodePtr pane = addElement(panes, "P");
        xmlNodePtr rect = addElement(pane, "RC");
        addText(rect, "t", std::to_string(k * 36));
        addText(rect, "r", std::to_string(k * 64 + 64));
        addText(rect, "b", std::to_string(k * 36 + 36));
        addText(rect, "l", std::to_string(k * 64));
        addText(pane, "C", "participant-" + std::to_string(i));
        addText(pane, "CC", "caption " + std::to_string(i));
    }
    return doc;
}

void BM_Libxml2Dump(benchmark::State& state) {
    // Built once before the loop, as in BM_BindingSerialize, so that both sides time writing and
    // not tree building.
    xmlDocPtr doc = buildLibxml2Layout();
    int bytes = 0;
    for (auto _ : state) {
        bytes = zor::bench::libxml2::Dump(doc, true);
    }
    state.counters["bytes"] = bytes;
    xmlFreeDoc(doc);
}

// No iteration count is set, so the library picks one that runs long enough; the five repetitions
// are reported as aggregates.
BENCHMARK(BM_BindingParse)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_ExpatParse)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_ReadPanes)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_BindingSerialize)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_Libxml2Dump)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
    // Not used by name again: what counts is its lifetime, which spans all the benchmarks and the
    // report.
    const zor::bench::libxml2::Parser parser;
    zor::bench::RatioReporter reporter("velmora", "library");
    if (!reporter.RunBenchmarks(argc, argv)) {
        return 1;
    }
    const double bytes = static_cast<double>(layoutText().size());
    reporter.PrintRatio("parse of a 1,000-pane layout vs expat with empty handlers",
                        "BM_BindingParse", "BM_ExpatParse", 3.0, {1, "document", bytes});
    // Without a result for this benchmark the note is left out. One iteration reads all the panes,
    // so the time is divided by kPanes: 50,000 ns would print as 50 ns per pane.
    if (const auto read = reporter.Nanoseconds("BM_ReadPanes")) {
        reporter.PrintNote("reading every pane through the getters: %.0f ns per pane\n",
                           *read / kPanes);
    }
    reporter.PrintRatio("serialize of a 1,000-pane layout vs libxml2 xmlDocDumpMemory",
                        "BM_BindingSerialize", "BM_Libxml2Dump", 2.0);
    // The ratios do not affect the exit status: a missed target still ends with 0, and 1 means
    // that the benchmark run itself failed.
    return 0;
}
